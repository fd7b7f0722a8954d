/*
 * Runs the hand-over between two scenes as a scene of its own. Entering blocks touches, enters the
 * incoming scene and schedules tick, which adds up elapsed time until the total is reached and
 * then asks the director to replace the transition with the incoming scene. Exiting settles both
 * scenes, and the finished flag decides whether the incoming one stays or leaves too. Drawing
 * takes its progress from the same elapsed count.
 */
#include "engine/scene/Transition.h"

#include <algorithm>
#include <stdexcept>

#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace engine {

namespace {

// Forwards to another renderer with every colour's alpha scaled, so a whole tree fades without
// touching its nodes.
class AlphaRenderer final : public Renderer {
public:
    AlphaRenderer(Renderer& r, float alpha) : _r(r), _alpha(std::clamp(alpha, 0.0f, 1.0f)) {}
    void beginFrame(Color4B clear) override { _r.beginFrame(clear); }
    void endFrame() override { _r.endFrame(); }
    TextureInfo loadTexture(const std::string& path) override { return _r.loadTexture(path); }
    TextureInfo createTexture(const uint8_t* rgba, int w, int h) override { return _r.createTexture(rgba, w, h); }
    void releaseTexture(uint32_t id) override { _r.releaseTexture(id); }
    void drawQuad(const Quad& q) override {
        Quad f = q;
        f.color.a = scale(q.color.a);
        _r.drawQuad(f);
    }
    void drawLine(Vec2 a, Vec2 b, Color4B c, float width) override {
        c.a = scale(c.a);
        _r.drawLine(a, b, c, width);
    }
    void pushClip(const Rect& r) override { _r.pushClip(r); }
    void popClip() override { _r.popClip(); }
    bool capturePng(const std::string& path) override { return _r.capturePng(path); }
    uint64_t quadsDrawn() const override { return _r.quadsDrawn(); }

private:
    // Adding a half rounds to nearest: 255 at alpha 0.5 gives 127.5, then 128. The constructor's
    // clamp keeps the product within 0 to 255, so the cast cannot wrap.
    uint8_t scale(uint8_t a) const { return static_cast<uint8_t>(a * _alpha + 0.5f); }
    Renderer& _r;
    float _alpha;
};

}  // namespace

TransitionScene::TransitionScene(float duration, Scene* inScene)
    : _inScene(inScene), _duration(duration), _total(secondsToTicks(duration)) {
    if (!inScene) throw std::invalid_argument("a transition needs a scene to go to");
}

TransitionScene::~TransitionScene() {
    // onExit clears the flag, so it is still set here only when a transition that entered dies
    // without exiting.
    if (_blocking)
        if (Director* d = getDirector()) d->blockTouches(false);
}

float TransitionScene::getProgress() const {
    // A zero duration counts as complete, which also avoids dividing by zero.
    if (_total <= 0) return 1;
    return std::min(1.0f, static_cast<float>(static_cast<double>(_elapsed) / static_cast<double>(_total)));
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    if (!_blocking) {
        _blocking = true;
        if (Director* d = getDirector()) d->blockTouches(true);
    }
    if (_outScene) _outScene->onExitTransitionDidStart();
    _inScene->onEnter();
    schedule([this](float dt) { tick(dt); }, 0, "transition");
}

void TransitionScene::tick(float dt) {
    if (_finished) return;
    _elapsed += secondsToTicks(dt);
    if (_elapsed >= _total) {
        _elapsed = _total;
        // Set before the director is asked to replace the scene, so that onExit takes the finished
        // branch and leaves the incoming scene running.
        _finished = true;
        unschedule("transition");
        if (Director* d = getDirector()) d->replaceScene(_inScene.get());
    }
}

// Ends the transition as tick does but leaves the scene change to the caller; a later onExit then
// treats it as completed.
void TransitionScene::finishNow() {
    _elapsed = _total;
    _finished = true;
    unschedule("transition");
}

void TransitionScene::onExit() {
    Scene::onExit();
    if (_blocking) {
        _blocking = false;
        if (Director* d = getDirector()) d->blockTouches(false);
    }
    // The outgoing scene is gone (exited, cleaned up, released) before the incoming one hears
    // that the transition finished, so it can free what the old scene used.
    if (RefPtr<Scene> out = std::move(_outScene)) {
        out->onExit();
        out->cleanup();
    }
    if (_finished) {
        _inScene->onEnterTransitionDidFinish();
    } else {
        // Torn down before its end (the director shutting down): the in-scene leaves too.
        _inScene->onExitTransitionDidStart();
        _inScene->onExit();
        _inScene->cleanup();
    }
}

void TransitionScene::render(Renderer& renderer) { drawScenes(renderer, getProgress()); }

void TransitionCrossFade::drawScenes(Renderer& renderer, float progress) {
    _inScene->visit(renderer, Affine::identity(), 0);
    // At 1 the outgoing scene would be fully clear, so its visit is skipped; at 0.25 its alpha is
    // scaled by 0.75.
    if (_outScene && progress < 1) {
        AlphaRenderer faded(renderer, 1 - progress);
        _outScene->visit(faded, Affine::identity(), 0);
    }
}

}  // namespace engine
