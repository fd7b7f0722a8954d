#pragma once
// The scenes beyond the lobby that its screens enter: the machine-room entry
// MidLayer::create(gradeId, machineId, uuid), used by the lobby, the hot list, the bet-range
// chooser and the login screen (a registered function replaces it, as tests do), and the big
// special-bonus wheel SpecialBonusNew(reply) that the router opens, which its module registers.

#include <functional>
#include <optional>
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {
class Scene;
}

namespace kv {

using RoomEntryFn =
    std::function<engine::RefPtr<engine::Scene>(int gradeId, int machineId, const std::optional<std::string>& uuid)>;
using WheelSceneFn = std::function<engine::RefPtr<engine::Scene>(const engine::Value& reply)>;

// Replace the registered function (empty: none) and return the one replaced.
RoomEntryFn setRoomEntry(RoomEntryFn fn);
WheelSceneFn setSpecialBonusWheel(WheelSceneFn fn);

// Enters the room entry's scene with ovEnterScene; false when the entry made no scene.
bool enterMachineRoom(int gradeId, int machineId, const std::optional<std::string>& uuid = std::nullopt);
// The wheel's scene for a big-bonus reply, or null when none is registered.
engine::RefPtr<engine::Scene> makeSpecialBonusWheel(const engine::Value& reply);

}  // namespace kv
