#pragma once
// Small pieces the celebration layers share: the press look of their buttons, the layout lookups,
// the dimmed touch-swallowing ground, the share box and the share hand-off to Facebook.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/Geometry.h"
#include "engine/scene/Node.h"

#include "engine/base/Ref.h"

namespace engine {
class LayerColor;
class Widget;
}

namespace kvv::effect {

// The atlas of the celebration layouts.
inline constexpr const char kAtlas[] = "award_effect.plist";
void loadAtlases();

// Pressed: scale 1.05 and grey (145, 145, 145); released or cancelled: back to the look before.
// Returns true for a release (the moment a button acts).
bool pressLook(engine::Widget* button, int touchType);
// Pressed: grey (145, 145, 145); released or cancelled: white. Returns true for a release.
bool greyLook(engine::Widget* button, int touchType);

// The first node of that name below `root` (depth first), or null.
engine::Node* find(engine::Node* root, std::string_view name);
template <class T>
T* find(engine::Node* root, std::string_view name) {
    return dynamic_cast<T*>(find(root, name));
}

// The signed-in user came through Facebook (login type 2).
bool facebookLogin();

// A visible-size layer of half-dark black added to `owner` at z-order 0 that swallows every
// touch: `began` runs as one begins, `ended` as one ends or is cancelled.
engine::RefPtr<engine::LayerColor> addSwallowingDark(engine::Node* owner, std::function<void()> began,
                                                     std::function<void()> ended);

// The share box: for a Facebook user shown, ticked and pressable (a release calls onPress), else
// hidden and dead. Returns whether the share starts chosen.
bool wireShareBox(engine::Widget* button, engine::Node* tick, std::function<void()> onPress);

// Hands the stored share texts of `shareType` to Facebook when there are any. The result only
// logs, runs `onSuccess` and forgets the texts; nothing waits for it. False when there were none.
bool postShare(int shareType, std::function<void()> onSuccess);

// A flag that outlives its owner: callbacks that may come after the owner is gone test it.
using AliveToken = std::shared_ptr<bool>;
inline AliveToken makeAlive() { return std::make_shared<bool>(true); }

// The point of a button's centre in world space.
engine::Vec2 worldCentre(engine::Node* node);

}  // namespace kvv::effect
