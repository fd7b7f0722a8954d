#pragma once
// Timelines of layout files: keyframes of node properties and named frame events, played by frame
// ranges on a node (the root of a layout, or a sub-layout node).
//
// A timeline is an action: run it on the node whose subtree its tracks name (paths from that node,
// "" for the node itself), then play ranges on it. It never finishes by itself, so the same
// timeline can be played again later; stopping the node's actions stops it. Several timelines can
// run on one node at once, each with its own range, callbacks and speed.
//
// Time: 60 frames per second unless the file says otherwise, times the timeline's speed; frames
// advance on the engine's exact ticks, so at 60 Hz one frame of the timeline passes per engine
// frame. A range plays its frames start+1 .. end on successive frames; when looping, the frame
// after `end` is start+1 again, so a loop of start..end lasts end - start frames.
//
// Placing the playhead (gotoFrameAndPlay, gotoFrameAndPause, the jump back of a loop) shows the
// values of that frame and fires nothing. Stepping onto a frame fires its events, in file order,
// and shows its keyframes. Between two keyframes of a track whose first key tweens, the value is
// interpolated on every frame; a key without a tween holds its value until the next key.
// Visibility, sprite frames and z-order never tween. Callbacks may replay, stop or remove.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/Geometry.h"
#include "engine/base/Value.h"

namespace engine {

class Node;
class Timeline;

// The shape of the progress between two keyframes.
enum class TweenType : uint8_t {
    Constant,  // no tween: hold the key's value until the next key
    Linear,
    QuadIn, QuadOut, QuadInOut,
    CubicIn, CubicOut, CubicInOut,
    SineIn, SineOut, SineInOut,
    BackIn, BackOut, BackInOut,
};
// Maps progress t in [0, 1] through the tween; exact at 0 and 1.
double applyTween(TweenType type, double t);
// "linear", "constant", "quadIn", ... (see docs/layout-format.md); false for an unknown name.
bool tweenFromName(const std::string& name, TweenType& out);

enum class TrackProperty : uint8_t { Position, Scale, Rotation, Opacity, Visible, Color, SpriteFrame, Anchor, ZOrder };
bool trackPropertyFromName(const std::string& name, TrackProperty& out);
const char* trackPropertyName(TrackProperty p);

struct TimelineKey {
    int frame = 0;
    TweenType tween = TweenType::Linear;
    // Numbers for the numeric properties (x, y for pairs; r, g, b for colours), text for frames.
    double a = 0, b = 0, c = 0;
    std::string text;
};

struct TimelineTrack {
    std::string path;  // from the node the timeline runs on; "" for that node
    TrackProperty property = TrackProperty::Position;
    std::vector<TimelineKey> keys;  // ascending frames, no two at the same frame
};

struct TimelineEventInfo {
    int frame = 0;
    std::string name;
    std::string path;  // the node it is about, "" for the timeline's node
};

struct AnimationInfo {
    std::string name;
    int start = 0;
    int end = 0;
};

// What one timeline of a file holds; shared by every timeline made from the file.
struct TimelineData : Ref {
    int duration = 0;  // last frame
    float fps = 60;
    float speed = 1;
    bool autoPlay = false;  // sub-layouts play it from 0 to duration when loaded
    bool loop = true;       // ... looping when set
    std::vector<TimelineTrack> tracks;
    std::vector<TimelineEventInfo> events;  // ascending frames, file order among equals
    std::vector<AnimationInfo> animations;
};

struct FrameEvent {
    std::string name;
    int frame = 0;
    Node* node = nullptr;  // the node the event names (the timeline's node when none)
    Timeline* timeline = nullptr;
};

class Timeline : public Action {
public:
    using FrameEventCallback = std::function<void(const FrameEvent& event)>;
    using LastFrameCallback = std::function<void()>;
    // The tag of the timeline a sub-layout plays by itself.
    static constexpr int kAutoPlayTag = 0x7133;

    static RefPtr<Timeline> create(RefPtr<TimelineData> data) { return make<Timeline>(std::move(data)); }
    explicit Timeline(RefPtr<TimelineData> data);

    // Plays from `start` to the last frame.
    void gotoFrameAndPlay(int start) { gotoFrameAndPlay(start, true); }
    void gotoFrameAndPlay(int start, bool loop) { gotoFrameAndPlay(start, getDuration(), start, loop); }
    void gotoFrameAndPlay(int start, int end, bool loop) { gotoFrameAndPlay(start, end, start, loop); }
    // Plays start..end from `current`. Frames are clamped to 0 .. duration; end below start is
    // taken as start.
    void gotoFrameAndPlay(int start, int end, int current, bool loop);
    // Shows `frame` and stops there.
    void gotoFrameAndPause(int frame);
    // Plays a named animation of the file; false (and nothing changes) for an unknown name.
    bool play(const std::string& animationName, bool loop);
    void pause() { _playing = false; }
    void resume() { _playing = _hasRange; }
    bool isPlaying() const { return _playing; }

    void setTimeSpeed(float speed) { _speed = speed < 0 ? 0 : speed; }
    float getTimeSpeed() const { return _speed; }
    int getCurrentFrame() const { return _current; }
    int getStartFrame() const { return _start; }
    int getEndFrame() const { return _end; }
    int getDuration() const { return _data ? _data->duration : 0; }
    bool isLooping() const { return _loop; }

    void setFrameEventCallFunc(FrameEventCallback cb) { _onEvent = std::move(cb); }
    void clearFrameEventCallFunc() { _onEvent = nullptr; }
    // Called each time the playhead reaches the end of the range (every round of a loop).
    void setLastFrameCallFunc(LastFrameCallback cb) { _onLastFrame = std::move(cb); }
    void clearLastFrameCallFunc() { _onLastFrame = nullptr; }

    bool isAnimationInfoExists(const std::string& name) const;
    AnimationInfo getAnimationInfo(const std::string& name) const;
    const TimelineData* data() const { return _data.get(); }

    // A new timeline of the same data and speed, not running, without callbacks.
    RefPtr<Timeline> clone() const;

    void startWithTarget(Node* target) override;
    void stop() override;
    Ticks step(Ticks dt) override;
    bool isDone() const override { return false; }

private:
    struct Bound {
        const TimelineTrack* track;
        RefPtr<Node> node;
    };
    void bind();
    int clampFrame(int f) const;
    void advanceOneFrame();
    // Shows the tracks at the current frame: every track on placement, else the keys stepped
    // onto since `previous` and the tweens in progress.
    void applyFrame(bool placement, int previous);
    void applyTrack(const Bound& b, bool placement, int previous) const;
    Node* eventNode(const TimelineEventInfo& e) const;

    RefPtr<TimelineData> _data;
    std::vector<Bound> _bound;
    int _start = 0, _end = 0, _current = 0;
    bool _loop = false;
    bool _playing = false;
    bool _hasRange = false;
    float _speed = 1;
    double _accum = 0;  // ticks not yet turned into frames
    uint64_t _generation = 0;  // bumped by every placement, so callbacks can replay safely
    FrameEventCallback _onEvent;
    LastFrameCallback _onLastFrame;
};

}  // namespace engine
