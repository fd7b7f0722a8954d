/*
 * Draws a rectangle filled with a colour or gradient, then a picture over it, and can clip what
 * lies inside. With clipping on, visitInto() puts one queue entry before and one after the
 * children, and drawPhase() turns them into a pushClip and its matching popClip. The size and
 * colour hooks pass their changes on to the background picture, while the colour fill reads size
 * and tint afresh at each draw.
 */
#include "engine/ui/Panel.h"

#include <cmath>

#include "engine/render/Renderer.h"
#include "engine/scene/RenderQueue.h"

namespace engine {

namespace {
constexpr int kGradientBands = 16;  // the renderer has one colour per quad

// The subtraction is done in int, so fading downwards works; t must lie in 0..1 for the result to
// fit a byte. mix(255, 0, 0.25) is 191.25, rounded to 191.
uint8_t mix(uint8_t a, uint8_t b, float t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }
// Multiplies two bytes as fractions of 255, rounded to nearest by the 127. 255 leaves the other
// value unchanged, and 128 with 128 gives 64.
uint8_t mul(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }
}  // namespace

Panel::Panel() { _ignoreSize = false; }

Rect Panel::getClippingRegionInWorld() const { return getNodeToWorldTransform().applyRect(clippingRect()); }

void Panel::visitInto(RenderQueue& queue, const Affine& parentTransform, uint32_t parentFlags) {
    if (!isVisible()) return;
    uint32_t flags = processParentFlags(parentTransform, parentFlags);
    if (!_clipping) return visitChildren(queue, flags);
    queue.add(this, worldTransformCache(), getGlobalZOrder(), RenderQueue::BeforeChildren);
    visitChildren(queue, flags);
    queue.add(this, worldTransformCache(), getGlobalZOrder(), RenderQueue::AfterChildren);
}

void Panel::drawPhase(Renderer& renderer, const Affine& world, int kind) {
    // A rotated panel clips to its bounding box: 100 x 100 turned by 45 degrees keeps about 141 x
    // 141.
    if (kind == RenderQueue::BeforeChildren) renderer.pushClip(world.applyRect(clippingRect()));
    else if (kind == RenderQueue::AfterChildren) renderer.popClip();
}

void Panel::setBackGroundImage(const std::string& image, TextureResType type) {
    _bgImage.load(image, type);
    onDisplayedColorChanged();
    onSizeChanged();
}

void Panel::setBackGroundImageScale9Enabled(bool on) {
    _bgImage.setScale9Enabled(on);
    onDisplayedColorChanged();
    onSizeChanged();
}

void Panel::onSizeChanged() { _bgImage.layout(_contentSize, _bgImage.isScale9Enabled()); }

void Panel::onDisplayedColorChanged() { _bgImage.setDisplayed(getDisplayedColor(), getDisplayedOpacity()); }

void Panel::draw(Renderer& renderer, const Affine& world) {
    drawBackGroundColor(renderer, world);
    _bgImage.draw(renderer, world);
}

void Panel::drawBackGroundColor(Renderer& renderer, const Affine& world) {
    if (_colorType == BackGroundColorType::NONE) return;
    const float w = _contentSize.width, h = _contentSize.height;
    if (w <= 0 || h <= 0) return;
    const Color3B tint = getDisplayedColor();
    const uint8_t alpha = mul(_bgOpacity, getDisplayedOpacity());
    auto quad = [&](float x0, float y0, float x1, float y1, Color3B c) {
        Quad q;
        // Each corner is transformed by itself, so the fill rotates and skews with the panel,
        // unlike the clip rectangle.
        q.pos[0] = world.apply({x0, y0});
        q.pos[1] = world.apply({x1, y0});
        q.pos[2] = world.apply({x0, y1});
        q.pos[3] = world.apply({x1, y1});
        q.color = Color4B(mul(c.r, tint.r), mul(c.g, tint.g), mul(c.b, tint.b), alpha);
        renderer.drawQuad(q);
    };
    if (_colorType == BackGroundColorType::SOLID) return quad(0, 0, w, h, _bgColor);

    // Gradient in bands along the vector's main axis, each band the colour at its middle.
    const bool vertical = std::fabs(_gradientVector.y) >= std::fabs(_gradientVector.x);
    // With the default (0, -1) this is true: the bottom band has mid 0.03125 and t 0.96875, close
    // to the end colour, and the top band is close to the start colour. Equal axes, a zero vector
    // included, count as vertical.
    const bool reversed = vertical ? _gradientVector.y < 0 : _gradientVector.x < 0;
    for (int i = 0; i < kGradientBands; ++i) {
        // b of one band equals a of the next, so neighbours share an edge without a gap.
        float a = static_cast<float>(i) / kGradientBands, b = static_cast<float>(i + 1) / kGradientBands;
        float mid = (a + b) / 2;
        float t = reversed ? 1 - mid : mid;  // 0 at the start colour
        Color3B c{mix(_gradientStart.r, _gradientEnd.r, t), mix(_gradientStart.g, _gradientEnd.g, t),
                  mix(_gradientStart.b, _gradientEnd.b, t)};
        if (vertical) quad(0, a * h, w, b * h, c);
        else quad(a * w, 0, b * w, h, c);
    }
}

void Panel::copySpecialProperties(const Widget* model) {
    auto* p = dynamic_cast<const Panel*>(model);
    if (!p) return;
    _colorType = p->_colorType;
    _bgColor = p->_bgColor;
    _gradientStart = p->_gradientStart;
    _gradientEnd = p->_gradientEnd;
    _gradientVector = p->_gradientVector;
    _bgOpacity = p->_bgOpacity;
    _bgImage.copyFrom(p->_bgImage);
    onDisplayedColorChanged();
    // Goes through the virtual setter, so a subclass that overrides it takes part in the copy.
    setClippingEnabled(p->_clipping);
}

}  // namespace engine
