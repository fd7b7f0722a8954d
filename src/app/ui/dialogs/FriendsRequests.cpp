/*
 * Lists the pending friend requests two to a row and turns taps on them into calls to the server.
 * The callbacks of those calls change the global friend and request models, and the rows are
 * rebuilt from the request model whenever one of its events arrives, so no button handler edits a
 * row itself. _userInfos and _cells run in parallel, and the tag of a cell's button is the 1-based
 * position in them. Online marks are filled in later, as answers come in through evtOnline.
 * Listeners added in the constructor are removed by teardown, which runs from onExit or the
 * destructor.
 */
#include "app/ui/dialogs/FriendsRequests.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/GameConfig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_friends.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_Info.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "engine/figure/Figure.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "update/LoginLayout.h"

namespace kv {

// The two parts are independent: {7, 9} with false updates both models for each uid and fetches
// nothing, while an empty list with true is a pure re-read, which is how the failure paths use it.
void applyAcceptedRequests(const std::vector<uint32_t>& accepted, bool anyFailed) {
    for (uint32_t uid : accepted) {
        kvm::gFriends().accept(uid);
        kvm::gFriendsRequests().accept(uid);
    }
    if (anyFailed) {
        kvm::gFriend().getListFriends();
        kvm::gFriend().getListRequests();
    }
}

FriendsRequests::FriendsRequests() {
    _NAME = kName;
    _has3D = true;
    loadSocialAtlas();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    if (engine::Node* tips = node("BitmapFontLabel_Tips")) tips->setVisible(false);
    // The layout's first item has to become the row model before the list is emptied, because
    // insertRequest adds nothing while the list has no item model.
    if (engine::ListView* l = list()) {
        if (engine::Widget* tmpl = l->getItem(0)) l->setItemModel(tmpl);
        l->removeAllItems();
    }
    initRequestsList();
    for (const char* name : {"Button_Close", "Button_Confirm_All"})
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onButton(s, t); });
    auto& requests = kvm::gFriendsRequests();
    for (const char* evt : {kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY, kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_REFUSE,
                            kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_ACCEPT})
        requests.addEventListener(evt, &FriendsRequests::evtRequests, this);
    EventCenter().addEventListener(EventType::EVT_INFO_ONLINE, &FriendsRequests::evtOnline, this);
}

FriendsRequests::~FriendsRequests() {
    *_alive = false;
    // Covers a dialog destroyed without onExit; after an earlier teardown this call returns at
    // once.
    teardown();
}

void FriendsRequests::onExit() {
    teardown();
    BaseUI::onExit();
}

// Takes effect once, whoever calls first. Clearing *_alive also stops a button action still
// waiting in addDelayGlobal from touching the dialog.
void FriendsRequests::teardown() {
    if (_torndown) return;
    _torndown = true;
    *_alive = false;
    removeHostess();
    // The model is looked up with find() and tested, so the removal is skipped when there is no
    // instance. The events must match those added in the constructor, since a listener left behind
    // would point to a destroyed dialog.
    if (auto* requests = kvm::FriendsRequestsGlobal::find())
        for (const char* evt : {kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY,
                                kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_REFUSE,
                                kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_ACCEPT})
            requests->removeEventListener(evt, &FriendsRequests::evtRequests, this);
    if (auto* centre = EventCenterGlobal::find())
        centre->removeEventListener(EventType::EVT_INFO_ONLINE, &FriendsRequests::evtOnline, this);
}

engine::Node* FriendsRequests::node(std::string_view pathInBoard) const {
    engine::Node* board = layoutNode(root(), "Panel_Bg");
    return pathInBoard.empty() ? board : layoutNode(board, pathInBoard);
}

engine::ListView* FriendsRequests::list() const { return dynamic_cast<engine::ListView*>(node("ListView_Requests")); }

// Position 1 is _cells[0]; 0 or a position past the end gives nullptr.
engine::Node* FriendsRequests::cell(size_t position) const {
    return position >= 1 && position <= _cells.size() ? _cells[position - 1] : nullptr;
}

void FriendsRequests::removeHostess() {
    if (_modelAvatar) _modelAvatar->removeMe();
    // The pointer must be cleared too, because initRequestsList creates a figure only when it is
    // null.
    _modelAvatar = nullptr;
}

// Full rebuild from the model. _cells holds raw pointers into the rows, so it is emptied together
// with the list. If the list was empty before and still is, the existing hostess is kept.
void FriendsRequests::initRequestsList() {
    _userInfos.clear();
    _cells.clear();
    _requestsIndex = 0;
    // insertRequest increments this before using it, so the first row gets index 0.
    _requestsItemIndex = -1;
    engine::ListView* l = list();
    if (l) l->removeAllItems();
    const auto& requests = kvm::gFriendsRequests();
    const bool any = requests.getFriendsNum() > 0;
    if (any)
        for (const auto& r : requests.getFriends()) insertRequest(r->_uid);
    if (l) l->setVisible(any);
    if (engine::Node* all = node("Button_Confirm_All")) all->setVisible(any);
    if (engine::Node* tips = node("BitmapFontLabel_Tips")) tips->setVisible(!any);
    if (any) {
        removeHostess();
    } else if (!_modelAvatar) {
        engine::Node* mark = node("Node_Avatar");
        const GameConfigTable* config = GameConfigGlobal::find();
        _modelAvatar = ov_Born_person3D(999, mark ? mark->getPosition() : engine::Vec2{},
                                        5, config ? config->kIntroKiss : std::string("IntroKiss"));
        if (engine::Node* board = node("")) board->addChild(_modelAvatar);
    }
}

// Puts one request into the next free half row. An even n adds a row and uses Image_Friend_1, an
// odd n uses Image_Friend_2 of the last row: n = 4 creates row 2 and becomes position 5, n = 5
// fills the same row as position 6.
void FriendsRequests::insertRequest(uint32_t uid) {
    engine::ListView* l = list();
    if (!l || !l->getItemModel()) return;
    const int n = _requestsIndex;
    engine::Node* row = nullptr;
    if (n % 2 == 0) {
        l->pushBackDefaultItem();
        ++_requestsItemIndex;
        row = l->getItems().back().get();
        // Hidden until the next insert shows it, so an odd number of requests leaves no bare
        // template cell at the end.
        if (engine::Node* second = row->getChildByName("Image_Friend_2")) second->setVisible(false);
    } else {
        row = l->getItem(_requestsItemIndex);
    }
    engine::Node* c = row ? row->getChildByName(n % 2 == 0 ? "Image_Friend_1" : "Image_Friend_2") : nullptr;
    if (!c) return;
    c->setVisible(true);
    const size_t position = static_cast<size_t>(n) + 1;
    for (const char* name : {"Button_Confirm", "Button_Close", "Button_head"})
        if (auto* b = dynamic_cast<engine::Widget*>(c->getChildByName(name))) {
            b->setTag(static_cast<int>(position));
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onButton(s, t); });
        }
    // Shown as offline until evtOnline receives the answer to the getFriendOnline call below.
    showOnlineMarks(c->getChildByName("Image_Online"), c->getChildByName("Image_Offline"), false);
    auto entry = kvm::gFriendsRequests().getFriend(uid);
    showPlayerCard(c->getChildByName("Image_head"), c->getChildByName("Text_nickname"),
                   entry ? entry->_icon.value_or("") : std::string(), entry ? entry->_name.value_or("") : std::string());
    // Both vectors grow together, so that index i means the same request in each; evtOnline relies
    // on this.
    _userInfos.push_back(uid);
    _cells.push_back(c);
    kvm::gInfo().getFriendOnline(uid);
    ++_requestsIndex;
}

void FriendsRequests::evtRequests(const engine::Value&) { initRequestsList(); }

// The loop goes on after a match, so every cell with that uid is marked; an answer about a player
// who is not listed changes nothing.
void FriendsRequests::evtOnline(const engine::Value& param) {
    auto a = readOnlineAnswer(param);
    if (!a) return;
    for (size_t i = 0; i < _userInfos.size(); ++i) {
        if (_userInfos[i] != a->uid) continue;
        showOnlineMarks(_cells[i]->getChildByName("Image_Online"), _cells[i]->getChildByName("Image_Offline"), a->online);
    }
}

// Name, position and the close test are taken from the sender now, because its row may be gone
// when the delayed action runs.
void FriendsRequests::onButton(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    const std::string name = sender->getName();
    // The refuse button in each cell is also named Button_Close, so the dialog's own button is
    // told apart by pointer.
    const bool isClose = sender == node("Button_Close");
    const size_t position = static_cast<size_t>(sender->getTag());
    // The weak pointer expires with the dialog and the flag turns false at teardown; the delayed
    // action checks both before it uses this.
    std::weak_ptr<bool> alive = _alive;
    // One frame later: the touch handling of this tap ends before the rows are rebuilt.
    addDelayGlobal(
        [this, alive, name, isClose, position] {
            auto a = alive.lock();
            if (!a || !*a) return;
            if (isClose) ovPopLayer();
            else if (name == "Button_Confirm_All") acceptAll();
            else if (name == "Button_Confirm") acceptAt(position);
            else if (name == "Button_Close") refuseAt(position);
            else if (name == "Button_head" && position >= 1 && position <= _userInfos.size()) {
                if (auto profile = socialSeams().profile(_userInfos[position - 1])) ovPushLayer(profile);
            }
        },
        1.0f / 60.0f);
}

// The range is checked here because a request event may have shortened the list since the tap:
// position 3 is ignored when only two requests are left.
void FriendsRequests::acceptAt(size_t position) {
    if (position < 1 || position > _userInfos.size()) return;
    if (!gLogin().checkConnect()) return;
    const uint32_t uid = _userInfos[position - 1];
    // The callback captures the uid and not the dialog, so an answer that comes after closing
    // still reaches the models.
    kvm::gFriend().accept(uid, [uid](const std::string& error) {
        if (error.empty()) applyAcceptedRequests({uid}, false);
        else applyAcceptedRequests({}, true);
    });
}

// Follows the same path as acceptAt, but a success changes the request model alone, as no friend
// is gained.
void FriendsRequests::refuseAt(size_t position) {
    if (position < 1 || position > _userInfos.size()) return;
    if (!gLogin().checkConnect()) return;
    const uint32_t uid = _userInfos[position - 1];
    kvm::gFriend().refuse(uid, [uid](const std::string& error) {
        if (error.empty()) {
            kvm::gFriendsRequests().refuse(uid);
        } else {
            kvm::gFriend().getListFriends();
            kvm::gFriend().getListRequests();
        }
    });
}

// Sends one accept per listed request. With uids {5, 6, 7} and an error for 6, waiting falls from
// 3 to 0, then 5 and 7 are applied together and both lists are fetched again.
void FriendsRequests::acceptAll() {
    if (_userInfos.empty() || !gLogin().checkConnect()) return;
    // Every answer is collected; the models change once, when the last one is in.
    struct Batch {
        size_t waiting = 0;
        std::vector<uint32_t> accepted;
        bool failed = false;
    };
    // Owned jointly by the callbacks, so it lasts until the final answer even if the dialog has
    // closed.
    auto batch = std::make_shared<Batch>();
    // Set to the full count before the first call, so an early answer cannot bring it to zero
    // while calls are still to be sent.
    batch->waiting = _userInfos.size();
    // A copy, because a request event may rebuild _userInfos while answers are outstanding.
    const std::vector<uint32_t> uids = _userInfos;
    for (uint32_t uid : uids)
        kvm::gFriend().accept(uid, [batch, uid, uids](const std::string& error) {
            if (error.empty()) batch->accepted.push_back(uid);
            else batch->failed = true;
            if (--batch->waiting > 0) return;
            // In list order, whatever order the answers came in.
            std::vector<uint32_t> ordered;
            for (uint32_t u : uids)
                if (std::find(batch->accepted.begin(), batch->accepted.end(), u) != batch->accepted.end())
                    ordered.push_back(u);
            // Empty when every accept failed; then the models are left to the re-read below.
            if (!ordered.empty()) {
                kvm::gFriends().acceptAll(ordered);
                kvm::gFriendsRequests().acceptAll(ordered);
            }
            if (batch->failed) applyAcceptedRequests({}, true);
        });
}

}  // namespace kv
