#pragma once
// The SDL event pump: mouse and fingers become touches in design coordinates (the no-border
// mapping inverted), typed text and editing keys go to the text-entry box, and window events
// become quit, background and foreground notices. Everything is delivered to an InputSink.

#include <cstdint>
#include <vector>

#include "engine/render/InputSink.h"
#include "engine/render/Viewport.h"

union SDL_Event;

namespace engine {

class SdlInput : public TextInputControl {
public:
    // windowSize in points (what SDL gives mouse positions in).
    explicit SdlInput(InputSink& sink, Size windowSize = kDesignSize);

    // Handles every pending event; false once the window was asked to close.
    bool pump();
    void handleEvent(const SDL_Event& e);

    void setWindowSize(Size points);
    const Viewport& viewport() const { return _viewport; }
    bool quitRequested() const { return _quit; }

    void setTextInputActive(bool active) override;
    bool textInputActive() const override { return _textActive; }

    // Touches currently down (mouse included).
    size_t activeTouches() const { return _fingers.size() + (_mouseDown ? 1 : 0); }

private:
    struct Finger {
        int64_t sdlId;
        int id;
        Vec2 pos;
    };
    Vec2 fingerPoint(float nx, float ny) const;
    void cancelAll();
    void goBackground();
    void goForeground();

    InputSink& _sink;
    Viewport _viewport;
    bool _quit = false;
    bool _mouseDown = false;
    Vec2 _mousePos;
    std::vector<Finger> _fingers;
    bool _textActive = false;
    bool _background = false;
};

}  // namespace engine
