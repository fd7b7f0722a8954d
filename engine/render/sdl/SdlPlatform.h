#pragma once
// The SDL backends for the run loop (engine/app/RunLoop.h):
//
//   Window     SdlRenderer in a resizable window, SdlInput, SDL_mixer audio;
//   Offscreen  SdlRenderer into a surface, no display needed (headless runs that save a screenshot);
//   Headless   the null renderer (no pixels, no cost), for headless runs without a screenshot.
//
// All three measure and draw text with SDL_ttf, so a label has the same size in every run, and the
// window and offscreen ones draw the same pixels for the same frames. Only the window plays sound;
// the others use the recording null audio engine.

#include <memory>
#include <string>

#include "engine/app/Platform.h"

namespace engine {

enum class SdlPlatformKind { Window, Offscreen, Headless };

struct SdlPlatformOptions {
    std::string title;  // the game's name (AppIdentity)
    Size windowSize = kDesignSize;  // initial window size in points
    // Finds sounds and fonts; by default the file lookup's search paths when one is installed,
    // else the name as a path.
    FileLocator locate;
};

// Null, with the reason, when the kind cannot be made (no display for a window).
std::unique_ptr<Platform> makeSdlPlatform(SdlPlatformKind kind, const SdlPlatformOptions& options = {},
                                          std::string* error = nullptr);

// The backend for a command line: a window unless `headless` (or no display can be opened, which
// is said in `note`), else offscreen when a screenshot is wanted and the null renderer otherwise.
std::unique_ptr<Platform> makeSdlPlatformFor(bool headless, bool screenshot, const SdlPlatformOptions& options,
                                             std::string* note);

}  // namespace engine
