/*
 * Turns a picture name into a plain sprite or a nine-slice sprite, then sizes, tints, cuts and
 * draws it. Loading, clearing, switching scale-9 and copying all go through rebuild, which drops
 * both nodes and makes at most one. Flip, blend, insets and colour are kept in fields so that
 * rebuild can apply them again. Position and scale live on the node alone, so layout has to be
 * called after a rebuild.
 */
#include "engine/ui/ImageRenderer.h"

#include <algorithm>

#include "engine/render/Renderer.h"

namespace engine {

namespace {
Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }
}  // namespace

std::string ImageRenderer::spriteName() const {
    // The empty test must stay first, as front() needs at least one character. A PLIST name
    // "a.png" becomes "#a.png", while one that already starts with "#" gets no second mark.
    if (_name.empty() || _name.front() == '#' || _type == Widget::TextureResType::LOCAL) return _name;
    return "#" + _name;
}

void ImageRenderer::load(const std::string& name, Widget::TextureResType type) {
    _name = name;
    _type = type;
    rebuild();
}

void ImageRenderer::clear() {
    _name.clear();
    rebuild();
}

void ImageRenderer::rebuild() {
    _sprite.reset();
    _nine.reset();
    if (_name.empty()) return;
    if (_scale9) {
        _nine = NineSliceSprite::create(spriteName(), _insets);
        _nine->setFlippedX(_flipX);
        _nine->setFlippedY(_flipY);
        _nine->setBlendFunc(_blend);
    } else {
        _sprite = Sprite::create(spriteName());
        _sprite->setFlippedX(_flipX);
        _sprite->setFlippedY(_flipY);
        _sprite->setBlendFunc(_blend);
        _fullSize = _sprite->getContentSize();
    }
    // The new node does not have the stored tint yet.
    setDisplayed(_color, _opacity);
}

void ImageRenderer::setScale9Enabled(bool on) {
    // A rebuild would throw away the node along with its layout, so an unchanged setting stops
    // here.
    if (on == _scale9) return;
    _scale9 = on;
    rebuild();
}

void ImageRenderer::setCapInsets(const Rect& r) {
    // Kept even without a nine-slice node, as rebuild passes the insets on when it creates one.
    _insets = r;
    if (_nine) _nine->setCapInsets(r);
}

Size ImageRenderer::originalSize() const {
    if (_nine) return _nine->getOriginalSize();
    if (_sprite) return _fullSize;
    return {};
}

bool ImageRenderer::isPlaceholder() const {
    if (_nine) return _nine->isPlaceholder();
    return _sprite && _sprite->isPlaceholder();
}

Node* ImageRenderer::node() const {
    if (_nine) return _nine.get();
    return _sprite.get();
}

void ImageRenderer::layout(Size content, bool stretch, float zoom) {
    Node* n = node();
    if (!n) return;
    n->setAnchorPoint({0.5f, 0.5f});
    n->setPosition(content.width / 2, content.height / 2);
    if (_nine) {
        Size s = stretch ? content : _nine->getOriginalSize();
        if (_fraction < 1) {
            // A bar keeps its borders: the slices stretch over the shown part only.
            float shown = s.width * _fraction;
            // With content and picture both 200 wide and a fraction of 0.25, shown is 50 and left
            // is 0: the bar sits at x 0, or at 150 from the right. An unstretched picture 100 wide
            // would have left at 50.
            float left = (content.width - s.width) / 2;
            n->setAnchorPoint({0, 0.5f});
            n->setPosition(_fromRight ? left + s.width - shown : left, content.height / 2);
            s.width = shown;
        }
        _nine->setPreferredSize(s);
        n->setScale(zoom);
        return;
    }
    Size own = _fullSize;
    float sx = 1, sy = 1;
    if (stretch) {
        // A picture 50 wide in a content width of 100 gets scale 2, or 2.2 with a zoom of 1.1. A
        // zero-sized side keeps scale 1 instead of dividing by zero.
        sx = own.width > 0 ? content.width / own.width : 1;
        sy = own.height > 0 ? content.height / own.height : 1;
    }
    n->setScale(sx * zoom, sy * zoom);
}

void ImageRenderer::setVisibleFraction(float fraction, bool fromRight) {
    // A plain sprite is cut in draw, but a nine-slice one changes width only at the next layout
    // call.
    _fraction = std::clamp(fraction, 0.0f, 1.0f);
    _fromRight = fromRight;
}

void ImageRenderer::setFlipped(bool x, bool y) {
    _flipX = x;
    _flipY = y;
    if (_sprite) {
        _sprite->setFlippedX(x);
        _sprite->setFlippedY(y);
    }
    if (_nine) {
        _nine->setFlippedX(x);
        _nine->setFlippedY(y);
    }
}

void ImageRenderer::setDisplayed(const Color3B& color, uint8_t opacity) {
    _color = color;
    _opacity = opacity;
    if (Node* n = node()) {
        n->updateDisplayedColor(color);
        n->updateDisplayedOpacity(opacity);
    }
}

void ImageRenderer::setBlendFunc(const BlendFunc& f) {
    _blend = f;
    if (_sprite) _sprite->setBlendFunc(f);
    if (_nine) _nine->setBlendFunc(f);
}

void ImageRenderer::draw(Renderer& renderer, const Affine& world) {
    Node* n = node();
    if (!n) return;
    const Affine w = world * n->getNodeToParentTransform();
    // The placeholder skips the cut and is drawn whole at any fraction.
    if (_sprite && _fraction < 1 && !_sprite->isPlaceholder()) {
        if (_fraction <= 0) return;
        Quad q;
        if (!_sprite->buildQuad(w, q)) return;
        // Cut the quad along its x edges; texture corners follow, so turned frames cut right too.
        const float f = _fraction;
        if (!_fromRight) {
            // Corners 0 and 2 stay put while 1 and 3 move towards them. On an edge from x 0 to
            // 100, a fraction of 0.25 puts the moving corner at 25; in the other branch, corner 0
            // moves to 75.
            q.pos[1] = lerp(q.pos[0], q.pos[1], f);
            q.uv[1] = lerp(q.uv[0], q.uv[1], f);
            q.pos[3] = lerp(q.pos[2], q.pos[3], f);
            q.uv[3] = lerp(q.uv[2], q.uv[3], f);
        } else {
            q.pos[0] = lerp(q.pos[1], q.pos[0], f);
            q.uv[0] = lerp(q.uv[1], q.uv[0], f);
            q.pos[2] = lerp(q.pos[3], q.pos[2], f);
            q.uv[2] = lerp(q.uv[3], q.uv[2], f);
        }
        renderer.drawQuad(q);
        return;
    }
    // layout has already narrowed the slices, so just the empty bar needs handling here.
    if (_nine && _fraction <= 0) return;
    n->draw(renderer, w);
}

// Copies settings, not nodes: rebuild makes this picture its own sprite. Colour, opacity and
// layout are not taken over, so the caller sets them.
void ImageRenderer::copyFrom(const ImageRenderer& o) {
    _name = o._name;
    _type = o._type;
    _scale9 = o._scale9;
    _insets = o._insets;
    _fraction = o._fraction;
    _fromRight = o._fromRight;
    _flipX = o._flipX;
    _flipY = o._flipY;
    _blend = o._blend;
    rebuild();
}

}  // namespace engine
