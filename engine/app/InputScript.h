#pragma once
// Scripted touches for headless runs: a small text format read from a file, played into the run
// loop's input bridge frame by frame, so that an end-to-end run can sign in, press buttons and
// hold them without a person. The format is in docs/input-script.md.
//
//   InputScript script;
//   if (!script.parse(text, error)) ...
//   loop.addService([&](float) { script.step(loop.director(), loop.input()); });
//
// Steps run in order. A step waits for its frame (absolute, or counted from the frame the step
// before it ran) and, for a step that names a node, until that node is in the running scene and
// visible; a step that waits longer than its limit fails the script, which then stops.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/render/InputSink.h"

namespace engine {

class Director;
class Node;

class InputScript {
public:
    enum class Action { Down, Move, Up, Cancel, Tap, Hold, Wait, Quit, Type, Shot, Gone };
    struct Step {
        int line = 0;                // line of the script, for messages
        bool relative = false;       // `after N`: N frames after the step before ran
        int64_t frame = 0;
        Action action = Action::Tap;
        std::optional<Vec2> point;   // design coordinates
        std::string node;            // or the centre of this node ("A/B": B under the first A found)
        int64_t frames = 0;          // hold: frames held down; wait: the limit
        int touchId = 0;
        std::string text;            // type: the text typed; shot: the picture's file
    };

    // Reads a whole script; false with "line N: why" for the first bad line. A failed parse
    // leaves no steps.
    bool parse(const std::string& text, std::string& error);
    bool load(const std::string& path, std::string& error);

    // One frame: runs every step that is due, in order, feeding touches to `input`. Call once per
    // frame before the frame's timers (a run-loop service does that).
    void step(Director& director, InputSink& input);

    bool finished() const { return _next >= _steps.size() && _pendingUps.empty(); }
    bool failed() const { return !_failure.empty(); }
    const std::string& failure() const { return _failure; }
    bool quitRequested() const { return _quit; }
    // Files `shot` steps asked for since the last call, in order; the caller saves the last drawn
    // frame to each (the script has no renderer).
    std::vector<std::string> takeShots() { return std::exchange(_shots, {}); }
    int64_t frame() const { return _frame; }
    const std::vector<Step>& steps() const { return _steps; }
    // One line per step run ("frame 12: tap Button_guest at (512, 200)"), for logs.
    const std::vector<std::string>& log() const { return _log; }

    // The centre of a node named by a script path in the running scene, in design coordinates;
    // none while it is missing or not visible (itself or an ancestor).
    static std::optional<Vec2> nodeCentre(Director& director, const std::string& path);
    static Node* findNode(Director& director, const std::string& path);

private:
    struct PendingUp {
        int64_t frame;
        int touchId;
        Vec2 point;
    };
    bool run(const Step& s, Director& director, InputSink& input);

    std::vector<Step> _steps;
    std::size_t _next = 0;
    int64_t _frame = 0;            // frames stepped so far; the first call is frame 1
    int64_t _lastRan = 0;          // frame the step before ran
    int64_t _waitingSince = -1;    // frame the current step became due
    std::vector<PendingUp> _pendingUps;
    std::string _failure;
    std::vector<std::string> _shots;
    bool _quit = false;
    std::vector<std::string> _log;
};

}  // namespace engine
