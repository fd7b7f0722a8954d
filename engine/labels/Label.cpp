/*
 * Measures text as soon as it changes and draws it as one textured quad. Setters that affect the
 * size go through relayout, which refreshes the metrics and content size and marks the picture
 * stale; draw rasterises a stale picture once and reuses it on later frames. Colour and blend are
 * applied to the quad, so changing them needs no new picture.
 */
#include "engine/labels/Label.h"

#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"

namespace engine {

namespace {
// Without a director (a label built outside any run) the null metrics still give a size.
TextMetrics measureText(Media* media, const std::string& text, const TextStyle& style) {
    if (media) return media->textRasterizer().measure(text, style);
    return NullTextRasterizer().measure(text, style);
}
}  // namespace

RefPtr<Label> Label::createWithSystemFont(const std::string& text, const std::string& font, float size, Size dimensions,
                                          TextAlign h, TextVAlign v) {
    auto l = create();
    l->_text = text;
    l->_style.font = font;
    // A size of 0 or less becomes 1 here, whereas setSystemFontSize ignores such a value.
    l->_style.size = size > 0 ? size : 1;
    l->_style.box = dimensions;
    l->_style.align = h;
    l->_style.valign = v;
    // The fields are written directly above so that the text is measured once, not after each one.
    l->relayout();
    return l;
}

RefPtr<Label> Label::createWithTTF(const std::string& text, const std::string& fontFile, float size, Size dimensions,
                                   TextAlign h, TextVAlign v) {
    return createWithSystemFont(text, fontFile, size, dimensions, h, v);
}

Label::Label() {
    setAnchorPoint({0.5f, 0.5f});
    relayout();
}

void Label::relayout() {
    _metrics = measureText(mediaOf(*this), _text, _style);
    setContentSize(_metrics.size);
    _dirty = true;
}

void Label::setString(const std::string& text) {
    if (text == _text) return;
    _text = text;
    relayout();
}

void Label::setSystemFontName(const std::string& font) {
    if (font == _style.font) return;
    _style.font = font;
    relayout();
}

void Label::setSystemFontSize(float size) {
    if (size <= 0 || size == _style.size) return;
    _style.size = size;
    relayout();
}

void Label::setDimensions(float width, float height) {
    // Negative sides become 0 before the comparison, so -5 on a box side that is already 0 counts
    // as no change.
    Size box{width > 0 ? width : 0, height > 0 ? height : 0};
    if (box == _style.box) return;
    _style.box = box;
    relayout();
}

void Label::setAlignment(TextAlign h, TextVAlign v) {
    if (h == _style.align && v == _style.valign) return;
    _style.align = h;
    _style.valign = v;
    _dirty = true;  // same size, lines placed anew
}

void Label::draw(Renderer& renderer, const Affine& world) {
    if (_dirty) {
        // Cleared before the attempt, so empty text or a failed rasterisation is not tried again
        // each frame, but waits for the next change.
        _dirty = false;
        // Dropping the old picture first makes a label whose text became empty draw nothing.
        _texture.reset();
        Media* media = mediaOf(*this);
        if (media && _metrics.size.width > 0 && _metrics.size.height > 0 && !_text.empty()) {
            TextBitmap bmp = media->textRasterizer().rasterize(_text, _style);
            ++_rasterized;
            if (bmp.width > 0 && bmp.height > 0)
                _texture = media->textures().addImage(bmp.rgba.data(), bmp.width, bmp.height, "");
        }
    }
    if (!_texture || !_texture->getName()) return;
    const float tw = float(_texture->getPixelsWide()), th = float(_texture->getPixelsHigh());
    Quad q;
    // The quad takes the picture's own pixel size, not the content size, so the glyphs are not
    // stretched.
    quadCorners(world, {0, 0, tw, th}, q.pos);
    // Texture coordinates are in pixels with v growing downwards, while node space grows upwards:
    // the lower corners, 0 and 1, take v = th.
    q.uv[0] = {0, th};
    q.uv[1] = {tw, th};
    q.uv[2] = {0, 0};
    q.uv[3] = {tw, 0};
    const Color3B& c = getDisplayedColor();
    // Each channel is a product scaled back to 0..255: text red 200 under node red 128 gives 25600
    // / 255, cut to 100.
    q.color = {uint8_t(_textColor.r * c.r / 255), uint8_t(_textColor.g * c.g / 255), uint8_t(_textColor.b * c.b / 255),
               uint8_t(_textColor.a * getDisplayedOpacity() / 255)};
    q.blend = toBlendMode(_blend);
    q.texture = _texture->getName();
    renderer.drawQuad(q);
}

}  // namespace engine
