// Entry of the game: reads the run options, makes the backend (a window where there is a display)
// and runs the engine's frame loop. The game's start-up goes between making the loop and running it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/NullPlatform.h"
#include "engine/app/RunLoop.h"
#ifdef KV_HAVE_SDL
#include "engine/render/sdl/SdlPlatform.h"
#endif

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr, "kavoria: %s\nusage: kavoria %s\n", why.c_str(), engine::runOptionsUsage());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    engine::RunOptions options;
    std::string error;
    if (!engine::takeRunOptions(args, options, error)) return usage(error);
    if (!args.empty()) return usage("unknown option " + args.front());

    std::string note;
#ifdef KV_HAVE_SDL
    std::unique_ptr<engine::Platform> platform =
        engine::makeSdlPlatformFor(options.headless, !options.screenshot.empty(), {}, &note);
#else
    std::unique_ptr<engine::Platform> platform = std::make_unique<engine::NullPlatform>();
    if (!options.headless) note = "no window in this build, running headless";
#endif
    if (!note.empty()) std::printf("kavoria: %s\n", note.c_str());

    engine::RunLoop loop(*platform);
    engine::RunLoop::stopOnSignals();

    std::printf("kavoria: %s, %s at %d Hz\n", platform->kind().c_str(),
                options.frames < 0 ? "until closed" : (std::to_string(options.frames) + " frames").c_str(), loop.hz());
    std::fflush(stdout);
    engine::RunResult r = loop.run(options);
    std::printf("kavoria: ran %lld frames in %.2f s%s\n", static_cast<long long>(r.frames), r.seconds,
                r.quit ? " (stopped)" : "");
    if (!options.screenshot.empty()) {
        if (!r.screenshotSaved) {
            std::fprintf(stderr, "kavoria: screenshot not saved: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("kavoria: screenshot saved to %s\n", options.screenshot.c_str());
    }
    return 0;
}
