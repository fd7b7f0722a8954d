#pragma once
// What the machine room reaches of screens built beside it (celebrations, seat figures and
// bubbles, the chat panel, gift shop, profile, invitations, settings, the lobby's router and the
// pair room). The bootstrap binds every entry (bindRoomHooks of kavoria_cfg); the room calls it
// by its name. An unset entry (a table without the bootstrap's bindings) shows nothing and the
// room keeps working: an award or level-up layer that does not exist counts as closed at once
// (the room still waits for the close event, which it then sends itself), a missing dialog is not
// pushed, a missing figure leaves the seat without one, and leaving for the lobby goes to the
// login screen.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kavoria/kv_global.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {
class Node;
class Scene;
}  // namespace engine

namespace kv {

struct RoomHooks {
    using NodeRef = engine::RefPtr<engine::Node>;
    using SceneRef = engine::RefPtr<engine::Scene>;

    // Scenes: the room scenes (MidLayer enters them), the router's lobby and login screen.
    std::function<SceneRef()> roomScene;  // GameScene::create
    std::function<SceneRef()> pairScene;  // GameScene1V1::create
    std::function<void()> enterLobby;     // createLoadingScene(1) entered
    std::function<void()> enterLogin;     // createLoginScene() entered (also after a lost session)

    // Celebrations: the award layer (kind of g_AwardEffectType, amount, own award, swallow
    // touches, frame node or null, callback run when it closes, the seat number `_player` its close
    // event carries) and the level-up layer (level, reward chips). Both send
    // EVT_MACHINE_CLOSE_POPUPWINDOW on the event centre when they close (the level-up with 1).
    std::function<NodeRef(const std::string& kind, int64_t amount, bool own, bool swallow, engine::Node* frame,
                          std::function<void()> callback, int seat)>
        awardEffect;
    std::function<NodeRef(int level, int64_t chips)> levelUp;

    // Seat figures (PlayerPerson with a uid): made, switched to an avatar, tap area on or off, removed.
    std::function<NodeRef(uint32_t uid)> createFigure;
    std::function<void(engine::Node* figure, int avatar)> changePerson;
    std::function<void(engine::Node* figure, bool touchable)> setFigureTouchable;
    std::function<void(engine::Node* figure)> removeFigure;

    // Seat bubbles and notices: a chat bubble drawn on `layer` (added there under `tag`), its
    // early removal, a gift bubble (added at z-order `z`), and the award notice on a seat board
    // (kind 1 jackpot, 2 mega win, 3 big win) calling back once it has played.
    std::function<engine::Node*(engine::Node* layer, int tag, engine::Vec2 at, const std::string& chat, bool left)>
        chatBubble;
    std::function<void(engine::Node* bubble)> destroyChatBubble;
    std::function<void(engine::Node* layer, int z, uint32_t sender, engine::Vec2 at, bool left)> giftBubble;
    std::function<void(engine::Node* board, int kind, std::function<void()> done)> bonusTips;

    // The chat panel (ChatSpeak): made once per room, slid in and out, and asked whether it shows.
    std::function<NodeRef()> createChatPanel;
    std::function<void(engine::Node* panel)> showChat;
    std::function<void(engine::Node* panel)> hideChat;
    std::function<bool(engine::Node* panel)> isChatShow;
    std::function<bool(engine::Node* panel)> chatExists;

    // Dialogs the room pushes and the invitation toasts it shows.
    std::function<NodeRef(uint32_t uid, std::vector<uint32_t> uids)> giftShop;
    std::function<NodeRef(uint32_t uid, std::optional<std::string> roomUuid)> userInformation;
    std::function<NodeRef()> inviteFriends;
    std::function<NodeRef()> inviteFriendTips;
    std::function<NodeRef(bool musicGreyed)> settings;

    // The Facebook sign-out of the "Yes" box (logout of FacebookTools).
    std::function<void()> facebookLogout;
};

struct RoomHooksTag {
    static constexpr const char name[] = "RoomHooks";
};
using RoomHooksGlobal = Global<RoomHooks, RoomHooksTag>;
// The installed hooks, or an empty set when none are installed (every entry unset).
const RoomHooks& roomHooks();

// Leaving for the lobby and for the login screen through the hooks (the login screen when the
// lobby is not there).
void roomEnterLobby();
void roomEnterLogin();

}  // namespace kv
