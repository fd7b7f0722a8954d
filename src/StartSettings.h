#pragma once
// Start settings of the entry. Without a script framework only the orientation and the design
// size act; the rest are kept at their shipped values so that nothing switches diagnostics on.

#include "engine/base/AppIdentity.h"

namespace StartSettings {

// Who the engine runs for: the data folder and its variable, the window title, the user agent.
inline engine::AppIdentity appIdentity() { return {"kavoria", "KAVORIA_DATA"}; }

inline constexpr int DEBUG = 0;
inline constexpr bool DEBUG_FPS = false;
inline constexpr bool DEBUG_MEM = false;
inline constexpr bool LOAD_DEPRECATED_API = false;
inline constexpr bool LOAD_SHORTCODES_API = true;
inline constexpr char CONFIG_SCREEN_ORIENTATION[] = "landscape";
inline constexpr int CONFIG_SCREEN_WIDTH = 1024;
inline constexpr int CONFIG_SCREEN_HEIGHT = 768;
inline constexpr char CONFIG_SCREEN_AUTOSCALE[] = "FIXED_HEIGHT";

}  // namespace StartSettings
