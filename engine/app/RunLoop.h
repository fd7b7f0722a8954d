#pragma once
// The engine's run loop: the director with a backend (engine/app/Platform.h) and an input bridge,
// stepped in whole frames of a fixed rate (60 Hz).
//
//   virtual time   advance(frames) runs frames at once (tests);
//   real time      run(options) starts frame n at start + n / hz, paced by the clock (headless
//                  runs that talk to a server, and the window: presenting does not wait for vsync).
//
// Every frame gets the same delta (1 / hz), so a run of N frames computes the same state and
// draws the same picture however it was paced; a windowed and a headless run of the same frames
// give identical screenshots. A frame that starts more than a quarter of a second late does not
// cause a burst of catch-up frames: the schedule starts again from that frame.
//
// Order in a frame: window events (touches, text, keys, notices), then the director's frame:
// pre-frame hooks (the services registered here), timers and actions, scene switch, drawing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/InputBridge.h"
#include "engine/app/Platform.h"

namespace engine {

class Director;

struct RunOptions {
    bool headless = false;   // no window even where there is a display
    int64_t frames = -1;     // frames to run; -1: until quit
    std::string screenshot;  // PNG of the last frame, "" for none
    bool realTime = true;    // false: run the frames at once (virtual time)
};

// Takes --headless, --frames N, --seconds S and --screenshot FILE out of `args`; the other
// arguments stay, in order, for the game's own options. False, with the reason, for a missing or
// bad value, a negative or unreasonably large count, or --frames together with --seconds.
bool takeRunOptions(std::vector<std::string>& args, RunOptions& options, std::string& error, int hz = 60);

// The usage line of the options above.
const char* runOptionsUsage();

struct RunResult {
    int64_t frames = 0;          // frames run
    double seconds = 0;          // wall-clock seconds the run took (0 in virtual time)
    bool quit = false;           // ended by a quit request, a signal or the director's end
    bool screenshotSaved = false;
    std::string error;           // why the screenshot was not saved
};

class RunLoop {
public:
    // Makes its own director (tests, the bare engine). Either way the director is set to the
    // 1024 x 768 design size under no-border, with the platform's text rasteriser, window size and
    // text-input switch, and the input bridge connected.
    explicit RunLoop(Platform& platform, int hz = 60);
    // Drives a director someone else owns (the game's bootstrap, made with the platform's
    // renderer). The loop must go before that director does.
    RunLoop(Platform& platform, Director& director, int hz = 60);
    // Disconnects; an own director is ended (scenes exit and clean up) while the platform exists.
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    Director& director() { return *_director; }
    Platform& platform() { return _platform; }
    InputBridge& input() { return _input; }
    int hz() const { return _hz; }
    float frameDelta() const { return 1.0f / static_cast<float>(_hz); }

    // A per-frame service (socket or HTTP polling, native answers): called at the start of every
    // frame, before timers, also while the director is paused. Safe to add or remove from inside a
    // service. Services still registered are removed when the loop goes.
    uint64_t addService(std::function<void(float dt)> poll);
    void removeService(uint64_t id);

    // Virtual time: runs up to `frames` frames now; fewer when the loop is asked to quit.
    // Returns the frames run.
    int64_t advance(int64_t frames = 1);

    // Runs options.frames frames (or until quit), paced by the clock unless options.realTime is
    // false, then saves the screenshot when one was asked for. With nothing to show at the first
    // frame the director runs the idle card (engine/app/IdleScene.h).
    RunResult run(const RunOptions& options);

    // Until `ready` is true after a frame (at most `limit` frames), run() starts each frame as soon
    // as the one before has ended; its schedule starts from the frame that made `ready` true. A
    // start-up that shows its first screen after a few frames shows it without waiting them out.
    void startUnpaced(std::function<bool()> ready, int limit = 30);

    // Ends run() and advance() after the frame in progress.
    void requestQuit() { _quit = true; }
    bool quitRequested() const;
    // SIGINT and SIGTERM end every run loop after its frame (the screenshot is still saved).
    static void stopOnSignals();

    // The last finished frame as a PNG.
    bool saveScreenshot(const std::string& path, std::string* error = nullptr);

    int64_t framesRun() const { return _framesRun; }

    // The clock used by real-time runs, in seconds from any origin, and the wait until a time on
    // it; tests install a fake pair. By default the steady clock and a sleep.
    using NowFn = std::function<double()>;
    using WaitUntilFn = std::function<void(double)>;
    void setClock(NowFn now, WaitUntilFn waitUntil);

    // How late a frame may start before the schedule is restarted from it.
    static constexpr double kMaxLagSeconds = 0.25;

private:
    bool step();
    void connect();

    Platform& _platform;
    int _hz;
    std::unique_ptr<Director> _ownDirector;
    Director* _director;
    InputBridge _input;
    std::vector<uint64_t> _services;
    std::atomic<bool> _quit{false};
    int64_t _framesRun = 0;
    NowFn _now;
    WaitUntilFn _waitUntil;
    std::function<bool()> _unpacedUntil;
    int _unpacedLeft = 0;
};

}  // namespace engine
