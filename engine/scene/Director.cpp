/*
 * Runs one frame at a time: callbacks, then the scheduler, then a waiting scene switch, then
 * drawing. Scene requests just fill _nextScene, and setNextScene makes the exit and enter calls at
 * one fixed point of the frame. Flags and counters tell whether something changed since the last
 * frame: in a run of changes, frames go straight to the renderer, while others pass through a
 * recorder that can find them unchanged. Live directors are kept in a list, and scenes are marked
 * with the serial of the director that runs them.
 */
#include "engine/scene/Director.h"
#include "engine/base/Uncaught.h"

#include <algorithm>
#include <stdexcept>

#include "engine/render/FrameRecorder.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "engine/sprites/Media.h"

namespace engine {

namespace {
Director* gDirector = nullptr;  // set by the process-wide director's constructor, cleared by its destructor
std::vector<Director*> gLive;   // every live director, in the order made, the process-wide one first
uint64_t gNextSerial = 1;
}  // namespace

Director* Director::instance() { return gDirector; }

const std::vector<Director*>& Director::live() { return gLive; }

// Serials start at 1, so 0 can stand for no director. A serial kept after its director is gone
// finds nothing, where a pointer would dangle.
Director* Director::find(uint64_t serial) {
    if (serial == 0) return nullptr;
    for (Director* d : gLive)
        if (d->_serial == serial) return d;
    return nullptr;
}

Director& Director::getInstance() {
    if (!gDirector) throw std::logic_error("no director");
    return *gDirector;
}

Director::Director(Renderer* renderer, Scope scope)
    : _scope(scope),
      _serial(gNextSerial++),
      _renderer(renderer),
      _media(std::make_unique<Media>([this] { return _renderer; })),
      _recorder(std::make_unique<FrameRecorder>()) {
    if (scope == Scope::Process) {
        // The check comes before any registration, since the destructor does not run to undo it
        // when the constructor throws.
        if (gDirector) throw std::logic_error("a director already exists");
        gDirector = this;
        gLive.insert(gLive.begin(), this);
    } else {
        gLive.push_back(this);
    }
    updateScale();
    // Actions are stepped by the scheduler, so leaving out its update during a pause stops them
    // too.
    _scheduler.scheduleUpdate([this](float dt) { _actionManager.update(dt); }, &_actionManager,
                              Scheduler::kSystemPriority);
    _eventDispatcher.setSceneRoots([this] {
        std::vector<Node*> roots;
        if (auto* t = dynamic_cast<TransitionScene*>(_runningScene.get())) {
            roots.push_back(t->getInScene());
            roots.push_back(t->getOutScene());
        } else if (_runningScene) {
            roots.push_back(_runningScene.get());
        }
        return roots;
    });
}

Director::~Director() {
    // Scenes exit first, while the scheduler, actions and events still work and find() still
    // returns this director to code run by the exit calls.
    shutdownScenes();
    _preFrame.clear();
    _actionManager.removeAllActions();
    _eventDispatcher.removeAllEventListeners();
    _scheduler.unscheduleAll(true);
    std::erase(gLive, this);
    if (gDirector == this) gDirector = nullptr;
}

void Director::shutdownScenes() {
    _nextScene.reset();
    if (_runningScene) {
        // The local reference keeps the scene alive through its exit calls.
        RefPtr<Scene> s = std::move(_runningScene);
        s->onExitTransitionDidStart();
        s->onExit();
        s->cleanup();
    }
}

// ---------------------------------------------------------------- scenes

void Director::adopt(Scene* scene) {
    // This also ends the recursion for a transition that has no out-scene yet.
    if (!scene) return;
    scene->_directorSerial = _serial;
    if (auto* t = dynamic_cast<TransitionScene*>(scene)) {
        adopt(t->getInScene());
        adopt(t->getOutScene());
    }
}

void Director::runWithScene(Scene* scene) {
    if (!scene) return;
    adopt(scene);
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene) {
    if (!scene || scene == _runningScene.get()) return;
    adopt(scene);
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene, float crossFadeSeconds) {
    if (!scene || scene == _runningScene.get()) return;
    // With only a pending scene, the fade takes its place and later starts from an empty scene.
    if (!_runningScene && !_nextScene) return runWithScene(scene);
    replaceScene(TransitionCrossFade::create(crossFadeSeconds, scene));
}

bool Director::isInTransition() const { return dynamic_cast<TransitionScene*>(_runningScene.get()) != nullptr; }

void Director::setNextScene() {
    // The slot is emptied before any scene code runs, so a scene requested during the calls below
    // waits for the next frame.
    RefPtr<Scene> next = std::move(_nextScene);
    auto* runningTransition = dynamic_cast<TransitionScene*>(_runningScene.get());
    if (runningTransition && next.get() != runningTransition->getInScene()) {
        // Another scene arrives mid-transition: complete the transition at once, so that its
        // in-scene is the running scene, fully entered, and the new switch starts from there.
        RefPtr<Scene> in = runningTransition->getInScene();
        runningTransition->finishNow();
        RefPtr<Scene> t = std::move(_runningScene);
        t->onExitTransitionDidStart();
        t->onExit();
        t->cleanup();
        _runningScene = in;
        runningTransition = nullptr;
    }
    auto* nextTransition = dynamic_cast<TransitionScene*>(next.get());
    if (nextTransition) {
        // The running scene gets no exit calls here, as the transition takes it over. It is
        // adopted again because its out-scene is only now known.
        nextTransition->setOutScene(_runningScene ? _runningScene : Scene::create());
        adopt(nextTransition);
    } else if (_runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        _runningScene->cleanup();
    }
    // A finishing transition entered its in-scene at its start.
    bool enteredAlready = runningTransition != nullptr;
    _runningScene = std::move(next);
    _redraw = true;
    if (!enteredAlready) {
        _runningScene->onEnter();
        // onEnter may end the director, which takes the running scene away.
        if (_runningScene) _runningScene->onEnterTransitionDidFinish();
    }
}

// ---------------------------------------------------------------- resolution

void Director::setFrameSize(Size pixels) {
    if (pixels.width <= 0 || pixels.height <= 0) return;
    _frameSize = pixels;
    updateScale();
}

void Director::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    if (width <= 0 || height <= 0) return;
    _designSize = {width, height};
    _policy = policy;
    updateScale();
}

void Director::updateScale() {
    _viewport = Viewport::make(_frameSize, _designSize, _policy);
    // A new mapping can move the whole picture, so a full redraw is asked for too.
    _redraw = _redrawAll = true;
}

Size Director::getVisibleSize() const { return _viewport.visibleRect().size; }

Vec2 Director::getVisibleOrigin() const { return _viewport.visibleRect().origin; }

Rect Director::getViewportRect() const { return _viewport.designRectFromBottomLeft(); }

Vec2 Director::convertToGL(Vec2 p) const { return _viewport.windowToDesign(p); }

// ---------------------------------------------------------------- loop

void Director::mainLoop(float dt) {
    if (_ended) return;
    _deltaTime = dt;

    _inPreFrame = true;
    const size_t count = _preFrame.size();  // callbacks added now start next frame
    for (size_t i = 0; i < count; ++i) {
        if (!_preFrame[i].fn) continue;
        // The copy also stays valid if the callback adds another and the vector reallocates.
        FrameCallback fn = _preFrame[i].fn;  // may remove itself
        callGuarded(fn, dt);
    }
    _inPreFrame = false;
    std::erase_if(_preFrame, [](const PreFrame& p) { return !p.fn; });
    // A callback that ended the director stops the frame here, before it is counted.
    if (_ended) return;

    if (!_paused) _scheduler.update(dt);
    // Switching after the update lets a scene chosen by a timer be drawn in this same frame.
    if (_nextScene) setNextScene();

    if (_renderer) drawFrame();
    ++_totalFrames;
}

void Director::drawFrame() {
    const uint64_t touches = _eventDispatcher.touchEventCount(), steps = _actionManager.stepCount();
    const bool changed = _redraw || !_skipUnchanged || _renderer != _drawnWith || _renderer->needsFrame() ||
                         touches != _seenTouches || steps != _seenSteps;
    // The flag is cleared before rendering, so a change reported while the scene renders counts
    // for the next frame.
    _redraw = false;
    if (_redrawAll) _renderer->redrawAll();
    _redrawAll = false;
    _drawnWith = _renderer;
    _seenTouches = touches, _seenSteps = steps;
    // Frame after frame of changes (an animation): draw at once, without recording to compare.
    const bool direct = changed && _changedLastFrame;
    // Of three changed frames after a still one, the first is recorded and the next two are drawn
    // directly; a still fourth is recorded again.
    _changedLastFrame = changed;
    if (direct) {
        // After a direct draw, what the recorder kept is no longer the last picture drawn.
        _recorder->forget();
        _renderer->beginFrame(_clearColor);
        if (_runningScene) _runningScene->render(*_renderer);
        _renderer->endFrame();
        ++_framesDrawn;
        return;
    }
    // Otherwise record the frame; it is drawn when something changed or its draws differ from the
    // last drawn frame's, and kept to compare the next frame with.
    _recorder->start(*_renderer);
    if (_runningScene) _runningScene->render(*_recorder);
    if (changed || !_recorder->sameAsKept()) {
        _renderer->beginFrame(_clearColor);
        _recorder->keepAndReplay();
        _renderer->endFrame();
        ++_framesDrawn;
    }
    _recorder->finish();
}

void Director::pause() { _paused = true; }
void Director::resume() { _paused = false; }

void Director::end() {
    if (_ended) return;
    // Set first, so that a call to end() from an exit callback returns at once.
    _ended = true;
    shutdownScenes();
}

uint64_t Director::addPreFrameCallback(FrameCallback cb) {
    uint64_t id = _nextPreFrameId++;
    _preFrame.push_back({id, std::move(cb)});
    return id;
}

void Director::removePreFrameCallback(uint64_t id) {
    for (auto& p : _preFrame)
        if (p.id == id) p.fn = nullptr;
    // Inside the callback loop the entry is only emptied: erasing it would shift the ones behind
    // it, and the loop would skip one. mainLoop erases it afterwards.
    if (!_inPreFrame) std::erase_if(_preFrame, [](const PreFrame& p) { return !p.fn; });
}

// ---------------------------------------------------------------- targets

void Director::pauseTarget(Node* n) {
    _scheduler.pauseTarget(n);
    _actionManager.pauseTarget(n);
    _eventDispatcher.pauseEventListenersForTarget(n);
}

void Director::resumeTarget(Node* n) {
    _scheduler.resumeTarget(n);
    _actionManager.resumeTarget(n);
    _eventDispatcher.resumeEventListenersForTarget(n);
}

// The three hold their entries separately, so missing one would leave it acting on the node.
void Director::forgetTarget(Node* n) {
    _scheduler.unscheduleAllForTarget(n);
    _actionManager.removeAllActionsFromTarget(n);
    _eventDispatcher.removeEventListenersForTarget(n);
}

}  // namespace engine
