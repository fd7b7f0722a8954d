#pragma once
// The profile dialog of one player: picture, short name, id, chips, level, friends and likes, the
// avatar's figure, the like button with its cool-down, the jackpot and big-win histories. The own
// profile adds the VIP notice, the avatar chooser and the friends dialog; another player's profile
// adds his online state and whereabouts (lobby or a machine room with its icon and minimum bet),
// join, add friend, delete friend and send gifts. Both open the leaderboard.
//
// The viewed player's room stays in the dialog: GlobalVar().g_betInfos is written only when the
// player joins that room, so a player sitting in a machine room keeps his own room record while he
// looks at someone else. The win lists take only the answers about the viewed uid. When another
// player's record was not cached at opening, the numbers are filled when it arrives.
//
// The like cool-down is the timer record "userinfo_<uid>" of the signed-in player's saved state.
//
// Layout "UserInformation.csb": Panel_Bg / {Node_Avatar, Image_Chips, Image_Level,
// Image_Friends, Image_Like (each with BitmapFontLabel_Value), Button_Like, BitmapFontLabel_CD,
// Button_Leaderboard, Button_Close, ListView_Jackpot, ListView_BigWin (row Panel_Template with
// BitmapFontLabel_time, BitmapFontLabel_chips, BitmapFontLabel_description),
// BitmapFontLabel_Jackpot_NoData, BitmapFontLabel_BigWin_NoData,
// Panel_Personal / {Image_Head, Text_Name, BitmapFontLabel_uid, Button_Vip, Button_ChangeAvatar,
// Button_Friends}, Panel_Friend / {Image_Head, Text_Name, BitmapFontLabel_uid, Image_online,
// Image_offline, Button_delete_friend, Button_SendGifts, Image_Slots / {Image_Icon,
// Image_Hall_Icon, BitmapFontLabel_Hall, BitmapFontLabel_Slot, BitmapFontLabel_Bet, Button_Join,
// Button_AddFriend}}}.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/BaseUI.h"
#include "engine/base/Value.h"

namespace engine {
class EventListenerCustom;
class ListView;
}  // namespace engine

namespace kv {

class UserInformation : public BaseUI {
public:
    static constexpr const char kName[] = "UserInformation";
    static constexpr const char kLayoutFile[] = "UserInformation.csb";
    static constexpr float kFigureScale = 1.5f;
    static constexpr float kChipsWidth = 100;
    static constexpr const char kLikeFailed[] = "Like failed!";
    static constexpr const char kDeleteAsk[] = "Are you sure you want to delete this friend?";
    static constexpr const char kVipTitle[] = "Coming soon!";
    static constexpr const char kVipText[] = "Available with one of the next updates! ";
    static constexpr const char kInviteSent[] = "Friend invite sent.";
    static constexpr const char kInviteFailed[] = "Friend invite failed.";

    // The room of the viewed player as "slots.get_info" told it.
    struct Room {
        int64_t grade_id = 0;
        int64_t machine_id = 0;
        engine::Value record;  // the g_betInfos record of that room
    };

    static engine::RefPtr<UserInformation> create(uint32_t uid, std::optional<std::string> myUUID = std::nullopt) {
        return engine::make<UserInformation>(uid, std::move(myUUID));
    }
    UserInformation(uint32_t uid, std::optional<std::string> myUUID);
    ~UserInformation() override;

    static std::string timerKey(uint32_t uid) { return "userinfo_" + std::to_string(uid); }
    // The cool-down label for the seconds left ("10MIN"), or none when nothing is left.
    static std::optional<std::string> coolDownText(int64_t secondsLeft);

    bool isOwn() const { return _own; }
    uint32_t uid() const { return _uid; }
    bool isFriend() const { return _isFriend; }
    const std::optional<std::string>& userUUID() const { return _userUUID; }
    const std::optional<std::string>& callerRoom() const { return myUUID; }
    const std::optional<Room>& viewedRoom() const { return _room; }
    PlayerPerson* person() const { return _person.get(); }
    engine::Node* node(std::string_view pathInBg) const;
    // The own or the other panel's element (Image_Head, Text_Name, ...).
    engine::Node* panelNode(std::string_view name) const;
    engine::ListView* winList(int type) const;

    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void press(const std::string& buttonName);
    void onClickLike();
    void checkSendGiftBtn();
    void update(float dt) override;

    void evtUserListWin(const engine::Value& param);
    void evtUserOnline(const engine::Value& param);
    void evtChangeAvatar(const engine::Value& param);
    void show3DPerson();
    void reload(const engine::Value&);

    void onExit() override;

private:
    void loadSurface();
    void registerEvent();
    void initUserInfo();
    void fillStats(const std::string& icon, const std::string& name, int64_t chips, int64_t level, int64_t friends,
                   int64_t likes);
    void evtUser(const engine::Value& uid);
    void showRoom(const Room& room);
    void showActions(bool inRoom);
    void deleteFriend();
    void join();
    void destroy();

    uint32_t _uid;
    std::optional<std::string> myUUID;
    std::optional<std::string> _userUUID;
    std::optional<Room> _room;
    bool _own;
    bool _isFriend = false;
    bool _waitingRecord = false;  // another player's record was not cached at opening
    engine::RefPtr<PlayerPerson> _person;
    engine::RefPtr<engine::EventListenerCustom> _listWinListener;
    engine::RefPtr<engine::EventListenerCustom> _show3DListener;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _destroyed = false;
};

}  // namespace kv
