/*
 * Draws a button as one of three images, picked by the widget's state, with an optional text label
 * on top. Loading an image or switching scale-9 ends in afterLoad, which brings all three
 * renderers in line with the widget's flips and colour and then updates the content size. The
 * label is made on first use and drawn detached, so its position, scale, colour and opacity are
 * pushed to it by hand from layoutRenderers and onDisplayedColorChanged.
 */
#include "engine/ui/Button.h"

#include "engine/ui/Text.h"

namespace engine {

Button::Button() {
    _ignoreSize = true;
    setTouchEnabled(true);
}

RefPtr<Button> Button::create(const std::string& normal, const std::string& pressed, const std::string& disabled,
                              TextureResType type) {
    auto b = make<Button>();
    b->loadTextures(normal, pressed, disabled, type);
    return b;
}

void Button::loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                          TextureResType type) {
    loadTextureNormal(normal, type);
    loadTexturePressed(pressed, type);
    loadTextureDisabled(disabled, type);
}

// Touches all three renderers, whichever was loaded, so loadTextures runs it three times.
void Button::afterLoad() {
    for (ImageRenderer* r : {&_normal, &_pressed, &_disabled}) r->setFlipped(_flipX, _flipY);
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

void Button::loadTextureNormal(const std::string& image, TextureResType type) {
    _normal.load(image, type);
    afterLoad();
}

void Button::loadTexturePressed(const std::string& image, TextureResType type) {
    _pressed.load(image, type);
    afterLoad();
}

void Button::loadTextureDisabled(const std::string& image, TextureResType type) {
    _disabled.load(image, type);
    afterLoad();
}

void Button::setScale9Enabled(bool on) {
    if (on == _scale9) return;
    _scale9 = on;
    for (ImageRenderer* r : {&_normal, &_pressed, &_disabled}) r->setScale9Enabled(on);
    adaptSizeToScale9(on);
    afterLoad();
}

void Button::setCapInsets(const Rect& insets) {
    for (ImageRenderer* r : {&_normal, &_pressed, &_disabled}) r->setCapInsets(insets);
}

// The normal image sets the size even while another one is shown; the title counts only when there
// is no normal image.
Size Button::getVirtualRendererSize() const {
    if (!_normal.empty()) return _normal.originalSize();
    if (_title) return _title->getContentSize();
    return {};
}

// Falls back to the normal renderer when the state's own image is empty, so the result is never
// null, though that renderer may be empty too.
ImageRenderer* Button::shown() {
    switch (_state) {
        case State::Pressed:
            if (!_pressed.empty()) return &_pressed;
            break;
        case State::Disabled:
            if (!_disabled.empty()) return &_disabled;
            break;
        case State::Normal: break;
    }
    return &_normal;
}

// Names the image in use, not the state: a pressed button without a pressed image gives "normal".
const char* Button::shownState() const {
    ImageRenderer* r = const_cast<Button*>(this)->shown();
    return r == &_pressed ? "pressed" : r == &_disabled ? "disabled" : "normal";
}

void Button::layoutRenderers() {
    const bool stretch = !_ignoreSize;
    // With _zoomScale at 0.1, a pressed button with _pressedAction set is laid out at 1.1; the
    // renderers not shown stay at 1.
    const float zoom = _state == State::Pressed && _pressedAction ? 1 + _zoomScale : 1;
    for (ImageRenderer* r : {&_normal, &_pressed, &_disabled}) r->layout(_contentSize, stretch, r == shown() ? zoom : 1);
    if (_title) {
        _title->setPosition(_contentSize.width / 2, _contentSize.height / 2);
        _title->setScale(zoom);
    }
}

void Button::onDisplayedColorChanged() {
    for (ImageRenderer* r : {&_normal, &_pressed, &_disabled}) r->setDisplayed(getDisplayedColor(), getDisplayedOpacity());
    if (_title) {
        _title->updateDisplayedColor(getDisplayedColor());
        _title->updateDisplayedOpacity(getDisplayedOpacity());
    }
}

Label* Button::getTitleRenderer() {
    if (!_title) {
        _title = Label::createWithSystemFont("", "Arial", _titleFontSize);
        _title->setAnchorPoint({0.5f, 0.5f});
        _title->setAlignment(TextAlign::Center, TextVAlign::Center);
        _title->setTextColor(Color4B(_titleColor));
        // Both calls skip a null _title, so they must come after the label is assigned.
        onDisplayedColorChanged();
        layoutRenderers();
    }
    return _title.get();
}

void Button::setTitleText(const std::string& text) {
    getTitleRenderer()->setString(text);
    // With a normal image the size does not depend on the text.
    if (_normal.empty()) updateContentSizeWithRenderer();
}

void Button::setTitleColor(const Color3B& c) {
    _titleColor = c;
    getTitleRenderer()->setTextColor(Color4B(c));
}

void Button::setTitleFontSize(float size) {
    _titleFontSize = size;
    getTitleRenderer()->setSystemFontSize(size);
}

void Button::setTitleFontName(const std::string& font) { getTitleRenderer()->setSystemFontName(font); }

void Button::draw(Renderer& renderer, const Affine& world) {
    shown()->draw(renderer, world);
    if (_title && !_title->getString().empty()) drawDetached(_title.get(), renderer, world);
}

void Button::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const Button*>(model);
    if (!m) return;
    // Set directly, since setScale9Enabled would also run adaptSizeToScale9; the renderers are
    // copied whole below.
    _scale9 = m->_scale9;
    _prevIgnoreSize = m->_prevIgnoreSize;
    _normal.copyFrom(m->_normal);
    _pressed.copyFrom(m->_pressed);
    _disabled.copyFrom(m->_disabled);
    _pressedAction = m->_pressedAction;
    _zoomScale = m->_zoomScale;
    _titleColor = m->_titleColor;
    _titleFontSize = m->_titleFontSize;
    if (m->_title) {
        // A label created here starts from _titleColor and _titleFontSize, so those are copied
        // first.
        Label* t = getTitleRenderer();
        t->setSystemFontName(m->_title->getSystemFontName());
        t->setSystemFontSize(m->_title->getSystemFontSize());
        t->setTextColor(m->_title->getTextColor());
        t->setString(m->_title->getString());
    }
    onDisplayedColorChanged();
}

}  // namespace engine
