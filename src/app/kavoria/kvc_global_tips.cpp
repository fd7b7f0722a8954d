/*
 * Builds the toast from its layout, hangs it on the running scene and sizes the board to the text.
 * The constructor does everything in one pass, and the timer works on the node alone, so the
 * MsgTips object may go before the toast does.
 */
#include "app/kavoria/kvc_global_tips.h"

#include <algorithm>

#include "app/AppMacroScene.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Text.h"

namespace kvc {
MsgTips::MsgTips(const std::string& txt, float duration) {
    auto* director = engine::Director::instance();
    engine::Scene* scene = director ? director->getRunningScene() : nullptr;
    // Without a scene _root stays null, and board() then returns null too.
    if (!scene) return;
    _root = engine::LayoutLoader::createNode(kLayoutFile);
    _root->setScale(kScale);
    _root->setName(kName);
    _root->setPosition(ovGetVisiablePositionX(0.5f), ovGetVisiablePositionY(0.5f));
    scene->addChild(_root);
    // Read before setText() resizes the board, so it holds the layout's own size as the lower
    // bound.
    if (engine::Node* b = board()) _minSize = b->getContentSize();
    setText(txt);
    if (duration > 0) {
        // The timer's own reference keeps the node valid even if its scene has already dropped it.
        engine::RefPtr<engine::Node> own = _root;
        addDelayGlobal([own] { own->removeFromParentAndCleanup(true); }, duration);
    }
}

engine::Node* MsgTips::board() const { return _root ? _root->getChildByName("Image_Board") : nullptr; }

void MsgTips::setText(const std::string& txt) {
    engine::Node* b = board();
    auto* text = b ? dynamic_cast<engine::Text*>(b->getChildByName("Text_Msg")) : nullptr;
    if (!text) return;
    // Measured in the system font at the height of the text's box.
    const float boxHeight = text->getContentSize().height;
    text->setString(txt);
    const engine::Size measured = calcFontSize(txt, boxHeight);
    // With a layout board 400 wide, a text measured at 500 gives 580, while one at 300 gives 400
    // because 380 is less.
    const engine::Size size{std::max(measured.width + 80, _minSize.width), std::max(boxHeight, _minSize.height)};
    b->setContentSize(size);
    // The text keeps one line: its area grows with the text instead of wrapping it.
    text->setContentSize({std::max(measured.width, text->getContentSize().width), boxHeight});
    text->setPosition(size.width / 2, size.height / 2);
}

}  // namespace kvc
