#pragma once
// The entry of the game, run once after the engine exists: it installs the global error handler,
// switches off the file lookup's notices for missing files, creates the update application
// "update" with its scene and runs it. Everything else follows in callbacks on the main loop:
// the update scene shows, and 1/30 s later (download switch off) the search paths are set and
// the application object runs.

#include "app/kavoria/kv_global.h"

namespace kv {

class Bootstrap;
class UpdateApp;

struct UpdateAppTag {
    static constexpr const char name[] = "update";
};
using UpdateAppGlobal = Global<UpdateApp, UpdateAppTag>;

void runEntry(Bootstrap& boot);

}  // namespace kv
