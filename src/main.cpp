// Entry of the game: reads the run options, makes the backend (a window where there is a display),
// the bootstrap with the engine, and runs the frame loop with the game's start-up on it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Entry.h"
#include "StartSettings.h"
#include "app/ShortCode.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/app/InputScript.h"
#include "engine/app/NullPlatform.h"
#include "engine/app/RunLoop.h"
#include "engine/base/StartupTimes.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "update/UpdateScene.h"
#ifdef KV_HAVE_SDL
#include "engine/render/sdl/SdlPlatform.h"
#include "engine/render/sdl/SdlRenderer.h"
#endif

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr, "kavoria: %s\nusage: kavoria %s [--server HOST:PORT] [--data DIR] [--input FILE] [--seed N]\n", why.c_str(),
                 engine::runOptionsUsage());
    return 2;
}

void help() {
    std::printf("usage: kavoria %s [--server HOST:PORT] [--data DIR]\n"
                "  --headless          no window: fixed 60 Hz frames paced in real time\n"
                "  --frames N          stop after N frames\n"
                "  --seconds S         stop after S seconds\n"
                "  --screenshot FILE   save the last frame as a PNG\n"
                "  --server HOST:PORT  the game server (default from the settings)\n"
                "  --data DIR          the writable folder (also KAVORIA_DATA)\n"
                "  --input FILE        play the touches of FILE (docs/input-script.md)\n"
                "  --seed N            seed the random source with N instead of the clock\n"
                "  --help              this text\n",
                engine::runOptionsUsage());
}

// "HOST:PORT" with a port from 1 to 65535.
#ifdef KV_HAVE_SDL
engine::SdlPlatformOptions sdlOptions() {
    engine::SdlPlatformOptions o;
    o.title = StartSettings::appIdentity().name;
    return o;
}
#endif

bool parseServer(const std::string& s, std::string& host, int& port) {
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
    char* end = nullptr;
    errno = 0;
    long p = std::strtol(s.c_str() + colon + 1, &end, 10);
    if (errno || *end || p < 1 || p > 65535) return false;
    host = s.substr(0, colon);
    port = static_cast<int>(p);
    return true;
}

// Takes the game's own options out of `args`; false with the reason for a bad one.
bool takeGameOptions(std::vector<std::string>& args, kv::BootOptions& boot, std::string& inputScript,
                     std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--server" || a == "--data" || a == "--input" || a == "--seed") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& v = args[++i];
            if (a == "--input") {
                if (v.empty()) {
                    error = "--input needs a file";
                    return false;
                }
                inputScript = v;
            } else if (a == "--seed") {
                char* end = nullptr;
                errno = 0;
                const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
                if (v.empty() || v[0] == '-' || errno || *end) {
                    error = "--seed needs a whole number";
                    return false;
                }
                boot.randomSeed = static_cast<uint64_t>(n);
            } else if (a == "--data") {
                if (v.empty()) {
                    error = "--data needs a folder";
                    return false;
                }
                boot.writablePath = v;
            } else {
                std::string host;
                int port = 0;
                if (!parseServer(v, host, port)) {
                    error = "--server needs HOST:PORT";
                    return false;
                }
                boot.serverHost = host;
                boot.serverPort = port;
            }
        } else {
            rest.push_back(a);
        }
    }
    args = std::move(rest);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    engine::startupMark("main");
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            help();
            return 0;
        }
    engine::RunOptions options;
    kv::BootOptions bootOptions;
    std::string error;
    std::string inputPath;
    if (!engine::takeRunOptions(args, options, error)) return usage(error);
    if (!takeGameOptions(args, bootOptions, inputPath, error)) return usage(error);
    engine::InputScript script;
    if (!inputPath.empty() && !script.load(inputPath, error)) return usage("input script: " + error);
    if (!args.empty()) return usage("unknown option " + args.front());

    std::string note;
#ifdef KV_HAVE_SDL
    // A window or a screenshot draws pictures: the first scene's decode while the display and
    // the window open.
    if (!options.headless || !options.screenshot.empty()) {
        // Spelled as the file lookup will spell them: the bundle root with a slash, then the name.
        std::string root = bootOptions.bundleRoot.empty() ? kv::Bootstrap::defaultBundleRoot() : bootOptions.bundleRoot;
        if (!root.empty() && root.back() != '/') root += '/';
        std::vector<std::string> files;
        for (const std::string& name : kv::UpdateScene::pictureFiles()) files.push_back(root + name);
        engine::SdlRenderer::decodeAhead(files);
    }
    std::unique_ptr<engine::Platform> platform =
        engine::makeSdlPlatformFor(options.headless, !options.screenshot.empty(), sdlOptions(), &note);
#else
    std::unique_ptr<engine::Platform> platform = std::make_unique<engine::NullPlatform>();
    if (!options.headless) note = "no window in this build, running headless";
#endif
    if (!note.empty()) std::printf("kavoria: %s\n", note.c_str());
    engine::startupMark("platform");

    bootOptions.renderer = &platform->renderer();
    bootOptions.openPages = !options.headless;
    bootOptions.makeAudio = [&platform](engine::FileLocator locate) { return platform->createAudio(std::move(locate)); };
    // Declared before the loop: the loop goes first, then the bootstrap ends the scenes and
    // destroys the game's objects, then the platform.
    kv::Bootstrap boot(std::move(bootOptions));
    boot.createEngine();
    engine::startupMark("engine");
    engine::RunLoop loop(*platform, kv::shortCode().director);
    engine::RunLoop::stopOnSignals();
    // Lines of the script's log already printed; kept out here because the loop may call a copy
    // of the service each frame.
    std::size_t printed = 0;
    if (!inputPath.empty()) {
        // Scripted touches go in at the start of each frame, before its timers, as a window's do.
        loop.addService([&script, &loop, &printed](float) {
            if (script.failed() || script.quitRequested()) return;
            script.step(loop.director(), loop.input());
            for (; printed < script.log().size(); ++printed) std::printf("kavoria: input %s\n", script.log()[printed].c_str());
            // A shot keeps the frame drawn last, the one the script's touches of this frame saw.
            for (const std::string& shot : script.takeShots()) {
                std::string why;
                if (loop.saveScreenshot(shot, &why)) std::printf("kavoria: screenshot saved to %s\n", shot.c_str());
                else std::fprintf(stderr, "kavoria: screenshot not saved: %s\n", why.c_str());
            }
            std::fflush(stdout);
            if (script.failed() || script.quitRequested()) loop.requestQuit();
        });
    }
    kv::runEntry(boot);
    engine::startupMark("entry");
    // The frames before the login screen shows its buttons are not waited out.
    loop.startUnpaced([&loop] {
        engine::Scene* s = loop.director().getRunningScene();
        auto* login = s ? dynamic_cast<kv::LoginScene*>(s->findChildByName(kv::LoginScene::kName)) : nullptr;
        const bool ready = login && login->buttonsShown();
#ifdef KV_HAVE_SDL
        if (ready) engine::SdlRenderer::dropDecodedAhead();
#endif
        if (engine::startupTimesOn()) {
            const std::string frame = std::to_string(loop.framesRun());
            if (ready) engine::startupFinish("login ready, frame " + frame);
            else engine::startupMark("frame " + frame);
        }
        return ready;
    });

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
    if (script.failed()) {
        std::fprintf(stderr, "kavoria: input script failed: %s\n", script.failure().c_str());
        return 3;
    }
    return 0;
}
