/*
 * Sets up the global state at start-up and offers short calls for scene changes, layout, saved
 * switches, sound, events and timers. ovInit depends on its order: the design resolution is set
 * before the visible area is stored, and the game state is loaded before the switches are read.
 * The layout helpers prefer the area stored in GlobalVar and ask the director when there is none.
 * The switch setters save their value, and those for music and sound also pass it on to the audio
 * engine as a volume.
 */
#include "app/AppMacroScene.h"

#include "app/AppMacro.h"
#include "app/DeviceInfo.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Clock.h"
#include "engine/base/Random.h"
#include "engine/events/Event.h"
#include "engine/labels/Label.h"
#include "engine/scene/Node.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace {

engine::Director& director() { return engine::Director::getInstance(); }

}  // namespace

void ovInit() {
    GlobalVarTable& g = GlobalVar();
    // The last digit of the clock leads the seed, so starts close together get distant seeds:
    // 1419897612 gives 216798, one second later gives 316798.
    engine::random().seed(static_cast<uint64_t>(ovSeedFromClock(engine::deviceTime())));
    // The renderer is 2D only: the projection (kProjection 0) and depth test need no setting.
    const kv::DeviceInfo* device = kv::DeviceGlobal::find();
    g.g_isIPad = device && device->isIPad();
    g.g_NotPad_UI_Scale = g.g_isIPad ? 1.0 : 0.86;
    director().setDesignResolutionSize(static_cast<float>(GameConfig().kDesignWidth),
                                       static_cast<float>(GameConfig().kDesignHeight), engine::kWindowPolicy);
    ovInitGlobal_Size_Origin();
    kv::loadGameState();
    // Setting each switch to its own saved value looks redundant, but it is what carries the
    // loaded music and sound switches over to the audio volumes.
    ovSetNotification(ovGetNotification());
    ovSetMusic(ovGetMusic());
    ovSetSound(ovGetSound());
}

void ovEnterScene(engine::Scene* scene) {
    if (scene) director().replaceScene(scene, 0.3f);
}

// Stores a snapshot that does not follow the director, so it has to be called again after a change
// of the design resolution.
void ovInitGlobal_Size_Origin() {
    GlobalVarTable& g = GlobalVar();
    g.g_visiableSize = director().getVisibleSize();
    g.g_visiableOrigin = director().getVisibleOrigin();
}

namespace {
engine::Vec2 visibleOrigin() {
    if (const GlobalVarTable* g = GlobalVarGlobal::find(); g && g->g_visiableOrigin) return *g->g_visiableOrigin;
    return director().getVisibleOrigin();
}
}  // namespace

engine::Size ovGetVisiableSize() {
    if (const GlobalVarTable* g = GlobalVarGlobal::find(); g && g->g_visiableSize) return *g->g_visiableSize;
    return director().getVisibleSize();
}

// Fractions run from 0 at the left edge to 1 at the right: with origin 0 and width 1024, 0.5 gives
// 512. Values outside that range land outside the visible area.
float ovGetVisiablePositionX(float fraction) { return visibleOrigin().x + ovGetVisiableSize().width * fraction; }
float ovGetVisiablePositionY(float fraction) { return visibleOrigin().y + ovGetVisiableSize().height * fraction; }
engine::Vec2 ovGetVisiablePosition(float fx, float fy) {
    return {ovGetVisiablePositionX(fx), ovGetVisiablePositionY(fy)};
}

void ovChangeAnchorPoint(engine::Node* node, engine::Vec2 anchor) {
    if (!node) return;
    // Copied before the anchor changes, because the shift needs both values: going from 0 to 0.5
    // on a width of 100 moves the node by +50.
    const engine::Vec2 old = node->getAnchorPoint();
    const engine::Size& s = node->getContentSize();
    node->setAnchorPoint(anchor);
    node->setPosition(node->getPositionX() + (anchor.x - old.x) * s.width,
                      node->getPositionY() + (anchor.y - old.y) * s.height);
}

void adaptLabel(engine::Node* label, float maxWidth) {
    if (!label) return;
    // The bounding box includes the current scale while the content size does not, so the test
    // uses the drawn width and the new scale the plain one: 300 wide with a limit of 150 gives
    // 0.5.
    if (label->getBoundingBox().size.width <= maxWidth) return;
    label->setScale(1);
    const float w = label->getContentSize().width;
    if (w > 0) label->setScale(maxWidth / w);
}

engine::Size calcFontSize(const std::string& text, float fontSize) {
    auto label = engine::Label::createWithSystemFont(text, "Arial", fontSize);
    return {label->getContentSize().width, fontSize};
}

// Converting to node space takes the node's position, scale and rotation into account. The edges
// count as inside, and visibility is not checked.
bool ovIsTouchInside(engine::Node* node, engine::Touch* touch) {
    if (!node || !touch) return false;
    engine::Vec2 p = node->convertToNodeSpace(touch->getLocation());
    const engine::Size& s = node->getContentSize();
    return p.x >= 0 && p.y >= 0 && p.x <= s.width && p.y <= s.height;
}

void ovSetNotification(bool on) { ovSetValue("notification", on); }
bool ovGetNotification() { return ovGetValue("notification", true).truthy(); }

void ovSetMusic(bool on) {
    ovSetValue("music", on);
    engine::AudioEngine& audio = kv::shortCode().audio;
    if (on) {
        audio.setMusicVolume(1);
        // Switching on also restarts the current music from its beginning.
        audio.rewindMusic();
    } else {
        audio.setMusicVolume(0);
    }
}
bool ovGetMusic() { return ovGetValue("music", true).truthy(); }

// While music is switched off the volume is dropped, not remembered, so a muted track stays
// silent; switching it on again sets 1.
void ovSetMusicVolume(float volume) {
    if (ovGetMusic()) kv::shortCode().audio.setMusicVolume(volume);
}

void ovSetSound(bool on) {
    ovSetValue("sound", on);
    kv::shortCode().audio.setEffectsVolume(on ? 1 : 0);
}
bool ovGetSound() { return ovGetValue("sound", true).truthy(); }

bool ovPlayBgmMusic(const std::string& file, bool loop) {
    // Checked before stopMusic, so an empty name leaves the current music playing.
    if (file.empty()) return false;
    engine::AudioEngine& audio = kv::shortCode().audio;
    audio.stopMusic();
    return audio.playMusic(file, loop);
}

int ovPlayEffect(const std::string& file, bool loop) {
    if (file.empty()) return 0;
    return kv::shortCode().audio.playEffect(file, loop);
}

void ovStopEffect(int id) { kv::shortCode().audio.stopEffect(id); }

void ovEvtDispatcher(std::string_view name) { kv::shortCode().eventDispatcher.dispatchCustomEvent(name); }

engine::Scheduler::Handle addDelayGlobal(std::function<void()> fn, float seconds) {
    // The handle 0 stands for no timer, and unscheduleGlobal ignores it, so callers may cancel the
    // result without checking it.
    if (!fn) return 0;
    return kv::shortCode().scheduler.scheduleOnce([fn = std::move(fn)](float) { fn(); }, nullptr, seconds);
}

void unscheduleGlobal(engine::Scheduler::Handle handle) {
    if (handle) kv::shortCode().scheduler.unschedule(handle);
}

void ovExitGame() { director().end(); }
