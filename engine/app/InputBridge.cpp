/*
 * Passes window input on to the director and keeps two flags of its own, quit and background.
 * Touches and the background events are dropped once the director has ended, while the flags are
 * still updated.
 */
#include "engine/app/InputBridge.h"

#include "engine/scene/Director.h"
#include "engine/scene/Node.h"

namespace engine {

// After the director ended, its scenes are gone; input goes nowhere.
void InputBridge::touchBegan(int id, Vec2 p) {
    if (!_director.isEnded()) _director.getEventDispatcher().touchBegan(id, p);
}
void InputBridge::touchMoved(int id, Vec2 p) {
    if (!_director.isEnded()) _director.getEventDispatcher().touchMoved(id, p);
}
void InputBridge::touchEnded(int id, Vec2 p) {
    if (!_director.isEnded()) _director.getEventDispatcher().touchEnded(id, p);
}
void InputBridge::touchCancelled(int id, Vec2 p) {
    if (!_director.isEnded()) _director.getEventDispatcher().touchCancelled(id, p);
}

void InputBridge::textInput(const std::string& utf8) { _director.getTextEntry().deliverText(utf8); }

void InputBridge::keyDown(Key key) {
    // The text entry is asked first; a key it takes never reaches the handler, so one press does
    // not act twice.
    if (_director.getTextEntry().deliverKey(key)) return;
    if (_onKey) _onKey(key);
}

void InputBridge::quitRequested() {
    _quit = true;
    if (_onQuit) _onQuit();
}

void InputBridge::enteredBackground() {
    // Repeated notices are ignored, so listeners get one event per change of state.
    if (_background) return;
    _background = true;
    if (!_director.isEnded()) _director.getEventDispatcher().dispatchCustomEvent(kEventAppEnterBackground);
}

void InputBridge::enteredForeground() {
    // Asked for before the early return, so a redraw follows even when no background notice came
    // first.
    _director.setNeedsRedraw();
    if (!_background) return;
    _background = false;
    if (!_director.isEnded()) _director.getEventDispatcher().dispatchCustomEvent(kEventAppEnterForeground);
}

void InputBridge::viewportChanged(const Viewport& viewport) { _director.setFrameSize(viewport.window); }

void InputBridge::windowExposed() { _director.setNeedsRedraw(); }

}  // namespace engine
