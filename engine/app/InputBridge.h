#pragma once
// Feeds what a window backend delivers into the engine: touches (design coordinates, multi-touch
// ids) to the director's event dispatcher, typed text and editing keys to the text-entry box that
// has the keyboard, window resizes to the director's frame size, and going to the background and
// back as the engine custom events the application object listens for. A quit request is kept
// for the run loop.

#include <cstdint>
#include <functional>

#include "engine/render/InputSink.h"

namespace engine {

class Director;

// Engine custom events sent when the game leaves the screen (window minimised or hidden) and when
// it comes back. They carry no payload.
inline constexpr const char* kEventAppEnterBackground = "APP_ENTER_BACKGROUND_EVENT";
inline constexpr const char* kEventAppEnterForeground = "APP_ENTER_FOREGROUND_EVENT";

class InputBridge : public InputSink {
public:
    explicit InputBridge(Director& director) : _director(director) {}

    void touchBegan(int id, Vec2 designPos) override;
    void touchMoved(int id, Vec2 designPos) override;
    void touchEnded(int id, Vec2 designPos) override;
    void touchCancelled(int id, Vec2 designPos) override;

    void textInput(const std::string& utf8) override;
    void keyDown(Key key) override;

    void quitRequested() override;
    void enteredBackground() override;
    void enteredForeground() override;
    void viewportChanged(const Viewport& viewport) override;
    void windowExposed() override;

    bool quitPending() const { return _quit; }
    void clearQuit() { _quit = false; }
    bool inBackground() const { return _background; }
    // Called on a quit request (after the flag is set); the run loop ends after the frame.
    void setQuitHandler(std::function<void()> fn) { _onQuit = std::move(fn); }
    // Keys no text-entry box took (Escape as the back key, for instance).
    void setUnhandledKeyHandler(std::function<void(Key)> fn) { _onKey = std::move(fn); }

private:
    Director& _director;
    bool _quit = false;
    bool _background = false;
    std::function<void()> _onQuit;
    std::function<void(Key)> _onKey;
};

}  // namespace engine
