#pragma once
// The sprite node: a texture rectangle or an atlas frame, drawn as one renderer quad tinted by the
// node's displayed colour and opacity.
//
// Content size is the frame's untrimmed size; the trimmed rectangle is drawn where the trim offset
// puts it. Flips mirror the picture inside the content rectangle. A sprite whose image or frame
// is missing draws a placeholder: a translucent magenta box with a border and the missing name
// in small text, of the size the sprite had (64 x 64 when it had none). It never throws.

#include <string>

#include "engine/scene/KeptQuad.h"
#include "engine/scene/Node.h"
#include "engine/sprites/BlendFunc.h"
#include "engine/sprites/SpriteFrame.h"

namespace engine {

struct Quad;

class Sprite : public Node {
public:
    static constexpr float kPlaceholderSide = 64;

    // An empty sprite: no texture, size 0, draws nothing until given one.
    static RefPtr<Sprite> create() { return make<Sprite>(); }
    // An image file, or "#name" for an atlas frame.
    static RefPtr<Sprite> create(const std::string& file);
    static RefPtr<Sprite> createWithSpriteFrameName(const std::string& name);
    static RefPtr<Sprite> createWithSpriteFrame(SpriteFrame* frame);
    // Of a whole texture, or of a rectangle of it (texture pixels, top-left origin).
    static RefPtr<Sprite> createWithTexture(Texture2D* texture);
    static RefPtr<Sprite> createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);

    // Anchored at its centre, as sprites are.
    Sprite() { setAnchorPoint({0.5f, 0.5f}); }

    // ---- What it shows
    // An image file ("#name" for a frame). Missing: placeholder, with one warning.
    void setTexture(const std::string& file);
    // A whole texture (nullptr: nothing). Resets the rectangle to the whole texture.
    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture.get(); }
    // The part of the texture shown; the content size becomes `untrimmedSize` (the rectangle's
    // size when 0 x 0).
    void setTextureRect(const Rect& rect, bool rotated = false, Size untrimmedSize = {});
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rotated; }

    // An atlas frame by name (missing: placeholder with the name, one warning), or a frame.
    void setSpriteFrame(const std::string& name);
    void setSpriteFrame(SpriteFrame* frame);
    // A frame of what the sprite shows now: the frame it was given, or one made of its texture
    // and rectangle (a frame animation restores it at the end).
    RefPtr<SpriteFrame> getSpriteFrame() const;
    bool isFrameDisplayed(const SpriteFrame* frame) const;

    // True while the sprite draws the placeholder; the name it could not find.
    bool isPlaceholder() const { return !_missing.empty(); }
    const std::string& getMissingName() const { return _missing; }

    // ---- Look
    void setFlippedX(bool flip) {
        _flipX = flip;
        _kept.markStale();
    }
    void setFlippedY(bool flip) {
        _flipY = flip;
        _kept.markStale();
    }
    bool isFlippedX() const { return _flipX; }
    bool isFlippedY() const { return _flipY; }
    void setBlendFunc(const BlendFunc& f) { _blend = f; }
    const BlendFunc& getBlendFunc() const { return _blend; }

    void setContentSize(const Size& s) override;
    void draw(Renderer& renderer, const Affine& world) override;

    // The quad the sprite would draw with `world` (no texture and no draw for a placeholder or an
    // empty sprite: false).
    bool buildQuad(const Affine& world, Quad& out) const;

protected:
    void showMissing(const std::string& name, Size size);
    void clearMissing() { _missing.clear(); }
    // The picture, its rectangle or its place changed: the kept quad is made again.
    void pictureChanged() { _kept.markStale(); }

private:
    RefPtr<Texture2D> _texture;
    RefPtr<SpriteFrame> _frame;  // the frame given, if any (kept for isFrameDisplayed)
    Rect _rect;
    bool _rotated = false;
    Vec2 _offset;
    bool _flipX = false, _flipY = false;
    BlendFunc _blend;
    std::string _missing;
    // The quad of the last draw (corners and texture coordinates; colour and blend are set at
    // every draw).
    KeptQuad _kept;
};

// Draws the labelled placeholder box over `size` (node space) with `world`; the caption is made
// with the media of `media`, or of the process-wide director in the form without it.
void drawPlaceholder(Media* media, Renderer& renderer, const Affine& world, Size size, const std::string& name,
                     uint8_t opacity);
void drawPlaceholder(Renderer& renderer, const Affine& world, Size size, const std::string& name, uint8_t opacity);

// Corner positions (bottom-left, bottom-right, top-left, top-right) of `r` under `world`.
void quadCorners(const Affine& world, const Rect& r, Vec2 out[4]);
// Mirrors the picture of a quad whose corners stand in that order: across its width with
// `flipX`, across its height with `flipY`.
void flipQuadPicture(Quad& q, bool flipX, bool flipY);

}  // namespace engine
