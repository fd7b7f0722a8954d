/*
 * Shows the player's friends as a searchable grid, with count badges and buttons leading to
 * requests, gifts, invitations and profiles. gFriends supplies the data: initFriendList and search
 * clear the rows and hand the chosen entries to insertUser, which fills a cell and asks for the
 * friend's online state. Later events append cells, repaint them or cause a rebuild. _userInfos,
 * _cells and the two counters describe the same rows and are reset together in clearRows. Button
 * taps run through onButton to press, where a guest gets a prompt instead of the Facebook
 * functions.
 */
#include "app/ui/dialogs/FriendsUI.h"

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_Info.h"
#include "app/ui/dialogs/AddFriend.h"
#include "app/ui/dialogs/EditBoxOver.h"
#include "app/ui/dialogs/FriendsRequests.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/utils/FacebookTools.h"
#include "cpphelper/FbHelperWrapper.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "facebook.pb.h"
#include "engine/figure/Figure.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {
std::string ownUid() { return GlobalVar().g_userId; }
// The own id is kept as a string, so the number is compared as decimal text: 42 equals "42" but
// not "042".
bool isOwn(uint32_t uid) { return std::to_string(uid) == ownUid(); }
}  // namespace

FriendsUI::FriendsUI() {
    _NAME = kName;
    _has3D = true;
    loadSocialAtlas();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    if (engine::Node* field = node("TextField_Search")) {
        _searchBox = editBoxOver(field, "EditBox_Search", 20, "Search for friends", 16,
                                 [this](const std::string& e, engine::EditBox* b) { onEditBox(e, b); });
    }
    if (engine::Node* clear = node("Button_Search_Close")) clear->setVisible(false);
    // The template must be taken before the list is emptied; insertUser returns without adding
    // anything when there is no item model.
    if (engine::ListView* l = list()) {
        if (engine::Widget* tmpl = l->getItem(0)) l->setItemModel(tmpl);
        l->removeAllItems();
    }
    drawBadges();

    auto& centre = EventCenter();
    centre.addEventListener(EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER, &FriendsUI::evtGiftNumber, this);
    centre.addEventListener(EventType::EVT_INFO_ONLINE, &FriendsUI::evtOnline, this);
    centre.addEventListener(EventType::EVT_Hidden_LAST_3D_PERSON, &FriendsUI::evtShow3DPerson, this);
    centre.addEventListener(EventType::EVT_SHOW_LAST_3D_PERSON, &FriendsUI::evtShow3DPerson, this);
    // The three events are handled at different cost: accept appends cells, update repaints one
    // cell, and delete rebuilds the whole list.
    auto& friends = kvm::gFriends();
    friends.addEventListener(kvm::Friends::EVT_FRIENDS_ACCEPT, &FriendsUI::evtAccept, this);
    friends.addEventListener(kvm::Friends::EVT_FRIENDS_DELETE, &FriendsUI::evtDelete, this);
    friends.addEventListener(kvm::Friends::EVT_FRIENDS_UPDATE, &FriendsUI::evtUpdate, this);
    // Requests are not listed in this dialog; these events only lead to a redraw of the badges.
    auto& requests = kvm::gFriendsRequests();
    for (const char* evt : {kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY, kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_REFUSE,
                            kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_ACCEPT})
        requests.addEventListener(evt, &FriendsUI::evtRequests, this);

    // press tells these buttons apart by node name, so a name added here also needs a branch
    // there.
    for (const char* name : {"Button_Close", "Button_Invite_Via_Facebook", "Button_Invite_By_Email", "Button_Add_Friends",
                             "Button_Friends_Requests", "Button_Free_Chips", "Button_Search_Close"})
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onButton(s, t); });

    initFriendList();
    // The 10 is also the number that press looks up in gShareInfo for the e-mail invitation, so
    // change both together.
    FacebookTools::instance().getShareInfo(10);
    if (socialSeams().showFriendGuide) socialSeams().showFriendGuide();
}

FriendsUI::~FriendsUI() { teardown(); }

void FriendsUI::onExit() {
    teardown();
    BaseUI::onExit();
}

// The flag turns a second call into a no-op, so onExit followed by the destructor unregisters
// once.
void FriendsUI::teardown() {
    if (_torndown) return;
    _torndown = true;
    removeHostess();
    // Each removal mirrors a registration in the constructor, including the two 3D person events
    // that share a handler. A listener added there without its counterpart here would keep
    // pointing to a destroyed dialog. Globals that find() does not return are skipped.
    if (auto* centre = EventCenterGlobal::find()) {
        centre->removeEventListener(EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER, &FriendsUI::evtGiftNumber, this);
        centre->removeEventListener(EventType::EVT_INFO_ONLINE, &FriendsUI::evtOnline, this);
        centre->removeEventListener(EventType::EVT_Hidden_LAST_3D_PERSON, &FriendsUI::evtShow3DPerson, this);
        centre->removeEventListener(EventType::EVT_SHOW_LAST_3D_PERSON, &FriendsUI::evtShow3DPerson, this);
    }
    if (auto* friends = kvm::FriendsGlobal::find()) {
        friends->removeEventListener(kvm::Friends::EVT_FRIENDS_ACCEPT, &FriendsUI::evtAccept, this);
        friends->removeEventListener(kvm::Friends::EVT_FRIENDS_DELETE, &FriendsUI::evtDelete, this);
        friends->removeEventListener(kvm::Friends::EVT_FRIENDS_UPDATE, &FriendsUI::evtUpdate, this);
    }
    if (auto* requests = kvm::FriendsRequestsGlobal::find())
        for (const char* evt : {kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY,
                                kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_REFUSE,
                                kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_ACCEPT})
            requests->removeEventListener(evt, &FriendsUI::evtRequests, this);
    // Drops the cells, whose touch listeners capture this dialog.
    clearRows();
}

engine::Node* FriendsUI::node(std::string_view pathInBoard) const {
    engine::Node* board = layoutNode(root(), "Image_purple_board");
    return pathInBoard.empty() ? board : layoutNode(board, pathInBoard);
}

engine::ListView* FriendsUI::list() const { return dynamic_cast<engine::ListView*>(node("ListView_Friends_List")); }

// Positions count from 1 in the order of insertion, so cell(1) is _cells[0]; anything outside the
// list gives nullptr.
engine::Node* FriendsUI::cell(size_t position) const {
    return position >= 1 && position <= _cells.size() ? _cells[position - 1] : nullptr;
}

// Both counts are read afresh, so an event handler can call this without looking at its payload.
// Gifts count as 0 when find() returns no FacebookTools.
void FriendsUI::drawBadges() {
    setCountBadge(node("Button_Friends_Requests/Image_num"), node("Button_Friends_Requests/Text_num"),
                  kvm::gFriendsRequests().getFriendsNum());
    auto* fb = FacebookToolsGlobal::find();
    setCountBadge(node("Button_Free_Chips/Image_num"), node("Button_Free_Chips/Text_num"), fb ? fb->getGifts().size() : 0);
}

void FriendsUI::evtGiftNumber(const engine::Value&) { drawBadges(); }
void FriendsUI::evtRequests(const engine::Value&) { drawBadges(); }

void FriendsUI::removeHostess() {
    if (_modelAvatar) _modelAvatar->removeMe();
    // A null pointer is what lets showList create a new figure the next time the list is empty.
    _modelAvatar = nullptr;
}

// The cells are raw pointers into the list's rows, so pointers, uids and counters have to go along
// with the rows. Starting the row index at -1 makes the first insertUser raise it to 0.
void FriendsUI::clearRows() {
    _userInfos.clear();
    _cells.clear();
    _friendsIndex = 0;
    _friendsItemIndex = -1;
    if (engine::ListView* l = list()) l->removeAllItems();
}

// Switches between the list and Panel_None. The hostess is created only if there is none yet, so
// show3D has an effect just on a newly made figure; an existing one keeps its visibility.
void FriendsUI::showList(bool any, bool show3D) {
    if (engine::ListView* l = list()) l->setVisible(any);
    engine::Node* none = node("Panel_None");
    if (none) none->setVisible(!any);
    if (any) {
        removeHostess();
        return;
    }
    if (_modelAvatar || !none) return;
    engine::Node* mark = node("Panel_None/Node_Avatar");
    const GameConfigTable* config = GameConfigGlobal::find();
    _modelAvatar = ov_Born_person3D(999, mark ? mark->getPosition() : engine::Vec2{}, 5,
                                    config ? config->kIntroKiss : std::string("IntroKiss"));
    none->addChild(_modelAvatar);
    // The figure then stays hidden until evtShow3DPerson receives a true value.
    if (!show3D) _modelAvatar->setVisible(false);
}

// Rebuilds every row from gFriends without the player's own entry. The default or given show3D is
// passed on for the case that a hostess has to be created.
void FriendsUI::initFriendList(bool show3D) {
    clearRows();
    const auto& friends = kvm::gFriends();
    const bool any = friends.getFriendsNum() > 0;
    if (any)
        for (const auto& f : friends.getFriends())
            if (!isOwn(f->_uid)) insertUser(*f);
    showList(any, show3D);
}

// Fills the next cell of a grid kPerRow wide, where k is the zero-based column. With three per
// row, the fifth friend has index 4, so k is 1 and the friend goes into Button_Friend_2 of the
// second row.
void FriendsUI::insertUser(const kvm::FriendInfo& f) {
    engine::ListView* l = list();
    if (!l || !l->getItemModel()) return;
    const int k = _friendsIndex % kPerRow;
    engine::Node* row = nullptr;
    if (k == 0) {
        l->pushBackDefaultItem();
        // Raised only when a row is added, so it stays the index of the last row, from which the
        // following cells are fetched.
        ++_friendsItemIndex;
        row = l->getItems().back().get();
    } else {
        row = l->getItem(_friendsItemIndex);
    }
    if (!row) return;
    // Hides the cells to the right of this one, so a partly filled last row shows no bare template
    // cells. With k = 0 that is Button_Friend_2 onwards; each later insert makes its own cell
    // visible again.
    for (int i = k + 2; i <= kPerRow; ++i)
        if (engine::Node* other = row->getChildByName("Button_Friend_" + std::to_string(i))) other->setVisible(false);
    auto* c = dynamic_cast<engine::Widget*>(row->getChildByName("Button_Friend_" + std::to_string(k + 1)));
    if (!c) return;
    c->setVisible(true);
    // The tag is the uid itself, not a list position, so onCell needs no lookup. A uid above the
    // int range survives, because onCell casts the tag back to uint32_t.
    c->setTag(static_cast<int>(f._uid));
    BaseUI::setPressFactor(c, 1);
    c->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onCell(s, t); });
    // Offline and not playing are starting values, which evtOnline replaces when the answer to
    // getFriendOnline below arrives.
    showOnlineMarks(c->getChildByName("Image_Online"), c->getChildByName("Image_Offline"), false);
    if (engine::Node* playing = c->getChildByName("Image_Playing")) playing->setVisible(false);
    showPlayerCard(c->getChildByName("Image_Head"), c->getChildByName("Text_Nickname"), f._icon.value_or(""), f._name.value_or(""));
    // Both vectors are extended together, because evtOnline and evtUpdate find a uid in one and
    // use the same index in the other.
    _userInfos.push_back(f._uid);
    _cells.push_back(c);
    kvm::gInfo().getFriendOnline(f._uid);
    ++_friendsIndex;
}

void FriendsUI::evtOnline(const engine::Value& param) {
    auto a = readOnlineAnswer(param);
    if (!a) return;
    for (size_t i = 0; i < _userInfos.size(); ++i) {
        if (_userInfos[i] != a->uid) continue;
        engine::Node* c = _cells[i];
        showOnlineMarks(c->getChildByName("Image_Online"), c->getChildByName("Image_Offline"), a->online);
        // Being online is not enough for the playing mark: the answer must also carry a non-empty
        // uuid.
        if (a->online && !a->uuid.empty())
            if (engine::Node* playing = c->getChildByName("Image_Playing")) playing->setVisible(true);
    }
}

// Accepts a single uid or a list of them and appends cells, leaving existing rows alone. A value
// that is not a number, a uid gFriends does not hold and the player's own uid are passed over, so
// the model must contain the new friend before this runs.
void FriendsUI::evtAccept(const engine::Value& uids) {
    // Noted before the inserts. The panels are switched, and the hostess removed, only if the
    // empty panel was up and at least one cell was really added.
    const bool wasEmpty = node("Panel_None") && node("Panel_None")->isVisible();
    bool inserted = false;
    auto one = [&](const engine::Value& v) {
        if (!v.isNumber()) return;
        const auto uid = static_cast<uint32_t>(v.asInt());
        auto f = kvm::gFriends().getFriend(uid);
        if (!f || isOwn(uid)) return;
        insertUser(*f);
        inserted = true;
    };
    if (uids.isList()) {
        for (const auto& v : uids.items()) one(v);
    } else {
        one(uids);
    }
    if (inserted && wasEmpty) showList(true, true);
}

// A full rebuild, because taking out one cell moves all later friends along the grid. The false
// keeps a hostess created by this deletion hidden.
void FriendsUI::evtDelete(const engine::Value&) { initFriendList(false); }

// Repaints picture and name in place, so the cell keeps its online marks. A uid without a cell,
// such as a friend filtered out by the search, changes nothing.
void FriendsUI::evtUpdate(const engine::Value& uid) {
    if (!uid.isNumber()) return;
    const auto u = static_cast<uint32_t>(uid.asInt());
    for (size_t i = 0; i < _userInfos.size(); ++i) {
        if (_userInfos[i] != u) continue;
        auto f = kvm::gFriends().getFriend(u);
        if (!f) return;
        showPlayerCard(_cells[i]->getChildByName("Image_Head"), _cells[i]->getChildByName("Text_Nickname"),
                       f->_icon.value_or(""), f->_name.value_or(""));
        return;
    }
}

// Bound to both the hide and the show event, and goes by the value alone. A true value rebuilds
// the list first, which can create or remove the hostess, so the pointer is tested only
// afterwards.
void FriendsUI::evtShow3DPerson(const engine::Value& flag) {
    const bool show = flag.truthy();
    if (show) initFriendList();
    if (!_modelAvatar) return;
    _modelAvatar->setVisible(show);
    _modelAvatar->turnDirection(0);
    const GameConfigTable* config = GameConfigGlobal::find();
    _modelAvatar->runAnim(config ? config->kIntroKiss : std::string("IntroKiss"), 1);
}

void FriendsUI::onEditBox(const std::string& event, engine::EditBox* box) {
    searchBoxEvent(event, box, node("Button_Search_Close"), _text, [this](const std::string& t) { search(t); });
}

// An empty text brings back the full list. Otherwise only the rows are replaced and showList is
// not called, so a search without hits leaves an empty list and does not bring up Panel_None.
void FriendsUI::search(const std::string& text) {
    if (text.empty()) {
        initFriendList();
        return;
    }
    clearRows();
    for (const auto& f : kvm::gFriends().getFriends()) {
        if (isOwn(f->_uid)) continue;
        // A friend may have no name; friendMatches then receives nullptr in its place.
        if (friendMatches(text, f->_uid, f->_name ? &*f->_name : nullptr)) insertUser(*f);
    }
}

void FriendsUI::onCell(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    if (auto profile = socialSeams().profile(static_cast<uint32_t>(sender->getTag()))) ovPushLayer(profile);
}

void FriendsUI::onButton(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    press(sender->getName());
}

// Asks a guest before giving up the current session. On a yes the account switch is set before the
// logout, and the login screen comes last. The callback captures nothing, so it does not depend on
// the friends dialog that it pops.
void FriendsUI::facebookPrompt() {
    ovPushLayer(MessageUI::create(3, kFacebookPrompt, [](const engine::Value& yes) {
        if (!yes.truthy()) return;
        ovPopLayer();  // the friends dialog; the box closed itself
        gLogin().setSwitchAccount();
        gLogin().logout(true, false);
        if (socialSeams().enterLoginScreen) socialSeams().enterLoginScreen();
    }, kFacebookPromptTitle));
}

// Runs the action for a button's node name; an unknown name does nothing. The login state is read
// anew at each press.
void FriendsUI::press(const std::string& name) {
    const bool guest = !GlobalVar().g_fb_login;
    if (name == "Button_Close") {
        kvm::gFriend().getListFriends();
        ovPopLayer();
    } else if (name == "Button_Invite_Via_Facebook") {
        if (guest) facebookPrompt();
        else FbHelper::getInstance().inviteFriends();
    } else if (name == "Button_Invite_By_Email") {
        // Without the share entry the button does nothing, because the texts and link set just
        // before sendEmail come from it.
        auto share = kvm::gShareInfo().getShareInfo(10);
        if (!share) return;
        PlatformHelper::getInstance().setGiftPrizeConfig(share->name(), share->caption(), share->logo(), share->link());
        PlatformHelper::getInstance().sendEmail([](bool) {});
    } else if (name == "Button_Add_Friends") {
        ovPushLayer(AddFriend::create());
    } else if (name == "Button_Friends_Requests") {
        ovPushLayer(FriendsRequests::create());
    } else if (name == "Button_Free_Chips") {
        // Nothing opens when the hook is unset or returns no dialog.
        if (guest) facebookPrompt();
        else if (socialSeams().freeChips)
            if (auto d = socialSeams().freeChips()) ovPushLayer(d);
    } else if (name == "Button_Search_Close") {
        // Stored text, edit box and clear button are reset along with the rows so that they agree;
        // the keyboard then opens for a new search.
        _text.clear();
        if (_searchBox) _searchBox->setText("");
        if (engine::Node* clear = node("Button_Search_Close")) clear->setVisible(false);
        initFriendList();
        if (_searchBox) _searchBox->openKeyboard();
    }
}

}  // namespace kv
