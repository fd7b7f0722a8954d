#include "app/kavoria/kvc_global_tips.h"

#include <algorithm>

#include "app/AppMacroScene.h"
#include "engine/labels/Label.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Panel.h"

namespace kvc {
namespace {

// "MsgBox.csb", built in code until the layout-file loader reads it.
engine::RefPtr<engine::Node> msgBoxLayout() {
    auto root = engine::Node::create();
    auto board = engine::Panel::create();
    board->setName("Image_Board");
    board->setContentSize({600, 120});
    board->setAnchorPoint({0.5f, 0.5f});
    board->setBackGroundColorType(engine::Panel::BackGroundColorType::SOLID);
    board->setBackGroundColor({20, 20, 28});
    board->setBackGroundColorOpacity(220);
    auto text = engine::Label::createWithSystemFont("", "Arial", 48, {}, engine::TextAlign::Center,
                                                    engine::TextVAlign::Center);
    text->setName("Text_Msg");
    text->setAnchorPoint({0.5f, 0.5f});
    text->setPosition({300, 60});
    board->addChild(text);
    root->addChild(board);
    return root;
}

}  // namespace

MsgTips::MsgTips(const std::string& txt, float duration) {
    auto* director = engine::Director::instance();
    engine::Scene* scene = director ? director->getRunningScene() : nullptr;
    if (!scene) return;
    _root = msgBoxLayout();
    _root->setScale(kScale);
    _root->setName(kName);
    _root->setPosition(ovGetVisiablePositionX(0.5f), ovGetVisiablePositionY(0.5f));
    scene->addChild(_root);
    _minSize = board()->getContentSize();
    setText(txt);
    if (duration > 0) {
        engine::RefPtr<engine::Node> own = _root;
        addDelayGlobal([own] { own->removeFromParentAndCleanup(true); }, duration);
    }
}

engine::Node* MsgTips::board() const { return _root ? _root->getChildByName("Image_Board") : nullptr; }

void MsgTips::setText(const std::string& txt) {
    engine::Node* b = board();
    auto* text = b ? dynamic_cast<engine::Label*>(b->getChildByName("Text_Msg")) : nullptr;
    if (!text) return;
    const float boxHeight = kTextBoxHeight;
    text->setString(txt);
    const engine::Size measured = calcFontSize(txt, boxHeight);
    const engine::Size size{std::max(measured.width + 80, _minSize.width), std::max(boxHeight, _minSize.height)};
    b->setContentSize(size);
    text->setPosition(size.width / 2, size.height / 2);
}

}  // namespace kvc
