#pragma once
// A panel: a rectangle that groups widgets, with an optional background (a colour, a vertical or
// horizontal gradient) and optional clipping of its children to its rectangle. Layout files call
// it "Panel". It takes no touches unless enabled, and then swallows them like any widget.

#include "engine/ui/ImageRenderer.h"
#include "engine/ui/Widget.h"

namespace engine {

class Panel : public Widget {
public:
    enum class BackGroundColorType { NONE, SOLID, GRADIENT };

    static RefPtr<Panel> create() { return make<Panel>(); }
    Panel();

    void setBackGroundColorType(BackGroundColorType t) { _colorType = t; }
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& c) { _bgColor = c; }
    // A gradient from `start` (at the origin side of the vector) to `end`.
    void setBackGroundColor(const Color3B& start, const Color3B& end) {
        _gradientStart = start;
        _gradientEnd = end;
    }
    const Color3B& getBackGroundColor() const { return _bgColor; }
    const Color3B& getBackGroundStartColor() const { return _gradientStart; }
    const Color3B& getBackGroundEndColor() const { return _gradientEnd; }
    void setBackGroundColorOpacity(uint8_t o) { _bgOpacity = o; }
    uint8_t getBackGroundColorOpacity() const { return _bgOpacity; }
    // The direction of the gradient: (0, -1) runs from top to bottom (the default), (1, 0) from
    // left to right. Only the axis matters.
    void setBackGroundColorVector(Vec2 v) { _gradientVector = v; }
    Vec2 getBackGroundColorVector() const { return _gradientVector; }

    // A picture over the colour: centred at its own size, or stretched to the panel when scale-9.
    void setBackGroundImage(const std::string& image, TextureResType type = TextureResType::LOCAL);
    void removeBackGroundImage() { _bgImage.clear(); }
    const std::string& getBackGroundImageFile() const { return _bgImage.name(); }
    void setBackGroundImageScale9Enabled(bool on);
    bool isBackGroundImageScale9Enabled() const { return _bgImage.isScale9Enabled(); }
    void setBackGroundImageCapInsets(const Rect& r) { _bgImage.setCapInsets(r); }
    const Rect& getBackGroundImageCapInsets() const { return _bgImage.getCapInsets(); }
    Size getBackGroundImageTextureSize() const { return _bgImage.originalSize(); }

    // Clips the children (and the panel's own drawing) to the panel's rectangle.
    virtual void setClippingEnabled(bool on) { _clipping = on; }
    bool isClippingEnabled() const { return _clipping; }
    // The clipped rectangle in world space: the axis-aligned bounds of the content rectangle.
    virtual Rect getClippingRegionInWorld() const;

    std::string getDescription() const override { return "Panel"; }

    void visitInto(RenderQueue& queue, const Affine& parentTransform, uint32_t parentFlags) override;
    void drawPhase(Renderer& renderer, const Affine& world, int kind) override;
    void draw(Renderer& renderer, const Affine& world) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return Panel::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override;
    void onDisplayedColorChanged() override;
    void drawBackGroundColor(Renderer& renderer, const Affine& world);
    // The rectangle (node space) that clipping keeps.
    virtual Rect clippingRect() const { return {0, 0, _contentSize.width, _contentSize.height}; }

    BackGroundColorType _colorType = BackGroundColorType::NONE;
    Color3B _bgColor{255, 255, 255};
    Color3B _gradientStart{255, 255, 255}, _gradientEnd{0, 0, 0};
    Vec2 _gradientVector{0, -1};
    uint8_t _bgOpacity = 255;
    bool _clipping = false;
    ImageRenderer _bgImage;
};

}  // namespace engine
