#pragma once
// The play-invitation dialog of a machine room: the friends who are not in the room, two to a
// row, all selected at first, with online marks and the count of those online; a literal search;
// taps change the selection (kept in the order of selecting); Invite sends one "friend.invite"
// per selected friend in that order and closes.
//
// Layout "InviteFriends.csb": Image_purple_board / {Button_Close, BitmapFontLabel_Online,
// Button_Invite, CheckBox_Select_All, btn_selectAll, label_SelectAll, BitmapFontLabel_23,
// Image_3dnode, Image_Search_Bar / {Button_Close_Search, TextField_Search}, ListView_Friends /
// Panel_Template / Button_Friend_1|2 / {Image_Online, Image_Offline, Image_Head, Text_Nickname,
// CheckBox_Select}}.

#include "app/ui/PlayerPerson.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/ui/dialogs/BaseUI.h"
#include "engine/base/Value.h"
#include "engine/ui/TextField.h"

namespace engine {
class CheckBox;
class Figure;
class ListView;
}  // namespace engine

namespace kvm {
class FriendInfo;
}

namespace kv {

class InviteFriends : public BaseUI {
public:
    static constexpr const char kName[] = "InviteFriends";
    static constexpr const char kLayoutFile[] = "InviteFriends.csb";

    static engine::RefPtr<InviteFriends> create() { return engine::make<InviteFriends>(); }
    InviteFriends();
    ~InviteFriends() override;

    void initFriendList(const std::vector<std::shared_ptr<kvm::FriendInfo>>* found = nullptr);
    void search(const std::string& text);
    // A tap on the cell of a position (1-based), or on select-all.
    void toggle(size_t position);
    void toggleAll();
    void invite();

    engine::Node* node(std::string_view pathInBoard) const;
    engine::ListView* list() const;
    engine::EditBox* searchBox() const { return _searchBox.get(); }
    const std::vector<uint32_t>& listedUids() const { return _userInfos; }
    const std::vector<size_t>& selection() const { return _selectedFriends; }
    size_t selectedCount() const { return _selectedCount; }
    bool selectAllState() const { return _selectAllState; }
    engine::Node* cell(size_t position) const;
    engine::CheckBox* checkBox(size_t position) const;
    kv::PlayerPerson* person3D() const { return _person3D.get(); }
    int onlineNum() const { return _onlineNum; }

    void onExit() override;

private:
    void insertUser(const kvm::FriendInfo& f);
    void setNoFriends(bool empty);
    void afterSelection();
    void onButton(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void onSelect(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void onEditBox(const std::string& event, engine::EditBox* box);
    void evtOnline(const engine::Value& param);
    void teardown();

    std::string _text;
    std::vector<uint32_t> _userInfos;
    std::vector<engine::Node*> _cells;
    std::vector<engine::CheckBox*> _checkBoxs;
    std::vector<bool> _cellState;
    std::vector<int> _lastOnline;  // per position: -1 no answer yet, 0 offline, 1 online
    std::vector<size_t> _selectedFriends;
    size_t _selectedCount = 0;
    bool _selectAllState = false;
    int _friendsIndex = 0;
    int _onlineNum = 0;
    engine::RefPtr<kv::PlayerPerson> _person3D;
    engine::RefPtr<engine::EditBox> _searchBox;
    bool _torndown = false;
};

}  // namespace kv
