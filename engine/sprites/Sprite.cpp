/*
 * Turns a texture rectangle or an atlas frame into one quad, or draws a labelled box when the
 * picture is missing. A sprite shows a texture with its rectangle, turn and trim offset, or a
 * missing name, or nothing. Setters that change the geometry mark the kept quad stale, and draw()
 * has buildQuad() make it again only when it is stale for the given transform. The corner and flip
 * helpers share one vertex order, which the nine-slice sprite relies on as well.
 */
#include "engine/base/MissingMedia.h"
#include "engine/sprites/Sprite.h"

#include <algorithm>
#include <utility>

#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"

namespace engine {

void quadCorners(const Affine& world, const Rect& r, Vec2 out[4]) {
    out[0] = world.apply({r.minX(), r.minY()});
    out[1] = world.apply({r.maxX(), r.minY()});
    out[2] = world.apply({r.minX(), r.maxY()});
    out[3] = world.apply({r.maxX(), r.maxY()});
}

// Swapping coordinates between corners, rather than computing mirrored ones, works for turned
// frames too, as it does not matter how the picture lies in the texture.
void flipQuadPicture(Quad& q, bool flipX, bool flipY) {
    if (flipX) {
        std::swap(q.uv[0], q.uv[1]);
        std::swap(q.uv[2], q.uv[3]);
    }
    if (flipY) {
        std::swap(q.uv[0], q.uv[2]);
        std::swap(q.uv[1], q.uv[3]);
    }
}

// ---------------------------------------------------------------- factories

RefPtr<Sprite> Sprite::create(const std::string& file) {
    auto s = make<Sprite>();
    s->setTexture(file);
    return s;
}

RefPtr<Sprite> Sprite::createWithSpriteFrameName(const std::string& name) {
    auto s = make<Sprite>();
    s->setSpriteFrame(name);
    return s;
}

RefPtr<Sprite> Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    auto s = make<Sprite>();
    s->setSpriteFrame(frame);
    return s;
}

RefPtr<Sprite> Sprite::createWithTexture(Texture2D* texture) {
    auto s = make<Sprite>();
    s->setTexture(texture);
    return s;
}

RefPtr<Sprite> Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    auto s = make<Sprite>();
    // Must come before setTextureRect, because setTexture selects the whole texture and clears the
    // turn.
    s->setTexture(texture);
    s->setTextureRect(rect, rotated);
    return s;
}

// ---------------------------------------------------------------- content

void Sprite::showMissing(const std::string& name, Size size) {
    pictureChanged();
    _missing = name.empty() ? std::string("?") : name;
    _texture.reset();
    _frame.reset();
    _rect = {};
    _rotated = false;
    _offset = {};
    // The size falls back in steps: the one asked for, the node's current one, then the
    // placeholder side. A size of 50 x 0 counts as none.
    if (size.width <= 0 || size.height <= 0) size = _contentSize;
    if (size.width <= 0 || size.height <= 0) size = {kPlaceholderSide, kPlaceholderSide};
    setContentSize(size);
}

void Sprite::setTexture(const std::string& file) {
    if (!file.empty() && file.front() == '#') return setSpriteFrame(file.substr(1));
    Media* media = mediaOf(*this);
    RefPtr<Texture2D> t = media ? media->textures().addImage(file) : nullptr;
    if (!t) return showMissing(file, {});
    setTexture(t.get());
}

void Sprite::setTexture(Texture2D* texture) {
    pictureChanged();
    clearMissing();
    _texture = texture;
    _frame.reset();
    _offset = {};
    _rotated = false;
    // Without a texture the content size stays as it was, although nothing is drawn.
    if (!texture) {
        _rect = {};
        return;
    }
    _rect = {0, 0, float(texture->getPixelsWide()), float(texture->getPixelsHigh())};
    setContentSize(_rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, Size untrimmedSize) {
    pictureChanged();
    _rect = rect;
    _rotated = rotated;
    _offset = {};
    // A frame given earlier no longer describes what is shown, so getSpriteFrame() has to make one
    // from the new rectangle.
    _frame.reset();
    setContentSize(untrimmedSize.width > 0 && untrimmedSize.height > 0 ? untrimmedSize : rect.size);
}

void Sprite::setSpriteFrame(const std::string& name) {
    Media* media = mediaOf(*this);
    SpriteFrame* f = media ? media->frames().getSpriteFrameByName(name) : nullptr;
    if (!f) {
        if (media) media->warnOnce("frame:" + name, "sprite frame not found: " + name);
        return showMissing(name, {});
    }
    setSpriteFrame(f);
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return showMissing("(no frame)", {});
    // showMissing() drops _frame, which may hold the last reference to this very frame, so a local
    // reference keeps it alive.
    RefPtr<SpriteFrame> hold(frame);
    if (!frame->getTexture()) {
        showMissing(frame->getName(), frame->getOriginalSize());
        // Stored after showMissing(), which clears it, so that getSpriteFrame() and
        // isFrameDisplayed() still know the frame while the placeholder shows.
        _frame = hold;
        return;
    }
    pictureChanged();
    clearMissing();
    _texture = frame->texture();
    _rect = frame->getRect();
    _rotated = frame->isRotated();
    _offset = frame->getOffset();
    _frame = hold;
    setContentSize(frame->getOriginalSize());
}

RefPtr<SpriteFrame> Sprite::getSpriteFrame() const {
    if (_frame) return _frame;
    if (isPlaceholder()) {
        // A frame without a texture that carries the missing name: handing it back to
        // setSpriteFrame() brings back the placeholder with the same name.
        auto f = SpriteFrame::create(nullptr, {0, 0, _contentSize.width, _contentSize.height}, false, {}, _contentSize);
        f->setName(_missing);
        return f;
    }
    if (!_texture) return nullptr;
    auto f = SpriteFrame::create(_texture, _rect, _rotated, _offset, _contentSize);
    f->setName(_texture->getKey());
    return f;
}

bool Sprite::isFrameDisplayed(const SpriteFrame* frame) const {
    if (!frame) return false;
    if (_frame.get() == frame) return true;
    // Frames are also compared by value, so another object with the same texture, rectangle and
    // turn counts as displayed; the trim offset is not compared.
    return frame->getTexture() && frame->getTexture() == _texture.get() && frame->getRect() == _rect &&
           frame->isRotated() == _rotated;
}

// ---------------------------------------------------------------- drawing

bool Sprite::buildQuad(const Affine& world, Quad& q) const {
    if (isPlaceholder() || !_texture || !_texture->getName()) return false;
    const float rw = _rect.size.width, rh = _rect.size.height;
    if (rw <= 0 || rh <= 0) return false;
    const float W = _contentSize.width, H = _contentSize.height;
    // The trimmed rectangle is centred in the content and moved by the offset: content 100 wide, a
    // rectangle 60 wide and offset 5 give x from 25 to 85.
    float x0 = (W - rw) / 2 + _offset.x, y0 = (H - rh) / 2 + _offset.y;
    float x1 = x0 + rw, y1 = y0 + rh;
    // Mirroring about the content, not the rectangle, moves the trimmed margin to the other side:
    // 25 to 85 in a width of 100 becomes 15 to 75. The picture itself is mirrored by
    // flipQuadPicture below.
    if (_flipX) std::tie(x0, x1) = std::pair(W - x1, W - x0);
    if (_flipY) std::tie(y0, y1) = std::pair(H - y1, H - y0);
    quadCorners(world, {x0, y0, x1 - x0, y1 - y0}, q.pos);

    const float tx = _rect.origin.x, ty = _rect.origin.y;
    if (!_rotated) {
        q.uv[0] = {tx, ty + rh};
        q.uv[1] = {tx + rw, ty + rh};
        q.uv[2] = {tx, ty};
        q.uv[3] = {tx + rw, ty};
    } else {
        // Stored turned clockwise: the picture's left column is the region's top row.
        q.uv[0] = {tx, ty};
        q.uv[1] = {tx, ty + rw};
        q.uv[2] = {tx + rh, ty};
        q.uv[3] = {tx + rh, ty + rw};
    }
    flipQuadPicture(q, _flipX, _flipY);
    q.texture = _texture->getName();
    q.color = getDisplayedColor4B();
    q.blend = toBlendMode(_blend);
    return true;
}

// The rectangle is centred in the content size, so a new size moves the corners and the kept quad
// has to be made again.
void Sprite::setContentSize(const Size& s) {
    Node::setContentSize(s);
    pictureChanged();
}

void Sprite::draw(Renderer& renderer, const Affine& world) {
    if (isPlaceholder())
        return drawPlaceholder(mediaOf(*this), renderer, world, _contentSize, _missing, getDisplayedOpacity());
    if (_kept.stale(world)) _kept.kept(world, buildQuad(world, _kept.quad));
    if (!_kept.drawable) return;
    // setBlendFunc() does not mark the quad stale, and the displayed colour may change without a
    // geometry change, so both are written at each draw.
    _kept.quad.color = getDisplayedColor4B();
    _kept.quad.blend = toBlendMode(_blend);
    renderer.drawQuad(_kept.quad);
}

void drawPlaceholder(Renderer& renderer, const Affine& world, Size size, const std::string& name, uint8_t opacity) {
    Director* d = Director::instance();
    drawPlaceholder(d ? &d->getMedia() : nullptr, renderer, world, size, name, opacity);
}

void drawPlaceholder(Media* media, Renderer& renderer, const Affine& world, Size size, const std::string& name,
                     uint8_t opacity) {
    if (size.width <= 0 || size.height <= 0 || opacity == 0) return;
    MissingMedia::report("placeholder", name);
    // Scales an alpha by the opacity in whole numbers: alpha(90) at opacity 128 is 45.
    auto alpha = [&](int a) { return static_cast<uint8_t>(a * opacity / 255); };
    Quad fill;
    quadCorners(world, {0, 0, size.width, size.height}, fill.pos);
    fill.color = {255, 0, 255, alpha(90)};
    renderer.drawQuad(fill);

    // The border is 2 units thick, or half the shorter side in a tiny box, so that opposite edges
    // do not overlap: a 3 x 10 box gets 1.5. The side edges leave out the corners, which would
    // otherwise be blended twice.
    const float b = std::min({2.0f, size.width / 2, size.height / 2});
    const Rect edges[4] = {{0, 0, size.width, b},
                           {0, size.height - b, size.width, b},
                           {0, b, b, size.height - 2 * b},
                           {size.width - b, b, b, size.height - 2 * b}};
    for (const Rect& e : edges) {
        Quad q;
        quadCorners(world, e, q.pos);
        q.color = {255, 0, 255, alpha(255)};
        renderer.drawQuad(q);
    }

    if (!media) return;
    // The caption lives in the texture cache under a prefixed key, so placeholders for the same
    // name share one texture and the text is not rasterized at each draw.
    const std::string key = "placeholder:" + name;
    RefPtr<Texture2D> caption = media->textures().getTextureForKey(key);
    if (!caption) {
        TextStyle style;
        style.size = 10;
        TextBitmap bmp = media->textRasterizer().rasterize(name, style);
        // An empty bitmap leaves the box without a caption; nothing is cached, so the next draw
        // tries again.
        if (bmp.width <= 0 || bmp.height <= 0) return;
        caption = media->textures().addImage(bmp.rgba.data(), bmp.width, bmp.height, key);
        if (!caption) return;
    }
    if (!caption->getName()) return;
    const float tw = float(caption->getPixelsWide()), th = float(caption->getPixelsHigh());
    // The caption is shrunk to fit inside the border with a unit to spare on each side, but not
    // enlarged. A 120 x 12 caption in a 64 x 64 box has room for 58, so s is about 0.48 and it is
    // drawn 58 x 5.8.
    const float room = std::max(0.0f, size.width - 2 * b - 2), roomH = std::max(0.0f, size.height - 2 * b - 2);
    const float s = std::min({1.0f, room / tw, roomH / th});
    if (s <= 0) return;
    const float w = tw * s, h = th * s;
    Quad q;
    quadCorners(world, {(size.width - w) / 2, (size.height - h) / 2, w, h}, q.pos);
    q.texture = caption->getName();
    q.uv[0] = {0, th};
    q.uv[1] = {tw, th};
    q.uv[2] = {0, 0};
    q.uv[3] = {tw, 0};
    q.color = {255, 255, 255, alpha(255)};
    renderer.drawQuad(q);
}

}  // namespace engine
