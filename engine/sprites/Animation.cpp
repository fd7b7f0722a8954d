/*
 * Builds frame lists with their timing and plays them on a sprite. Animate turns the list's delays
 * into a total duration and a table of start fractions when it is constructed; update then maps
 * overall progress to a position within one loop, looks that up in the table and passes the index
 * to show, which touches the sprite only when the index changes. Starting remembers the sprite's
 * former frame and stopping may put it back.
 */
#include "engine/sprites/Animation.h"

#include <cmath>

#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"

namespace engine {

namespace {
// Converts a whole loop at once, so rounding of single frames cannot add up; four units of 0.1 s
// convert as 0.4 s.
Ticks loopTicks(const Animation& a) { return secondsToTicks(double(a.getTotalDelayUnits()) * a.getDelayPerUnit()); }
}  // namespace

std::string Animation::frameName(const std::string& base, int number) { return base + std::to_string(number) + ".png"; }

RefPtr<Animation> Animation::createWithSpriteFrames(const std::vector<RefPtr<SpriteFrame>>& frames, float delayPerUnit,
                                                    unsigned loops) {
    auto a = create();
    for (const auto& f : frames) a->addSpriteFrame(f.get());
    a->setDelayPerUnit(delayPerUnit);
    a->setLoops(loops);
    return a;
}

RefPtr<Animation> Animation::createWithFrameSequence(const std::string& base, int first, int last, float delayPerUnit,
                                                     unsigned loops) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return createWithFrameNumbers(base, numbers, delayPerUnit, loops);
}

RefPtr<Animation> Animation::createWithFrameNumbers(const std::string& base, const std::vector<int>& numbers,
                                                    float delayPerUnit, unsigned loops) {
    auto a = create();
    for (int n : numbers) a->addSpriteFrameWithName(frameName(base, n));
    a->setDelayPerUnit(delayPerUnit);
    a->setLoops(loops);
    return a;
}

void Animation::addSpriteFrame(SpriteFrame* frame, float delayUnits) {
    if (!frame) return;
    if (frame->getTexture() && _placeholderSize.width <= 0) _placeholderSize = frame->getOriginalSize();
    _frames.push_back(make<AnimationFrame>(RefPtr<SpriteFrame>(frame), delayUnits));
}

void Animation::addSpriteFrameWithName(const std::string& name, float delayUnits) {
    Director* d = Director::instance();
    SpriteFrame* f = d ? d->getMedia().frames().getSpriteFrameByName(name) : nullptr;
    if (f) return addSpriteFrame(f, delayUnits);
    if (d) d->getMedia().warnOnce("frame:" + name, "sprite frame not found: " + name);
    // Keeps its time slot; drawn as a placeholder of the sequence's size.
    Size s = _placeholderSize.width > 0 ? _placeholderSize : Size(Sprite::kPlaceholderSide, Sprite::kPlaceholderSide);
    // The size comes from the first textured frame added so far, so a missing frame ahead of it
    // gets the default square even if later ones are found.
    auto missing = SpriteFrame::create(nullptr, {0, 0, s.width, s.height}, false, {}, s);
    missing->setName(name);
    _frames.push_back(make<AnimationFrame>(missing, delayUnits));
}

float Animation::getTotalDelayUnits() const {
    float units = 0;
    for (const auto& f : _frames) units += f->getDelayUnits();
    return units;
}

// ---------------------------------------------------------------- Animate

Animate::Animate(RefPtr<Animation> animation)
    : ActionInterval(animation ? loopTicks(*animation) * animation->getLoops() : 0, TicksTag{}),
      _animation(std::move(animation)) {
    // An empty animation stands in for null, so the other methods can use the pointer unchecked.
    if (!_animation) _animation = Animation::create();
    const float total = _animation->getTotalDelayUnits();
    double acc = 0;
    for (const auto& f : _animation->getFrames()) {
        // Delays of 1, 2 and 1 units give starts of 0, 0.25 and 0.75. With no total delay every
        // start is 0, avoiding a division by zero.
        _starts.push_back(total > 0 ? acc / total : 0);
        acc += f->getDelayUnits();
    }
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _sprite = dynamic_cast<Sprite*>(target);
    _original = _sprite ? _sprite->getSpriteFrame() : nullptr;
    // Forgets the index of an earlier run; otherwise show(0) could take the first frame as already
    // shown and skip it.
    _current = -1;
    show(0);
}

void Animate::show(int index) {
    const auto& frames = _animation->getFrames();
    if (!_sprite || index < 0 || index >= int(frames.size()) || index == _current) return;
    _current = index;
    _sprite->setSpriteFrame(frames[size_t(index)]->getSpriteFrame());
}

void Animate::update(double t) {
    const auto& frames = _animation->getFrames();
    if (frames.empty()) return;
    const unsigned loops = _animation->getLoops();
    // Progress within the current loop; the very end belongs to the last loop's last frame.
    double p = t * loops;
    // With two loops, t = 0.25 gives 0.5 of the first loop and t = 0.5 gives 0, the start of the
    // second. Without the special case, t = 1 would also wrap to 0 and flash the first frame.
    double within = t >= 1 ? 1.0 : p - std::floor(p);
    // Frames change where the delays add up; the epsilon absorbs rounding of exact tick ratios.
    int index = 0;
    // The last start reached wins, so a frame with no delay gives way to the next one, which
    // shares its start.
    for (size_t i = 1; i < _starts.size(); ++i)
        if (within + 1e-9 >= _starts[i]) index = int(i);
    show(index);
}

void Animate::stop() {
    // Must run before the pointers are cleared below; once they are, another stop leaves the
    // sprite alone.
    if (_sprite && _animation->getRestoreOriginalFrame() && _original) _sprite->setSpriteFrame(_original.get());
    _sprite = nullptr;
    _original.reset();
    ActionInterval::stop();
}

}  // namespace engine
