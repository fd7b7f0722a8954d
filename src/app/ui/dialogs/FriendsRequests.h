#pragma once
// The friend-requests dialog: the players who asked to be the player's friends, two per row, with
// accept, refuse, accept-all and a tap on the picture for the profile. It shows what
// gFriendsRequests holds and rebuilds on every request event; with no requests it shows the
// layout's empty text and the hostess figure.
//
// The models change only once the server has taken an answer: a success applies it, an error or
// a time-out fetches both friend lists again.
//
// Layout "FriendsRequests.csb": Panel_Bg / {Button_Close, Button_Confirm_All, BitmapFontLabel_Tips,
// Node_Avatar, ListView_Requests / Panel_Template / Image_Friend_1|2 / {Button_Confirm,
// Button_Close, Button_head, Image_Online, Image_Offline, Image_head, Text_nickname}}.

#include "app/ui/PlayerPerson.h"
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "app/ui/dialogs/BaseUI.h"
#include "engine/base/Value.h"

namespace engine {
class Figure;
class ListView;
}  // namespace engine

namespace kv {

class FriendsRequests : public BaseUI {
public:
    static constexpr const char kName[] = "FriendsRequests";
    static constexpr const char kLayoutFile[] = "FriendsRequests.csb";

    static engine::RefPtr<FriendsRequests> create() { return engine::make<FriendsRequests>(); }
    FriendsRequests();
    ~FriendsRequests() override;

    void initRequestsList();
    engine::Node* node(std::string_view pathInBoard) const;
    engine::ListView* list() const;
    const std::vector<uint32_t>& listedUids() const { return _userInfos; }
    kv::PlayerPerson* hostess() const { return _modelAvatar.get(); }
    // The cell of a list position (1-based).
    engine::Node* cell(size_t position) const;

    // The button actions, as a release runs them (one frame later).
    void acceptAt(size_t position);
    void refuseAt(size_t position);
    void acceptAll();

    void onExit() override;

private:
    void insertRequest(uint32_t uid);
    void onButton(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void evtRequests(const engine::Value&);
    void evtOnline(const engine::Value& param);
    void removeHostess();
    void teardown();

    std::vector<uint32_t> _userInfos;
    std::vector<engine::Node*> _cells;
    int _requestsIndex = 0;
    int _requestsItemIndex = -1;
    engine::RefPtr<kv::PlayerPerson> _modelAvatar;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _torndown = false;
};

// What accepted requests do to the models: each uid becomes a friend and leaves the requests;
// a failed answer re-reads both lists from the server instead.
void applyAcceptedRequests(const std::vector<uint32_t>& accepted, bool anyFailed);

}  // namespace kv
