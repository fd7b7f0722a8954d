/*
 * Falls back to a static empty table when no hooks are installed, so callers test just the entry;
 * both leaving functions try their hook first, the lobby one then using the login path.
 */
#include "app/game/RoomHooks.h"

#include "app/AppMacroScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/scene/Scene.h"

namespace kv {

const RoomHooks& roomHooks() {
    static const RoomHooks none;
    const RoomHooks* installed = RoomHooksGlobal::find();
    return installed ? *installed : none;
}

void roomEnterLogin() {
    if (const auto& h = roomHooks(); h.enterLogin) {
        h.enterLogin();
        return;
    }
    ovEnterScene(createLoginScene());
}

void roomEnterLobby() {
    if (const auto& h = roomHooks(); h.enterLobby) {
        h.enterLobby();
        return;
    }
    roomEnterLogin();
}

}  // namespace kv
