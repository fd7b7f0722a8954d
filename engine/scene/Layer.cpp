/*
 * Sizes a layer to the director's window size and draws a coloured layer as one quad. The corners
 * sit in a KeptQuad and are rebuilt only for a new transform or size; colour and blend are written
 * at each draw.
 */
#include "engine/scene/Layer.h"

#include "engine/scene/Director.h"

namespace engine {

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

void LayerColor::setContentSize(const Size& s) {
    Layer::setContentSize(s);
    // A new size can leave the world transform as it was, and stale() would then miss it.
    _kept.markStale();
}

void LayerColor::draw(Renderer& renderer, const Affine& world) {
    Quad& q = _kept.quad;
    if (_kept.stale(world)) {
        const Size& s = getContentSize();
        q.pos[0] = world.apply({0, 0});
        q.pos[1] = world.apply({s.width, 0});
        q.pos[2] = world.apply({0, s.height});
        q.pos[3] = world.apply({s.width, s.height});
        _kept.kept(world, true);
    }
    q.color = getDisplayedColor4B();
    q.blend = _blend;
    renderer.drawQuad(q);
}

}  // namespace engine
