/*
 * Translates SDL events into calls on an InputSink. pump() drains the queue into handleEvent(),
 * which maps positions through _viewport, so a size change affects the pointer events handled
 * after it. The mouse is touch 0 and fingers are numbered from 1. _mouseDown and _fingers record
 * which touches the sink believes are down; moves and releases of other touches are dropped, and
 * losing focus or going to the background cancels those still held.
 */
#include "engine/render/sdl/SdlInput.h"

#include <SDL.h>

#include <algorithm>

namespace engine {

// The sink is kept by reference and must outlive this object. It gets no viewportChanged for the
// first size; viewport() has it.
SdlInput::SdlInput(InputSink& sink, Size windowSize) : _sink(sink), _viewport(windowViewport(windowSize)) {
    // Fingers arrive as finger events; the mouse events SDL synthesises from them would double them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The reverse direction: with finger events made from the mouse, one click would begin touch 0
    // and a finger touch as well.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // SDL starts with text input on; it stays off until a text-entry box asks for it.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
}

void SdlInput::setWindowSize(Size points) {
    _viewport = windowViewport(points);
    _sink.viewportChanged(_viewport);
}

void SdlInput::setTextInputActive(bool active) {
    // Kept even without video, since the flag also decides whether SDL_TEXTINPUT events are passed
    // on.
    _textActive = active;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (active) SDL_StartTextInput();
    else SDL_StopTextInput();
}

bool SdlInput::pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e);
    // _quit is never reset, so every later call returns false too. Events queued behind the quit
    // are still handled.
    return !_quit;
}

// SDL gives finger positions as fractions of the window: 0.5 in a window 800 points wide is 400,
// which is then mapped like a mouse position.
Vec2 SdlInput::fingerPoint(float nx, float ny) const {
    return _viewport.windowToDesign({nx * _viewport.window.width, ny * _viewport.window.height});
}

void SdlInput::cancelAll() {
    if (_mouseDown) {
        _mouseDown = false;
        _sink.touchCancelled(0, _mousePos);
    }
    // The list is emptied before the sink hears anything, so a sink that calls back finds no touch
    // active and cannot disturb the loop. Later motion or release of these fingers finds no entry
    // and is ignored.
    std::vector<Finger> fingers;
    fingers.swap(_fingers);
    for (const Finger& f : fingers) _sink.touchCancelled(f.id, f.pos);
}

void SdlInput::goBackground() {
    // Comes before the check, so the sink sees its touches cancelled before enteredBackground.
    // Minimized followed by hidden still gives one notice.
    cancelAll();
    if (_background) return;
    _background = true;
    _sink.enteredBackground();
}

void SdlInput::goForeground() {
    // A window shown for the first time was never in the background and gives no
    // enteredForeground.
    if (!_background) return;
    _background = false;
    _sink.enteredForeground();
}

void SdlInput::handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:  // SDL also sends it after the last window's close
            if (!_quit) {
                _quit = true;
                _sink.quitRequested();
            }
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    // Closing the last window brings this event and SDL_QUIT; whichever is handled
                    // first sets _quit, so the sink is asked once.
                    if (!_quit) {
                        _quit = true;
                        _sink.quitRequested();
                    }
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    setWindowSize({static_cast<float>(e.window.data1), static_cast<float>(e.window.data2)});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    cancelAll();  // a release outside our window would never reach us
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    goBackground();
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    goForeground();
                    _sink.windowExposed();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    _sink.windowExposed();
                    break;
                default:
                    break;
            }
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            goBackground();
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            goForeground();
            break;

        case SDL_MOUSEBUTTONDOWN:
            // A second press while the button is held is ignored, as touch 0 can begin only once
            // before it ends.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || _mouseDown) break;
            _mouseDown = true;
            _mousePos = _viewport.windowToDesign({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
            _sink.touchBegan(0, _mousePos);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || !_mouseDown) break;
            _mousePos = _viewport.windowToDesign({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
            _sink.touchMoved(0, _mousePos);
            break;
        case SDL_MOUSEBUTTONUP:
            // After a cancel _mouseDown is already false, so a touch is either cancelled or ended,
            // not both.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !_mouseDown) break;
            _mouseDown = false;
            _mousePos = _viewport.windowToDesign({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
            _sink.touchEnded(0, _mousePos);
            break;

        case SDL_FINGERDOWN: {
            auto sdlId = static_cast<int64_t>(e.tfinger.fingerId);
            if (std::any_of(_fingers.begin(), _fingers.end(), [&](const Finger& f) { return f.sdlId == sdlId; })) break;
            // Ids are reused: with 1 and 2 down, lifting 1 lets the next finger take 1 again. Id 0
            // stays with the mouse.
            int id = 1;  // the lowest id no finger holds
            while (std::any_of(_fingers.begin(), _fingers.end(), [&](const Finger& f) { return f.id == id; })) ++id;
            Finger f{sdlId, id, fingerPoint(e.tfinger.x, e.tfinger.y)};
            _fingers.push_back(f);
            _sink.touchBegan(f.id, f.pos);
            break;
        }
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            auto sdlId = static_cast<int64_t>(e.tfinger.fingerId);
            auto it = std::find_if(_fingers.begin(), _fingers.end(), [&](const Finger& f) { return f.sdlId == sdlId; });
            if (it == _fingers.end()) break;  // began before we were listening
            // Updated for a release too, so that touchEnded carries the point where the finger
            // left.
            it->pos = fingerPoint(e.tfinger.x, e.tfinger.y);
            if (e.type == SDL_FINGERMOTION) {
                _sink.touchMoved(it->id, it->pos);
            } else {
                // Copied and erased before the call: the sink may cause _fingers to change, which
                // would invalidate the iterator, and activeTouches() no longer counts this finger.
                Finger f = *it;
                _fingers.erase(it);
                _sink.touchEnded(f.id, f.pos);
            }
            break;
        }

        case SDL_TEXTINPUT:
            if (_textActive && e.text.text[0]) _sink.textInput(e.text.text);
            break;
        case SDL_KEYDOWN: {
            // Key repeats are passed on like first presses, whether or not text input is active.
            // Keys outside this table return before k, still unset, could be read.
            Key k;
            switch (e.key.keysym.sym) {
                case SDLK_BACKSPACE: k = Key::Backspace; break;
                case SDLK_DELETE: k = Key::Delete; break;
                case SDLK_RETURN:
                case SDLK_RETURN2:
                case SDLK_KP_ENTER: k = Key::Return; break;
                case SDLK_ESCAPE:
                case SDLK_AC_BACK: k = Key::Escape; break;
                case SDLK_TAB: k = Key::Tab; break;
                case SDLK_LEFT: k = Key::Left; break;
                case SDLK_RIGHT: k = Key::Right; break;
                case SDLK_HOME: k = Key::Home; break;
                case SDLK_END: k = Key::End; break;
                default: return;
            }
            _sink.keyDown(k);
            break;
        }
        default:
            break;
    }
}

}  // namespace engine
