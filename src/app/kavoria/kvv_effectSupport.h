#pragma once
// Small pieces the celebration layers share: the press look of their buttons, the layout lookups,
// the login test for the share box and the share hand-off to Facebook.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/Geometry.h"
#include "engine/scene/Node.h"

namespace engine {
class Widget;
}

namespace kvv::effect {

// The atlas of the celebration layouts.
inline constexpr const char kAtlas[] = "award_effect.plist";
void loadAtlases();

// Pressed: scale 1.05 and grey (145, 145, 145); released or cancelled: back to the look before.
// Returns true for a release (the moment a button acts).
bool pressLook(engine::Widget* button, int touchType);

// The first node of that name below `root` (depth first), or null.
engine::Node* find(engine::Node* root, std::string_view name);
template <class T>
T* find(engine::Node* root, std::string_view name) {
    return dynamic_cast<T*>(find(root, name));
}

// The signed-in user came through Facebook (login type 2).
bool facebookLogin();

// Hands the stored share texts of `shareType` to Facebook when there are any. The result only
// logs, runs `onSuccess` and forgets the texts; nothing waits for it. False when there were none.
bool postShare(int shareType, std::function<void()> onSuccess);

// A flag that outlives its owner: callbacks that may come after the owner is gone test it.
using AliveToken = std::shared_ptr<bool>;
inline AliveToken makeAlive() { return std::make_shared<bool>(true); }

// The point of a button's centre in world space.
engine::Vec2 worldCentre(engine::Node* node);

}  // namespace kvv::effect
