/*
 * Draws one picture cut to a percentage of its width. Percent, direction, scale-9 and size changes
 * all end in update(), which gives the image renderer its visible fraction and then its layout.
 * Loading a picture or switching scale-9 also passes the displayed colour and opacity on again.
 */
#include "engine/ui/LoadingBar.h"

#include <algorithm>
#include <cmath>

namespace engine {

LoadingBar::LoadingBar() { _ignoreSize = true; }

RefPtr<LoadingBar> LoadingBar::create(const std::string& image, float percent, TextureResType type) {
    auto b = make<LoadingBar>();
    b->loadTexture(image, type);
    b->setPercent(percent);
    return b;
}

void LoadingBar::loadTexture(const std::string& image, TextureResType type) {
    _bar.load(image, type);
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

void LoadingBar::setPercent(float percent) {
    // std::clamp would let NaN through, since comparisons with it are false. Infinities are
    // ignored too, so the previous percent stays.
    if (!std::isfinite(percent)) return;
    _percent = std::clamp(percent, 0.0f, 100.0f);
    update();
}

void LoadingBar::setDirection(Direction d) {
    _direction = d;
    update();
}

void LoadingBar::setScale9Enabled(bool on) {
    if (on == _bar.isScale9Enabled()) return;
    _bar.setScale9Enabled(on);
    adaptSizeToScale9(on);
    onDisplayedColorChanged();
    update();
}

void LoadingBar::update() {
    // A percent of 60 shows a fraction of 0.6, measured from the right side when the direction is
    // RIGHT.
    _bar.setVisibleFraction(_percent / 100, _direction == Direction::RIGHT);
    _bar.layout(_contentSize, !_ignoreSize);
}

void LoadingBar::draw(Renderer& renderer, const Affine& world) { _bar.draw(renderer, world); }

void LoadingBar::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const LoadingBar*>(model);
    if (!m) return;
    _bar.copyFrom(m->_bar);
    _percent = m->_percent;
    _direction = m->_direction;
    _prevIgnoreSize = m->_prevIgnoreSize;
    onDisplayedColorChanged();
    update();
}

}  // namespace engine
