#pragma once
// What the social dialogs, the chat panel and the invitation toasts need from screens that are
// built elsewhere (the profile dialog, the free-chips dialog, the room join and leave, the login
// screen, the banner tips, the guide overlays). The bootstrap installs one instance and binds
// every entry (bindSocialSeams of kavoria_cfg); an unbound entry does nothing, so a dialog of a
// test without the bootstrap stays usable.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/kavoria/kv_global.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {
class Node;
}

namespace kv {

struct SocialSeams {
    // The profile dialog of a user, to push.
    std::function<engine::RefPtr<engine::Node>(uint32_t uid)> userInformation;
    // The Facebook free-chips dialog, to push.
    std::function<engine::RefPtr<engine::Node>()> freeChips;
    // Enters the room's loading scene (MidLayer), which joins that room.
    std::function<void(int64_t gradeId, int64_t machineId, const std::string& uuid)> enterMachineRoom;
    // The machine room the player sits in, when there is one: sends "slots.leave" and tears the
    // room down, before another room is joined. Unbound or false: no room to leave.
    std::function<bool()> leaveCurrentRoom;
    // Enters the login screen.
    std::function<void()> enterLoginScreen;
    // The banner over the running scene (showTips of GameTools).
    std::function<void(const std::string& text)> showTips;
    // The friends guide's step over the running scene, when that guide is due; true when it shows.
    std::function<bool()> showFriendGuide;

    engine::RefPtr<engine::Node> profile(uint32_t uid) const;
    void tips(const std::string& text) const {
        if (showTips) showTips(text);
    }
};

struct SocialSeamsTag {
    static constexpr const char name[] = "SocialSeams";
};
using SocialSeamsGlobal = Global<SocialSeams, SocialSeamsTag>;
// The installed seams, or an empty set when none is installed (tests of one dialog).
SocialSeams& socialSeams();

// Friend search: the text found as a plain substring of the uid in decimal, or of the name with
// ASCII letters upper-cased on both sides. An empty text matches everyone.
bool friendMatches(std::string_view search, uint32_t uid, const std::string* name);

// A player's picture (bound from its address) and name cut to `bytes` (ovCheckNameLen).
void showPlayerCard(engine::Node* head, engine::Node* nameLabel, const std::string& icon, const std::string& name,
                    int bytes = 9);
// The online and offline marks of a player.
void showOnlineMarks(engine::Node* online, engine::Node* offline, bool isOnline);

// A count badge: hidden at 0; else the count up to 99 on "mail_num_1.png" (1..9) or
// "mail_num_2.png" (10 and more).
void setCountBadge(engine::Node* image, engine::Node* text, size_t count);

}  // namespace kv

namespace kv {
// An EVT_INFO_ONLINE parameter {uid, online = the "info.online" reply}.
struct OnlineAnswer {
    uint32_t uid = 0;
    bool online = false;
    std::string uuid;  // the machine room, empty in none
};
std::optional<OnlineAnswer> readOnlineAnswer(const engine::Value& param);
}  // namespace kv
