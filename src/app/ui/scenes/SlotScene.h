#pragma once
// An older placeholder slot scene that the router's index 2 would create; nothing asks for it.
// Its layer shows the text form of its data at the centre; any touch goes back to the lobby.

#include "engine/base/Value.h"
#include "engine/scene/Scene.h"

namespace kv {

engine::RefPtr<engine::Scene> createSlotScene(const engine::Value& data = engine::Value());

}  // namespace kv
