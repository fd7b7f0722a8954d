#pragma once
// A button: normal, pressed and disabled pictures (files or atlas frames), an optional title, and
// the usual widget touch phases (touch is on from the start). Pressed shows the pressed picture
// when there is one, else the normal one; disabled or not bright shows the disabled picture when
// there is one, else the normal one. With the pressed action on, the shown picture grows by the
// zoom scale while pressed (off by default: the game's own press feedback scales the button).

#include <string>

#include "engine/labels/Label.h"
#include "engine/ui/ImageRenderer.h"
#include "engine/ui/Widget.h"

namespace engine {

class Button : public Widget {
public:
    static RefPtr<Button> create() { return make<Button>(); }
    static RefPtr<Button> create(const std::string& normal, const std::string& pressed = "",
                                 const std::string& disabled = "", TextureResType type = TextureResType::LOCAL);
    Button();

    void loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                      TextureResType type = TextureResType::LOCAL);
    void loadTextureNormal(const std::string& image, TextureResType type = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& image, TextureResType type = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& image, TextureResType type = TextureResType::LOCAL);
    const std::string& getNormalFile() const { return _normal.name(); }
    const std::string& getPressedFile() const { return _pressed.name(); }
    const std::string& getDisabledFile() const { return _disabled.name(); }
    Size getNormalTextureSize() const { return _normal.originalSize(); }

    // Turning scale-9 on stops ignoring the size (turning it off restores the former choice).
    void setScale9Enabled(bool on);
    bool isScale9Enabled() const { return _scale9; }
    void setCapInsets(const Rect& insets);
    const Rect& getCapInsetsNormalRenderer() const { return _normal.getCapInsets(); }

    void setPressedActionEnabled(bool on) { _pressedAction = on; layoutRenderers(); }
    bool isPressedActionEnabled() const { return _pressedAction; }
    void setZoomScale(float s) { _zoomScale = s; layoutRenderers(); }
    float getZoomScale() const { return _zoomScale; }

    void setTitleText(const std::string& text);
    std::string getTitleText() const { return _title ? _title->getString() : std::string(); }
    void setTitleColor(const Color3B& c);
    Color3B getTitleColor() const { return _titleColor; }
    void setTitleFontSize(float size);
    float getTitleFontSize() const { return _title ? _title->getSystemFontSize() : _titleFontSize; }
    void setTitleFontName(const std::string& font);
    std::string getTitleFontName() const { return _title ? _title->getSystemFontName() : std::string("Arial"); }
    // The title label (made on first use).
    Label* getTitleRenderer();

    // Which picture is showing: "normal", "pressed" or "disabled".
    const char* shownState() const;
    Node* getRendererNormal() const { return _normal.node(); }
    Node* getRendererClicked() const { return _pressed.node(); }
    Node* getRendererDisabled() const { return _disabled.node(); }

    Size getVirtualRendererSize() const override;
    std::string getDescription() const override { return "Button"; }
    void draw(Renderer& renderer, const Affine& world) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return Button::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onPressStateChangedToNormal() override { _state = State::Normal; layoutRenderers(); }
    void onPressStateChangedToPressed() override { _state = State::Pressed; layoutRenderers(); }
    void onPressStateChangedToDisabled() override { _state = State::Disabled; layoutRenderers(); }
    void onSizeChanged() override { layoutRenderers(); }
    void onDisplayedColorChanged() override;

private:
    enum class State { Normal, Pressed, Disabled };
    ImageRenderer* shown();
    void layoutRenderers();
    void afterLoad();

    ImageRenderer _normal, _pressed, _disabled;
    bool _scale9 = false;
    bool _pressedAction = false;
    float _zoomScale = 0.1f;
    State _state = State::Normal;
    RefPtr<Label> _title;
    Color3B _titleColor{255, 255, 255};
    float _titleFontSize = 14;
};

}  // namespace engine
