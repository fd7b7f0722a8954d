/*
 * Builds the platform the run loop works with: a window, an offscreen surface or a null renderer.
 * makeSdlPlatformFor() picks the kind and falls back when one cannot be made; makeSdlPlatform()
 * builds exactly the kind asked for or returns null. For a window the display is probed first,
 * then the renderer is created and handed to the platform, which owns it. Window events run from
 * pollEvents() through SdlInput to a relay, whose target the run loop can set or change at any
 * time.
 */
#include "engine/render/sdl/SdlPlatform.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "engine/audio/NullAudioEngine.h"
#include "engine/audio/sdl/SdlAudioEngine.h"
#include "engine/base/StartupTimes.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/NullRenderer.h"
#include "engine/render/sdl/SdlInput.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"

namespace engine {

namespace {

// The global lookup is consulted at each call, not when the locator is made, so one installed
// later is still used. A name it cannot resolve is tried as a path.
FileLocator defaultLocator() {
    return [](const std::string& name) {
        if (auto* files = FileUtilsGlobal::find()) {
            if (std::string p = files->fullPathForFilename(name); !p.empty()) return p;
        }
        return locateExistingFile(name);
    };
}

// Without a display SDL quietly falls back to its offscreen or dummy video driver, which would
// "open" a window nobody sees; that counts as no display unless SDL_VIDEODRIVER asked for it.
// A display found stays open while `video` lives, so that the window does not connect again.
class VideoHold {
public:
    VideoHold() = default;
    // A copy would give back the same video reference twice.
    VideoHold(const VideoHold&) = delete;
    VideoHold& operator=(const VideoHold&) = delete;
    ~VideoHold() {
        if (_held) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // _held stands for one reference, not a count: open() is meant to be called only while nothing
    // is held.
    bool open() { return _held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
    void close() {
        if (_held) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // Cleared so that the destructor does not quit the subsystem a second time.
        _held = false;
    }

private:
    bool _held = false;
};

bool haveDisplay(VideoHold& video, std::string* error) {
    // Nothing is opened here, so `video` holds nothing; if the named driver does not work,
    // creating the window reports it.
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && *asked) return true;
    if (!video.open()) {
        if (error) *error = std::string("no display: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool real = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    if (!real) {
        // The fallback driver is given back at once, so it does not stay initialised for whichever
        // platform is tried next.
        video.close();
        if (error) *error = "no display";
    }
    return real;
}

// Forwards to whatever sink the run loop connects; SdlInput needs one for its whole life.
class SinkRelay : public InputSink {
public:
    // Not owned: it must be set to null or replaced before the sink is destroyed. While it is null
    // notices are dropped, and a sink connected later does not get them again, though SdlInput has
    // already updated its own state.
    InputSink* target = nullptr;
    void touchBegan(int id, Vec2 p) override { if (target) target->touchBegan(id, p); }
    void touchMoved(int id, Vec2 p) override { if (target) target->touchMoved(id, p); }
    void touchEnded(int id, Vec2 p) override { if (target) target->touchEnded(id, p); }
    void touchCancelled(int id, Vec2 p) override { if (target) target->touchCancelled(id, p); }
    void textInput(const std::string& s) override { if (target) target->textInput(s); }
    void keyDown(Key k) override { if (target) target->keyDown(k); }
    void quitRequested() override { if (target) target->quitRequested(); }
    void enteredBackground() override { if (target) target->enteredBackground(); }
    void enteredForeground() override { if (target) target->enteredForeground(); }
    void viewportChanged(const Viewport& v) override { if (target) target->viewportChanged(v); }
};

class SdlWindowPlatform final : public Platform {
public:
    // `r` must not be null. It is already moved from when _input is built, so the window size is
    // read through _renderer.
    SdlWindowPlatform(std::unique_ptr<SdlRenderer> r, const FileLocator& locate)
        : _renderer(std::move(r)), _locate(locate), _text(locate), _input(_relay, _renderer->windowSize()) {}

    Renderer& renderer() override { return *_renderer; }
    std::unique_ptr<AudioEngine> createAudio(FileLocator locate) override {
        // _locate is copied, not moved, when the caller passes an empty locator, so it still
        // serves the next engine.
        return std::make_unique<SdlAudioEngine>(locate ? std::move(locate) : _locate);
    }
    TextRasterizer* textRasterizer() override { return &_text; }
    TextInputControl* textInputControl() override { return &_input; }
    bool hasWindow() const override { return true; }
    Size windowSize() const override { return _renderer->windowSize(); }
    void setInputSink(InputSink* sink) override { _relay.target = sink; }
    // The result of pump() is not needed: a close request reaches the sink as quitRequested.
    void pollEvents() override { _input.pump(); }
    std::string kind() const override { return "window"; }

    SdlInput& input() { return _input; }

private:
    // The order of these members matters. _input is built from _renderer and _relay, so both come
    // before it; destruction runs the other way, so the input goes before the relay it refers to,
    // and the renderer, which shuts down its video, goes last.
    std::unique_ptr<SdlRenderer> _renderer;
    FileLocator _locate;
    SdlTextRasterizer _text;
    SinkRelay _relay;
    SdlInput _input;
};

// Has a real renderer but no window, input or text entry; for those the defaults of Platform
// apply.
class SdlOffscreenPlatform final : public Platform {
public:
    SdlOffscreenPlatform(std::unique_ptr<SdlRenderer> r, const FileLocator& locate)
        : _renderer(std::move(r)), _locate(locate), _text(locate) {}

    Renderer& renderer() override { return *_renderer; }
    std::unique_ptr<AudioEngine> createAudio(FileLocator locate) override {
        return std::make_unique<NullAudioEngine>(locate ? std::move(locate) : _locate);
    }
    TextRasterizer* textRasterizer() override { return &_text; }
    std::string kind() const override { return "offscreen"; }

private:
    std::unique_ptr<SdlRenderer> _renderer;
    FileLocator _locate;
    SdlTextRasterizer _text;
};

// Needs no display and no SDL surface, which makes it the last resort when the other kinds fail.
// Text is still measured with the same rasterizer.
class SdlHeadlessPlatform final : public Platform {
public:
    explicit SdlHeadlessPlatform(const FileLocator& locate) : _locate(locate), _text(locate) {}

    Renderer& renderer() override { return _renderer; }
    std::unique_ptr<AudioEngine> createAudio(FileLocator locate) override {
        return std::make_unique<NullAudioEngine>(locate ? std::move(locate) : _locate);
    }
    TextRasterizer* textRasterizer() override { return &_text; }
    std::string kind() const override { return "null"; }

private:
    NullRenderer _renderer;
    FileLocator _locate;
    SdlTextRasterizer _text;
};

}  // namespace

std::unique_ptr<Platform> makeSdlPlatform(SdlPlatformKind kind, const SdlPlatformOptions& options,
                                          std::string* error) {
    // The platforms copy this locator, so the local one may go when the function returns.
    FileLocator locate = options.locate ? options.locate : defaultLocator();
    switch (kind) {
        case SdlPlatformKind::Window: {
            // SDL counts video references: the probe takes one, createWindow a second, and leaving
            // this block returns the first. The window's own reference keeps video running until
            // its renderer is destroyed.
            VideoHold video;
            if (!haveDisplay(video, error)) return nullptr;
            startupMark("display probe");
            auto r = SdlRenderer::createWindow(options.title, static_cast<int>(options.windowSize.width),
                                               static_cast<int>(options.windowSize.height), error);
            if (!r) return nullptr;
            return std::make_unique<SdlWindowPlatform>(std::move(r), locate);
        }
        case SdlPlatformKind::Offscreen: {
            // The surface has the design size whatever options.windowSize says, so one design unit
            // is one pixel.
            auto r = SdlRenderer::createOffscreen(static_cast<int>(kDesignSize.width),
                                                  static_cast<int>(kDesignSize.height), error);
            if (!r) return nullptr;
            return std::make_unique<SdlOffscreenPlatform>(std::move(r), locate);
        }
        case SdlPlatformKind::Headless:
            return std::make_unique<SdlHeadlessPlatform>(locate);
    }
    // Reached only for a value outside the enum; `error` is left untouched then.
    return nullptr;
}

std::unique_ptr<Platform> makeSdlPlatformFor(bool headless, bool screenshot, const SdlPlatformOptions& options,
                                             std::string* note) {
    if (!headless) {
        std::string why;
        if (auto p = makeSdlPlatform(SdlPlatformKind::Window, options, &why)) return p;
        // Replaces what `note` held, while the offscreen message below is appended. If both fail,
        // the note reads "no window (...), running headless; no offscreen surface (...)".
        if (note) *note = "no window (" + why + "), running headless";
    }
    std::string why;
    if (screenshot) {
        if (auto p = makeSdlPlatform(SdlPlatformKind::Offscreen, options, &why)) return p;
        if (note) *note += (note->empty() ? "" : "; ") + ("no offscreen surface (" + why + ")");
    }
    // This kind has no failure branch, so there is no reason to collect and the caller gets a
    // platform, not null.
    return makeSdlPlatform(SdlPlatformKind::Headless, options, nullptr);
}

}  // namespace engine
