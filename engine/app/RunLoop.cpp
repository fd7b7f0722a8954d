/*
 * Drives the director in whole frames of fixed length and turns command-line words into the
 * options for a run. Both constructors go through connect(), which ties platform, director and
 * input bridge together, and the destructor undoes those ties before the members die. Each frame
 * passes through step(): poll events, check for quit, then one director frame. advance() calls it
 * in a tight loop, while run() adds the clock schedule and the optional screenshot. A quit may
 * come from the input bridge, a signal or the director, and is noticed between frames.
 */
#include "engine/app/RunLoop.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "engine/app/IdleScene.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"

namespace engine {

namespace {

// Set from a signal handler: a lock-free atomic is all a handler may touch.
std::atomic<bool> gSignalled{false};
// A lock inside the atomic could deadlock if the signal arrived while the main code held it, so
// the build stops on such a platform.
static_assert(std::atomic<bool>::is_always_lock_free);

// Just sets the flag; step() reads it through quitRequested() after polling events. Nothing clears
// it, so later loops in the process stop at once too.
extern "C" void onQuitSignal(int) { gSignalled.store(true); }

// At most a day of frames: more is a typo, and frames * hz must not overflow.
constexpr int64_t kMaxFrames = 24LL * 3600 * 240;

bool parseFrames(const std::string& s, int64_t& out) {
    // strtoll would accept a sign, so it is refused here; the v < 0 test below still catches "
    // -5", where a space comes first.
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // *end rejects trailing text such as "10x", and errno catches values beyond long long. out is
    // untouched on failure.
    if (errno || end == s.c_str() || *end || v < 0 || v > kMaxFrames) return false;
    out = v;
    return true;
}

bool parseSeconds(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod also reads "inf" and "nan" and returns infinity on overflow; isfinite turns all of
    // these away.
    if (end == s.c_str() || *end || !std::isfinite(v) || v < 0 || v > 24 * 3600) return false;
    out = v;
    return true;
}

}  // namespace

const char* runOptionsUsage() { return "[--headless] [--frames N | --seconds S] [--screenshot FILE]"; }

bool takeRunOptions(std::vector<std::string>& args, RunOptions& options, std::string& error, int hz) {
    // Unknown arguments gather here and replace args at the very end, so a failed call leaves args
    // as it was. options may already hold values read before the error.
    std::vector<std::string> rest;
    bool frames = false, seconds = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the option's value so the loop does not see it as an argument of its own. a
        // still refers to the option name, which the error text needs.
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = a + " needs " + what;
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--headless") {
            options.headless = true;
        } else if (a == "--frames") {
            const std::string* v = value("a whole number of frames");
            if (!v) return false;
            if (!parseFrames(*v, options.frames)) {
                error = "--frames needs a whole number of frames, not \"" + *v + "\"";
                return false;
            }
            frames = true;
        } else if (a == "--seconds") {
            const std::string* v = value("a number of seconds");
            if (!v) return false;
            double s = 0;
            if (!parseSeconds(*v, s)) {
                error = "--seconds needs a number of seconds up to a day, not \"" + *v + "\"";
                return false;
            }
            // Rounds to the nearest frame: at 60 Hz, 0.5 s gives 30 frames and 0.01 s (0.6 of a
            // frame) gives 1.
            options.frames = static_cast<int64_t>(std::llround(s * hz));
            seconds = true;
        } else if (a == "--screenshot") {
            const std::string* v = value("a file name");
            if (!v) return false;
            // A leading dash means the file name was left out and the next option was taken in its
            // place.
            if (v->empty() || (*v)[0] == '-') {
                error = "--screenshot needs a file name";
                return false;
            }
            options.screenshot = *v;
        } else {
            rest.push_back(a);
        }
    }
    if (frames && seconds) {
        error = "give --frames or --seconds, not both";
        return false;
    }
    args = std::move(rest);
    return true;
}

// _input binds to *_director, so the members must be initialised in this order, which is also
// their declaration order. A zero or negative hz becomes 60, which keeps frameDelta() and the
// period from dividing by zero.
RunLoop::RunLoop(Platform& platform, int hz)
    : _platform(platform),
      _hz(hz > 0 ? hz : 60),
      _ownDirector(std::make_unique<Director>(&platform.renderer())),
      _director(_ownDirector.get()),
      _input(*_director) {
    connect();
}

RunLoop::RunLoop(Platform& platform, Director& director, int hz)
    : _platform(platform), _hz(hz > 0 ? hz : 60), _director(&director), _input(director) {
    connect();
}

void RunLoop::connect() {
    // A director that came with a renderer keeps it.
    if (!_director->getRenderer()) _director->setRenderer(&_platform.renderer());
    _director->setDesignResolutionSize(kDesignSize.width, kDesignSize.height, kWindowPolicy);
    _director->setFrameSize(_platform.windowSize());
    _director->getMedia().setTextRasterizer(_platform.textRasterizer());
    _director->getTextEntry().setControl(_platform.textInputControl());
    _input.setQuitHandler([this] { _quit = true; });
    _platform.setInputSink(&_input);
    setClock(nullptr, nullptr);
}

RunLoop::~RunLoop() {
    // The sink points at _input, a member of this object, so it is cleared first. The services go
    // next, because a director owned by someone else outlives the loop and would go on calling
    // them.
    _platform.setInputSink(nullptr);
    for (uint64_t id : _services) _director->removePreFrameCallback(id);
    _director->getTextEntry().detachAll();
    _director->getTextEntry().setControl(nullptr);
    _director->getMedia().setTextRasterizer(nullptr);
    if (_ownDirector) {
        _director->end();
        _ownDirector.reset();
    }
}

void RunLoop::stopOnSignals() {
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
}

// _quit belongs to this loop, while gSignalled is shared by all loops in the process.
bool RunLoop::quitRequested() const { return _quit || gSignalled.load() || _director->isEnded(); }

uint64_t RunLoop::addService(std::function<void(float dt)> poll) {
    uint64_t id = _director->addPreFrameCallback(std::move(poll));
    _services.push_back(id);
    return id;
}

void RunLoop::removeService(uint64_t id) {
    // Dropped from the list as well, so the destructor does not remove the same id again.
    std::erase(_services, id);
    _director->removePreFrameCallback(id);
}

// Each half falls back to the steady clock separately. A replacement for one must use the same
// origin as the other, since run() passes times derived from _now to _waitUntil.
void RunLoop::setClock(NowFn now, WaitUntilFn waitUntil) {
    using Clock = std::chrono::steady_clock;
    _now = now ? std::move(now) : NowFn([] {
        return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    });
    _waitUntil = waitUntil ? std::move(waitUntil) : WaitUntilFn([](double t) {
        auto due = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
        std::this_thread::sleep_until(due);
    });
}

void RunLoop::startUnpaced(std::function<bool()> ready, int limit) {
    _unpacedUntil = std::move(ready);
    _unpacedLeft = limit;
}

// Returns false without running a frame when a quit is pending, including one that came in with
// the events just polled.
bool RunLoop::step() {
    _platform.pollEvents();
    if (quitRequested()) return false;
    _director->mainLoop(frameDelta());
    ++_framesRun;
    return true;
}

int64_t RunLoop::advance(int64_t frames) {
    // A zero or negative count runs nothing.
    int64_t ran = 0;
    while (ran < frames && step()) ++ran;
    return ran;
}

RunResult RunLoop::run(const RunOptions& options) {
    RunResult result;
    // A scene already running or queued is left alone.
    if (!_director->getRunningScene() && !_director->getNextScene()) _director->runWithScene(IdleScene::create());

    const bool forever = options.frames < 0;
    // Virtual time ignores both the clock and startUnpaced(), and leaves result.seconds at 0.
    if (!options.realTime) {
        if (forever) {
            while (step()) ++result.frames;
        } else {
            result.frames = advance(options.frames);
        }
    } else {
        const double period = 1.0 / _hz;
        const double start = _now();
        double base = start;  // frame n of the current schedule starts at base + n * period
        int64_t n = 0;
        while (forever || result.frames < options.frames) {
            if (_unpacedUntil) {
                if (!step()) break;
                ++result.frames;
                // The limit counts down after the frame has run, so even a limit of 0 lets one
                // frame through.
                if (_unpacedUntil() || --_unpacedLeft <= 0) {
                    _unpacedUntil = nullptr;
                    base = _now();  // that frame counts as the schedule's first
                    n = 1;
                }
                continue;
            }
            // Multiplying from base keeps rounding errors from adding up over a long run. At 60
            // Hz, frame 3 is due at base + 0.05 s.
            double due = base + static_cast<double>(n) * period;
            double now = _now();
            if (now < due) {
                _waitUntil(due);
            } else if (now - due > kMaxLagSeconds) {
                base = now;
                n = 0;
            }
            if (!step()) break;
            ++result.frames;
            ++n;
        }
        result.seconds = _now() - start;
    }
    // True only for a run cut short: a quit during frame 10 of 10 leaves it false.
    result.quit = quitRequested() && (forever || result.frames < options.frames);
    if (!options.screenshot.empty()) result.screenshotSaved = saveScreenshot(options.screenshot, &result.error);
    return result;
}

bool RunLoop::saveScreenshot(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Counts frames from advance() as well as run().
    if (_framesRun == 0) return fail("no frame was drawn");
    if (!_platform.renderer().capturePng(path)) {
        if (_platform.kind() == "null") return fail("the null renderer keeps no pixels");
        return fail("cannot write " + path);
    }
    return true;
}

}  // namespace engine
