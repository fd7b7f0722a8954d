#pragma once
// Binds the social screens to the machine room's hooks (the chat panel, the invite dialog, the
// invitation toasts, the gift shop and the profile), the player figures' tap to the profile, and the social seams to what the room's module provides (the profile
// dialog, the room join). The bootstrap calls it once both are installed.

namespace kv {

struct RoomHooks;
struct SocialSeams;

void bindSocialScreens(RoomHooks& room, SocialSeams& social);

}  // namespace kv
