/*
 * Forwards the widget's size, colour, flip and drawing to a single ImageRenderer. Whatever
 * replaces that renderer's node must be followed by the matching refresh, since the node alone
 * holds its position and scale.
 */
#include "engine/ui/ImageView.h"

namespace engine {

ImageView::ImageView() { _ignoreSize = true; }

RefPtr<ImageView> ImageView::create(const std::string& image, TextureResType type) {
    auto v = make<ImageView>();
    v->loadTexture(image, type);
    return v;
}

void ImageView::loadTexture(const std::string& image, TextureResType type) {
    _image.load(image, type);
    _image.setFlipped(_flipX, _flipY);
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

void ImageView::setScale9Enabled(bool on) {
    if (on == _image.isScale9Enabled()) return;
    _image.setScale9Enabled(on);
    // The size choice is settled before onSizeChanged, which reads _ignoreSize to lay out the
    // newly built node.
    adaptSizeToScale9(on);
    onDisplayedColorChanged();
    onSizeChanged();
}

void ImageView::setFlippedX(bool f) {
    Widget::setFlippedX(f);
    _image.setFlipped(_flipX, _flipY);
}

void ImageView::setFlippedY(bool f) {
    Widget::setFlippedY(f);
    _image.setFlipped(_flipX, _flipY);
}

void ImageView::onSizeChanged() { _image.layout(_contentSize, !_ignoreSize); }

void ImageView::onDisplayedColorChanged() { _image.setDisplayed(getDisplayedColor(), getDisplayedOpacity()); }

void ImageView::draw(Renderer& renderer, const Affine& world) { _image.draw(renderer, world); }

void ImageView::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const ImageView*>(model);
    if (!m) return;
    _prevIgnoreSize = m->_prevIgnoreSize;
    _image.copyFrom(m->_image);
    // The copied picture keeps its own old tint, so this widget's colour is pushed in again.
    onDisplayedColorChanged();
}

}  // namespace engine
