/*
 * Declares the widget as five pictures plus one selected flag and one callback. The flag is plain
 * state: draw reads it, a touch release toggles it, and nothing has to be rebuilt when it changes.
 * Cloning starts from an empty box made by createCloneInstance, which copySpecialProperties then
 * fills with the model's pictures, flag and callback.
 */
#pragma once
// A tick box: a background picture (its selected-background while pressed, its disabled one when
// disabled) and a cross (tick) picture shown while selected. A release inside toggles the state
// and reports SELECTED or UNSELECTED; setting the state from code reports nothing.

#include <functional>

#include "engine/ui/ImageRenderer.h"
#include "engine/ui/Widget.h"

namespace engine {

class CheckBox : public Widget {
public:
    // Names the state after the toggle: SELECTED means the box has just become ticked.
    enum class EventType { SELECTED, UNSELECTED };
    using Callback = std::function<void(Widget* sender, EventType type)>;

    static RefPtr<CheckBox> create() { return make<CheckBox>(); }
    static RefPtr<CheckBox> create(const std::string& background, const std::string& cross,
                                   TextureResType type = TextureResType::LOCAL);
    CheckBox();

    void loadTextures(const std::string& background, const std::string& backgroundSelected, const std::string& cross,
                      const std::string& backgroundDisabled, const std::string& crossDisabled,
                      TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGround(const std::string& image, TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGroundSelected(const std::string& image, TextureResType type = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& image, TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGroundDisabled(const std::string& image, TextureResType type = TextureResType::LOCAL);
    void loadTextureFrontCrossDisabled(const std::string& image, TextureResType type = TextureResType::LOCAL);

    // No refresh is needed, as the next draw reads the flag.
    void setSelected(bool selected) { _selected = selected; }
    bool isSelected() const { return _selected; }
    // Holds one listener: a second call replaces the first, and an empty function turns the
    // reports off.
    void addEventListener(Callback cb) { _callback = std::move(cb); }

    // The background alone gives the size, so a larger cross does not widen the box, and without a
    // background the size is 0 x 0.
    Size getVirtualRendererSize() const override { return _background.originalSize(); }
    std::string getDescription() const override { return "CheckBox"; }
    void draw(Renderer& renderer, const Affine& world) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return CheckBox::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override;
    void onDisplayedColorChanged() override;
    void onTouchEnded(Touch* touch, Event* event) override;

private:
    void afterLoad();
    ImageRenderer* all(int i);

    ImageRenderer _background, _backgroundSelected, _cross, _backgroundDisabled, _crossDisabled;
    bool _selected = false;
    Callback _callback;
};

}  // namespace engine
