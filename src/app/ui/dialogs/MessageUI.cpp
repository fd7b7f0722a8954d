/*
 * Shapes one shared layout into the three kinds of box by showing a single button panel and
 * filling its captions. The constructor does all the set-up, including the optional height and the
 * player's figure for kind 3. Touches and press both end in onButton, which works out the answer
 * from the button's node, pops the box and then runs the callback.
 */
#include "app/ui/dialogs/MessageUI.h"

#include "app/AppMacroFigure.h"
#include "app/ui/PlayerPerson.h"
#include "app/AppMacroScene.h"
#include "app/GameConfig.h"
#include "app/kavoria/kvm_user.h"
#include "engine/figure/Figure.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Text.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

// Text is taken as it is; other values are turned into a string first.
std::string messageText(const engine::Value& v) {
    if (v.isText()) return v.text();
    return v.asString();
}

}  // namespace

MessageUI::MessageUI(int kind, const engine::Value& message, Callback callback, const std::string& title,
                     std::optional<std::string> yesText, std::optional<std::string> noText, std::optional<float> height)
    : _kind(kind), _callback(std::move(callback)) {
    _NAME = kName;
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    auto* titleLabel = node("BitmapFontLabel_title");
    auto* text = dynamic_cast<engine::Text*>(node("Text_message"));
    setLayoutText(titleLabel, title);
    if (text) {
        text->setFontSize(30);
        text->setString(messageText(message));
    }
    if (height) {
        const float h = *height;
        if (engine::Node* b = box()) b->setContentSize({kBoxWidth, h});
        // The layout is drawn for kLayoutHeight, so only the difference moves things: a height of
        // 430 gives 100, which lifts the title by 100 and the message by 50. A height below 330
        // makes it negative and moves both down.
        const float up = h - kLayoutHeight;
        if (titleLabel) titleLabel->setPositionY(titleLabel->getPositionY() + up);
        if (text) {
            text->setPositionY(text->getPositionY() + up / 2);
            // Replaces the size 30 set above; a box with its own height uses smaller text in an
            // area 500 wide, inside the box width of 600.
            text->setFontSize(20);
            text->setTextAreaSize({500, h});
        }
    }
    // A layout that could not be read leaves a placeholder; the box still closes by its buttons
    // where they exist and never touches what is missing.
    for (auto [path, shown] : {std::pair{"Panel_one_buttons", kind == 1}, std::pair{"Panel_two_buttons", kind == 2},
                               std::pair{"Panel_fb", kind == 3}})
        if (engine::Node* panel = node(path)) panel->setVisible(shown);
    // Without a given text the button keeps the caption from the layout.
    if (kind == 1 && yesText) setLayoutText(node("Panel_one_buttons/Button_ok/BitmapFontLabel_name"), *yesText);
    if (kind == 2) {
        if (yesText) setLayoutText(node("Panel_two_buttons/Button_ok/BitmapFontLabel_name"), *yesText);
        if (noText) setLayoutText(node("Panel_two_buttons/Button_cancel/BitmapFontLabel_name"), *noText);
    }
    if (kind == 3) {
        // The Facebook panel has its own text node for the message, so the common one is hidden to
        // avoid showing it twice.
        if (text) text->setVisible(false);
        if (engine::Node* fbButton = node("Panel_fb/Button_fb"); titleLabel && fbButton)
            titleLabel->setPositionX(fbButton->getPositionX());
        if (auto* fbText = dynamic_cast<engine::Text*>(node("Panel_fb/Text_fb"))) {
            fbText->setFontSize(40);
            fbText->setString(messageText(message));
        }
        _has3D = true;
        // The player's own figure, in its pose, where the layout marks it.
        if (engine::Node* mark = node("Panel_fb/Image_fb_3d")) {
            // Either global may be absent; avatar 1 and the pose name "pose" then stand in, so the
            // prompt still gets a figure.
            const kvm::User* user = kvm::UserGlobal::find();
            const GameConfigTable* config = GameConfigGlobal::find();
            auto figure = ov_Born_person3D(user ? user->getAvatar() : 1, mark->getPosition(), kFigureScale,
                                           config ? config->kAnimPose : std::string("pose"));
            figure->setName(kFigureName);
            // The box exists here, because the mark was found beneath it.
            box()->addChild(figure);
        }
    }
    // The buttons of all three panels are wired whatever the kind; the panels hidden above decide
    // which can be seen.
    for (const char* path : {"Panel_one_buttons/Button_ok", "Panel_two_buttons/Button_ok",
                             "Panel_two_buttons/Button_cancel", "Panel_fb/Button_fb", "Panel_fb/Button_close"}) {
        auto* b = dynamic_cast<engine::Widget*>(node(path));
        if (!b) continue;
        b->addTouchEventListener([this](engine::Widget* sender, engine::Widget::TouchEventType t) {
            if (t == engine::Widget::TouchEventType::ENDED) onButton(sender);
        });
    }
}

engine::Node* MessageUI::box() const { return layoutNode(root(), "Panel_public/Image_bg"); }

engine::Node* MessageUI::node(std::string_view pathInBox) const { return layoutNode(box(), pathInBox); }

void MessageUI::press(engine::Node* button) { onButton(button); }

void MessageUI::onButton(engine::Node* button) {
    // Stays empty unless one of the four buttons below matches, which is how the single button of
    // kind 1 answers nothing.
    engine::Value answer;
    if (button == node("Panel_two_buttons/Button_ok") || button == node("Panel_fb/Button_fb"))
        answer = true;
    else if (button == node("Panel_two_buttons/Button_cancel") || button == node("Panel_fb/Button_close"))
        answer = false;
    // The box may go with the pop: keep it and its callback until the call is over.
    engine::RefPtr<MessageUI> self(this);
    Callback callback = _callback;
    ovPlayEffect(kClickSound);
    // Popping comes before the callback, so a callback that pushes another message box doesn't
    // find this one still on top and get refused.
    ovPopLayer();
    if (callback) callback(answer);
}

}  // namespace kv
