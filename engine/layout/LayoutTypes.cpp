#include "engine/layout/LayoutTypes.h"

#include "engine/scene/Layer.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Panel.h"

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
    if (v.isNil()) return {};
    if (!v.isText()) {
        ctx.warn(std::string("\"") + key + "\" of " + d["name"].asString() + " is not a text");
        return {};
    }
    return v.text();
}

void readBlend(const Value& d, LayoutLoadContext& ctx, const std::function<void(const BlendFunc&)>& set) {
    if (!d.has("blend")) return;
    BlendFunc f;
    if (blendFromName(d["blend"].asString(), f)) set(f);
    else ctx.warn("unknown blend \"" + d["blend"].asString() + "\" of " + d["name"].asString());
}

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
            Color3B a{255, 255, 255}, b{0, 0, 0};
            color3(bg["startColor"], a);
            color3(bg["endColor"], b);
            p.setBackGroundColor(a, b);
            Vec2 v;
            if (vec(bg["vector"], v)) p.setBackGroundColorVector(v);
        } else if (type != "none") {
            ctx.warn("unknown background type \"" + type + "\"");
        }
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
    p.setClippingEnabled(d["clipping"].asBool(false));
}

}  // namespace

void registerBuiltinLayoutTypes(const std::function<void(const std::string&, LayoutLoader::Factory)>& add) {
    add("Node", [](const Value&, LayoutLoadContext&) -> RefPtr<Node> { return Node::create(); });
    add("Layer", [](const Value&, LayoutLoadContext&) -> RefPtr<Node> { return Layer::create(); });
    add("LayerColor", [](const Value&, LayoutLoadContext&) -> RefPtr<Node> { return LayerColor::create({255, 255, 255, 255}); });
    add("Sprite", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        std::string image = imageOf(d, "image", ctx);
        auto s = image.empty() ? Sprite::create() : Sprite::create(image);
        s->setFlippedX(d["flipX"].asBool());
        s->setFlippedY(d["flipY"].asBool());
        readBlend(d, ctx, [&](const BlendFunc& f) { s->setBlendFunc(f); });
        return s;
    });
    add("Scale9", [](const Value& d, LayoutLoadContext& ctx) -> RefPtr<Node> {
        Rect insets;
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
}

void addLayoutChild(Node* parent, Node* child, int z) { parent->addChild(child, z); }

void finishLayoutNode(Node*, const Value&, LayoutLoadContext&) {}

}  // namespace engine
