#pragma once
// The friends dialog: the friends of gFriends six to a row, with picture, short name, online or
// offline mark and a playing mark for a friend in a machine room; a literal search over uid and
// name; badges for friend requests and received Facebook gifts; buttons to add a friend, answer
// requests, the free chips, the Facebook and e-mail invitations and close. With no friends it
// shows the hostess figure. A guest gets the Facebook prompt instead of the Facebook features.
//
// Layout "Friends.csb": Image_purple_board / {Button_Close, Button_Invite_Via_Facebook,
// Button_Invite_By_Email, Button_Add_Friends, Button_Friends_Requests / {Image_num, Text_num},
// Button_Free_Chips / {Image_num, Text_num}, Button_Search_Close, TextField_Search,
// ListView_Friends_List / Panel_Template / Button_Friend_1..6 / {Image_Online, Image_Offline,
// Image_Head, Text_Nickname, Image_Playing}, Panel_None / Node_Avatar}.

#include "app/ui/PlayerPerson.h"
#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/dialogs/BaseUI.h"
#include "engine/base/Value.h"
#include "engine/ui/TextField.h"

namespace engine {
class Figure;
class ListView;
}  // namespace engine

namespace kvm {
class FriendInfo;
}

namespace kv {

class FriendsUI : public BaseUI {
public:
    static constexpr const char kName[] = "FriendsUI";
    static constexpr const char kLayoutFile[] = "Friends.csb";
    static constexpr int kPerRow = 6;
    static constexpr const char kFacebookPrompt[] = "Connect to Facebook to invite and play with your friends!";
    static constexpr const char kFacebookPromptTitle[] = "INVITE FRIENDS";

    static engine::RefPtr<FriendsUI> create() { return engine::make<FriendsUI>(); }
    FriendsUI();
    ~FriendsUI() override;

    void initFriendList(bool show3D = true);
    void search(const std::string& text);
    void evtShow3DPerson(const engine::Value& flag);

    engine::Node* node(std::string_view pathInBoard) const;
    engine::ListView* list() const;
    engine::EditBox* searchBox() const { return _searchBox.get(); }
    const std::vector<uint32_t>& listedUids() const { return _userInfos; }
    engine::Node* cell(size_t position) const;  // 1-based
    kv::PlayerPerson* hostess() const { return _modelAvatar.get(); }
    int friendsItemIndex() const { return _friendsItemIndex; }

    // Button actions as a release runs them.
    void press(const std::string& buttonName);

    void onExit() override;

private:
    void insertUser(const kvm::FriendInfo& f);
    void onButton(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void onCell(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void onEditBox(const std::string& event, engine::EditBox* box);
    void drawBadges();
    void evtGiftNumber(const engine::Value&);
    void evtOnline(const engine::Value& param);
    void evtAccept(const engine::Value& uids);
    void evtDelete(const engine::Value&);
    void evtUpdate(const engine::Value& uid);
    void evtRequests(const engine::Value&);
    void showList(bool any, bool show3D);
    void removeHostess();
    void clearRows();
    void facebookPrompt();
    void teardown();

    std::string _text;
    std::vector<uint32_t> _userInfos;
    std::vector<engine::Node*> _cells;
    int _friendsIndex = 0;
    int _friendsItemIndex = -1;
    engine::RefPtr<kv::PlayerPerson> _modelAvatar;
    engine::RefPtr<engine::EditBox> _searchBox;
    bool _torndown = false;
};

}  // namespace kv
