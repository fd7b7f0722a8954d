#include "engine/scene/Layer.h"

#include "engine/scene/Director.h"

namespace engine {

namespace {
bool sameAffine(const Affine& x, const Affine& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty;
}
}  // namespace

Layer::Layer() {
    Director* d = Director::instance();
    setContentSize(d ? d->getWinSize() : Size(1024, 768));
    setAnchorPoint({0.5f, 0.5f});
    setIgnoreAnchorPointForPosition(true);
}

LayerColor::LayerColor(Color4B color) {
    setColor({color.r, color.g, color.b});
    setOpacity(color.a);
}

LayerColor::LayerColor(Color4B color, float width, float height) : LayerColor(color) {
    setContentSize({width, height});
}

void LayerColor::draw(Renderer& renderer, const Affine& world) {
    const Size& s = getContentSize();
    if (!(s == _quadSize) || !sameAffine(world, _quadWorld)) {
        _quad.pos[0] = world.apply({0, 0});
        _quad.pos[1] = world.apply({s.width, 0});
        _quad.pos[2] = world.apply({0, s.height});
        _quad.pos[3] = world.apply({s.width, s.height});
        _quadWorld = world;
        _quadSize = s;
    }
    _quad.color = Color4B(getDisplayedColor(), getDisplayedOpacity());
    _quad.blend = _blend;
    renderer.drawQuad(_quad);
}

}  // namespace engine
