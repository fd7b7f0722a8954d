#pragma once
// The helper library's functions that need the engine: start-up of the globals, the scene
// switch, positions on the visible area, anchors and label fitting, the audio and notification
// switches, playback, engine events and global one-shot timers. They reach the engine through
// the handles of ShortCode.

#include <functional>
#include <string>
#include <string_view>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"

namespace engine {
class Node;
class Scene;
class Touch;
}  // namespace engine

// Start-up of the globals: random seed, device kind and UI scale, design resolution 1024 x 768
// with no border, visible size and origin, the saved game state loaded, and the saved
// notification, music and sound switches applied (each written back once).
void ovInit();

// Replaces the running scene through a 0.3 s fade; runs it at once when none is running.
void ovEnterScene(engine::Scene* scene);
template <class T>
void ovEnterScene(const engine::RefPtr<T>& scene) {
    ovEnterScene(static_cast<engine::Scene*>(scene.get()));
}

void ovInitGlobal_Size_Origin();
// The visible area stored by ovInit; before that the director's.
engine::Size ovGetVisiableSize();
float ovGetVisiablePositionX(float fraction);
float ovGetVisiablePositionY(float fraction);
engine::Vec2 ovGetVisiablePosition(float fx, float fy);

// Sets the anchor and moves the node by (new - old anchor) x its unscaled content size, so that
// it stays where it was drawn at scale 1.
void ovChangeAnchorPoint(engine::Node* node, engine::Vec2 anchor);
// A label drawn wider than the maximum is scaled to fit (from scale 1); one that fits keeps its scale.
void adaptLabel(engine::Node* label, float maxWidth);
// The size of the text in the system font "Arial" at that size: its measured width by the size.
engine::Size calcFontSize(const std::string& text, float fontSize);
// A touch inside the node's content rectangle.
bool ovIsTouchInside(engine::Node* node, engine::Touch* touch);

// Saved switches (default on). Music off keeps the music playing at volume 0.
void ovSetNotification(bool on);
bool ovGetNotification();
void ovSetMusic(bool on);
bool ovGetMusic();
void ovSetMusicVolume(float volume);
void ovSetSound(bool on);
bool ovGetSound();

// Playback ignores the switches; a switched-off channel plays at volume 0. An empty name plays
// nothing (false, 0).
bool ovPlayBgmMusic(const std::string& file, bool loop = true);
int ovPlayEffect(const std::string& file, bool loop = false);
void ovStopEffect(int id);

// An engine custom event of that name, without data.
void ovEvtDispatcher(std::string_view name);
// Runs `fn` once after `seconds` on the global scheduler (not paused with scenes); the timer is
// gone before the call. The handle cancels it earlier (unscheduleGlobal).
engine::Scheduler::Handle addDelayGlobal(std::function<void()> fn, float seconds);
void unscheduleGlobal(engine::Scheduler::Handle handle);

// Ends the director.
void ovExitGame();
