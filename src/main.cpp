// Entry of the game. The application shell grows this into the full start-up; for now it runs the
// engine's frame loop headless, paced at 60 frames per second of real time, so that scripts and
// tests have a runner.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace {

std::atomic<bool> gStop{false};
void onSignal(int) { gStop = true; }

int usage(const char* why) {
    std::fprintf(stderr, "kavoria: %s\nusage: kavoria [--headless] [--frames N | --seconds S]\n", why);
    return 2;
}

bool parseCount(const char* s, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < 0) return false;
    out = v;
    return true;
}

bool parseSeconds(const char* s, double& out) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || *end || !(v >= 0) || v > 1e7) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int kHz = 60;
    long frames = 60;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--headless")) {
            headless = true;
        } else if (!std::strcmp(a, "--frames")) {
            if (i + 1 >= argc || !parseCount(argv[++i], frames)) return usage("--frames needs a whole number");
        } else if (!std::strcmp(a, "--seconds")) {
            double s = 0;
            if (i + 1 >= argc || !parseSeconds(argv[++i], s)) return usage("--seconds needs a number of seconds");
            frames = static_cast<long>(s * kHz + 0.5);
        } else {
            return usage((std::string("unknown option ") + a).c_str());
        }
    }
    if (!headless) std::printf("kavoria: no window in this build yet, running headless\n");
    std::printf("kavoria: headless, %ld frames (%.2f s) at %d Hz\n", frames, static_cast<double>(frames) / kHz, kHz);
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    engine::NullRenderer renderer;
    engine::Director director(&renderer);
    director.setDesignResolutionSize(1024, 768, engine::ResolutionPolicy::NoBorder);
    director.runWithScene(engine::Scene::create());

    using Clock = std::chrono::steady_clock;
    const auto frameTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kHz));
    const auto start = Clock::now();
    long ran = 0;
    for (; ran < frames && !gStop && !director.isEnded(); ++ran) {
        // Pace against the start time so that sleep overshoot does not add up.
        std::this_thread::sleep_until(start + frameTime * (ran + 1));
        director.mainLoop(1.0f / kHz);
    }
    director.end();
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("kavoria: ran %ld frames in %.2f s%s\n", ran, took, gStop ? " (interrupted)" : "");
    return 0;
}
