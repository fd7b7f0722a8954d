/*
 * Draws a picture stretched over a node by cutting it into at most nine pieces. The setters
 * resolve a file or frame name through the node's Media to a SpriteFrame, or record a missing name
 * that turns drawing into a placeholder. At each draw, slices() pairs destination rectangles with
 * picture rectangles from the current content size and insets, and draw() turns each pair into a
 * quad. No geometry is kept between draws, so new insets, flips or sizes show at the next one.
 */
#include "engine/sprites/NineSliceSprite.h"

#include <algorithm>

#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"

namespace engine {

RefPtr<NineSliceSprite> NineSliceSprite::create(const std::string& file, const Rect& capInsets) {
    auto s = make<NineSliceSprite>();
    s->setTexture(file);
    s->setCapInsets(capInsets);
    return s;
}

RefPtr<NineSliceSprite> NineSliceSprite::createWithSpriteFrameName(const std::string& name, const Rect& capInsets) {
    auto s = make<NineSliceSprite>();
    s->setSpriteFrame(name);
    s->setCapInsets(capInsets);
    return s;
}

RefPtr<NineSliceSprite> NineSliceSprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    auto s = make<NineSliceSprite>();
    s->setSpriteFrame(frame);
    s->setCapInsets(capInsets);
    return s;
}

void NineSliceSprite::showMissing(const std::string& name) {
    _missing = name.empty() ? std::string("?") : name;
    _frame.reset();
    // A usable content size is kept, so that a missing picture does not disturb the layout.
    if (_contentSize.width <= 0 || _contentSize.height <= 0)
        setContentSize({Sprite::kPlaceholderSide, Sprite::kPlaceholderSide});
}

void NineSliceSprite::setTexture(const std::string& file) {
    if (!file.empty() && file.front() == '#') return setSpriteFrame(file.substr(1));
    Media* media = mediaOf(*this);
    RefPtr<Texture2D> t = media ? media->textures().addImage(file) : nullptr;
    if (!t) return showMissing(file);
    // Wrapping the whole texture in a frame lets slicing and drawing deal with frames only.
    auto f = SpriteFrame::createWithTexture(t);
    setSpriteFrame(f.get());
}

void NineSliceSprite::setSpriteFrame(const std::string& name) {
    Media* media = mediaOf(*this);
    SpriteFrame* f = media ? media->frames().getSpriteFrameByName(name) : nullptr;
    if (!f) {
        if (media) media->warnOnce("frame:" + name, "sprite frame not found: " + name);
        return showMissing(name);
    }
    setSpriteFrame(f);
}

void NineSliceSprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return showMissing("(no frame)");
    // Read before anything changes: a size set earlier, even the one given by a placeholder,
    // survives the new picture.
    bool hadSize = _contentSize.width > 0 && _contentSize.height > 0;
    _frame = frame;
    // A frame without a texture still supplies its size, but its name is recorded as missing, so
    // draw() shows the placeholder.
    if (!frame->getTexture()) _missing = frame->getName().empty() ? std::string("?") : frame->getName();
    else _missing.clear();
    if (!hadSize) setContentSize(frame->getRect().size);
}

Size NineSliceSprite::getOriginalSize() const { return _frame ? _frame->getRect().size : Size(); }

std::vector<NineSliceSprite::Slice> NineSliceSprite::slices() const {
    std::vector<Slice> out;
    const Size pic = getOriginalSize();
    const float W = _contentSize.width, H = _contentSize.height;
    if (pic.width <= 0 || pic.height <= 0 || W <= 0 || H <= 0) return out;
    if (!_scale9) {
        out.push_back({{0, 0, W, H}, {0, 0, pic.width, pic.height}});
        return out;
    }
    // Picture columns and rows: the border widths and heights, clamped to the picture.
    Rect c = _capInsets;
    // A zero size with a non-zero origin is not the default; it stands as a cut without a centre.
    if (c.size.width <= 0 && c.size.height <= 0 && c.origin.x == 0 && c.origin.y == 0)
        c = {pic.width / 3, pic.height / 3, pic.width / 3, pic.height / 3};
    // Clamping the origin first and the centre to what remains makes the three parts add up to the
    // picture: width 30 with x = 20 and a centre of 15 gives 20, 10 and 0.
    const float left = std::clamp(c.origin.x, 0.0f, pic.width);
    const float centreW = std::clamp(c.size.width, 0.0f, pic.width - left);
    const float right = pic.width - left - centreW;
    const float top = std::clamp(c.origin.y, 0.0f, pic.height);
    const float centreH = std::clamp(c.size.height, 0.0f, pic.height - top);
    const float bottom = pic.height - top - centreH;

    // Destination: borders keep their size unless the content is too small for both.
    auto split = [](float total, float a, float b, float part[3]) {
        // Borders 20 and 10 in a total of 15 give k = 0.5 and parts 10, 0 and 5; in a total of 50
        // they stay 20 and 10 around a centre of 20.
        if (a + b > total && a + b > 0) {
            float k = total / (a + b);
            part[0] = a * k, part[1] = 0, part[2] = b * k;
        } else {
            part[0] = a, part[1] = total - a - b, part[2] = b;
        }
    };
    float dw[3], dh[3];
    split(W, left, right, dw);
    split(H, bottom, top, dh);  // from the bottom up
    const float sw[3] = {left, centreW, right};
    const float sh[3] = {bottom, centreH, top};  // bottom row first

    // Rows of 10, 20 and 5 in a picture 35 high start at source y 25, 5 and 0, while their
    // destinations start at the bottom and go up.
    float dy = 0, syBottom = pic.height;  // picture rows counted from the top: walk upwards
    for (int row = 0; row < 3; ++row) {
        const float srcY = syBottom - sh[row];
        float dx = 0, sx = 0;
        for (int col = 0; col < 3; ++col) {
            if (dw[col] > 0 && dh[row] > 0 && sw[col] > 0 && sh[row] > 0)
                out.push_back({{dx, dy, dw[col], dh[row]}, {sx, srcY, sw[col], sh[row]}});
            dx += dw[col];
            sx += sw[col];
        }
        dy += dh[row];
        syBottom = srcY;
    }
    return out;
}

void NineSliceSprite::draw(Renderer& renderer, const Affine& world) {
    if (isPlaceholder() || !_frame) return drawPlaceholder(mediaOf(*this), renderer, world, _contentSize, _missing.empty() ? "?" : _missing, getDisplayedOpacity());
    Texture2D* tex = _frame->getTexture();
    if (!tex || !tex->getName()) return;
    const Rect& fr = _frame->getRect();
    const bool turned = _frame->isRotated();
    // Picture pixel (u, v from the top-left) to texture pixel.
    auto uvOf = [&](float u, float v) -> Vec2 {
        if (!turned) return {fr.origin.x + u, fr.origin.y + v};
        // A turned frame occupies a region as wide as the picture is high: the picture's top-left
        // (0, 0) lies at the region's top-right corner, and its bottom-left (0, height) at the
        // region's top-left.
        return {fr.origin.x + fr.size.height - v, fr.origin.y + u};
    };
    const float W = _contentSize.width, H = _contentSize.height;
    const Color4B color(getDisplayedColor(), getDisplayedOpacity());
    const BlendMode blend = toBlendMode(_blend);
    for (const Slice& s : slices()) {
        Rect d = s.dest;
        // A flip takes two steps: the piece moves to its mirrored place here, and flipQuadPicture
        // mirrors the picture inside it. With W = 100, a piece from 0 to 20 goes to 80 to 100.
        if (_flipX) d.origin.x = W - d.maxX();
        if (_flipY) d.origin.y = H - d.maxY();
        Quad q;
        quadCorners(world, d, q.pos);
        const float u0 = s.src.minX(), u1 = s.src.maxX(), v0 = s.src.minY(), v1 = s.src.maxY();
        q.uv[0] = uvOf(u0, v1);
        q.uv[1] = uvOf(u1, v1);
        q.uv[2] = uvOf(u0, v0);
        q.uv[3] = uvOf(u1, v0);
        flipQuadPicture(q, _flipX, _flipY);
        q.texture = tex->getName();
        q.color = color;
        q.blend = blend;
        renderer.drawQuad(q);
    }
}

}  // namespace engine
