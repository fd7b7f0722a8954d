/*
 * Fills a profile dialog for one uid and keeps it current while it is open, with one set of
 * controls for the signed-in player and another for anyone else. The constructor loads the layout
 * first, because the listeners, texts and buttons are all attached to nodes found in it, and then
 * asks for the record, the win lists and, for another player, the online state. Answers arrive as
 * events carrying a uid, which is compared with _uid before anything is drawn. An online answer
 * with a room uuid leads to a channel lookup, and its result in _room is what join() needs.
 * destroy() ends all this by clearing _alive, which late replies test through a weak pointer.
 */
#include "app/ui/dialogs/UserInformation.h"

#include "app/AppMacro.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_service.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/AvatarNew.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/LeaderboardNew.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/utils/InfoTools.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "engine/events/EventDispatcher.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "info.pb.h"
#include "slots.pb.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

// A null node is ignored, so callers can pass the result of a lookup straight in.
void show(engine::Node* n, bool on) {
    if (n) n->setVisible(on);
}

// Enabled and bright change together, so a button that takes no touches also looks dimmed. The
// cast yields null for a missing node as well as for one that is not a widget, and both are
// skipped.
void setActive(engine::Node* n, bool on) {
    auto* w = dynamic_cast<engine::Widget*>(n);
    if (!w) return;
    w->setEnabled(on);
    w->setBright(on);
}

// Linear search by machine id. The result points into the config table itself, so it must not be
// kept beyond that table; null means there is no table or no such machine.
const SlotRecord* slotOf(int64_t machineId) {
    const GameConfigTable* config = GameConfigGlobal::find();
    if (!config) return nullptr;
    for (const auto& s : config->kSlots)
        if (s.machineId == machineId) return &s;
    return nullptr;
}

}  // namespace

// No text means the cool-down is over: zero and negative remainders both count as ready. update()
// uses this one answer for the label and the button, so the two cannot disagree.
std::optional<std::string> UserInformation::coolDownText(int64_t secondsLeft) {
    if (secondsLeft <= 0) return std::nullopt;
    return std::to_string(ovFormatNum5(static_cast<double>(secondsLeft))) + "MIN";
}

// _own is settled once, by comparing the uid's decimal text with g_userId. It has to be right
// before the body runs, since loadSurface() and panelNode() choose the panel by it.
UserInformation::UserInformation(uint32_t uid, std::optional<std::string> roomUuid)
    : _uid(uid), myUUID(std::move(roomUuid)), _own(std::to_string(uid) == GlobalVar().g_userId) {
    _NAME = kName;
    _has3D = true;
    loadSurface();
    registerEvent();
    for (const char* name : {"Button_Close", "Button_Like", "Button_Leaderboard"})
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
    const char* own[] = {"Panel_Personal/Button_Vip", "Panel_Personal/Button_ChangeAvatar", "Panel_Personal/Button_Friends"};
    const char* other[] = {"Panel_Friend/Button_delete_friend", "Panel_Friend/Image_Slots/Button_Join",
                           "Panel_Friend/Image_Slots/Button_AddFriend", "Panel_Friend/Button_SendGifts"};
    // The two name arrays differ in length (3 and 4), so each is copied into a vector to give the
    // conditional a single type. Only the buttons of the panel that will be shown get a listener.
    for (const char* name : _own ? std::vector<const char*>(std::begin(own), std::end(own))
                                 : std::vector<const char*>(std::begin(other), std::end(other)))
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
    show(node("Panel_Personal"), _own);
    show(node("Panel_Friend"), !_own);
    initUserInfo();
    // Only another player's panel has the gift button, so the own profile has nothing to refresh
    // on this event.
    if (!_own) EventCenter().addEventListener(EventType::EVT_GIFT_SEND_FATHER, &UserInformation::reload, this);
    scheduleUpdate();
    // Sets the like button and its cool-down label at once instead of leaving the layout's state
    // until the first scheduled update.
    update(0);
    // The numbers are the list types that winList() reads: 1 for jackpots, 2 for big wins. The
    // listener for the answers was added in registerEvent(), so even an immediate answer is
    // caught.
    kvm::gInfo().getListUserWin(1, _uid);
    kvm::gInfo().getListUserWin(2, _uid);
    genShowGuideWithType(g_GuideType::type_head, this, "uinfo");
}

UserInformation::~UserInformation() { destroy(); }

void UserInformation::onExit() {
    destroy();
    BaseUI::onExit();
}

// Reached from onExit() and again from the destructor; _destroyed turns the second call into a
// no-op.
void UserInformation::destroy() {
    if (_destroyed) return;
    _destroyed = true;
    *_alive = false;
    unscheduleUpdate();
    auto& d = engine::Director::getInstance().getEventDispatcher();
    if (_listWinListener) d.removeEventListener(_listWinListener);
    if (_show3DListener) d.removeEventListener(_show3DListener);
    _listWinListener = nullptr;
    _show3DListener = nullptr;
    // Teardown may run when the centre no longer exists, hence the null test. The EVT_INFO_USER
    // and gift listeners were added only on some paths but are removed without a check, so removal
    // has to accept a listener that was never added.
    if (auto* centre = EventCenterGlobal::find()) {
        centre->removeEventListener(EventType::EVT_INFO_ONLINE, &UserInformation::evtUserOnline, this);
        centre->removeEventListener(EventType::EVT_INFO_USER, &UserInformation::evtUser, this);
        centre->removeEventListener(EventType::EVT_GIFT_SEND_FATHER, &UserInformation::reload, this);
    }
    if (auto* user = kvm::UserGlobal::find())
        user->removeEventListener(kvm::User::EVT_USER_UPDATE_AVATAR, &UserInformation::evtChangeAvatar, this);
}

// Paths are relative to Panel_Bg, and an empty path gives Panel_Bg itself, which initUserInfo()
// uses as the parent of the figure.
engine::Node* UserInformation::node(std::string_view pathInBg) const {
    engine::Node* bg = layoutNode(root(), "Panel_Bg");
    return pathInBg.empty() ? bg : layoutNode(bg, pathInBg);
}

// Resolves a name inside whichever panel this profile uses, so shared code can ask for
// "Image_Head" and get the one under Panel_Personal or Panel_Friend.
engine::Node* UserInformation::panelNode(std::string_view name) const {
    engine::Node* panel = node(_own ? "Panel_Personal" : "Panel_Friend");
    return panel ? layoutNode(panel, name) : nullptr;
}

// Type 1 is the jackpot list and any other value falls through to big wins. The result is null if
// the node is missing or is not a list.
engine::ListView* UserInformation::winList(int type) const {
    return dynamic_cast<engine::ListView*>(node(type == 1 ? "ListView_Jackpot" : "ListView_BigWin"));
}

void UserInformation::loadSurface() {
    loadSocialAtlas();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    for (int type : {1, 2})
        if (engine::ListView* l = winList(type)) {
            // The row drawn in the layout becomes the template for later rows. It must be taken
            // before removeAllItems() empties the list, or evtUserListWin() would have no model to
            // build from.
            if (engine::Widget* tmpl = l->getItem(0)) l->setItemModel(tmpl);
            l->removeAllItems();
        }
    // What follows concerns Panel_Friend only. Its room details and friend buttons stay hidden
    // until evtUserOnline() knows which of them apply.
    if (_own) return;
    for (const char* name : {"Button_delete_friend", "Image_Slots/Image_Hall_Icon", "Image_Slots/Image_Icon",
                             "Image_Slots/BitmapFontLabel_Hall", "Image_Slots/BitmapFontLabel_Slot",
                             "Image_Slots/BitmapFontLabel_Bet", "Image_Slots/Button_Join", "Image_Slots/Button_AddFriend"})
        show(panelNode(name), false);
    checkSendGiftBtn();
}

// Two kinds of registration are used. The custom listeners are added by priority rather than tied
// to a node, so they are kept in members for destroy() to remove; the others are removed by event,
// method and object.
void UserInformation::registerEvent() {
    auto& dispatcher = engine::Director::getInstance().getEventDispatcher();
    _listWinListener = engine::EventListenerCustom::create(EventType::EVT_INFO_LIST_WIN,
                                                           [this](engine::EventCustom* e) { evtUserListWin(e->getUserData()); });
    dispatcher.addEventListenerWithFixedPriority(_listWinListener, 1);
    _show3DListener = engine::EventListenerCustom::create(EventType::EVT_SHOW_LAST_3D_PERSON,
                                                          [this](engine::EventCustom*) { show3DPerson(); });
    dispatcher.addEventListenerWithFixedPriority(_show3DListener, 1);
    EventCenter().addEventListener(EventType::EVT_INFO_ONLINE, &UserInformation::evtUserOnline, this);
    kvm::gUser().addEventListener(kvm::User::EVT_USER_UPDATE_AVATAR, &UserInformation::evtChangeAvatar, this);
}

// Head, name and uid are looked up in the active panel, while the four counters lie directly under
// Panel_Bg and serve both kinds of profile.
void UserInformation::fillStats(const std::string& icon, const std::string& name, int64_t chips, int64_t level,
                                int64_t friends, int64_t likes) {
    showPlayerCard(panelNode("Image_Head"), panelNode("Text_Name"), icon, name);
    setLayoutText(panelNode("BitmapFontLabel_uid"), std::to_string(_uid));
    engine::Node* chipsLabel = node("Image_Chips/BitmapFontLabel_Value");
    setLayoutText(chipsLabel, ovFormatNum2(chips));
    // This can run twice, first with zeros and again from evtUser(). Resetting the scale keeps an
    // earlier fit from carrying over into the new one.
    if (chipsLabel) chipsLabel->setScale(1);
    adaptLabel(chipsLabel, kChipsWidth);
    setLayoutText(node("Image_Level/BitmapFontLabel_Value"), std::to_string(level));
    setLayoutText(node("Image_Friends/BitmapFontLabel_Value"), std::to_string(friends));
    setLayoutText(node("Image_Like/BitmapFontLabel_Value"), std::to_string(likes));
}

void UserInformation::initUserInfo() {
    _person = PlayerPerson::create();
    _person->setScale(kFigureScale);
    if (engine::Node* mark = node("Node_Avatar")) _person->setPos(mark->getPosition());
    node("")->addChild(_person);
    // The own profile is drawn straight from the local user model. The request's return value is
    // not used here, and the early return skips the online and friend lookups, which concern other
    // players.
    if (_own) {
        const auto& u = kvm::gUser();
        fillStats(u.getIcon().value_or(""), u.getName().value_or(""), u.getChips(), u.getLevel(), u.getFriendNum(),
                  u.getLikeNum());
        InfoTools::instance().getUserInfoWithUid(_uid, true);
        _person->changePerson(u.getAvatar());
        return;
    }
    if (auto r = InfoTools::instance().getUserInfoWithUid(_uid)) {
        fillStats(r->icon(), r->name(), r->chips(), r->level(), r->friend_num(), r->like_num());
        _person->changePerson(r->avatar());
    } else {
        // With no record at hand, zeros and empty texts stand in, and _waitingRecord lets
        // evtUser() fill in the real values when they come.
        fillStats("", "", 0, 0, 0, 0);
        _waitingRecord = true;
        EventCenter().addEventListener(EventType::EVT_INFO_USER, &UserInformation::evtUser, this);
    }
    kvm::gInfo().getFriendOnline(_uid);
    // Without a friends model the player counts as a stranger. showActions() later picks the add,
    // delete and join buttons by this flag.
    _isFriend = kvm::FriendsGlobal::find() && kvm::gFriends().getFriend(_uid) != nullptr;
}

// The record that was missing at opening has come: show it once.
void UserInformation::evtUser(const engine::Value& uid) {
    // A missing uid reads as -1, which cannot match: _uid is widened from 32 unsigned bits, so
    // 4294967295 stays 4294967295 and does not become -1.
    if (!_waitingRecord || uid.asInt(-1) != int64_t(_uid)) return;
    // The event brings only a uid, so the record itself is read from the cache. If it is not there
    // yet, _waitingRecord stays set and a later event can still fill the card.
    auto r = InfoTools::cachedUserInfo(_uid);
    if (!r) return;
    _waitingRecord = false;
    fillStats(r->icon(), r->name(), r->chips(), r->level(), r->friend_num(), r->like_num());
    if (_person) _person->changePerson(r->avatar());
}

void UserInformation::update(float) {
    // Nobody likes himself: the own profile shows its likes, and its like button stays dimmed
    // (the server would refuse, and the player would read "Like failed!").
    if (_own) {
        show(node("BitmapFontLabel_CD"), false);
        setActive(node("Button_Like"), false);
        return;
    }
    // A missing timer record counts as 0 seconds left. With a deadline of 5000, time 4990 leaves
    // 10, so the label shows and the button is dimmed; at 5000 nothing is left, the label goes and
    // the button works again.
    auto record = ovGetTimerTab(timerKey(_uid));
    const auto text = coolDownText(record ? record->deadLine - ovGetTime() : 0);
    engine::Node* label = node("BitmapFontLabel_CD");
    show(label, text.has_value());
    if (text) setLayoutText(label, *text);
    setActive(node("Button_Like"), !text);
}

void UserInformation::onClickLike() {
    if (_own) return;
    PlatformHelper::getInstance().showLoading();
    std::weak_ptr<bool> alive = _alive;
    // Copied so that the reply can store the cool-down and the new like count without reading the
    // dialog, which may be closed by then.
    const uint32_t uid = _uid;
    kvm::service::socket().send(
        "info.like", kvm::service::fields({{"uid", int64_t(uid)}}),
        [this, alive, uid](const MessagePtr& reply, const std::string& error) {
            // Comes before the reply is examined, so a failed like also takes the loading display
            // away.
            PlatformHelper::getInstance().hideLoading();
            const auto* cd = kvm::service::okReply<pb::info::Cooldown>(reply, error);
            if (!cd) {
                ovPushLayer(MessageUI::create(1, kLikeFailed));
                return;
            }
            // The cool-down belongs to the signed-in player and outlives the dialog.
            auto record = ovGetTimerTab(timerKey(uid));
            // The total is the full length of the cool-down, not what remains: created at 100 and
            // expiring at 3700 gives 3600. update() counts down from deadLine.
            record->totalTime = cd->expire_at() - cd->create_at();
            record->deadLine = cd->expire_at();
            ovSetTimerTab(timerKey(uid), record);
            // Stays -1 unless the edit below runs on a cached record; in that case the label is
            // left alone rather than given a made-up count.
            int likes = -1;
            InfoTools::editCachedUserInfo(uid, [&likes](pb::info::UserInfo& r) {
                r.set_like_num(r.like_num() + 1);
                likes = r.like_num();
            });
            // From here on the dialog's own nodes are touched, so it must still be alive.
            auto a = alive.lock();
            if (!a || !*a) return;
            if (likes >= 0) setLayoutText(node("Image_Like/BitmapFontLabel_Value"), std::to_string(likes));
            // Dims the button right away; the next update() reaches the same state from the timer
            // record saved above.
            setActive(node("Button_Like"), false);
        });
}

void UserInformation::evtUserListWin(const engine::Value& param) {
    if (!param.isMap() || param.get("uid").asInt(-1) != int64_t(_uid)) return;
    const int type = static_cast<int>(param.get("type").asInt(0));
    engine::ListView* list = winList(type);
    engine::Node* none = node(type == 1 ? "BitmapFontLabel_Jackpot_NoData" : "BitmapFontLabel_BigWin_NoData");
    // Cleared before the data is read, so a repeated answer replaces the rows instead of adding to
    // them, and an empty one leaves no old wins behind.
    if (list) list->removeAllItems();
    auto wins = pushMessage<pb::info::Wins>(param.get("data"));
    if (!wins || wins->wins_size() == 0) {
        show(none, true);
        setLayoutText(none, "NO DATA");
        return;
    }
    show(none, false);
    if (!list || !list->getItemModel()) return;
    for (const auto& w : wins->wins()) {
        list->pushBackDefaultItem();
        engine::Node* row = list->getItems().back().get();
        setLayoutText(row->getChildByName("BitmapFontLabel_time"), ovFormatNum4(w.cdate()));
        setLayoutText(row->getChildByName("BitmapFontLabel_chips"), "$" + ovFormatNum2(w.chips()));
        // A machine missing from the config leaves the description as the template row has it.
        if (const SlotRecord* s = slotOf(w.machine_id())) setLayoutText(row->getChildByName("BitmapFontLabel_description"), s->name);
    }
}

// Handles three cases: offline, online without a room, and online in a room. The first two come
// with an empty uuid and are settled at once; the third needs a second request before the room can
// be shown.
void UserInformation::evtUserOnline(const engine::Value& param) {
    if (_own) return;
    auto a = readOnlineAnswer(param);
    if (!a || a->uid != _uid) return;
    show(panelNode("Image_online"), a->online);
    show(panelNode("Image_offline"), !a->online);
    if (a->uuid.empty()) {
        // Without a uuid join() returns early, even if _room still holds an earlier room.
        _userUUID.reset();
        if (a->online) show(panelNode("Image_Slots/Image_Hall_Icon"), true);
        else {
            show(panelNode("Image_Slots/Image_Hall_Icon"), false);
            setLayoutText(panelNode("Image_Slots/BitmapFontLabel_Hall"), "OFFLINE");
        }
        show(panelNode("Image_Slots/Image_Icon"), false);
        show(panelNode("Image_Slots/BitmapFontLabel_Hall"), true);
        show(panelNode("Image_Slots/BitmapFontLabel_Slot"), false);
        show(panelNode("Image_Slots/BitmapFontLabel_Bet"), false);
        showActions(false);
        return;
    }
    _userUUID = a->uuid;
    std::weak_ptr<bool> alive = _alive;
    kvm::gSlots().getInfo(a->uuid, [this, alive](const MessagePtr& reply, const std::string& error) {
        auto live = alive.lock();
        if (!live || !*live) return;
        const auto* info = error.empty() ? replyAs<pb::slots::ChannelInfo>(reply) : nullptr;
        if (!info || info->machine_id() <= 0) return;  // he has left the room meanwhile
        _room = Room{info->grade_id(), info->machine_id(), kvm::Slots::betRecord(*info)};
        showRoom(*_room);
    });
}

// Swaps the hall icon and label for the machine's icon, name and lowest bet, the reverse of what
// the roomless case in evtUserOnline() does.
void UserInformation::showRoom(const Room& room) {
    show(panelNode("Image_Slots/Image_Hall_Icon"), false);
    show(panelNode("Image_Slots/BitmapFontLabel_Hall"), false);
    if (auto* icon = dynamic_cast<engine::ImageView*>(panelNode("Image_Slots/Image_Icon"))) {
        // The sheet has to be registered first, because the PLIST mode below looks the icon up by
        // frame name.
        engine::Director::getInstance().getMedia().frames().addSpriteFramesWithFile("hall.plist", "hall.png");
        if (const SlotRecord* s = slotOf(room.machine_id))
            icon->loadTexture(s->config, engine::Widget::TextureResType::PLIST);
        icon->setVisible(true);
    }
    show(panelNode("Image_Slots/BitmapFontLabel_Slot"), true);
    engine::Node* bet = panelNode("Image_Slots/BitmapFontLabel_Bet");
    const engine::Value& bets = room.record.get("bets");
    // The first entry is taken as the minimum without comparing the others: bets of 100 and 500
    // show 100. An absent or empty list shows 0.
    setLayoutText(bet, ovFormatNum2(bets.isList() && bets.size() > 0 ? bets.items().front() : engine::Value(0)) + " MIN BET");
    show(bet, true);
    showActions(true);
}

// A stranger gets the add button, a friend gets delete, and a friend who is in a room also gets
// join. Join is greyed and disabled, not hidden, when both uuids are equal.
void UserInformation::showActions(bool inRoom) {
    engine::Node* join = panelNode("Image_Slots/Button_Join");
    show(join, _isFriend && inRoom);
    show(panelNode("Image_Slots/Button_AddFriend"), !_isFriend);
    show(panelNode("Button_delete_friend"), _isFriend);
    if (auto* w = dynamic_cast<engine::Widget*>(join)) {
        // The caller sits in that very room.
        const bool here = inRoom && myUUID && _userUUID && *myUUID == *_userUUID;
        w->setEnabled(!here);
        w->setColor(here ? engine::Color3B{145, 145, 145} : engine::Color3B{255, 255, 255});
    }
}

void UserInformation::checkSendGiftBtn() {
    engine::Node* button = panelNode("Button_SendGifts");
    auto* w = dynamic_cast<engine::Widget*>(button);
    if (!w) return;
    // Starts from the usable state so that a call from reload() can undo an earlier dimming once
    // the gift is gone.
    w->setEnabled(true);
    w->setColor({255, 255, 255});
    auto showsGift = [this](const kvm::Players* players) {
        auto p = players ? players->getPlayer(_uid) : nullptr;
        return p && p->_gift_id > 0;
    };
    const kvm::Players* room = kvm::MachinePlayersGlobal::find();
    const bool roomHasPlayers = room && !room->getPlayers().empty();
    // A room list with players in it decides alone; the hall list is asked only if the room is
    // absent or empty. A player missing from the chosen list counts as having no gift.
    const bool busy = roomHasPlayers ? showsGift(room) : showsGift(kvm::HallPlayerGlobal::find());
    if (!busy) return;
    w->setEnabled(false);
    w->setColor({145, 145, 145});
}

// The event's content is not needed: the button state is worked out afresh from the player lists.
void UserInformation::reload(const engine::Value&) { checkSendGiftBtn(); }

void UserInformation::evtChangeAvatar(const engine::Value& param) {
    if (!param.isMap() || param.get("uid").asInt(-1) != int64_t(_uid) || !_person) return;
    // An event without an avatar number falls back to avatar 1.
    _person->changePerson(static_cast<int>(param.get("avatar").asInt(1)));
}

void UserInformation::show3DPerson() {
    if (!_person) return;
    _person->setVisible(true);
    const GameConfigTable* config = GameConfigGlobal::find();
    // The pose name comes from the config, with "pose" as the fallback when no config is loaded.
    _person->runAnim(config ? config->kAnimPose : std::string("pose"), 1);
}

// The inherited check decides which touch phases count as a click. The widget's name then selects
// the action, so names in the layout must match those in press().
void UserInformation::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    press(sender->getName());
}

void UserInformation::deleteFriend() {
    std::weak_ptr<bool> alive = _alive;
    ovPushLayer(MessageUI::create(
        2, kDeleteAsk,
        [this, alive](const engine::Value& yes) {
            if (!yes.truthy()) return;
            // The dialog and the model change at once; a delete the server refused or never
            // answered reads the friend list back, so the friend shows again where it still is.
            kvm::gFriend().delete_(_uid, [](const std::string& error) {
                if (!error.empty()) kvm::gFriend().getListFriends();
            });
            kvm::gFriends().delete_(_uid);
            auto a = alive.lock();
            if (!a || !*a) return;
            // Kept in step with the buttons, because a later online answer runs showActions() and
            // would otherwise bring delete and join back.
            _isFriend = false;
            show(panelNode("Button_delete_friend"), false);
            show(panelNode("Image_Slots/Button_AddFriend"), true);
            show(panelNode("Image_Slots/Button_Join"), false);
        },
        "", std::string("YES"), std::string("NO")));
}

// Both values are required, since _room may outlast the uuid it belonged to.
void UserInformation::join() {
    if (!_room || !_userUUID) return;
    // Set before the room is entered, so the bets are in place when enterMachineRoom runs.
    GlobalVar().g_betInfos = _room->record;
    const auto& seams = socialSeams();
    // The room the player sits in goes first, so its teardown cannot touch the new room.
    if (seams.leaveCurrentRoom) seams.leaveCurrentRoom();
    if (seams.enterMachineRoom) seams.enterMachineRoom(_room->grade_id, _room->machine_id, *_userUUID);
    // Closing comes last because the call above still reads _room and _userUUID from this dialog.
    if (auto* stack = DialogStackGlobal::find()) stack->close(this);
}

// Maps a button name to its action; a name not listed here does nothing.
void UserInformation::press(const std::string& name) {
    if (name == "Button_Close") {
        if (auto* stack = DialogStackGlobal::find()) stack->close(this);
    } else if (name == "Button_Like") {
        onClickLike();
    } else if (name == "Button_Leaderboard") {
        ovPushLayer(LeaderboardNew::create());
    } else if (name == "Button_Vip") {
        ovPushLayer(MessageUI::create(1, kVipText, {}, kVipTitle));
    } else if (name == "Button_ChangeAvatar") {
        ovPushLayer(AvatarNew::create());
    } else if (name == "Button_Friends") {
        ovPushLayer(FriendsUI::create());
    } else if (name == "Button_delete_friend") {
        deleteFriend();
    } else if (name == "Button_Join") {
        join();
    } else if (name == "Button_AddFriend") {
        // Hidden before the request goes out, so a second tap cannot send another invitation.
        show(panelNode("Image_Slots/Button_AddFriend"), false);
        // The callback captures nothing from the dialog, so the tip can appear even after it has
        // closed.
        kvm::gFriend().apply(_uid, [](const MessagePtr&, const std::string& error) {
            showTips(error.empty() ? kInviteSent : kInviteFailed);
        });
    } else if (name == "Button_SendGifts") {
        ovPushLayer(GiftShop::create(_uid));
    }
}

}  // namespace kv
