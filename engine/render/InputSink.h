#pragma once
// What a platform backend delivers from the window: touches in design coordinates, text typed
// into an active text-entry box, a few editing keys, and window-level notices. The run loop's
// input bridge (engine/app/InputBridge.h) implements it; backends depend only on this interface.

#include <string>

#include "engine/base/Geometry.h"
#include "engine/render/Viewport.h"

namespace engine {

enum class Key {
    Backspace,
    Delete,
    Return,
    Escape,  // also the platform "back" key
    Tab,
    Left,
    Right,
    Home,
    End,
};

class InputSink {
public:
    virtual ~InputSink() = default;

    // Touch ids are small and reused: 0 is the mouse, fingers take the lowest free id from 1.
    virtual void touchBegan(int id, Vec2 designPos) = 0;
    virtual void touchMoved(int id, Vec2 designPos) = 0;
    virtual void touchEnded(int id, Vec2 designPos) = 0;
    virtual void touchCancelled(int id, Vec2 designPos) = 0;

    // UTF-8 text committed by the keyboard or input method; only while text input is active.
    virtual void textInput(const std::string& utf8) {}
    virtual void keyDown(Key key) {}

    virtual void quitRequested() {}
    virtual void enteredBackground() {}
    virtual void enteredForeground() {}
    virtual void viewportChanged(const Viewport& viewport) {}
    // The window's content was lost (uncovered, restored): the next frame must be shown anew.
    virtual void windowExposed() {}
};

// Turns the platform's text entry (on-screen keyboard, input method) on and off; the text-entry
// box switches it on while it has the focus.
class TextInputControl {
public:
    virtual ~TextInputControl() = default;
    virtual void setTextInputActive(bool active) = 0;
    virtual bool textInputActive() const = 0;
};

}  // namespace engine
