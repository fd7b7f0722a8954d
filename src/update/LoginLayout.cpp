#include "update/LoginLayout.h"

#include <algorithm>
#include <string>

#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Text.h"

namespace kv {
namespace {

using engine::Color3B;
using engine::Node;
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

RefPtr<engine::Panel> filled(const char* name, float w, float h, Vec2 pos, Color3B colour, Vec2 anchor = {0.5f, 0.5f}) {
    auto p = panel(name, w, h, pos, anchor);
    p->setBackGroundColorType(engine::Panel::BackGroundColorType::SOLID);
    p->setBackGroundColor(colour);
    return p;
}

RefPtr<engine::LabelBMFont> bmText(const char* name, const std::string& text, Vec2 pos) {
    auto l = engine::LabelBMFont::create(text, "font_login.fnt");
    l->setName(name);
    l->setAnchorPoint({0.5f, 0.5f});
    l->setPosition(pos);
    return l;
}

RefPtr<engine::Panel> button(const char* name, const char* caption, Vec2 pos, Color3B colour) {
    auto b = filled(name, 240, 72, pos, colour);
    b->setTouchEnabled(true);
    b->addChild(bmText("BitmapFontLabel_name", caption, {120, 36}));
    return b;
}

}  // namespace

RefPtr<Node> loadLoginLayout() {
    // Built in code until the layout-file loader reads "LoginScene.csb".
    auto root = Node::create();
    root->setContentSize({1024, 768});

    auto backdrop = filled("Image_bg", 1024, 768, {0, 0}, {18, 32, 64}, {0, 0});
    root->addChild(backdrop, -10);

    auto logo = panel("Image_kavoria", 560, 200, {512, 470});
    auto title = engine::Label::createWithSystemFont("KAVORIA", "Arial", 96);
    title->setName("Text_title");
    title->setAnchorPoint({0.5f, 0.5f});
    title->setPosition({280, 100});
    title->setTextColor({255, 214, 90, 255});
    logo->addChild(title);
    auto lightUp = engine::Sprite::createWithSpriteFrameName("login_light.png");
    lightUp->setName("Sprite_light_up");
    lightUp->setPosition({280, 100});
    logo->addChild(lightUp);
    root->addChild(logo);

    auto down = panel("Panel_down", 800, 220, {512, 210});
    auto process = panel("Panel_Process", 700, 90, {400, 170});
    process->addChild(filled("Image_LoadingBar_Bg", 600, 24, {350, 60}, {40, 40, 48}));
    process->addChild(filled("LoadingBar_Loading", 596, 20, {52, 60}, {255, 190, 40}, {0, 0.5f}));
    process->addChild(bmText("BitmapFontLabel_Percent", "", {350, 24}));
    process->addChild(bmText("BitmapFontLabel_Tips", "", {350, 88}));
    down->addChild(process);

    auto buttons = panel("Panel_Button", 700, 100, {400, 70});
    buttons->addChild(button("Button_facebook", "Facebook", {200, 50}, {59, 89, 152}));
    buttons->addChild(button("Button_guest", "Guest", {500, 50}, {60, 140, 70}));
    down->addChild(buttons);

    auto lightDown = engine::Sprite::createWithSpriteFrameName("login_light.png");
    lightDown->setName("Sprite_light_down");
    lightDown->setPosition({400, 110});
    down->addChild(lightDown);
    root->addChild(down);
    return root;
}

Node* layoutNode(Node* root, std::string_view path) { return root ? root->getChildByPath(path) : nullptr; }

void setLayoutText(Node* label, const std::string& text) {
    if (auto* bm = dynamic_cast<engine::LabelBMFont*>(label))
        bm->setString(text);
    else if (auto* ttf = dynamic_cast<engine::Label*>(label))
        ttf->setString(text);
    else if (auto* wbm = dynamic_cast<engine::TextBMFont*>(label))
        wbm->setString(text);
    else if (auto* wttf = dynamic_cast<engine::Text*>(label))
        wttf->setString(text);
}

std::string layoutText(const Node* label) {
    if (auto* bm = dynamic_cast<const engine::LabelBMFont*>(label)) return bm->getString();
    if (auto* ttf = dynamic_cast<const engine::Label*>(label)) return ttf->getString();
    if (auto* wbm = dynamic_cast<const engine::TextBMFont*>(label)) return wbm->getString();
    if (auto* wttf = dynamic_cast<const engine::Text*>(label)) return wttf->getString();
    return {};
}

void setLayoutBarPercent(Node* bar, double percent) {
    if (!bar) return;
    const double p = std::clamp(percent, 0.0, 100.0);
    bar->setScaleX(static_cast<float>(p / 100.0));
}

}  // namespace kv
