#pragma once
// Fills the machine room's hooks for the celebrations, seat figures, bubbles and notices, and the
// slot helper library's factories of the chip effects.

struct GameToolsFactories;

namespace kv {
struct RoomHooks;
void bindCelebrationHooks(RoomHooks& hooks);
}  // namespace kv

// The slot helper library's effect factories: chip flights, chip rain and the roll-up node.
void bindEffectFactories(GameToolsFactories& factories);
