#pragma once
// The director runs the frame loop: it steps the scheduler (and with it the actions), switches
// scenes, and draws the running scene through the renderer.
//
// One process-wide director exists at a time. Its owner (the application, or a test fixture)
// constructs it; code outside the scene graph reaches it through Director::getInstance(). A
// director of its own (Scope::Own) may live beside it; nobody reaches it but through the scenes
// it runs. A node reaches the director of the scene it is in (Node::getDirector), and the
// process-wide one while it is in none. The director does not own the renderer.
//
// Design resolution: the game is laid out for a design size (1024 x 768). With the no-border
// policy the design area is scaled uniformly by the larger of the two window/design ratios, so it
// fills the window and is cropped along one axis; the visible size is the part of the design area
// that the window shows and the visible origin its bottom-left corner in design coordinates.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Scheduler.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/TextEntry.h"
#include "engine/render/Viewport.h"

namespace engine {

class FrameRecorder;
class Media;
class Node;
class Renderer;
class Scene;

class Director {
public:
    using FrameCallback = std::function<void(float dt)>;

    enum class Scope { Process, Own };

    // Scope::Process throws std::logic_error while another process-wide director lives.
    explicit Director(Renderer* renderer = nullptr, Scope scope = Scope::Process);
    ~Director();
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    // The live director, or nullptr.
    static Director* instance();
    // The live director; throws std::logic_error when there is none.
    static Director& getInstance();
    // Every live director, the process-wide one first when there is one.
    static const std::vector<Director*>& live();
    // The live director with this serial (serials are never reused), or nullptr.
    static Director* find(uint64_t serial);
    uint64_t getSerial() const { return _serial; }
    Scope getScope() const { return _scope; }

    Scheduler& getScheduler() { return _scheduler; }
    ActionManager& getActionManager() { return _actionManager; }
    EventDispatcher& getEventDispatcher() { return _eventDispatcher; }
    // Which text-entry box gets the keyboard (engine/events/TextEntry.h).
    TextEntry& getTextEntry() { return _textEntry; }
    Renderer* getRenderer() const { return _renderer; }
    void setRenderer(Renderer* r) { _renderer = r; }
    // Textures, atlases, animations and fonts (engine/sprites/Media.h); textures are made with
    // the renderer set at the time they load.
    Media& getMedia() { return *_media; }
    void setClearColor(Color4B c) {
        if (!(c == _clearColor)) _redraw = true;
        _clearColor = c;
    }

    // ---- Scenes ----
    Scene* getRunningScene() const { return _runningScene.get(); }
    // Both take effect on the next frame, after its timers and actions, before it draws.
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    // Replaces the running scene through a cross-fade of `seconds`; runs it at once (no fade)
    // when no scene runs yet.
    void replaceScene(Scene* scene, float crossFadeSeconds);
    template <class T, class... A>
    void runWithScene(const RefPtr<T>& s, A... a) { runWithScene(static_cast<Scene*>(s.get()), a...); }
    template <class T, class... A>
    void replaceScene(const RefPtr<T>& s, A... a) { replaceScene(static_cast<Scene*>(s.get()), a...); }
    Scene* getNextScene() const { return _nextScene.get(); }
    bool isInTransition() const;

    // ---- Resolution ----
    // The window (frame) size in pixels.
    void setFrameSize(Size pixels);
    Size getFrameSize() const { return _frameSize; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    ResolutionPolicy getResolutionPolicy() const { return _policy; }
    // The design size.
    Size getWinSize() const { return _designSize; }
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    float getScaleX() const { return _viewport.scaleX; }
    float getScaleY() const { return _viewport.scaleY; }
    // The mapping of design to window (engine/render/Viewport.h).
    const Viewport& getViewport() const { return _viewport; }
    // Where the design area lies in the window, in pixels from the window's bottom-left corner.
    Rect getViewportRect() const;
    // A window point (pixels, origin top-left, y down) in design coordinates.
    Vec2 convertToGL(Vec2 framePoint) const;

    // ---- Frame loop ----
    // One frame: pre-frame callbacks, timers and actions (unless paused), a pending scene switch,
    // drawing. A frame whose draws are the same as the last drawn frame's is not drawn (nor shown):
    // the picture would be the same. A frame after a touch or an action's step, a scene switch or
    // a change of clear colour or window size is always drawn.
    void mainLoop(float dt);
    // Has the next frame drawn and shown whole whatever happened (a window uncovered, a picture
    // to capture).
    void setNeedsRedraw() { _redraw = _redrawAll = true; }
    // Off: every frame is drawn.
    void setSkipUnchangedFrames(bool on) { _skipUnchanged = on; }
    // Frames that reached the renderer.
    uint64_t getFramesDrawn() const { return _framesDrawn; }
    // Stops timers and actions; frames still draw and pre-frame callbacks still run.
    void pause();
    void resume();
    bool isPaused() const { return _paused; }
    // Ends the loop: the running scene exits and frames do nothing from then on.
    void end();
    bool isEnded() const { return _ended; }
    uint64_t getTotalFrames() const { return _totalFrames; }
    float getDeltaTime() const { return _deltaTime; }

    // Called at the start of every frame, in the order added, paused or not: sockets and HTTP
    // poll here. Safe to add or remove from inside a callback.
    uint64_t addPreFrameCallback(FrameCallback cb);
    void removePreFrameCallback(uint64_t id);

    // ---- Used by nodes ----
    void pauseTarget(Node* n);
    void resumeTarget(Node* n);
    // Drops every timer, action and listener bound to the node.
    void forgetTarget(Node* n);
    // Touch input is refused while blocked (during transitions). Nested blocks add up.
    void blockTouches(bool block) { _eventDispatcher.blockTouches(block); }
    bool areTouchesBlocked() const { return _eventDispatcher.areTouchesBlocked(); }

private:
    // Marks the scene (and a transition's two scenes) as run by this director.
    void adopt(Scene* scene);
    void setNextScene();
    void updateScale();
    void drawFrame();
    void shutdownScenes();

    Scope _scope;
    uint64_t _serial;
    Scheduler _scheduler;
    ActionManager _actionManager{&_scheduler};
    EventDispatcher _eventDispatcher;
    TextEntry _textEntry;
    Renderer* _renderer = nullptr;
    std::unique_ptr<Media> _media;
    Color4B _clearColor{0, 0, 0, 255};

    RefPtr<Scene> _runningScene;
    RefPtr<Scene> _nextScene;

    Size _frameSize{1024, 768};
    Size _designSize{1024, 768};
    ResolutionPolicy _policy = ResolutionPolicy::NoBorder;
    Viewport _viewport;

    bool _paused = false;
    bool _ended = false;
    uint64_t _totalFrames = 0;
    uint64_t _framesDrawn = 0;
    bool _skipUnchanged = true;
    bool _redraw = true;
    bool _redrawAll = true;  // the renderer is asked to draw the whole picture again
    bool _changedLastFrame = false;
    uint64_t _seenTouches = 0, _seenSteps = 0;
    Renderer* _drawnWith = nullptr;
    std::unique_ptr<FrameRecorder> _recorder;
    float _deltaTime = 0;

    struct PreFrame {
        uint64_t id;
        FrameCallback fn;
    };
    std::vector<PreFrame> _preFrame;
    uint64_t _nextPreFrameId = 1;
    bool _inPreFrame = false;
};

}  // namespace engine
