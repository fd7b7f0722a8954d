#pragma once
// What a backend gives the run loop: a renderer, a text rasteriser, an audio engine, and for a
// window its event pump and text-input switch. The core engine sees a window only through this;
// engine/render/sdl/SdlPlatform.h makes the SDL ones, NullPlatform serves headless runs without SDL.

#include <memory>
#include <string>

#include "engine/audio/AudioEngine.h"
#include "engine/render/InputSink.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextRasterizer.h"
#include "engine/render/Viewport.h"

namespace engine {

class Platform {
public:
    virtual ~Platform() = default;

    virtual Renderer& renderer() = 0;
    // The audio engine for this backend, owned by the caller (the bootstrap keeps it with the
    // other singletons); only one may live at a time. `locate` finds sound files.
    virtual std::unique_ptr<AudioEngine> createAudio(FileLocator locate = {}) = 0;
    // nullptr: labels use the null metrics.
    virtual TextRasterizer* textRasterizer() { return nullptr; }
    // nullptr: no platform text input to switch (headless).
    virtual TextInputControl* textInputControl() { return nullptr; }

    virtual bool hasWindow() const { return false; }
    // In points (what input positions are given in); the design size without a window.
    virtual Size windowSize() const { return kDesignSize; }
    // Where pending window events go; nullptr disconnects. Must outlive the connection.
    virtual void setInputSink(InputSink* sink) {}
    // Delivers the pending window events to the sink.
    virtual void pollEvents() {}

    // "window", "offscreen" or "null", for messages.
    virtual std::string kind() const = 0;
};

}  // namespace engine
