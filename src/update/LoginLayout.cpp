#include "update/LoginLayout.h"

#include <algorithm>
#include <string>

#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Text.h"

namespace kv {
namespace {

using engine::Color3B;
using engine::Node;
using engine::RefPtr;
using engine::Vec2;
using Res = engine::Widget::TextureResType;

RefPtr<engine::Panel> panel(const char* name, float w, float h, Vec2 pos, Vec2 anchor = {0.5f, 0.5f}) {
    auto p = engine::Panel::create();
    p->setName(name);
    p->setContentSize({w, h});
    p->setAnchorPoint(anchor);
    p->setPosition(pos);
    return p;
}

RefPtr<engine::ImageView> frameImage(const char* name, const char* frame, Vec2 pos) {
    auto i = engine::ImageView::create(frame, Res::PLIST);
    i->setName(name);
    i->setPosition(pos);
    return i;
}

}  // namespace

RefPtr<engine::TextBMFont> layoutLabel(const char* name, const std::string& text, Vec2 pos) {
    auto l = engine::TextBMFont::create(text, kLayoutFont);
    l->setName(name);
    l->setPosition(pos);
    return l;
}

RefPtr<engine::Button> layoutButton(const char* name, const std::string& caption, Vec2 pos, LayoutButtonStyle style) {
    const char* normal = "button_green.png";
    const char* pressed = "button_green_pressed.png";
    if (style == LayoutButtonStyle::Plain) normal = "btn_common_normal.png", pressed = "btn_common_pressed.png";
    if (style == LayoutButtonStyle::Close) normal = "btn_close.png", pressed = "btn_close_pressed.png";
    auto b = engine::Button::create(normal, pressed, "", Res::PLIST);
    b->setName(name);
    b->setPosition(pos);
    const engine::Size s = b->getContentSize();
    b->addChild(layoutLabel("BitmapFontLabel_name", caption, {s.width / 2, s.height / 2}));
    return b;
}

RefPtr<Node> loadLoginLayout() {
    // Built in code until the layout-file loader reads "LoginScene.csb".
    auto root = Node::create();
    root->setContentSize({1024, 768});

    auto backdrop = panel("Image_bg", 1024, 768, {0, 0}, {0, 0});
    backdrop->setBackGroundColorType(engine::Panel::BackGroundColorType::GRADIENT);
    backdrop->setBackGroundColor(Color3B{28, 46, 92}, Color3B{10, 16, 36});
    root->addChild(backdrop, -10);

    auto logo = panel("Image_kavoria", 560, 200, {512, 470});
    auto title = engine::Label::createWithSystemFont("KAVORIA", "Arial Bold", 96);
    title->setName("Text_title");
    title->setAnchorPoint({0.5f, 0.5f});
    title->setPosition({280, 100});
    title->setTextColor({255, 214, 90, 255});
    logo->addChild(title);
    auto lightUp = engine::Sprite::createWithSpriteFrameName("login_light.png");
    lightUp->setName("Sprite_light_up");
    lightUp->setPosition({280, 100});
    lightUp->setScale(2.2f, 1.6f);
    logo->addChild(lightUp);
    root->addChild(logo);

    auto down = panel("Panel_down", 800, 220, {512, 210});
    auto process = panel("Panel_Process", 700, 90, {400, 170});
    process->addChild(frameImage("Image_LoadingBar_Bg", "loading_bar_bg.png", {350, 60}));
    auto bar = engine::LoadingBar::create("loading_bar_fill.png", 0, Res::PLIST);
    bar->setName("LoadingBar_Loading");
    bar->setPosition({350, 60});
    process->addChild(bar);
    process->addChild(layoutLabel("BitmapFontLabel_Percent", "", {350, 22}));
    process->addChild(layoutLabel("BitmapFontLabel_Tips", "", {350, 96}));
    down->addChild(process);

    auto buttons = panel("Panel_Button", 700, 100, {400, 70});
    buttons->addChild(layoutButton("Button_facebook", "Facebook", {220, 50}, LayoutButtonStyle::Plain));
    buttons->addChild(layoutButton("Button_guest", "Guest", {480, 50}, LayoutButtonStyle::Green));
    down->addChild(buttons);

    auto lightDown = engine::Sprite::createWithSpriteFrameName("login_light.png");
    lightDown->setName("Sprite_light_down");
    lightDown->setPosition({400, 110});
    lightDown->setScale(2.6f, 1.0f);
    down->addChild(lightDown);
    root->addChild(down);
    return root;
}

Node* layoutNode(Node* root, std::string_view path) { return root ? root->getChildByPath(path) : nullptr; }

void setLayoutText(Node* label, const std::string& text) {
    if (auto* t = dynamic_cast<engine::TextBMFont*>(label))
        t->setString(text);
    else if (auto* tx = dynamic_cast<engine::Text*>(label))
        tx->setString(text);
    else if (auto* bm = dynamic_cast<engine::LabelBMFont*>(label))
        bm->setString(text);
    else if (auto* ttf = dynamic_cast<engine::Label*>(label))
        ttf->setString(text);
    else if (auto* wbm = dynamic_cast<engine::TextBMFont*>(label))
        wbm->setString(text);
    else if (auto* wttf = dynamic_cast<engine::Text*>(label))
        wttf->setString(text);
}

std::string layoutText(const Node* label) {
    if (auto* t = dynamic_cast<const engine::TextBMFont*>(label)) return t->getString();
    if (auto* tx = dynamic_cast<const engine::Text*>(label)) return tx->getString();
    if (auto* bm = dynamic_cast<const engine::LabelBMFont*>(label)) return bm->getString();
    if (auto* ttf = dynamic_cast<const engine::Label*>(label)) return ttf->getString();
    if (auto* wbm = dynamic_cast<const engine::TextBMFont*>(label)) return wbm->getString();
    if (auto* wttf = dynamic_cast<const engine::Text*>(label)) return wttf->getString();
    return {};
}

void setLayoutBarPercent(Node* bar, double percent) {
    const double p = std::clamp(percent, 0.0, 100.0);
    if (auto* loading = dynamic_cast<engine::LoadingBar*>(bar))
        loading->setPercent(static_cast<float>(p));
    else if (bar)
        bar->setScaleX(static_cast<float>(p / 100.0));
}

}  // namespace kv
