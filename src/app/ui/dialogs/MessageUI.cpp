#include "app/ui/dialogs/MessageUI.h"

#include "app/AppMacroScene.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/ui/Panel.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

using engine::Color3B;
using engine::RefPtr;
using engine::Vec2;

RefPtr<engine::Panel> panel(const char* name, float w, float h, Vec2 pos, Vec2 anchor = {0.5f, 0.5f}) {
    auto p = engine::Panel::create();
    p->setName(name);
    p->setContentSize({w, h});
    p->setAnchorPoint(anchor);
    p->setPosition(pos);
    return p;
}

RefPtr<engine::Panel> button(const char* name, const char* caption, Vec2 pos, Color3B colour, float w = 200) {
    auto b = panel(name, w, 64, pos);
    b->setBackGroundColorType(engine::Panel::BackGroundColorType::SOLID);
    b->setBackGroundColor(colour);
    b->setTouchEnabled(true);
    auto text = engine::LabelBMFont::create(caption, "font_button.fnt");
    text->setName("BitmapFontLabel_name");
    text->setAnchorPoint({0.5f, 0.5f});
    text->setPosition({w / 2, 32});
    b->addChild(text);
    return b;
}

// "MessageUI_New.csb", built in code until the layout-file loader reads it.
RefPtr<engine::Node> messageLayout() {
    auto root = engine::Node::create();
    root->setContentSize({1024, 768});
    auto pub = panel("Panel_public", 1024, 768, {0, 0}, {0, 0});
    auto bg = panel("Image_bg", MessageUI::kBoxWidth, MessageUI::kLayoutHeight, {512, 384});
    bg->setBackGroundColorType(engine::Panel::BackGroundColorType::SOLID);
    bg->setBackGroundColor({46, 28, 84});

    auto title = engine::LabelBMFont::create("", "font_title.fnt");
    title->setName("BitmapFontLabel_title");
    title->setAnchorPoint({0.5f, 0.5f});
    title->setPosition({300, 295});
    bg->addChild(title);

    auto message = engine::Label::createWithSystemFont("", "Arial", 30, {500, 170}, engine::TextAlign::Center,
                                                       engine::TextVAlign::Center);
    message->setName("Text_message");
    message->setAnchorPoint({0.5f, 0.5f});
    message->setPosition({300, 185});
    bg->addChild(message);

    auto one = panel("Panel_one_buttons", 600, 100, {300, 50});
    one->addChild(button("Button_ok", "OK", {300, 50}, {60, 140, 70}));
    bg->addChild(one);

    auto two = panel("Panel_two_buttons", 600, 100, {300, 50});
    two->addChild(button("Button_ok", "YES", {170, 50}, {60, 140, 70}));
    two->addChild(button("Button_cancel", "NO", {430, 50}, {150, 50, 50}));
    bg->addChild(two);

    auto fb = panel("Panel_fb", 600, 330, {300, 165});
    fb->addChild(button("Button_fb", "Facebook", {380, 50}, {59, 89, 152}, 240));
    fb->addChild(button("Button_close", "X", {565, 295}, {120, 40, 40}, 56));
    auto fbText = engine::Label::createWithSystemFont("", "Arial", 40, {320, 160}, engine::TextAlign::Center,
                                                      engine::TextVAlign::Center);
    fbText->setName("Text_fb");
    fbText->setAnchorPoint({0.5f, 0.5f});
    fbText->setPosition({380, 175});
    fb->addChild(fbText);
    fb->addChild(panel("Image_fb_3d", 160, 240, {110, 160}));
    bg->addChild(fb);

    pub->addChild(bg);
    root->addChild(pub);
    return root;
}

std::string messageText(const engine::Value& v) {
    if (v.isText()) return v.text();
    return v.asString();
}

}  // namespace

MessageUI::MessageUI(int kind, const engine::Value& message, Callback callback, const std::string& title,
                     std::optional<std::string> yesText, std::optional<std::string> noText, std::optional<float> height)
    : _kind(kind), _callback(std::move(callback)) {
    _NAME = kName;
    auto layout = messageLayout();
    setRoot(layout);
    auto* titleLabel = node("BitmapFontLabel_title");
    auto* text = dynamic_cast<engine::Label*>(node("Text_message"));
    setLayoutText(titleLabel, title);
    if (text) {
        text->setSystemFontSize(30);
        text->setString(messageText(message));
    }
    if (height) {
        const float h = *height;
        box()->setContentSize({kBoxWidth, h});
        const float up = h - kLayoutHeight;
        if (titleLabel) titleLabel->setPositionY(titleLabel->getPositionY() + up);
        if (text) {
            text->setPositionY(text->getPositionY() + up / 2);
            text->setSystemFontSize(20);
            text->setDimensions(500, h);
        }
    }
    engine::Node* one = node("Panel_one_buttons");
    engine::Node* two = node("Panel_two_buttons");
    engine::Node* fb = node("Panel_fb");
    one->setVisible(kind == 1);
    two->setVisible(kind == 2);
    fb->setVisible(kind == 3);
    if (kind == 1 && yesText) setLayoutText(node("Panel_one_buttons/Button_ok/BitmapFontLabel_name"), *yesText);
    if (kind == 2) {
        if (yesText) setLayoutText(node("Panel_two_buttons/Button_ok/BitmapFontLabel_name"), *yesText);
        if (noText) setLayoutText(node("Panel_two_buttons/Button_cancel/BitmapFontLabel_name"), *noText);
    }
    if (kind == 3) {
        if (text) text->setVisible(false);
        if (titleLabel) titleLabel->setPositionX(node("Panel_fb/Button_fb")->getPositionX());
        if (auto* fbText = dynamic_cast<engine::Label*>(node("Panel_fb/Text_fb"))) {
            fbText->setSystemFontSize(40);
            fbText->setString(messageText(message));
        }
        // The player's own figure stands at Image_fb_3d once the player figures exist.
        _has3D = true;
    }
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
    engine::Value answer;
    if (button == node("Panel_two_buttons/Button_ok") || button == node("Panel_fb/Button_fb"))
        answer = true;
    else if (button == node("Panel_two_buttons/Button_cancel") || button == node("Panel_fb/Button_close"))
        answer = false;
    // The box may go with the pop: keep it and its callback until the call is over.
    engine::RefPtr<MessageUI> self(this);
    Callback callback = _callback;
    ovPlayEffect(kClickSound);
    ovPopLayer();
    if (callback) callback(answer);
}

}  // namespace kv
