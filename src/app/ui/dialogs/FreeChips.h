#pragma once
// Free chips: the chip gifts Facebook friends sent (collected one by one or all at once with
// "facebook.accept"), and chip gifts to Facebook friends, each friend at most once a day. Opened
// from the friends dialog for a Facebook login.
//
// Layout "FreeChips.csb": Panel_Bg / {Button_Close, Panel_CollectChips / {Button_SendChips,
// ListView_Collect / panel_Friend_Bar / {Image_Head, Text_Name, Text_Description, Button_Cancel,
// Button_Collect}, Button_Collect_All, Panel_None / {Node_Avatar, Button_ClickHere,
// Button_SendChips}}, Panel_SendChips / {Button_CollectChips, ListView_SendChips / Panel_Template /
// {Image_Bar_1, Image_Bar_2} / {Image_Head, Text_Nickname, CheckBox_Select},
// INVITE_FRIENDS_sduik / {CheckBox_SelectAll, btn_selectAll}, Button_SendChips, Panel_None /
// Node_Avatar, font_KavoriaFriends, Image_Search_Bar_Bg / {Button_Cancel, TextField_Search}}}.

#include <map>
#include <string>
#include <vector>

#include "app/ui/dialogs/BaseUI.h"
#include "cpphelper/FbHelperWrapper.h"

namespace engine {
class CheckBox;
class EditBox;
class ListView;
}  // namespace engine

namespace kv {

class FreeChips : public BaseUI {
public:
    static constexpr const char kName[] = "FreeChips";
    static constexpr const char kLayoutFile[] = "FreeChips.csb";
    static constexpr const char kSelectAFriend[] = "Select a friend, guy? ";
    // The server's answer to a gift it booked before.
    static constexpr const char kAlreadyCollected[] = "FACEBOOK_ACCEPT_DONE";

    struct Selected {
        int tag;
        std::string fid;
        bool operator==(const Selected&) const = default;
    };

    // The friends that may be sent a gift today: the candidates less the friends on today's sent
    // list (its first element is the day), each element of which takes out at most one friend.
    static std::vector<FacebookFriendEntry> sendList(std::vector<FacebookFriendEntry> candidates,
                                                     const engine::Value& sentToday);
    // A plain substring test on the uid, or on the name with ASCII letters upper-cased.
    static bool matches(const std::string& search, const FacebookFriendEntry& f);

    static engine::RefPtr<FreeChips> create() { return engine::make<FreeChips>(); }
    FreeChips();
    ~FreeChips() override;

    void showCollectTab();
    void showSendTab();
    void search(const std::string& text);
    void selectAll(bool on);
    void rowBox(int tag, bool ticked);
    void send();
    void collectOne(size_t index);
    void collectAll();
    void close();
    void onExit() override;

    // Inspection.
    const std::vector<FacebookGiftEntry>& gifts() const { return *_gifts; }
    const std::vector<FacebookFriendEntry>& allFriends() const { return _allFriends; }
    const std::vector<Selected>& selected() const { return _selectedFriends; }
    bool selectAllState() const { return _state; }
    bool onCollectTab() const { return _collectTab; }
    engine::Node* node(const std::string& pathInBoard) const;
    engine::CheckBox* rowCheckBox(int tag) const;

private:
    void buildSendRows();
    void rebuildSendList();
    void showNone(engine::Node* panel, engine::RefPtr<engine::Node>& hostess);
    void tickAll(bool on);

    std::vector<FacebookGiftEntry>* _gifts = nullptr;
    std::vector<FacebookGiftEntry> _emptied;  // the dialog's list once Collect All emptied it
    std::vector<FacebookFriendEntry> _allFriends;
    std::vector<Selected> _selectedFriends;
    std::map<int, engine::CheckBox*> _checkBoxs;
    int _selectedCount = 0;
    bool _initSendGift = false;
    bool _state = false;
    bool _collectTab = true;
    std::string _text;
    engine::Node* _board = nullptr;
    engine::EditBox* _edit = nullptr;
    engine::RefPtr<engine::Node> _collectRowModel, _sendRowModel;
    engine::RefPtr<engine::Node> _collectHostess, _sendHostess;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
