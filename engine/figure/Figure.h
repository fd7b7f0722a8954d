#pragma once
// The 3D figure stand-in: a node that shows an avatar model as a flat figure of coloured quads
// (head, body, arms, legs) whose pose follows the model's animation, and plays clips cut from that
// animation by time.
//
// Clips: a clip is a time range of the model's one animation (start and duration). Playing runs
// clips once, n times, forever, or as a sequence of steps repeated n times or forever; playing
// anything stops what played before. Time counts in whole ticks from the frame deltas, so a clip
// of d seconds started before frame 1 ends on frame d * 60 of a 60 Hz clock, exactly, and time
// left over at the end of one clip carries into the next within the frame.
//
// Facing: setRotation3D takes the model's 3D turn (x, y, z degrees, as the avatar direction tables
// give it); the figure draws the side of itself the turn shows (front, quarter, side, back),
// mirrored for left-facing turns. The z part does not tilt the flat figure.
//
// Geometry: the content size is the model's size; the anchor is the foot point (0.5, 0).

#include <climits>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/Time.h"
#include "engine/figure/FigureModel.h"
#include "engine/figure/FigurePose.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace engine {

struct FigureClip {
    Ticks start = 0;     // model time where the clip begins
    Ticks duration = 0;  // 0: the clip shows one pose and ends on the frame it starts
    static FigureClip fromSeconds(double start, double duration) {
        return {secondsToTicks(start), secondsToTicks(duration)};
    }
    // Frames `startFrame` to `endedFrame` of an animation of `totalFrames` frames lasting
    // `totalTime` seconds: from start * totalTime / totalFrames for (ended - start) * totalTime /
    // totalFrames seconds.
    static FigureClip fromFrames(int startFrame, int endedFrame, int totalFrames, double totalTime);
    constexpr bool operator==(const FigureClip&) const = default;
};

struct FigureStep {
    std::string clip;
    unsigned times = 1;  // Figure::kForever: this step never ends
};

class Figure : public Node {
public:
    static constexpr unsigned kForever = UINT_MAX;
    using DoneCallback = std::function<void()>;

    // A figure of the model the name resolves to (docs/figure-format.md). A name that finds no
    // readable description gives a grey placeholder figure (and a warning on stderr): the screen
    // stays readable and clips still play.
    static RefPtr<Figure> create(std::string_view modelName);
    static RefPtr<Figure> createWithModel(FigureModel model);
    explicit Figure(FigureModel model, bool placeholder = false);

    const FigureModel& getModel() const { return _model; }
    bool isPlaceholder() const { return _placeholder; }

    // ---- Clips ----
    // Adds or replaces a named clip. Replacing the clip that plays stops the playing.
    void addClip(const std::string& name, FigureClip clip);
    void addClip(const std::string& name, float startSeconds, float durationSeconds) {
        addClip(name, FigureClip::fromSeconds(startSeconds, durationSeconds));
    }
    bool hasClip(std::string_view name) const { return _clips.count(std::string(name)) != 0; }
    const FigureClip* getClip(std::string_view name) const;
    std::vector<std::string> getClipNames() const;  // sorted
    // Forgets every clip and stops the playing.
    void removeAllClips();

    // ---- Playing ----
    // Plays a clip `times` times (kForever: without end), then calls `done` (never for forever).
    // Returns false, leaving the figure stopped, when the clip is unknown; `times` 0 completes on
    // the next frame.
    bool play(std::string_view clip, unsigned times = 1, DoneCallback done = {});
    bool playForever(std::string_view clip) { return play(clip, kForever); }
    // Plays the steps in order, the whole list `repeats` times (kForever: without end), then calls
    // `done`. False, leaving the figure stopped, when a step names an unknown clip or the list is
    // empty.
    bool playSequence(std::vector<FigureStep> steps, unsigned repeats = 1, DoneCallback done = {});
    // Stops playing: the pose stays as it is and no callback runs.
    void stopAllAnimations();
    bool isPlaying() const { return _playing; }
    // The clip being played, "" when nothing plays.
    const std::string& getCurrentClip() const;
    // Plays completed of the current step, and the index of that step in the sequence.
    unsigned getCurrentStepPlays() const { return _stepPlays; }
    size_t getCurrentStepIndex() const { return _stepIndex; }
    // Model time of the pose shown; elapsed time within the current clip.
    Ticks getAnimationTicks() const { return _modelTime; }
    Ticks getClipElapsedTicks() const { return _elapsed; }
    // Moves the playing on by `ticks`, as a frame of that length does (the frame update calls it).
    void advance(Ticks ticks);

    // ---- Look ----
    void setRotation3D(const Vec3& r) override;
    Vec3 getRotation3D() const override { return _turn; }
    float getHeading() const { return _heading; }
    FigureView getView() const { return figureViewForHeading(_heading); }
    // The motion and pose drawn now (standing still before anything played).
    FigureMotion getCurrentMotion() const;
    FigurePose getCurrentPose() const;
    // The quads of the current pose in node space (colours before the node's colour and opacity).
    std::vector<Quad> buildQuads() const;

    void update(float dt) override;
    void draw(Renderer& renderer, const Affine& world) override;
    // Starts the frame update that moves the playing on (paused and resumed with the node).
    void onEnter() override;

private:
    void finish();
    void showClipTime();

    FigureModel _model;
    bool _placeholder = false;
    std::unordered_map<std::string, FigureClip> _clips;

    // The program being played.
    struct Program {
        std::vector<FigureStep> steps;
        std::vector<FigureClip> clips;  // resolved, one per step
        unsigned repeats = 1;
        bool zeroLength = false;  // a whole pass takes no time
    };
    Program _program;
    bool _playing = false;
    size_t _stepIndex = 0;
    unsigned _stepPlays = 0;
    unsigned _passes = 0;
    Ticks _elapsed = 0;
    DoneCallback _done;

    bool _posed = false;  // some clip has set the pose
    Ticks _modelTime = 0;
    Ticks _clipStart = 0;  // start of the clip whose time is shown (chooses among overlapping segments)

    Vec3 _turn;
    float _heading = 0;
};

}  // namespace engine
