#pragma once
// A progress bar: its picture shown from the left (or the right) over percent / 100 of its width.
// Percent is clamped to 0..100. With scale-9 the shown part keeps its borders.

#include "engine/ui/ImageRenderer.h"
#include "engine/ui/Widget.h"

namespace engine {

class LoadingBar : public Widget {
public:
    enum class Direction { LEFT, RIGHT };  // the side the bar grows from

    static RefPtr<LoadingBar> create() { return make<LoadingBar>(); }
    static RefPtr<LoadingBar> create(const std::string& image, float percent = 0,
                                     TextureResType type = TextureResType::LOCAL);
    LoadingBar();

    void loadTexture(const std::string& image, TextureResType type = TextureResType::LOCAL);
    const std::string& getTextureFile() const { return _bar.name(); }
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    void setDirection(Direction d);
    Direction getDirection() const { return _direction; }
    void setScale9Enabled(bool on);
    bool isScale9Enabled() const { return _bar.isScale9Enabled(); }
    void setCapInsets(const Rect& insets) { _bar.setCapInsets(insets); }
    const Rect& getCapInsets() const { return _bar.getCapInsets(); }

    Size getVirtualRendererSize() const override { return _bar.originalSize(); }
    Node* getVirtualRenderer() const { return _bar.node(); }
    std::string getDescription() const override { return "LoadingBar"; }
    void draw(Renderer& renderer, const Affine& world) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return LoadingBar::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override { update(); }
    void onDisplayedColorChanged() override { _bar.setDisplayed(getDisplayedColor(), getDisplayedOpacity()); }

private:
    void update();

    ImageRenderer _bar;
    float _percent = 100;
    Direction _direction = Direction::LEFT;
};

}  // namespace engine
