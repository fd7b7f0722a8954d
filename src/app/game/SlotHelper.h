#pragma once
// Small shared effects of the slot helper library that screens and dialogs call.

namespace engine {
class Node;
class Sprite;
}  // namespace engine

// The click sparkle: "click_star_1.png" .. "click_star_5.png" at 0.05 s each on the node's centre
// (z-order 10), removed when the frames are done. Returns the sparkle (owned by the node), or
// null for no node.
engine::Sprite* genShowClickAni(engine::Node* button);

namespace kv {
inline constexpr int kClickAniZOrder = 10;
inline constexpr float kClickAniFrameTime = 0.05f;
}  // namespace kv
