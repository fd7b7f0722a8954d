/*
 * Supplies the factories for the built-in node types, and the two steps by which the loader
 * attaches children and finishes a node. Each factory creates an object and reads the keys of its
 * own type; LayoutLoader::buildNode then applies the name, position, size and other common keys,
 * passes each child to addLayoutChild and calls finishLayoutNode at the end. The helpers at the
 * top turn names into enum values and share the reading of panels and scroll views. An
 * unrecognised name in a key leaves the object's setting as it was.
 */
#include "engine/layout/LayoutTypes.h"

#include "engine/figure/Figure.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Layer.h"
#include "engine/tilemap/TileMap.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"

namespace engine {

using namespace layoutvalue;

namespace {

bool blendFromName(const std::string& name, BlendFunc& out) {
    if (name == "alpha") out = BlendFunc::alpha();
    else if (name == "additive") out = BlendFunc::additive();
    else if (name == "multiply") out = fromBlendMode(BlendMode::Multiply);
    else if (name == "none") out = BlendFunc::disable();
    else return false;
    return true;
}

// An image key: a text naming a file, or "#name" for an atlas frame.
std::string imageOf(const Value& d, const char* key, LayoutLoadContext& ctx) {
    const Value& v = d[key];
    // An absent key is silent, while a value of the wrong shape brings a warning; both come back
    // as an empty name, which stands for no image.
    if (v.isNil()) return {};
    if (!v.isText()) {
        ctx.warn(std::string("\"") + key + "\" of " + d["name"].asString() + " is not a text");
        return {};
    }
    return v.text();
}

// Takes a setter so that one reader serves Sprite, NineSliceSprite and ImageView, each through its
// own setBlendFunc. The setter is not called when the key is absent or the name unknown, and the
// object keeps its blending.
void readBlend(const Value& d, LayoutLoadContext& ctx, const std::function<void(const BlendFunc&)>& set) {
    if (!d.has("blend")) return;
    BlendFunc f;
    if (blendFromName(d["blend"].asString(), f)) set(f);
    else ctx.warn("unknown blend \"" + d["blend"].asString() + "\" of " + d["name"].asString());
}

// Shared by Panel, ScrollView and ListView. "background" describes a colour fill and is separate
// from "backgroundImage"; a panel may have both.
void readPanel(Panel& p, const Value& d, LayoutLoadContext& ctx) {
    const Value& bg = d["background"];
    if (bg.isMap()) {
        const std::string type = bg["type"].asString("solid");
        Color3B c;
        if (type == "solid") {
            p.setBackGroundColorType(Panel::BackGroundColorType::SOLID);
            if (color3(bg["color"], c)) p.setBackGroundColor(c);
        } else if (type == "gradient") {
            p.setBackGroundColorType(Panel::BackGroundColorType::GRADIENT);
            // White to black is the gradient when a colour is missing or malformed: color3 leaves
            // its output alone on failure, so its result needs no check here.
            Color3B a{255, 255, 255}, b{0, 0, 0};
            color3(bg["startColor"], a);
            color3(bg["endColor"], b);
            p.setBackGroundColor(a, b);
            Vec2 v;
            if (vec(bg["vector"], v)) p.setBackGroundColorVector(v);
        } else if (type != "none") {
            ctx.warn("unknown background type \"" + type + "\"");
        }
        // Read for each background object, whatever its type. The fraction is cut off, not
        // rounded: 127.9 gives 127. A value outside 0 to 255 is skipped without a message.
        double o = number(bg["opacity"], 255);
        if (o >= 0 && o <= 255) p.setBackGroundColorOpacity(static_cast<uint8_t>(o));
    } else if (!bg.isNil()) {
        ctx.warn("\"background\" is not an object");
    }
    std::string image = imageOf(d, "backgroundImage", ctx);
    if (d["scale9"].asBool()) p.setBackGroundImageScale9Enabled(true);
    Rect insets;
    if (rect(d["capInsets"], insets)) p.setBackGroundImageCapInsets(insets);
    if (!image.empty()) p.setBackGroundImage(image);
    // An absent key turns clipping off; readScroll sets it again with its own default.
    p.setClippingEnabled(d["clipping"].asBool(false));
}

bool alignFromName(const std::string& n, TextAlign& out) {
    if (n == "left") out = TextAlign::Left;
    else if (n == "center") out = TextAlign::Center;
    else if (n == "right") out = TextAlign::Right;
    else return false;
    return true;
}

bool valignFromName(const std::string& n, TextVAlign& out) {
    if (n == "top") out = TextVAlign::Top;
    else if (n == "center") out = TextVAlign::Center;
    else if (n == "bottom") out = TextVAlign::Bottom;
    else return false;
    return true;
}

// "textColor": [r, g, b] or [r, g, b, a].
bool color4(const Value& v, Color4B& out) {
    Color3B c;
    // With four entries the first three go to color3 as a list of their own, so the colour rules
    // stay in one place. Colour parts round while the alpha is cut off: [0, 0, 127.5, 127.5] gives
    // blue 128 and alpha 127.
    if (v.isList() && v.size() == 4) {
        Value rgb = Value::list({v.at(0), v.at(1), v.at(2)});
        double a = number(v.at(3), -1);
        if (!color3(rgb, c) || a < 0 || a > 255) return false;
        out = Color4B(c, static_cast<uint8_t>(a));
        return true;
    }
    if (!color3(v, c)) return false;
    out = Color4B(c);
    return true;
}

// Sizes above 0 and below 1000 are taken; 0, 1000 or a text give def with a warning, and an absent
// key gives it silently.
float fontSizeOf(const Value& d, float def, LayoutLoadContext& ctx) {
    if (!d.has("fontSize")) return def;
    double s = number(d["fontSize"], -1);
    if (s > 0 && s < 1000) return static_cast<float>(s);
    ctx.warn("ignored \"fontSize\" of " + d["name"].asString());
    return def;
}

void readScroll(ScrollView& v, const Value& d, LayoutLoadContext& ctx) {
    readPanel(v, d, ctx);
    // Must follow readPanel, which has just switched clipping off if the key is absent. Here
    // absent means on, so a scroll view clips its content unless the file says otherwise.
    v.setClippingEnabled(d["clipping"].asBool(true));
    const std::string dir = d["direction"].asString("vertical");
    if (dir == "vertical") v.setDirection(ScrollView::Direction::VERTICAL);
    else if (dir == "horizontal") v.setDirection(ScrollView::Direction::HORIZONTAL);
    else if (dir == "both") v.setDirection(ScrollView::Direction::BOTH);
    else if (dir == "none") v.setDirection(ScrollView::Direction::NONE);
    else ctx.warn("unknown direction \"" + dir + "\"");
    v.setBounceEnabled(d["bounce"].asBool(false));
    v.setInertiaScrollEnabled(d["inertia"].asBool(true));
}

bool gravityFromName(const std::string& n, ListView::Gravity& out) {
    static const std::pair<const char*, ListView::Gravity> names[] = {
        {"left", ListView::Gravity::LEFT},     {"right", ListView::Gravity::RIGHT},
        {"centerHorizontal", ListView::Gravity::CENTER_HORIZONTAL}, {"top", ListView::Gravity::TOP},
        {"bottom", ListView::Gravity::BOTTOM}, {"centerVertical", ListView::Gravity::CENTER_VERTICAL},
    };
    for (auto& [name, g] : names)
        if (n == name) {
            out = g;
            return true;
        }
    return false;
}

}  // namespace

// Hands each built-in type to add under the name a file uses in "type". LayoutLoader passes an add
// that stores the factory in its table, and the factory runs later, once for each node of that
// type.
void registerBuiltinLayoutTypes(const std::function<void(const std::string&, LayoutLoader::Factory)>& add) {
    add("Node", [](const Value&, LayoutLoadContext&) -> RefPtr<Node> { return Node::create(); });
    add("Layer", [](const Value&, LayoutLoadContext&) -> RefPtr<Node> { return Layer::create(); });
    // Starts as opaque white; the common keys "color" and "opacity" then give the layer its look
    // through applyCommon.
    add("LayerColor", [](const Value&, LayoutLoadContext&) -> RefPtr<Node> { return LayerColor::create({255, 255, 255, 255}); });
    add("Sprite", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        std::string image = imageOf(d, "image", ctx);
        auto s = image.empty() ? Sprite::create() : Sprite::create(image);
        // applyCommon reads the flips only for widgets, so this factory does it itself, as Scale9
        // does below.
        s->setFlippedX(d["flipX"].asBool());
        s->setFlippedY(d["flipY"].asBool());
        readBlend(d, ctx, [&](const BlendFunc& f) { s->setBlendFunc(f); });
        return s;
    });
    add("Scale9", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        Rect insets;
        // The result is not checked: rect leaves insets at their initial value when the key is
        // absent or malformed.
        rect(d["capInsets"], insets);
        auto s = NineSliceSprite::create(imageOf(d, "image", ctx), insets);
        s->setFlippedX(d["flipX"].asBool());
        s->setFlippedY(d["flipY"].asBool());
        readBlend(d, ctx, [&](const BlendFunc& f) { s->setBlendFunc(f); });
        return s;
    });
    add("Panel", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto p = Panel::create();
        readPanel(*p, d, ctx);
        return p;
    });
    add("ImageView", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto v = ImageView::create();
        if (d["scale9"].asBool()) v->setScale9Enabled(true);
        Rect insets;
        if (rect(d["capInsets"], insets)) v->setCapInsets(insets);
        std::string image = imageOf(d, "image", ctx);
        if (!image.empty()) v->loadTexture(image);
        readBlend(d, ctx, [&](const BlendFunc& f) { v->setBlendFunc(f); });
        return v;
    });
    add("ScrollView", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto v = ScrollView::create();
        readScroll(*v, d, ctx);
        return v;
    });
    add("ListView", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto v = ListView::create();
        readScroll(*v, d, ctx);
        v->setItemsMargin(static_cast<float>(number(d["itemsMargin"], 0)));
        if (d.has("gravity")) {
            // g has no initial value and is read only when gravityFromName returns true; the
            // alignments in the Text and TextField factories follow the same rule.
            ListView::Gravity g;
            if (gravityFromName(d["gravity"].asString(), g)) v->setGravity(g);
            else ctx.warn("unknown gravity \"" + d["gravity"].asString() + "\"");
        }
        return v;
    });
    add("Particle", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto p = ParticleSystem::create(d["file"].asString());
        const std::string type = d["positionType"].asString("free");
        if (type == "relative") p->setPositionType(ParticleDesc::PositionType::Relative);
        else if (type == "free") p->setPositionType(ParticleDesc::PositionType::Free);
        else ctx.warn("unknown positionType \"" + type + "\"");
        return p;
    });
    add("Figure", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto f = Figure::create(d["model"].asString());
        // The clip is optional, and a figure that lacks the named one is still returned, with a
        // warning.
        if (d["clip"].isText() && !f->playForever(d["clip"].text())) ctx.warn("figure has no clip \"" + d["clip"].text() + "\"");
        return f;
    });
    add("TileMap", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        std::string error;
        auto m = TileMap::create(d["file"].asString(), &error);
        // Returning null is allowed: buildNode logs a line of its own and puts a placeholder in
        // place. This message adds the reason.
        if (!m) ctx.error("tile map " + d["file"].asString() + ": " + error);
        return m;
    });
    add("Text", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto t = Text::create();
        if (d.has("font")) t->setFontName(d["font"].asString("Arial"));
        // The object's own size is the default, so an absent or ignored "fontSize" changes
        // nothing.
        t->setFontSize(fontSizeOf(d, t->getFontSize(), ctx));
        Color4B c;
        if (color4(d["textColor"], c)) t->setTextColor(c);
        Size area;
        if (size(d["areaSize"], area)) t->setTextAreaSize(area);
        TextAlign h;
        if (alignFromName(d["hAlign"].asString(), h)) t->setTextHorizontalAlignment(h);
        TextVAlign v;
        if (valignFromName(d["vAlign"].asString(), v)) t->setTextVerticalAlignment(v);
        t->setString(d["text"].asString());
        return t;
    });
    add("TextField", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto f = TextField::create();
        if (d.has("font")) f->setFontName(d["font"].asString("Arial"));
        f->setFontSize(fontSizeOf(d, f->getFontSize(), ctx));
        Color4B c;
        if (color4(d["textColor"], c)) f->setTextColor(c);
        if (color4(d["placeholderColor"], c)) f->setPlaceHolderColor(c);
        Size area;
        if (size(d["areaSize"], area)) f->setTextAreaSize(area);
        TextAlign h;
        if (alignFromName(d["hAlign"].asString(), h)) f->setTextHorizontalAlignment(h);
        TextVAlign v;
        if (valignFromName(d["vAlign"].asString(), v)) f->setTextVerticalAlignment(v);
        if (d.has("maxLength")) {
            double m = number(d["maxLength"], -1);
            // A length must lie above 0 and below 1000000, and a fraction is cut off: 12.7 gives
            // 12. A number beyond kMaxMagnitude arrives as -1 and also refuses the file. The limit
            // is switched on only together with an accepted length.
            if (m > 0 && m < 1e6) {
                f->setMaxLengthEnabled(true);
                f->setMaxLength(static_cast<int>(m));
            } else {
                ctx.warn("ignored \"maxLength\" of " + d["name"].asString());
            }
        }
        f->setPasswordEnabled(d["password"].asBool());
        if (d["passwordChar"].isText()) f->setPasswordStyleText(d["passwordChar"].text());
        f->setPlaceHolder(d["placeholder"].asString());
        f->setString(d["text"].asString());
        return f;
    });
    add("TextBMFont", [](const Value& d, LayoutLoadContext&) -> RefPtr<Node> {
        auto t = TextBMFont::create();
        if (d.has("font")) t->setFntFile(d["font"].asString());
        t->setString(d["text"].asString());
        return t;
    });
    add("Button", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto b = Button::create();
        if (d["scale9"].asBool()) b->setScale9Enabled(true);
        Rect insets;
        if (rect(d["capInsets"], insets)) b->setCapInsets(insets);
        // C++ does not fix the order in which arguments are evaluated, so warnings about several
        // bad images may come in any order.
        b->loadTextures(imageOf(d, "normal", ctx), imageOf(d, "pressed", ctx), imageOf(d, "disabled", ctx));
        if (d.has("pressedAction")) b->setPressedActionEnabled(d["pressedAction"].asBool());
        if (d.has("zoomScale")) b->setZoomScale(static_cast<float>(number(d["zoomScale"], 0.1)));
        const Value& title = d["title"];
        if (title.isMap()) {
            if (title.has("font")) b->setTitleFontName(title["font"].asString("Arial"));
            b->setTitleFontSize(fontSizeOf(title, 14, ctx));
            Color3B c;
            if (color3(title["color"], c)) b->setTitleColor(c);
            b->setTitleText(title["text"].asString());
        } else if (!title.isNil()) {
            ctx.warn("\"title\" of " + d["name"].asString() + " is not an object");
        }
        return b;
    });
    add("CheckBox", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto c = CheckBox::create();
        c->loadTextures(imageOf(d, "background", ctx), imageOf(d, "backgroundSelected", ctx), imageOf(d, "cross", ctx),
                        imageOf(d, "backgroundDisabled", ctx), imageOf(d, "crossDisabled", ctx));
        c->setSelected(d["selected"].asBool());
        return c;
    });
    add("LoadingBar", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        auto b = LoadingBar::create();
        if (d["scale9"].asBool()) b->setScale9Enabled(true);
        Rect insets;
        if (rect(d["capInsets"], insets)) b->setCapInsets(insets);
        b->loadTexture(imageOf(d, "image", ctx));
        const std::string dir = d["direction"].asString("left");
        if (dir == "right") b->setDirection(LoadingBar::Direction::RIGHT);
        else if (dir != "left") ctx.warn("unknown direction \"" + dir + "\"");
        // A bar without "percent" is set to 100.
        b->setPercent(static_cast<float>(number(d["percent"], 100)));
        return b;
    });
}

// Tests run from special to general: a ListView is also a ScrollView, so it comes first. Widgets
// become list items, with z set separately because pushBackCustomItem is given no order. A child
// of a list that is not a widget falls through to the inner container, as children of a plain
// scroll view do.
void addLayoutChild(Node* parent, Node* child, int z) {
    if (auto* list = dynamic_cast<ListView*>(parent)) {
        if (auto* w = dynamic_cast<Widget*>(child)) {
            child->setLocalZOrder(z);
            return list->pushBackCustomItem(w);
        }
    }
    if (auto* scroll = dynamic_cast<ScrollView*>(parent)) return scroll->getInnerContainer()->addChild(child, z);
    parent->addChild(child, z);
}

// Runs after the common keys and the children, so refreshView finds the items already added and
// the inner size is set once "size" has been applied. A list returns at its refresh, which leaves
// "innerSize" to scroll views that are not lists.
void finishLayoutNode(Node* node, const Value& d, LayoutLoadContext& ctx) {
    if (auto* list = dynamic_cast<ListView*>(node)) return list->refreshView();
    if (auto* scroll = dynamic_cast<ScrollView*>(node)) {
        Size inner;
        if (size(d["innerSize"], inner)) scroll->setInnerContainerSize(inner);
        else if (d.has("innerSize")) ctx.warn("ignored \"innerSize\" of " + node->getName());
    }
}

}  // namespace engine
