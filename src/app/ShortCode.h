#pragma once
// Handles to the engine's singletons, taken once by the bootstrap when it creates the engine:
// the same objects for the whole run, so that game code need not ask the engine each time.
// The audio engine is one object; the game reaches it for pausing and resuming and for playback.

#include "app/kavoria/kv_global.h"

namespace engine {
class AudioEngine;
class Director;
class EventDispatcher;
class FileUtils;
class HttpClient;
class Media;
class Scheduler;
class UserDefault;
}  // namespace engine

namespace kv {

struct ShortCode {
    engine::Director& director;
    engine::Scheduler& scheduler;              // the director's scheduler (global timers)
    engine::EventDispatcher& eventDispatcher;  // touches and engine custom events
    engine::Media& media;                      // texture, atlas, animation and font caches
    engine::FileUtils& fileUtils;
    engine::UserDefault& userDefault;
    engine::AudioEngine& audio;
    engine::HttpClient& http;
};

struct ShortCodeTag {
    static constexpr const char name[] = "ShortCode";
};
using ShortCodeGlobal = Global<ShortCode, ShortCodeTag>;
inline ShortCode& shortCode() { return ShortCodeGlobal::get(); }

}  // namespace kv
