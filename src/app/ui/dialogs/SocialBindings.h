#pragma once
// The social screens' part of the hook tables: the machine room's hooks to the chat panel, the
// invite dialog, the invitation toasts, the gift shop and the profile; the social seams to the
// screens built elsewhere (the profile, the free chips, the room join and the leave of the room
// the player sits in, the login screen, the banner, the friends guide); a player figure's tap to
// the profile. The bootstrap's binding functions (kavoria_cfg.h) call these.

namespace kv {

struct RoomHooks;
struct SocialSeams;

void bindSocialRoomHooks(RoomHooks& room);
void bindSocialScreenSeams(SocialSeams& social);
void bindFigureProfile();

}  // namespace kv
