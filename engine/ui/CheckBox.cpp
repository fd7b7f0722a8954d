/*
 * Five ImageRenderer pictures back the widget, and each loader ends in afterLoad, which refreshes
 * flip, colour and content size. A release over the highlighted box flips _selected and calls the
 * callback before the base class handles the release. draw picks the background and cross from the
 * current flags each time, so a state change needs no reload or layout.
 */
#include "engine/ui/CheckBox.h"

namespace engine {

CheckBox::CheckBox() {
    // While this is true, onSizeChanged passes stretch as false and the pictures are drawn at
    // their own size.
    _ignoreSize = true;
    setTouchEnabled(true);
}

RefPtr<CheckBox> CheckBox::create(const std::string& background, const std::string& cross, TextureResType type) {
    auto c = make<CheckBox>();
    c->loadTextures(background, "", cross, "", "", type);
    return c;
}

// Lets the loops below run until nullptr comes back. A further picture needs both the array and
// the bound 5 changed, or the loops would stop before it.
ImageRenderer* CheckBox::all(int i) {
    ImageRenderer* r[] = {&_background, &_backgroundSelected, &_cross, &_backgroundDisabled, &_crossDisabled};
    return i >= 0 && i < 5 ? r[i] : nullptr;
}

// Refreshes all five even when one was replaced. An empty picture just stores the flip and colour,
// and its rebuild applies them on a later load.
void CheckBox::afterLoad() {
    for (int i = 0; ImageRenderer* r = all(i); ++i) r->setFlipped(_flipX, _flipY);
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

void CheckBox::loadTextures(const std::string& background, const std::string& backgroundSelected,
                            const std::string& cross, const std::string& backgroundDisabled,
                            const std::string& crossDisabled, TextureResType type) {
    _background.load(background, type);
    _backgroundSelected.load(backgroundSelected, type);
    _cross.load(cross, type);
    _backgroundDisabled.load(backgroundDisabled, type);
    _crossDisabled.load(crossDisabled, type);
    afterLoad();
}

void CheckBox::loadTextureBackGround(const std::string& image, TextureResType type) {
    _background.load(image, type);
    afterLoad();
}
void CheckBox::loadTextureBackGroundSelected(const std::string& image, TextureResType type) {
    _backgroundSelected.load(image, type);
    afterLoad();
}
void CheckBox::loadTextureFrontCross(const std::string& image, TextureResType type) {
    _cross.load(image, type);
    afterLoad();
}
void CheckBox::loadTextureBackGroundDisabled(const std::string& image, TextureResType type) {
    _backgroundDisabled.load(image, type);
    afterLoad();
}
void CheckBox::loadTextureFrontCrossDisabled(const std::string& image, TextureResType type) {
    _crossDisabled.load(image, type);
    afterLoad();
}

void CheckBox::onSizeChanged() {
    // Each picture is stretched on its own: at a content width of 80, a 40 wide background is
    // scaled by 2 and a 20 wide cross by 4, so both fill the box.
    for (int i = 0; ImageRenderer* r = all(i); ++i) r->layout(_contentSize, !_ignoreSize);
}

void CheckBox::onDisplayedColorChanged() {
    for (int i = 0; ImageRenderer* r = all(i); ++i) r->setDisplayed(getDisplayedColor(), getDisplayedOpacity());
}

void CheckBox::onTouchEnded(Touch* touch, Event* event) {
    // Toggle before the widget's own ENDED, so its listeners already see the new state.
    RefPtr<CheckBox> self(this);
    // The self reference keeps the box alive for the base call at the end, even if the callback
    // drops the last other one.
    const bool inside = isHighlighted() && hitTest(touch->getLocation());
    if (inside) {
        _selected = !_selected;
        if (_callback) {
            // Runs a copy, so a callback that calls addEventListener does not destroy the function
            // being executed.
            Callback cb = _callback;
            cb(this, _selected ? EventType::SELECTED : EventType::UNSELECTED);
        }
    }
    Widget::onTouchEnded(touch, event);
}

void CheckBox::draw(Renderer& renderer, const Affine& world) {
    const bool disabled = !_enabled || !_bright;
    ImageRenderer* bg = &_background;
    // Disabled wins over highlighted; a state without its own picture falls back to the normal
    // background.
    if (disabled && !_backgroundDisabled.empty()) bg = &_backgroundDisabled;
    else if (_highlight && !_backgroundSelected.empty()) bg = &_backgroundSelected;
    bg->draw(renderer, world);
    if (_selected) {
        ImageRenderer* cross = disabled && !_crossDisabled.empty() ? &_crossDisabled : &_cross;
        cross->draw(renderer, world);
    }
}

void CheckBox::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const CheckBox*>(model);
    if (!m) return;
    _background.copyFrom(m->_background);
    _backgroundSelected.copyFrom(m->_backgroundSelected);
    _cross.copyFrom(m->_cross);
    _backgroundDisabled.copyFrom(m->_backgroundDisabled);
    _crossDisabled.copyFrom(m->_crossDisabled);
    _selected = m->_selected;
    _callback = m->_callback;
    // copyFrom leaves colour and opacity out, so they are set from this widget's own values.
    onDisplayedColorChanged();
}

}  // namespace engine
