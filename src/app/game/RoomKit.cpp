/*
 * Supplies the room screens with shared pieces: bet choice, idle and connection watching, the
 * voice room, button and experience bar effects, award layers, spin refunds and event listeners.
 * IdleGuard and SpinLink only report a change and leave the reaction to the caller, while
 * ConnectionCounter sends an event whose values 1 and 2 are the kinds spinTimeoutReaction accepts.
 * Shared state sits in globals that are looked up at the time of use, so a callback that runs late
 * sees the present object or none. Work that may outlive a room is guarded by a weak alive token.
 */
#include "app/game/RoomKit.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvc_global_tips.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/InfoTools.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/ui/Button.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Widget.h"
#include "info.pb.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {
// Compares in the button's own space, so its position and current scale are already taken out;
// points on the edges count as inside.
bool inside(engine::Widget* b, engine::Vec2 world) {
    const engine::Vec2 p = b->convertToNodeSpace(world);
    const engine::Size s = b->getContentSize();
    return p.x >= 0 && p.y >= 0 && p.x <= s.width && p.y <= s.height;
}
}  // namespace

// Calls onSlide once per touch, when a finger that went down on the button moves off it. The
// button is asked for again at each touch step, so it may be replaced or absent in between.
engine::RefPtr<engine::EventListenerTouchOneByOne> addSlideOffLayer(engine::Node* scene,
                                                                    std::function<engine::Widget*()> button,
                                                                    std::function<void()> onSlide) {
    auto layer = engine::Layer::create();
    scene->addChild(layer, 1000, 100);
    auto listener = engine::EventListenerTouchOneByOne::create();
    // The touch has to stay available to the button itself; this layer merely watches it.
    listener->setSwallowTouches(false);
    // Shared by both handlers and kept alive by them after this function returns.
    auto armed = std::make_shared<bool>(false);
    listener->onTouchBegan = [button, armed](engine::Touch* t, engine::Event*) {
        engine::Widget* b = button();
        *armed = b && inside(b, t->getLocation());
        return true;
    };
    listener->onTouchMoved = [button, armed, onSlide](engine::Touch* t, engine::Event*) {
        engine::Widget* b = button();
        // Cleared before onSlide runs, so further moves of the same touch do nothing, even if the
        // finger comes back to the button.
        if (!*armed || !b || inside(b, t->getLocation())) return;
        *armed = false;
        onSlide();
    };
    shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(listener, layer.get());
    return listener;
}

// ---- bets --------------------------------------------------------------------------------------

bool BetTable::read() {
    // Starting from empty means a failed read leaves no old bets behind, and step() then does
    // nothing. The index counts from 1.
    _bets.clear();
    _index = 1;
    const GlobalVarTable* g = GlobalVarGlobal::find();
    const engine::Value bets = g && g->g_betInfos.isMap() ? g->g_betInfos.get("bets") : engine::Value();
    if (bets.isList())
        for (const auto& b : bets.items())
            if (b.isNumber()) _bets.push_back(b.asInt());
    if (_bets.empty()) {
        logERROR("the room offers no bets");
        return false;
    }
    // The current bet is changed only once at least one number was found; on failure it keeps its
    // former value.
    betValue() = _bets.front();
    return true;
}

// Wraps to the opposite end rather than by remainder: with 5 bets, index 5 plus 1 gives 1, index 1
// minus 1 gives 5, and index 4 plus 3 also gives 1.
void BetTable::step(int step) {
    if (_bets.empty()) return;
    _index += step;
    if (_index < 1) _index = size();
    if (_index > size()) _index = 1;
    betValue() = _bets[static_cast<std::size_t>(_index - 1)];
}

void BetTable::toMax() {
    // Stepping back from the first entry wraps to the last one, which is the highest bet as long
    // as the list is in ascending order.
    _index = 1;
    step(-1);
}

// ---- idle and connection -------------------------------------------------------------------------

void IdleGuard::reset() {
    // Both flags go back with the clock, so the box and the kick can each be reported again in the
    // next idle period.
    _start = ovGetTime();
    _boxShown = false;
    _kicked = false;
}

int64_t IdleGuard::idleSeconds() const { return ovGetTime() - _start; }

// With the fallback values of 120 and 30, the box is reported once from 120 idle seconds and the
// kick once from 150. A stage that is not allowed now stays due and is reported on a later tick
// that allows it.
IdleGuard::Act IdleGuard::tick(bool boxAllowed, bool kickAllowed) {
    const GameConfigTable* c = GameConfigGlobal::find();
    const int64_t kIdle = c ? c->kIdle : 120, kDuration = c ? c->kIdleDuration : 30;
    const int64_t idle = idleSeconds();
    // Tested before the box, so a long idle time leads straight to the kick. When the kick is not
    // allowed, control falls through and the box can still be reported.
    if (idle >= kIdle + kDuration && kickAllowed) {
        if (_kicked) return Act::None;
        _kicked = true;
        return Act::Kick;
    }
    if (idle >= kIdle && boxAllowed && !_boxShown) {
        _boxShown = true;
        return Act::Box;
    }
    return Act::None;
}

void showIdleBox(std::function<void()> onLobby, std::function<void()> onSpin) {
    ovPushLayer(MessageUI::create(
        2, "Hey! Are you still awake?\nYou need to spin or you'll be removed for inactivity.",
        [onLobby, onSpin](const engine::Value& yes) {
            // Only a boolean true leaves for the lobby; any other answer counts as the wish to go
            // on spinning.
            if (yes.isBool() && yes.asBool()) onLobby();
            else onSpin();
        },
        "", std::string("LOBBY"), std::string("SPIN")));
}

void ConnectionCounter::tick() {
    if (!LoginGlobal::find()) return;
    // One good check sets the count back to zero, so only an unbroken run of failures reaches the
    // limits.
    if (gLogin().checkConnect()) {
        _frames = 0;
        return;
    }
    ++_frames;
    // Equality rather than "at least" makes each of the two events go out once per outage,
    // although the count keeps rising.
    if (_frames == kWarn || _frames == kGiveUp)
        EventCenter().sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, int64_t(_frames == kWarn ? 1 : 2));
}

// Losses that happened before this object existed become the baseline and are not reported.
SpinLink::SpinLink() : _losses(Login::linkLosses()) {}

// Returns true only on the tick where the state flips. With a baseline of 3 and a link that was
// up, a loss raises the count to 4: the first tick without a login reports down, later ones report
// nothing, and the tick after the login returns reports up.
bool SpinLink::tick() {
    bool now = _up;
    if (Login::linkLosses() != _losses) {
        now = Login::hasLogin() > 0;
        // The new count is accepted only once the login is back. Until then the counts differ,
        // which keeps this branch checking the login on every tick.
        if (now) _losses = Login::linkLosses();
    }
    if (now == _up) return false;
    _up = now;
    return true;
}

// The token is tested when the wrapper is called, not when it is made. Holding it weakly keeps the
// wrapper from prolonging the owner's life; the value it points to is never read.
std::function<void()> whileAlive(std::weak_ptr<bool> alive, std::function<void()> fn) {
    return [alive = std::move(alive), fn = std::move(fn)] {
        if (!alive.expired()) fn();
    };
}

void spinTimeoutReaction(int64_t kind, std::function<void()> leave, std::function<void()> signOut) {
    if (kind != 1 && kind != 2) return;
    // The global is tested first so that gLogin() is not reached without a login object. If the
    // connection is already back, either kind leads to the box whose only way on is leave().
    const bool up = LoginGlobal::find() && gLogin().checkConnect() && Login::hasLogin() > 0;
    if (up) {
        ovPushLayer(MessageUI::create(
            1, "You have been disconnected from the server, please return to the previous screen.",
            [leave](const engine::Value&) { leave(); }, "Connection Lost", std::string("BACK")));
        return;
    }
    // Kind 1 only shows a passing notice and leaves the room running; kind 2 goes on to the box
    // that signs out.
    if (kind == 1) {
        kvc::MsgTips("Network disconnected, reconnecting…", 3);
        return;
    }
    ovPushLayer(MessageUI::create(
        1, "Network disconnected, do you want try connecting again?", [signOut](const engine::Value&) { signOut(); }, "",
        std::string("Yes")));
}

// The order runs from the room outwards: the slots are left, the room is torn down, the Facebook
// flag is cleared in storage and in memory, and the session is logged out. Services that do not
// exist are passed over, so the login screen is still entered at the end.
void roomSignOut(const std::function<void()>& teardown) {
    if (auto* slots = kvm::SlotsGlobal::find()) slots->leave();
    teardown();
    ovSetValue("KavoriaFBLogin", false);
    GlobalVar().g_fb_login = false;
    if (const auto& out = roomHooks().facebookLogout) out();
    else if (auto* fb = FacebookToolsGlobal::find()) fb->logout();
    if (LoginGlobal::find()) {
        gLogin().setSwitchAccount();
        gLogin().logout(true, false);
    }
    roomEnterLogin();
}

void roomRejoin() {
    if (auto* account = kvm::AccountGlobal::find(); account && account->hasReconnect()) {
        // Read before setConnected() changes the account's reconnect state, so the join uses the
        // channel held while the reconnect was pending.
        const auto uuid = account->getChannelSlots();
        account->setConnected();
        if (uuid) kvm::gSlots().join(*uuid);
    }
    // Runs on every path, also with no reconnect pending or no channel to join, so the loading
    // display is not left up.
    kvv::gLoading::hideLoading();
}

std::optional<std::string> ownRoomUuid(const engine::Value& record) {
    if (!ownRecord(record)) return std::nullopt;
    // The info service hands the server's Online message on as it came.
    const auto online = pushMessage<pb::info::Online>(record.get("online"));
    // An unreadable message and an empty uuid both count as being in no room.
    if (!online || online->uuid().empty()) return std::nullopt;
    return online->uuid();
}

void setButtonBright(engine::Widget* button, bool enabled) {
    if (!button) return;
    button->setColor(enabled ? engine::Color3B{255, 255, 255} : engine::Color3B{145, 145, 145});
    button->setTouchEnabled(enabled);
}

// Shrinks the button while pressed and tells the caller when to act: only ENDED returns true, a
// cancelled press does not. The release divides by the factor the press multiplied by, for example
// 1 to 0.9 and back to 1, so each BEGAN needs one matching end and an unchanged gUI_Scale.
bool roomButtonPhase(engine::Widget* b, int phase) {
    using Phase = engine::Widget::TouchEventType;
    const GlobalVarTable* g = GlobalVarGlobal::find();
    const float f = g ? static_cast<float>(g->gUI_Scale) : 0.9f;
    const auto t = static_cast<Phase>(phase);
    if (t == Phase::BEGAN) {
        b->setScale(b->getScaleX() * f, b->getScaleY() * f);
        genShowClickAni(b);
    } else if (t == Phase::ENDED || t == Phase::CANCELED) {
        b->setScale(b->getScaleX() / f, b->getScaleY() / f);
    }
    return t == Phase::ENDED;
}

void showSpinButton(engine::Widget* spin, engine::Widget* autoSpin) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (spin) {
        spin->setVisible(true);
        spin->setScale(g && !g->g_isIPad ? static_cast<float>(g->g_NotPad_UI_Scale) : 1.0f);
    }
    if (autoSpin) autoSpin->setVisible(false);
}

void lowerNextPanel(engine::Node* panel, const std::shared_ptr<bool>& open) {
    // A call while the panel is down must be ignored; it would otherwise take the lowered position
    // as home and leave the panel there.
    if (!panel || *open) return;
    *open = true;
    const engine::Vec2 home = panel->getPosition();
    // Uses the height as drawn: a panel 200 high at scale 1 moves down by 170. After 3 seconds it
    // jumps back to its stored position without a movement.
    const float down = 0.85f * panel->getContentSize().height * panel->getScaleY();
    panel->runAction(engine::Sequence::create(engine::MoveBy::create(0.3f, {0, -down}), engine::DelayTime::create(3.0f),
                                              engine::CallFunc::create([panel, home, open] {
                                                  panel->setPosition(home);
                                                  *open = false;
                                              })));
}

void toggleTestMenu(engine::Node* scene, const std::vector<std::string>& items, std::function<void(int)> onPick) {
    // The named node itself is the open state. Closing the menu by a second toggle resets the test
    // option, while picking an item closes it without that reset.
    if (engine::Node* open = scene->getChildByName("testModel")) {
        open->removeFromParent();
        testOption().reset();
        return;
    }
    auto menu = engine::Node::create();
    menu->setName("testModel");
    const engine::Size vis = ovGetVisiableSize();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto b = engine::Button::create();
        b->setTitleText(items[i]);
        b->setTitleFontName("Helvetica");
        b->setTitleFontSize(36);
        // The rows are 66 apart: 56 from the centring term and 10 from the last one. Four items
        // stand at heights 412, 346, 280 and 214.
        b->setPosition({vis.width - 120, 300 + (static_cast<float>(items.size()) / 2 - static_cast<float>(i)) * 56 - 20.0f * static_cast<float>(i) / 2});
        // Callers receive item numbers counted from 1, not list positions.
        const int item = static_cast<int>(i) + 1;
        b->addClickEventListener([scene, item, onPick](engine::Widget*) {
            if (engine::Node* m = scene->getChildByName("testModel")) m->removeFromParent();
            onPick(item);
        });
        menu->addChild(b);
    }
    scene->addChild(menu, 4000);
}

// The returned text is what leaveVoiceRoom() needs later, and empty means no room. It is returned
// even when no native wrappers are there and nothing was entered.
std::string enterVoiceRoom() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    const engine::Value gotye = g && g->g_betInfos.isMap() ? g->g_betInfos.get("gotye") : engine::Value();
    if (!gotye.isNumber()) {
        logERROR("the room has no voice room");
        return {};
    }
    std::string room = std::to_string(gotye.asInt());
    if (cpphelper::NativeWrappers::find()) PlatformHelper::getInstance().enterRoomYY(room);
    return room;
}

void leaveVoiceRoom(const std::string& room) {
    if (room.empty()) {
        logERROR("the room has no voice room to leave");
        return;
    }
    if (cpphelper::NativeWrappers::find()) PlatformHelper::getInstance().leaveRoomYY(room);
}

bool ownRecord(const engine::Value& record) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!record.isMap() || !g) return false;
    const engine::Value& uid = record.get("uid");
    // The record holds a number and the global a string, so the two are compared as text. Without
    // globals no record counts as the player's own.
    return uid.isNumber() && std::to_string(uid.asInt()) == g->g_userId;
}

// ---- experience, badge, chips, gifts -----------------------------------------------------------

void ExpBarRun::start(engine::Node* owner, engine::LoadingBar* bar, double target, bool levelUp, const std::string& key) {
    if (!owner || !bar) return;
    _current = bar->getPercent();
    _target = target;
    _levelUp = levelUp;
    // Aims at about 20 ticks per leg, at least 1 per tick: from 40 to 80 the step is 2, and from
    // 40 with a level-up it is 60 / 20 = 3. A target below the current value is reached on the
    // first tick.
    _step = std::max(1, static_cast<int>(levelUp ? (100 - _current) / 20 : (target - _current) / 20));
    // An earlier run under the same key has to end first, or two callbacks would move the bar
    // together.
    owner->unschedule(key);
    _running = true;
    // The callback keeps plain pointers to this object and the bar, so stop() must be called
    // before either goes away during a run.
    owner->schedule([this, owner, bar, key](float) {
        _current += _step;
        if (_levelUp) {
            // The first leg of a level-up fills the bar past 100, then restarts from 0 with a step
            // fitted to the target. For a target of 50 that step is 2, and the overshoot to 52 is
            // cut back to 50.
            if (_current > 100) {
                _current = 0;
                _levelUp = false;
                _step = std::max(1, static_cast<int>(_target / 20));
            }
        } else if (_current > _target) {
            _current = _target;
            _running = false;
            owner->unschedule(key);
        }
        bar->setPercent(static_cast<float>(_current));
    }, 0, key);
}

void ExpBarRun::stop(engine::Node* owner, const std::string& key) {
    if (owner) owner->unschedule(key);
    // The bar keeps the percentage it had reached; the target is not applied.
    _running = false;
}

void showExpTexts(engine::Node* expLabel, engine::Node* nextLabel, engine::Node* background, int64_t exp, int64_t expMax) {
    setLayoutText(expLabel, std::to_string(exp));
    setLayoutText(nextLabel, std::to_string(expMax));
    if (background) adaptLabel(expLabel, 0.55f * background->getContentSize().width);
}

// The badge is made visible for any count, zero included, so hiding it is up to the caller. Counts
// 10 to 99 use the second picture with the exact number, and from 100 the text stays "99+".
void showChatBadge(engine::Node* badge, engine::Node* label, int count) {
    if (auto* s = dynamic_cast<engine::Sprite*>(badge)) {
        s->setVisible(true);
        s->setSpriteFrame(count < 10 ? "mail_num_1.png" : "mail_num_2.png");
    } else if (badge) {
        badge->setVisible(true);
    }
    setLayoutText(label, count < 100 ? std::to_string(count) : std::string("99+"));
}

void showTopChips(engine::Node* label, int64_t chips) {
    const std::string text = ovFormatNum1(chips);
    setLayoutText(label, text);
    // Up to 15 characters the scale is left alone; 16 give 0.30, and 17 or more give the lower
    // limit of 0.28.
    if (label && text.size() > 15) label->setScale(static_cast<float>(std::max(0.28, 0.32 - 0.02 * static_cast<double>(text.size() - 15))));
}

// The result says whether the item number is in range, not whether something was drawn: a null
// sprite still returns true. An item without stored info uses type "gift" and one frame, so item 5
// shows gift_no_5_1.png.
bool showGiftPicture(engine::Sprite* sprite, int item) {
    if (item < 1 || item > 21) return false;
    shortCode().media.frames().addSpriteFramesWithFile("gift_shop_item.plist");
    std::string type = "gift";
    int frames = 1;
    if (auto* gift = kvm::GiftGlobal::find()) {
        auto it = gift->itemsInfo().find(item);
        if (it != gift->itemsInfo().end()) {
            type = it->second.itemType;
            frames = it->second.itemFrames;
        }
    }
    if (sprite) {
        // A running animation from the previous gift would otherwise go on replacing the new
        // picture.
        sprite->stopAllActions();
        const std::string base = type + "_no_" + std::to_string(item) + "_";
        sprite->setSpriteFrame(base + "1.png");
        if (frames > 1) sprite->runAction(genAniRep(base, frames, 0.2f));
    }
    return true;
}

void showAwardLayer(engine::Node* parent, int z, const std::string& kind, int64_t amount, bool own, bool swallow,
                    engine::Node* frame, int seat, std::function<void()> callback) {
    if (!parent) return;
    if (const auto& make = roomHooks().awardEffect) {
        // A hook that returns no layer is treated like an unset one and goes on to the substitute
        // close below.
        if (auto layer = make(kind, amount, own, swallow, frame, callback, seat)) {
            parent->addChild(layer, z);
            return;
        }
    }
    static int serial = 0;
    // Deferred so that the close arrives after this function has returned, as it would from a real
    // layer. The callback comes first, then the event with the seat. The serial number gives each
    // call its own key, so several awards on one parent are all closed.
    parent->scheduleOnce([callback, seat](float) {
        if (callback) callback();
        if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, int64_t(seat));
    }, 0, "award_closed_" + std::to_string(++serial));
}

// Gives the bet back at once and then asks for the true balance, which replaces the local sum: 900
// chips and a bet of 100 show 1000 until the reply. A bet of 0 or less adds nothing but still
// asks.
void refundSpin(int64_t bet, std::weak_ptr<bool> alive, std::function<bool()> settled) {
    kvm::User* u = kvm::UserGlobal::find();
    if (u && bet > 0) u->setChips(u->getChips() + bet);
    readServerBalance([alive = std::move(alive), settled = std::move(settled)] {
        // A reply for a room that is gone, or one that arrives before the caller counts as
        // settled, is dropped.
        return !alive.expired() && (!settled || settled());
    });
}

void readServerBalance(std::function<bool()> settled) {
    kvm::User* u = kvm::UserGlobal::find();
    auto* tools = InfoToolsGlobal::find();
    if (!tools || !u || u->getUid() == 0) return;
    tools->syncUserInfoWithUid(u->getUid(), [settled = std::move(settled)](const InfoTools::UserInfoPtr& info) {
        // Asked when the reply arrives, not when the request is sent, because a spin may have
        // begun in between. An empty settled function accepts every reply.
        if (!info || (settled && !settled())) return;
        // Looked up again, since the user object from the time of the request may no longer exist.
        if (kvm::User* user = kvm::UserGlobal::find()) user->setChips(info->chips());
    });
}

void holdFrame(SpinHold& hold, engine::Widget* spin, engine::Widget* autoSpin, const std::function<void()>& startSpin) {
    switch (hold.tick()) {
    case SpinHold::Step::Glow:
        if (spin) genShowAutoSpinAni(spin, true);
        break;
    case SpinHold::Step::Auto:
        // The glow is ended before the button is hidden, and the spin starts after the swap, so
        // startSpin() already finds the automatic button showing. It starts even when both buttons
        // are null.
        if (spin) {
            genShowAutoSpinAni(spin, false);
            spin->setVisible(false);
        }
        if (autoSpin) autoSpin->setVisible(true);
        startSpin();
        break;
    case SpinHold::Step::None: break;
    }
}

// The pointer is borrowed from the global that owns the dispatcher and is null while that global
// does not exist, so callers must test it.
EventDispatcher* roomSource(RoomSource from) {
    switch (from) {
    case RoomSource::Centre: return EventCenterGlobal::find();
    case RoomSource::User: {
        kvm::User* u = kvm::UserGlobal::find();
        return u ? &u->events() : nullptr;
    }
    case RoomSource::Players: {
        kvm::Players* p = kvm::MachinePlayersGlobal::find();
        return p ? &p->events() : nullptr;
    }
    }
    return nullptr;
}

// Not bound to a node, unlike the listener of addSlideOffLayer(), so the owner has to keep the
// returned reference and hand it to removeRoomCustomListeners().
engine::RefPtr<engine::EventListenerCustom> addRoomCustomListener(std::string_view event,
                                                                  std::function<void(const engine::Value&)> fn) {
    auto l = engine::EventListenerCustom::create(std::string(event),
                                                 [fn = std::move(fn)](engine::EventCustom* e) { fn(e->getUserData()); });
    shortCode().eventDispatcher.addEventListenerWithFixedPriority(l, 1);
    return l;
}

void removeRoomCustomListeners(std::initializer_list<engine::RefPtr<engine::EventListenerCustom>*> listeners) {
    // At shutdown the dispatcher may already be gone; the references are then just released. Each
    // one is set to null, so null entries and repeated calls do no harm.
    const bool dispatcher = ShortCodeGlobal::find() != nullptr;
    for (auto* l : listeners) {
        if (dispatcher && *l) shortCode().eventDispatcher.removeEventListener(l->get());
        *l = nullptr;
    }
}

}  // namespace kv
