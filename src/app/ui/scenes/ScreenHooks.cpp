/*
 * Keeps two replaceable scene factories in one process-wide record. The setters swap a factory in
 * and hand back the previous one; the two functions below call whichever is registered, with
 * MidLayer::create as the room's default and a null scene as the wheel's.
 */
#include "app/ui/scenes/ScreenHooks.h"

#include "app/AppMacroScene.h"
#include "app/game/MidLayer.h"
#include "engine/scene/Scene.h"

namespace kv {
namespace {
struct Hooks {
    RoomEntryFn room;
    WheelSceneFn wheel;
};
Hooks& hooks() {
    // Built on first use, so a setter may run from another file's static initialisers.
    static Hooks h;
    return h;
}
}  // namespace

RoomEntryFn setRoomEntry(RoomEntryFn fn) {
    RoomEntryFn old = std::move(hooks().room);
    hooks().room = std::move(fn);
    return old;
}

WheelSceneFn setSpecialBonusWheel(WheelSceneFn fn) {
    WheelSceneFn old = std::move(hooks().wheel);
    hooks().wheel = std::move(fn);
    return old;
}

bool enterMachineRoom(int gradeId, int machineId, const std::optional<std::string>& uuid) {
    engine::RefPtr<engine::Scene> scene =
        hooks().room ? hooks().room(gradeId, machineId, uuid) : engine::RefPtr<engine::Scene>(MidLayer::create(gradeId, machineId, uuid));
    if (!scene) return false;
    ovEnterScene(scene);
    return true;
}

engine::RefPtr<engine::Scene> makeSpecialBonusWheel(const engine::Value& reply) {
    if (!hooks().wheel) return nullptr;
    return hooks().wheel(reply);
}

}  // namespace kv
