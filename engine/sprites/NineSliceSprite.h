#pragma once
// A nine-slice sprite: the picture cut by its cap insets into a 3 x 3 grid. Stretched to the
// content size, the corners keep their size, the edges stretch along one axis and the centre along
// both. When the content is smaller than the two borders of an axis, both borders shrink in
// proportion and the centre vanishes.
//
// Cap insets are the centre rectangle in the picture's pixels: x = left border width, y = top
// border height (from the top edge), width and height of the centre. A zero rectangle means the
// middle third of each axis. Insets reaching past the picture are clamped to it. Trim of an atlas
// frame is ignored: the slices cut the stored rectangle.

#include <array>
#include <string>

#include "engine/scene/Node.h"
#include "engine/sprites/BlendFunc.h"
#include "engine/sprites/SpriteFrame.h"

namespace engine {

class NineSliceSprite : public Node {
public:
    // An image file or "#frame"; the content size starts as the picture's size.
    static RefPtr<NineSliceSprite> create(const std::string& file, const Rect& capInsets = {});
    static RefPtr<NineSliceSprite> createWithSpriteFrameName(const std::string& name, const Rect& capInsets = {});
    static RefPtr<NineSliceSprite> createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets = {});
    NineSliceSprite() { setAnchorPoint({0.5f, 0.5f}); }

    void setTexture(const std::string& file);  // "#name" for a frame; keeps the content size if set
    void setSpriteFrame(const std::string& name);
    void setSpriteFrame(SpriteFrame* frame);
    SpriteFrame* getSpriteFrame() const { return _frame.get(); }
    bool isPlaceholder() const { return !_missing.empty(); }
    const std::string& getMissingName() const { return _missing; }

    void setCapInsets(const Rect& insets) { _capInsets = insets; }
    const Rect& getCapInsets() const { return _capInsets; }
    // The size of the picture (the stored rectangle).
    Size getOriginalSize() const;
    // The size to stretch to; the same as the content size.
    void setPreferredSize(const Size& s) { setContentSize(s); }
    Size getPreferredSize() const { return _contentSize; }
    // Off: the picture is stretched as a whole, like a sprite of the content size.
    void setScale9Enabled(bool on) { _scale9 = on; }
    bool isScale9Enabled() const { return _scale9; }

    void setFlippedX(bool f) { _flipX = f; }
    void setFlippedY(bool f) { _flipY = f; }
    bool isFlippedX() const { return _flipX; }
    bool isFlippedY() const { return _flipY; }
    void setBlendFunc(const BlendFunc& f) { _blend = f; }
    const BlendFunc& getBlendFunc() const { return _blend; }

    // One piece of the grid: where it goes (node space) and what it shows (picture pixels, from
    // the top-left corner of the stored rectangle, y down). Empty pieces are left out.
    struct Slice {
        Rect dest;
        Rect src;
    };
    // Row by row from the bottom: bottom-left, bottom, bottom-right, left, centre, ...
    std::vector<Slice> slices() const;

    void draw(Renderer& renderer, const Affine& world) override;

private:
    void showMissing(const std::string& name);

    RefPtr<SpriteFrame> _frame;
    Rect _capInsets;
    bool _scale9 = true;
    bool _flipX = false, _flipY = false;
    BlendFunc _blend;
    std::string _missing;
};

}  // namespace engine
