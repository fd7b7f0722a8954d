#pragma once
// The game reaches its shared objects the engine's way (engine/base/Global.h): the bootstrap, or a
// test fixture, installs each object under its tag for its lifetime.
//     struct EventCenterTag { static constexpr const char name[] = "EventCenter"; };
//     using EventCenterGlobal = Global<EventDispatcher, EventCenterTag>;

#include "engine/base/Global.h"

namespace kv {
using engine::Global;
}  // namespace kv
