/*
 * Turns keyframe tracks into property changes on a node's subtree, one whole frame at a time.
 * Starting the action resolves the track paths into bound nodes; step then converts engine ticks
 * into frames and hands them to advanceOneFrame, which moves the playhead, writes the tracks
 * through applyFrame and calls the event and last-frame callbacks. The goto methods place the
 * playhead directly and bump _generation, which is how a step in progress notices that a callback
 * has replayed or paused the timeline. A range may be set before the action runs, because
 * startWithTarget shows it once the nodes are bound.
 */
#include "engine/layout/Timeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/scene/Node.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/ImageView.h"

namespace engine {

// ---------------------------------------------------------------- tweens

double applyTween(TweenType type, double t) {
    // The ends are answered before the switch so that rounding in cos and pow cannot leave them
    // slightly off. This also means Constant gives 1 at t = 1, not 0.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    constexpr double pi = std::numbers::pi;
    // c1 sets how far the Back curves overshoot. With c3 = c1 + 1, BackIn ends at c3 - c1 = 1.
    // These curves leave [0, 1] on the way, so an interpolated value can pass outside its two
    // keys.
    constexpr double c1 = 1.70158, c2 = c1 * 1.525, c3 = c1 + 1;
    switch (type) {
        case TweenType::Constant: return 0;
        case TweenType::Linear: return t;
        case TweenType::QuadIn: return t * t;
        case TweenType::QuadOut: return 1 - (1 - t) * (1 - t);
        case TweenType::QuadInOut: return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
        case TweenType::CubicIn: return t * t * t;
        case TweenType::CubicOut: return 1 - std::pow(1 - t, 3);
        case TweenType::CubicInOut: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
        case TweenType::SineIn: return 1 - std::cos(t * pi / 2);
        case TweenType::SineOut: return std::sin(t * pi / 2);
        case TweenType::SineInOut: return -(std::cos(pi * t) - 1) / 2;
        case TweenType::BackIn: return c3 * t * t * t - c1 * t * t;
        case TweenType::BackOut: return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
        case TweenType::BackInOut:
            return t < 0.5 ? (std::pow(2 * t, 2) * ((c2 + 1) * 2 * t - c2)) / 2
                           : (std::pow(2 * t - 2, 2) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    }
    return t;
}

// Matches case-sensitively and leaves `out` untouched when the name is unknown.
bool tweenFromName(const std::string& name, TweenType& out) {
    static const std::pair<const char*, TweenType> names[] = {
        {"constant", TweenType::Constant}, {"linear", TweenType::Linear},       {"quadIn", TweenType::QuadIn},
        {"quadOut", TweenType::QuadOut},   {"quadInOut", TweenType::QuadInOut}, {"cubicIn", TweenType::CubicIn},
        {"cubicOut", TweenType::CubicOut}, {"cubicInOut", TweenType::CubicInOut}, {"sineIn", TweenType::SineIn},
        {"sineOut", TweenType::SineOut},   {"sineInOut", TweenType::SineInOut}, {"backIn", TweenType::BackIn},
        {"backOut", TweenType::BackOut},   {"backInOut", TweenType::BackInOut},
    };
    for (auto& [n, t] : names)
        if (name == n) {
            out = t;
            return true;
        }
    return false;
}

namespace {
const std::pair<const char*, TrackProperty> kPropertyNames[] = {
    {"position", TrackProperty::Position}, {"scale", TrackProperty::Scale},   {"rotation", TrackProperty::Rotation},
    {"opacity", TrackProperty::Opacity},   {"visible", TrackProperty::Visible}, {"color", TrackProperty::Color},
    {"frame", TrackProperty::SpriteFrame}, {"anchor", TrackProperty::Anchor}, {"z", TrackProperty::ZOrder},
};

// Properties with no meaningful in-between value. applyTrack uses this to ignore the key's tween
// type, even when the key carries the default Linear.
bool isStepOnly(TrackProperty p) {
    return p == TrackProperty::Visible || p == TrackProperty::SpriteFrame || p == TrackProperty::ZOrder;
}

// Rounds first and then clamps, so a Back tween that overshoots to 260.4 gives 255 instead of
// wrapping round.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// A sprite frame track on a node that is neither a Sprite nor an ImageView does nothing.
void showImage(Node* node, const std::string& image) {
    if (auto* s = dynamic_cast<Sprite*>(node)) s->setTexture(image);
    else if (auto* iv = dynamic_cast<ImageView*>(node)) iv->loadTexture(image);
}
}  // namespace

bool trackPropertyFromName(const std::string& name, TrackProperty& out) {
    for (auto& [n, p] : kPropertyNames)
        if (name == n) {
            out = p;
            return true;
        }
    return false;
}

const char* trackPropertyName(TrackProperty p) {
    for (auto& [n, q] : kPropertyNames)
        if (q == p) return n;
    return "?";
}

// ---------------------------------------------------------------- timeline

Timeline::Timeline(RefPtr<TimelineData> data) : _data(std::move(data)) {
    // An empty data object stands in for null, so the other methods can use _data without checking
    // it.
    if (!_data) _data = make<TimelineData>();
    // A file speed of zero or below falls back to 1, whereas setTimeSpeed accepts 0 and so can
    // freeze the playhead.
    _speed = _data->speed > 0 ? _data->speed : 1;
    _end = _data->duration;
}

// The copy shares the keyframe data by reference and has no range of its own until one is played.
RefPtr<Timeline> Timeline::clone() const {
    auto t = Timeline::create(_data);
    t->setTimeSpeed(_speed);
    return t;
}

// The inner max keeps the upper bound at 0 or above for a negative duration, as std::clamp needs
// its bounds in order.
int Timeline::clampFrame(int f) const { return std::clamp(f, 0, std::max(0, getDuration())); }

// The order matters: start is clamped first, end is held at or above it, and current is then held
// between the two. With duration 60, a call for 50..80 from 10 plays 50..60 from 50. Dropping the
// leftover ticks gives the placed frame its full time on screen.
void Timeline::gotoFrameAndPlay(int start, int end, int current, bool loop) {
    _start = clampFrame(start);
    _end = std::max(_start, clampFrame(end));
    _current = std::clamp(current, _start, _end);
    _loop = loop;
    _playing = true;
    _hasRange = true;
    _accum = 0;
    ++_generation;
    if (_target) applyFrame(true, _current);
}

void Timeline::gotoFrameAndPause(int frame) {
    _current = clampFrame(frame);
    _playing = false;
    _accum = 0;
    ++_generation;
    if (_target) applyFrame(true, _current);
}

bool Timeline::play(const std::string& name, bool loop) {
    for (auto& a : _data->animations)
        if (a.name == name) {
            // The first animation with the name wins, and its range goes through the same clamping
            // as a direct call.
            gotoFrameAndPlay(a.start, a.end, loop);
            return true;
        }
    return false;
}

bool Timeline::isAnimationInfoExists(const std::string& name) const {
    return std::any_of(_data->animations.begin(), _data->animations.end(), [&](auto& a) { return a.name == name; });
}

AnimationInfo Timeline::getAnimationInfo(const std::string& name) const {
    for (auto& a : _data->animations)
        if (a.name == name) return a;
    return {};
}

void Timeline::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    // Binding needs the target that the base class call has just set, and applyFrame in turn needs
    // the bound list.
    bind();
    _accum = 0;
    if (_hasRange) applyFrame(true, _current);
}

void Timeline::stop() {
    // Lets go of the node references, so a stopped timeline keeps no part of the subtree alive.
    _bound.clear();
    _playing = false;
    Action::stop();
}

// Paths are looked up once, at start, so a child added or swapped in later is not animated until
// the timeline is started again. Tracks with no keys or no matching node are dropped, which is why
// applyTrack checks neither. The track pointers point into _data->tracks, so that vector must not
// change while bound.
void Timeline::bind() {
    _bound.clear();
    if (!_target) return;
    for (auto& t : _data->tracks) {
        Node* n = t.path.empty() ? _target : _target->getChildByPath(t.path);
        if (n && !t.keys.empty()) _bound.push_back({&t, RefPtr<Node>(n)});
    }
}

// Looked up when the event fires, unlike track nodes, and falls back to the target if the path
// leads nowhere.
Node* Timeline::eventNode(const TimelineEventInfo& e) const {
    if (!_target || e.path.empty()) return _target;
    Node* n = _target->getChildByPath(e.path);
    return n ? n : _target;
}

Ticks Timeline::step(Ticks dt) {
    if (!_target || !_playing || dt <= 0) return 0;
    RefPtr<Timeline> self(this);  // a callback may stop the action
    const float fps = _data->fps > 0 ? _data->fps : 60;
    const double frameTicks = static_cast<double>(kTicksPerSecond) / fps;
    // Speed scales the ticks, not the frame length. At 60 fps and speed 0.5, an engine step of
    // 1/60 s adds half a frame, so the playhead moves on every second step; at speed 2 it moves
    // twice per step.
    _accum += static_cast<double>(dt) * _speed;
    const uint64_t generation = _generation;
    // Tolerance for speeds that do not divide a frame exactly.
    while (_playing && _target && _accum + 1e-6 >= frameTicks) {
        _accum -= frameTicks;
        advanceOneFrame();
        if (generation != _generation) break;  // replayed from a callback: its placement stands
    }
    return 0;
}

// Moves the playhead by one frame. In a loop over 10..13, the call after 13 places the tracks at
// 10 and goes straight on to 11, so 10 is never left on screen and its events do not fire on the
// way round.
void Timeline::advanceOneFrame() {
    const uint64_t generation = _generation;
    if (_current >= _end) {
        if (!_loop) {
            _playing = false;
            return;
        }
        if (_end == _start) return;  // a one-frame loop stands still
        _current = _start;
        applyFrame(true, _current);
    }
    ++_current;
    applyFrame(false, _current - 1);
    for (auto& e : _data->events) {
        if (e.frame != _current) continue;
        if (_onEvent) {
            // Called through a copy, because the callback may replace or clear _onEvent and would
            // otherwise destroy the function that is still running.
            FrameEventCallback cb = _onEvent;
            cb(FrameEvent{e.name, e.frame, eventNode(e), this});
            // After a replay or a lost target the remaining events belong to an old playhead
            // position, so they are skipped.
            if (generation != _generation || !_target) return;
        }
    }
    if (_current == _end) {
        if (_onLastFrame) {
            LastFrameCallback cb = _onLastFrame;
            cb();
            if (generation != _generation || !_target) return;
        }
        // Cleared only after the callback, which therefore still sees the timeline as playing; a
        // replay from inside it returns above and keeps its own state.
        if (!_loop) _playing = false;
    }
}

void Timeline::applyFrame(bool placement, int previous) {
    for (auto& b : _bound) applyTrack(b, placement, previous);
}

void Timeline::applyTrack(const Bound& b, bool placement, int previous) const {
    const auto& keys = b.track->keys;
    const int f = _current;
    // The last key at or before the frame.
    auto after = std::upper_bound(keys.begin(), keys.end(), f, [](int v, const TimelineKey& k) { return v < k.frame; });
    if (after == keys.begin()) return;  // before the first key the node keeps its own values
    const TimelineKey& k = *(after - 1);
    // True when a key lies in (previous, f]. Placement passes the current frame as previous, so
    // this is false there and the placement flag does the work.
    const bool stepped = k.frame > previous && k.frame <= f;
    const bool stepOnly = isStepOnly(b.track->property);
    const bool tweening = !stepOnly && after != keys.end() && k.tween != TweenType::Constant;
    if (!placement && !stepped && !tweening) return;  // a held value is shown once, not forced

    double a = k.a, bb = k.b, c = k.c;
    // On the key's own frame its exact values are used. The divisor below cannot be zero, since
    // the next key lies after f. With keys 0 at frame 10 and 100 at frame 20, Linear at frame 15
    // gives t = 0.5 and a value of 50.
    if (tweening && f > k.frame) {
        const TimelineKey& n = *after;
        double t = applyTween(k.tween, static_cast<double>(f - k.frame) / (n.frame - k.frame));
        a += (n.a - k.a) * t;
        bb += (n.b - k.b) * t;
        c += (n.c - k.c) * t;
    }
    Node* node = b.node.get();
    switch (b.track->property) {
        case TrackProperty::Position: node->setPosition(static_cast<float>(a), static_cast<float>(bb)); break;
        case TrackProperty::Scale: node->setScale(static_cast<float>(a), static_cast<float>(bb)); break;
        case TrackProperty::Rotation: node->setRotation(static_cast<float>(a)); break;
        case TrackProperty::Opacity: node->setOpacity(toByte(a)); break;
        case TrackProperty::Visible: node->setVisible(a != 0); break;
        case TrackProperty::Color: node->setColor({toByte(a), toByte(bb), toByte(c)}); break;
        case TrackProperty::Anchor: node->setAnchorPoint({static_cast<float>(a), static_cast<float>(bb)}); break;
        case TrackProperty::ZOrder:
            // Each placement reapplies all bound tracks, so without this test a loop would set the
            // same z-order again every round.
            if (node->getLocalZOrder() != static_cast<int>(a)) node->setLocalZOrder(static_cast<int>(a));
            break;
        case TrackProperty::SpriteFrame: showImage(node, k.text); break;
    }
}

}  // namespace engine
