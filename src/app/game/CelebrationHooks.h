#pragma once
// Fills the machine room's hooks for the celebrations, seat figures, bubbles and notices.

namespace kv {
struct RoomHooks;
void bindCelebrationHooks(RoomHooks& hooks);
}  // namespace kv
