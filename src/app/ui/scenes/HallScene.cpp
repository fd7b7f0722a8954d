/*
 * Builds the lobby screen from one loaded layout with the hall map beneath it, and turns button
 * taps into dialogs, hall changes and machine choices. The constructor does the setup in order:
 * sprite frames and layout, button listeners, the map, then the display state, which depends on
 * the map's type. From then on model and event-centre notifications refresh the top bar and the
 * friend badge, while the frame update drives the bonus displays. A tap on a lobby machine starts
 * a chain of asynchronous answers, tied together by a choice number and ending in fillChooser.
 * Leaving the stage runs a once-only teardown, needed because the listeners hold a bare pointer to
 * the layer.
 */
#include "app/ui/scenes/HallScene.h"

#include <algorithm>
#include <cstdio>

#include "app/AppMacro.h"
#include "app/AppMacroImage.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/game/SlotHelper.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/LeaderboardNew.h"
#include "app/ui/dialogs/LobbySecond.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SettingNew.h"
#include "app/ui/dialogs/UserInformation.h"
#include "app/ui/scenes/LoadingScene.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

constexpr char kUpdateKey[] = "hall_update";
// Naming the chooser's timeout lets a new machine choice, a finished fill or the teardown cancel
// it without keeping a handle.
constexpr char kChooserWaitKey[] = "hall_chooser_wait";
// Tint of a button while a finger holds it. Release and cancel both set kWhite instead of a
// remembered colour.
const engine::Color3B kHeld{145, 145, 145};
const engine::Color3B kWhite{255, 255, 255};

}  // namespace

MainLayer::MainLayer(const std::optional<std::string>& config, engine::Value t) : _config(config), type(std::move(t)) {
    setName(kName);
    jackPot = std::make_shared<std::vector<std::optional<int64_t>>>();
    // The friend lists are asked for as soon as the layer enters, the daily bonus once the
    // transition has ended. Exit counts as final: destroy() takes the listeners out, and the enter
    // branch does not put them back.
    setNodeEventHandler([this](std::string_view event) {
        if (event == "enter") {
            kvm::gFriend().getListFriends();
            kvm::gFriend().getListRequests();
        } else if (event == "enterTransitionFinish") {
            syncDailyBonus1();
        } else if (event == "exit") {
            destroy();
        }
    });
    getSpeBonus();
    shortCode().media.frames().addSpriteFramesWithFile("gift_shop_item.plist", "gift_shop_item.png");
    registerListeners(true);

    shortCode().media.frames().addSpriteFramesWithFile("hall.plist", "hall.png");
    shortCode().media.frames().addSpriteFramesWithFile("common_ui.plist", "common_ui.png");
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    _layout = layout.get();
    // At 2000 the layout covers the map, which goes in at 0, and stays under the toasts and the
    // locator button at 3000.
    addChild(layout, 2000);
    // The friend-invitation toasts listen for invitations by themselves.
    if (const auto& tips = roomHooks().inviteFriendTips)
        if (auto layer = tips()) addChild(layer, 3000);
    // The mail button starts hidden; the hall branch further down shows it again, so in the city
    // and the lobby panel it stays out of the row.
    for (const char* hidden : {"Button_Mail", "Button_Mail/spr_mail_num_1", "Button_Mail/spr_mail_num_2"})
        if (auto* n = node(hidden)) n->setVisible(false);
    // The special bonus at rest: lit marks, the ready light and the back light hidden.
    for (int i = 1; i <= 4; ++i)
        if (auto* lit = node("Panel_special_bonus/special_bonus_light_" + std::to_string(i))) lit->setVisible(false);
    if (auto* n = node("Panel_special_bonus/spr_cd_light")) n->setVisible(false);
    if (auto* n = node("Panel_special_bonus/Sprite_back_light")) {
        n->setScale(0.7f);
        n->setVisible(false);
    }
    if (auto* bg = dynamic_cast<engine::Widget*>(node("Panel_hot/bgBtn"))) {
        bg->setVisible(false);
        // Without swallowing, the touch that closes the list also reaches what lies under the
        // backdrop, so one tap can both close the list and press something else.
        bg->setSwallowTouches(false);
        bg->setScale(2.0f);
    }
    if (auto* n = node("Panel_hot/Image_Hot_Popup_bg")) n->setVisible(false);
    // Additive blending adds the effect's colours to the picture behind, so black parts of the
    // textures vanish. A path that is absent or not a sprite is skipped by the cast.
    for (const char* fx : {"Panel_hot/Sprite_fire_loop", "Panel_hot/Sprite_fire_up", "Panel_hot/Sprite_particle_up",
                           "Panel_hot/Sprite_liuguang"})
        if (auto* s = dynamic_cast<engine::Sprite*>(node(fx))) s->setBlendFunc(engine::BlendFunc::additive());
    shortCode().media.frames().addSpriteFramesWithFile("themes.plist", "themes.png");
    if (auto* lobby = dynamic_cast<engine::Widget*>(node("Panel_Lobby"))) lobby->setTouchEnabled(true);
    // The layout's own positions serve the iPad, apart from the lobby button's shift. Elsewhere
    // the elements are placed anew here, before the hall branch below measures the chips box to
    // line up its buttons.
    if (!GlobalVar().g_isIPad) initUIPos_NotIPad();
    else if (auto* b = node("Button_Lobby")) b->setPositionX(b->getPositionX() + 30);
    if (GlobalVar().g_debugModel.on(&DebugModel::debug_guide)) {
        auto reset = engine::Button::create("button_green.png", "", "", engine::Widget::TextureResType::PLIST);
        reset->setName(kGuideReset);
        reset->setScale9Enabled(true);
        reset->setCapInsets({0, 0, 100, 50});
        reset->setTitleText(kGuideReset);
        reset->setTitleFontSize(20);
        reset->setAnchorPoint({1, 0.5f});
        reset->setPosition(ovGetVisiablePosition(1, 0.3f));
        reset->addTouchEventListener([this](engine::Widget* b, engine::Widget::TouchEventType e) { onClickCallback(b, e); });
        _layout->addChild(reset, 5);
    }

    // The user model may have been initialised before this layer listened, so the bar is filled
    // directly. If the model is not ready, the call returns at once and EVT_MODEL_INIT brings it
    // back later.
    initUserInfo();
    initHotEnter();
    willShowListHot(false);

    // These buttons share one handler that tells them apart by node name. A path the layout does
    // not have is passed over silently, so renaming a layout node leaves its button dead without
    // any error.
    for (const char* path : {"Image_Head_Box/Button_Head", "Image_Coin_Bg/Button_Buy", "Button_Lobby", "Button_Mail",
                             "Button_Option", "Button_Leader_Board", "Button_Friends",
                             "Panel_special_bonus/Button_Collect", "Image_Exp_Bg/Button_Exp", "Panel_hot/Button_Hot_Enter",
                             "Button_daily_box_sale", "Panel_hot/bgBtn", "Panel_Lobby/Button_machine_1",
                             "Panel_Lobby/Button_machine_2"})
        if (auto* w = dynamic_cast<engine::Widget*>(node(path)))
            w->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType e) { onClickCallback(s, e); });
    if (auto* list = dynamic_cast<engine::ListView*>(node("Panel_hot/Image_Hot_Popup_bg/ListView_HotEnter")))
        list->addEventListener([this](engine::Widget* l, engine::ListView::EventType e) { listViewEvent(l, e); });

    // The locator button and the map.
    auto trace = engine::Button::create("#locator.png", "#locator.png", "", engine::Widget::TextureResType::PLIST);
    trace->setName("Button_Trace");
    trace->setPosition({980, 300});
    trace->addClickEventListener([this](engine::Widget* b) {
        if (_hallMapLayer) _hallMapLayer->centerPerson(GlobalVar().g_userId, true);
        b->setVisible(false);
    });
    // A bare pointer is enough: addChild keeps the button alive as a child of this layer after the
    // local reference has gone. The same holds for _layout and _hallMapLayer.
    _btnTrace = trace.get();
    addChild(trace, 3000);
    auto map = HallMapLayer::create(_config, this);
    _hallMapLayer = map.get();
    // Hall changes the map asks for go through switchHall, so they pass the same loading scene as
    // those started by the buttons.
    _hallMapLayer->setSwitchHall([this](const std::optional<std::string>& c) { switchHall(c); });
    addChild(map, 0);
    _btnTrace->setVisible(false);  // the map centres on the own figure as it is built

    GlobalVarTable& gv = GlobalVar();
    // onTouchedLobbyButton leaves status_lobby in this global, so the next lobby scene opens with
    // the panel up, where the player left it. It is cleared on reading, so the scene after that
    // goes by the map's type again.
    if (gv.MainLayer_status_now == MainLayer_status::status_lobby) {
        gv.MainLayer_status_now.clear();
        changeMainLayerShowStatus(MainLayer_status::status_lobby);
    } else if (_hallMapLayer->configType() != "hall") {
        changeMainLayerShowStatus(MainLayer_status::status_city);
    } else {
        if (auto* mail = node("Button_Mail")) mail->setVisible(true);
        // Lobby, mail and settings in a row right of the chips box.
        const float gap = gv.g_isIPad ? 15.f : 30.f;
        engine::Node* coin = node("Image_Coin_Bg");
        float x = coin ? coin->getBoundingBox().maxX() + gap : 0;
        for (const char* name : {"Button_Lobby", "Button_Mail", "Button_Option"}) {
            engine::Node* b = node(name);
            if (!b) continue;
            const float w = b->getBoundingBox().size.width;
            // x is the left edge of the next free place, and the anchor share turns it into a
            // position. With x = 500, a width of 80, an anchor of 0.5 and a gap of 30, the button
            // is placed at 540 and the next one starts at 610.
            b->setPositionX(x + w * b->getAnchorPoint().x);
            x += w + gap;
        }
        changeMainLayerShowStatus(MainLayer_status::status_hall);
    }

    scheduleUpdate();

    if (auto* m2 = dynamic_cast<engine::Button*>(node("Panel_Lobby/Button_machine_2")))
        m2->loadTextures("heat_of_passion1v1_big.png", "heat_of_passion1v1_big.png", "heat_of_passion1v1_big.png");

    kvm::gGift().initGetItem();
    for (int id = 1; id <= kGiftItems; ++id) kvm::gGift().getItem(id);
    showFriendTips();
    showGuideHall();
    // Runs last so that it overrides the state chosen from the map's type and whatever the guide
    // set. Passing type on is what makes the caption read LOBBY and sets _lobbyFlag.
    if (type.isNumber() && type.asInt() == kOpenLobby) changeMainLayerShowStatus(MainLayer_status::status_lobby, type);
}

// Normally the exit event has already taken the listeners out and the second call returns at once.
// It matters for a layer destroyed without having been on stage, whose listeners would otherwise
// keep pointing at freed memory.
MainLayer::~MainLayer() {
    *_alive = false;
    registerListeners(false);
}

// Gives null for an unknown path as well as before the layout is loaded, so a result has to be
// tested before it is dereferenced.
engine::Node* MainLayer::node(std::string_view path) const { return _layout ? _layout->getChildByPath(path) : nullptr; }

// _listening makes repeated calls harmless: a second add would deliver events twice. The two
// branches mirror each other, so an event added in one needs its removal in the other.
void MainLayer::registerListeners(bool on) {
    if (on == _listening) return;
    auto* centre = EventCenterGlobal::find();
    if (!centre) return;
    _listening = on;
    if (on) {
        centre->addEventListener(EventType::EVT_INFO_USER, &MainLayer::evtUser, this);
        // The event brings no choice number, so the lambda hands over the current one. On this
        // path it is therefore _waitingGrades, not the number, that turns away a surplus grade
        // list.
        centre->addEventListener(EventType::EVT_SLOTS_LIST_GRADE, [this](const engine::Value&) { onMachineChosen(_choice); }, this);
        centre->addEventListener(EventType::EVT_LOGIN_SUCCESS, &MainLayer::evtLoginSuccess, this);
        centre->addEventListener(EventType::EVT_UI_CLOSED, &MainLayer::uiClosed, this);
        centre->addEventListener(EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER, &MainLayer::showFriendTips, this);
        kvm::gUser().addEventListener(kvm::Model::EVT_MODEL_INIT, &MainLayer::initUserInfo, this);
        kvm::gUser().addEventListener(kvm::User::EVT_USER_UPDATE_CHIPS, &MainLayer::evtUpdateChips, this);
        for (const char* e : {kvm::Model::EVT_MODEL_INIT, kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY,
                              kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_REFUSE,
                              kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_ACCEPT})
            kvm::gFriendsRequests().addEventListener(e, &MainLayer::showFriendTips, this);
        auto listen = [this](const char* name, std::function<void(const engine::Value&)> fn) {
            auto l = engine::EventListenerCustom::create(
                name, [fn = std::move(fn)](engine::EventCustom* e) { fn(e->getUserData()); });
            // Listeners with a fixed priority are not bound to a node, so the engine does not drop
            // them together with this layer. The handles are kept in _engineListeners for removal
            // at teardown.
            shortCode().director.getEventDispatcher().addEventListenerWithFixedPriority(l, 1);
            _engineListeners.push_back(l);
        };
        listen(EventType::EVT_SHOW_3D_PERSON_Hall, [this](const engine::Value&) {
            if (_hallMapLayer) _hallMapLayer->setAllPersonsHidden(false);
        });
        listen(EventType::EVT_Hidden_LAST_3D_PERSON, [this](const engine::Value&) {
            if (_hallMapLayer) _hallMapLayer->setAllPersonsHidden(true);
        });
        listen(EventType::EVT_BONUS_GET_DAILY_BONUS, [this](const engine::Value& v) { evtGetDailyBonus(v); });
        listen(EventType::EVT_BONUS_PLAY_SPEC_BONUS, [this](const engine::Value& v) { evtPlaySpecBonus(v); });
        listen(EventType::EVT_BONUS_PLAY_BIG_BONUS, [this](const engine::Value& v) { evtPlayBigBonus(v); });
    } else {
        centre->removeEventListener(EventType::EVT_INFO_USER, &MainLayer::evtUser, this);
        // A lambda cannot be named a second time as a method pointer can, so this entry is removed
        // by event and owner with a default key.
        centre->removeEventListener(EventType::EVT_SLOTS_LIST_GRADE, ListenerKey{}, this);
        centre->removeEventListener(EventType::EVT_LOGIN_SUCCESS, &MainLayer::evtLoginSuccess, this);
        centre->removeEventListener(EventType::EVT_UI_CLOSED, &MainLayer::uiClosed, this);
        centre->removeEventListener(EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER, &MainLayer::showFriendTips, this);
        // Teardown goes through find() and tests for null, because at shutdown a model may already
        // be gone before this layer.
        if (auto* user = kvm::UserGlobal::find()) {
            user->removeEventListener(kvm::Model::EVT_MODEL_INIT, &MainLayer::initUserInfo, this);
            user->removeEventListener(kvm::User::EVT_USER_UPDATE_CHIPS, &MainLayer::evtUpdateChips, this);
        }
        if (auto* req = kvm::FriendsRequestsGlobal::find())
            for (const char* e : {kvm::Model::EVT_MODEL_INIT, kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY,
                                  kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_REFUSE,
                                  kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_ACCEPT})
                req->removeEventListener(e, &MainLayer::showFriendTips, this);
        if (auto* sc = ShortCodeGlobal::find())
            for (auto& l : _engineListeners)
                if (l->isRegistered()) sc->director.getEventDispatcher().removeEventListener(l);
        _engineListeners.clear();
    }
}

// Reached through the exit event. _released keeps the work from being done twice and also makes
// onJackpot ignore answers that arrive while something still holds a reference to the layer.
void MainLayer::destroy() {
    if (_released) return;
    _released = true;
    if (auto* list = dynamic_cast<engine::Widget*>(node("Panel_hot/Image_Hot_Popup_bg/ListView_HotEnter")))
        list->setTouchEnabled(false);
    unscheduleUpdate();
    unschedule(kChooserWaitKey);
    registerListeners(false);
    // The gift frames alone are dropped here; those of hall, common_ui and themes stay in the
    // cache. The constructor loads the gift sheet again for the next lobby.
    if (auto* sc = ShortCodeGlobal::find()) sc->media.frames().removeSpriteFramesFromFile("gift_shop_item.plist");
}

void MainLayer::initUIPos_NotIPad() {
    const float s = static_cast<float>(GlobalVar().g_NotPad_UI_Scale);
    const engine::Size vis = ovGetVisiableSize();
    // fx and fy are fractions of the visible area, so 0.5 and 0.93 mean centred and close to the
    // top edge. The scale replaces the layout's own value instead of multiplying it.
    auto place = [&](const char* name, float fx, float fy, float scale) {
        if (engine::Node* n = node(name)) {
            n->setScale(scale);
            n->setPosition(ovGetVisiablePosition(fx, fy));
        }
    };
    // One row along the top edge: head, experience, chips (centred), lobby, mail, settings.
    place("Image_Head_Box", 0.06f, 0.93f, s);
    place("Image_Exp_Bg", 0.25f, 0.93f, s);
    // The next-level box rests hidden behind the experience box (it is drawn below it) and slides
    // out under it on Button_Exp; at rest no part of it may show below the box.
    if (engine::Node *exp = node("Image_Exp_Bg"), *next = node("Spr_next_level"); exp && next) {
        next->setScale(s);
        // Copied after the experience box has been placed. Taken earlier, it would be the layout's
        // old position and the hidden box would show beside its cover.
        next->setPosition(exp->getPosition());
    }
    place("Image_Coin_Bg", 0.5f, 0.93f, s);
    place("Button_Lobby", 0.71f, 0.93f, s);
    place("Button_Mail", 0.8f, 0.93f, s);
    place("Button_Option", 0.92f, 0.93f, s);
    if (engine::Node* lobby = node("Panel_Lobby")) {
        (void)lobby;
        place("Panel_Lobby/logo_big", 0.5f, 0.72f, s);
        place("Panel_Lobby/Button_machine_1", 0.3f, 0.4f, s * 0.8f);
        place("Panel_Lobby/Button_machine_2", 0.7f, 0.4f, s * 0.8f);
    }
    place("Button_Leader_Board", 0.06f, 0.7f, s);
    place("Button_Friends", 0.92f, 0.7f, s);
    place("Button_daily_box_sale", 0.06f, 0.55f, s);
    place("Panel_hot", 0.0f, 0.0f, s);
    place("Panel_special_bonus", 1.0f, 0.0f, s);
    if (auto* popup = node("Panel_hot/Image_Hot_Popup_bg")) popup->setScale(_size_hotBar);
    for (const char* band : {"Panel_Sheeting", "Image_Shade_up"})
        if (engine::Node* n = node(band)) {
            // The bands span the width of the screen, so x keeps scale 1 and only their height
            // follows the interface scale.
            n->setScale(1, s);
            n->setPositionY(vis.height + ovGetVisiablePositionY(0) - 0);
        }
    if (engine::Node* n = node("Image_Shade_Bottom")) {
        n->setScale(1, s);
        n->setPositionY(ovGetVisiablePositionY(0));
    }
}

// ---------------------------------------------------------------- navigation

void MainLayer::switchHall(const std::optional<std::string>& config, const engine::Value& t) {
    // A hall without a configuration travels as a null Value, not as an empty text. That lets the
    // next map tell "take the way back" from a named configuration.
    ovEnterScene(createLoadingScene(1, config ? engine::Value(*config) : engine::Value(), t));
}

// The order of the arguments turns round here: the room function takes the grade first. Both are
// plain ints, so the compiler would not notice a mix-up.
void MainLayer::enterGame(int machineId, int gradeId) { enterMachineRoom(gradeId, machineId); }

void MainLayer::showGuideHall() {
    const std::string place = _hallMapLayer ? _hallMapLayer->configType() : std::string("city");
    // The guide may report back after this lobby has gone. A weak flag lets the callback find that
    // out without keeping the whole layer alive until then.
    std::weak_ptr<bool> alive = _alive;
    genShowGuideWithType(g_GuideType::type_new_player, this, place, [this, alive, place] {
        // Step 1 done (the welcome chips): the same lobby shows the next step at once.
        if (auto a = alive.lock(); !a || !*a) return;
        genShowGuideWithType(g_GuideType::type_new_player, this, place);
        changeMainLayerShowStatus(MainLayer_status::status_city);
    });
    genShowGuideWithType(g_GuideType::type_head, this, place);
}

// The three states exclude one another. The city shows the QUICK and SELECT captions, the others
// the single caption, whose text is rewritten in the lobby state alone. _lobbyFlag changes there
// too, so it keeps its value through the other states and decides what the next tap on
// Button_Lobby does.
void MainLayer::changeMainLayerShowStatus(const std::string& state, const engine::Value& t) {
    _showStatus = state;
    const bool city = state == MainLayer_status::status_city;
    const bool lobby = state == MainLayer_status::status_lobby;
    const bool hall = state == MainLayer_status::status_hall;
    for (const char* n : {"Button_Lobby/BitmapFontLabel_QUICK", "Button_Lobby/BitmapFontLabel_SELECT"})
        if (auto* l = node(n)) l->setVisible(city);
    if (auto* caption = node("Button_Lobby/BitmapFontLabel_city")) {
        caption->setVisible(!city);
        if (lobby) {
            if (t.isNumber() && t.asInt() == kOpenLobby) {
                // At the caption's own scale, as "CITY" is drawn: our captions are not drawn in a
                // font that needs shrinking to fit the button.
                setLayoutText(caption, "LOBBY");
                _lobbyFlag = true;
            } else {
                setLayoutText(caption, "CITY");
                _lobbyFlag = false;
            }
        }
    }
    if (auto* hot = node("Panel_hot")) hot->setVisible(!lobby);
    if (auto* popup = node("Panel_hot/Image_Hot_Popup_bg")) popup->setVisible(false);
    if (auto* panel = node("Panel_Lobby")) panel->setVisible(lobby);
    // The city turns map touches on and the lobby panel turns them off. A hall is left out,
    // because its map starts with _isLobbyOn false and so takes touches already.
    if (_hallMapLayer && !hall) _hallMapLayer->changeLobby_On_Off(city);
}

void MainLayer::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType t) {
    using T = engine::Widget::TouchEventType;
    // The press scale is multiplied in on BEGAN and divided out on ENDED or CANCELED, per axis.
    // With 0.9, a button at 0.8 goes to 0.72 and back to 0.8. Changing gUI_Scale during a touch
    // would leave the button at a wrong size.
    const float press = static_cast<float>(GlobalVar().gUI_Scale);
    switch (t) {
    case T::BEGAN:
        sender->setColor(kHeld);
        sender->setScale(sender->getScaleX() * press, sender->getScaleY() * press);
        if (sender->getName() == "bgBtn") {
            // A touch anywhere on the backdrop closes the list, also while it opens.
            _isRunningHotAni = false;
            sender->setVisible(false);
            willShowListHot(false);
            if (auto* popup = node("Panel_hot/Image_Hot_Popup_bg")) {
                popup->setVisible(false);
                // Hiding alone would not end the opening animation; its remaining steps would
                // still run on the hidden popup.
                popup->stopAllActions();
            }
            if (auto* up = node("Panel_hot/Sprite_fire_up")) up->stopAllActions();
        } else {
            ovPlayEffect("effect_click.mp3");
            genShowClickAni(sender);
        }
        return;
    case T::MOVED:
        return;
    case T::CANCELED:
        sender->setColor(kWhite);
        sender->setScale(sender->getScaleX() / press, sender->getScaleY() / press);
        return;
    case T::ENDED:
        sender->setColor(kWhite);
        sender->setScale(sender->getScaleX() / press, sender->getScaleY() / press);
        // The action comes after colour and scale are restored, since it may open a dialog over
        // the button or replace the scene.
        onButtonEnded(sender);
        return;
    }
}

void MainLayer::onButtonEnded(engine::Widget* sender) {
    // Names without a branch fall through and do nothing. That is the case for bgBtn, which did
    // its work when the touch began.
    const std::string& name = sender->getName();
    if (name == "Button_daily_box_sale") {
        ovPushLayer(DailyBonusSale::create());
    } else if (name == "Button_Friends") {
        ovPushLayer(FriendsUI::create());
    } else if (name == "Button_Head") {
        ovPushLayer(UserInformation::create(kvm::gUser().getUid()));
    } else if (name == "Button_Leader_Board") {
        ovPushLayer(LeaderboardNew::create());
    } else if (name == kGuideReset) {
        kvm::gGuide().set_all_zero_test();
    } else if (name == "Button_Buy") {
        if (GlobalVar().g_debugModel.on(&DebugModel::debug_chipsLableShow)) {
            // The developer's look at a long chips text: eight times the chips on the label only;
            // the balance stays the server's and the next chips event shows it again.
            sender->setOpacity(100);
            if (auto* icon = node("Image_Coin_Bg/spr_coin_icon")) icon->setOpacity(100);
            evtUpdateChips(engine::Value(kvm::gUser().getChips() * 8));
            return;
        }
        BaseUI::showIapPurchase();
        InfoTools::instance().syncCouponInfo();
    } else if (name == "Button_Exp") {
        expBox();
    } else if (name == "Button_Lobby") {
        if (_lobbyFlag) {
            auto second = HallMapLayer::create(std::nullopt, this);
            // The callback is set before moveOverLogic runs, so that a hall change started there
            // finds it in place.
            second->setSwitchHall([this](const std::optional<std::string>& c) { switchHall(c); });
            addChild(second, 0);
            second->moveOverLogic("ProjectNode_MGM");
        } else if (_showStatus == MainLayer_status::status_city) {
            changeMainLayerShowStatus(MainLayer_status::status_lobby);
        } else if (_showStatus == MainLayer_status::status_lobby) {
            changeMainLayerShowStatus(MainLayer_status::status_city);
        } else {
            // From a hall the button names no configuration, so the next map is taken from the way
            // back.
            switchHall();
        }
    } else if (name == "Button_Mail") {
        // kOpenLobby is the value the constructor looks for in its last step, so the new scene
        // comes up with the lobby panel open.
        switchHall(std::nullopt, engine::Value(static_cast<int64_t>(kOpenLobby)));
    } else if (name == "Button_Option") {
        ovPushLayer(SettingNew::create());
    } else if (name == "Button_Collect") {
        // The action runs by one of two ways: directly when no guide was shown, or from the
        // guide's callback when one was. The counted reference keeps the layer alive while the
        // guide holds that callback.
        engine::RefPtr<MainLayer> self(this);
        if (!genShowGuideWithType(g_GuideType::type_bonus_wheel, this, "", [self] { self->collectBonus(); })) collectBonus();
    } else if (name == "Button_Hot_Enter") {
        engine::RefPtr<MainLayer> self(this);
        if (!genShowGuideWithType(g_GuideType::type_hot, this, "", [self] { self->showHotListMenu(); })) showHotListMenu();
    } else if (name == "Button_machine_1" || name == "Button_machine_2") {
        onTouchedLobbyButton(name == "Button_machine_1" ? 1 : 2);
        kvv::gLoading::showLoading(engine::Value(static_cast<int64_t>(1)));
    }
}

void MainLayer::expBox() {
    // A second tap during the slide would record the lowered position as the resting one, and the
    // box would stay there. The flag blocks it until the box is back.
    if (_isOpenExpMaxBg) return;
    engine::Node* box = node("Spr_next_level");
    if (!box) return;
    _isOpenExpMaxBg = true;
    const float y = box->getPositionY();
    const float h = box->getContentSize().height * box->getScaleY();
    engine::RefPtr<MainLayer> self(this);
    // The box slides down by 85% of its drawn height, waits and jumps back without a slide. With a
    // height of 100 and scale 0.5 it moves 42.5 points, and the whole run takes 3.3 seconds.
    box->runAction(engine::Sequence::create(engine::MoveBy::create(0.3f, {0, -0.85f * h}), engine::DelayTime::create(3.0f),
                                            engine::CallFunc::create([self, box, y] {
                                                box->setPositionY(y);
                                                self->_isOpenExpMaxBg = false;
                                            })));
}

// ---------------------------------------------------------------- top bar

void MainLayer::initUserInfo() {
    kvm::User& user = kvm::gUser();
    if (!user.hasInit()) return;
    if (auto* head = dynamic_cast<engine::ImageView*>(node("Image_Head_Box/Image_Head")))
        ovImageBinding(head, user.getIcon().value_or(""));
    setLayoutText(node("Image_Exp_Bg/Image_Level_Star/BitmapFontLabel_Level"), std::to_string(user.getLevel()));
    evtUpdateChips(engine::Value(user.getChips()));
    setLayoutBarPercent(node("Image_Exp_Bg/LoadingBar_Exp"), user.getExpPercent());
    if (engine::Node* exp = node("Image_Exp_Bg/LoadingBar_Exp/BitmapFontLabel_Exp")) {
        setLayoutText(exp, std::to_string(user.getExp()));
        // The label is a child of the bar, so both are measured in the bar's own unscaled space.
        // On a bar 200 wide the number gets at most 110.
        if (engine::Node* bar = node("Image_Exp_Bg/LoadingBar_Exp")) adaptLabel(exp, 0.55f * bar->getContentSize().width);
    }
    setLayoutText(node("Spr_next_level/BitmapFontLabel_Max_Exp"), std::to_string(user.getExpMax()));
}

void MainLayer::evtUpdateChips(const engine::Value& chips) {
    engine::Node* label = node("Image_Coin_Bg/BitmapFontLabel_Coin");
    if (!label) return;
    const std::string text = ovFormatNum1(chips);
    setLayoutText(label, text);
    // Beyond 12 characters each further one takes 0.03 off the scale, down to a floor of 0.26. 13
    // characters give 0.37, 16 give 0.28, and 17 would give 0.25 and are held at 0.26.
    if (text.size() > 12) label->setScale(std::max(0.26f, 0.4f - 0.03f * static_cast<float>(text.size() - 12)));
}

void MainLayer::evtUser(const engine::Value& uid) {
    // The event names whichever user has changed, so other players' updates are dropped here.
    if (uid.asString() != GlobalVar().g_userId) return;
    if (auto* head = dynamic_cast<engine::ImageView*>(node("Image_Head_Box/Image_Head")))
        ovImageBinding(head, kvm::gUser().getIcon().value_or(""));
}

void MainLayer::showFriendTips() {
    engine::Node* badge = node("Button_Friends/friend_tips");
    if (!badge) return;
    // Either source may not exist yet. It then counts as empty, and asking through find() avoids
    // reaching for an instance just to draw a badge.
    const bool requests = kvm::FriendsRequestsGlobal::find() && kvm::gFriendsRequests().getFriendsNum() > 0;
    const bool gifts = FacebookToolsGlobal::find() && !FacebookTools::instance().getGifts().empty();
    badge->setVisible(requests || gifts);
}

void MainLayer::evtLoginSuccess() { kvv::gLoading::hideLoading(); }

void MainLayer::uiClosed() {
    kvv::gLoading::hideLoading();
    // Tells fillChooser that the chooser may have been closed meanwhile, so late answers do not
    // build up a dialog that is gone. The next machine choice clears it.
    isclosed = true;
}

// ---------------------------------------------------------------- lobby machines and the chooser

void MainLayer::onTouchedLobbyButton(int i) {
    isclosed = false;
    _layer.reset();
    unschedule(kChooserWaitKey);
    GlobalVar().MainLayer_status_now = MainLayer_status::status_lobby;
    machinId = i == 1 ? "1" : "4";
    // A new vector, not a cleared one: whoever still holds the vector of the previous choice does
    // not see it change under this one.
    jackPot = std::make_shared<std::vector<std::optional<int64_t>>>();
    jackCount = 0;
    _jackpotsAsked = 0;
    // Raising the number makes answers to earlier choices stale. If machine 1 was choice 5 and
    // machine 2 becomes 6, a jackpot arriving for 5 fails the comparison and is not written into
    // the new rows.
    const uint64_t choice = ++_choice;
    _waitingGrades = true;
    kvm::gSlots().requestListGrade(std::stoi(machinId));
    auto chooser = LobbySecond::create(machinId, jackPot, i);
    _layer = chooser;
    ovPushLayer(chooser);
    // However the answers go, the wait ends: the busy indicator goes and the chooser shows what
    // arrived.
    scheduleOnce(
        [this, choice](float) {
            if (choice != _choice) return;
            // With the flag down, a grade list arriving after the timeout is ignored and starts no
            // jackpot requests.
            _waitingGrades = false;
            kvv::gLoading::hideLoading();
            fillChooser(choice);
        },
        kChooserWait, kChooserWaitKey);
}

void MainLayer::onMachineChosen(uint64_t choice) {
    if (!_waitingGrades || choice != _choice || machinId.empty()) return;
    _waitingGrades = false;
    const auto& grades = kvm::gSlots()._gardes;
    const size_t n = std::min<size_t>(grades.size(), 4);
    _jackpotsAsked = n;
    // Sized in place, so that the vector handed to the chooser is the one that gets the rows. An
    // empty row stands for an answer that is still out or has failed.
    jackPot->assign(n, std::nullopt);
    if (n == 0) {
        fillChooser(choice);
        return;
    }
    std::weak_ptr<bool> alive = _alive;
    const int machine = std::stoi(machinId);
    for (size_t i = 0; i < n; ++i) {
        const int grade = static_cast<int>(grades[i].grade_id);
        // Each answer names its own row: the grade travels with the request.
        kvm::gSlots().requestGetJackpot(machine, grade, [this, alive, choice, i](const MessagePtr& reply, const std::string& error) {
            // Has to come before any member is touched: the answer may arrive after the layer is
            // destroyed, and the captured pointer would then dangle.
            if (alive.expired()) return;
            const auto* jp = replyAs<kv::pb::slots::Jackpot>(reply);
            // An error or a reply of another kind is passed on as an empty amount instead of being
            // dropped, because onJackpot has to count it.
            onJackpot(choice, i, jp && error.empty() ? std::optional<int64_t>(jp->jackpot()) : std::nullopt);
        });
    }
}

void MainLayer::onJackpot(uint64_t choice, size_t index, std::optional<int64_t> amount) {
    if (choice != _choice || _released) return;
    if (index < jackPot->size()) (*jackPot)[index] = amount;
    ++jackCount;
    // Answers are counted whatever they hold and in whatever order they come. With three grades
    // and one failure, the third answer still fills the chooser, leaving one row empty.
    if (static_cast<size_t>(jackCount) >= _jackpotsAsked) fillChooser(choice);
}

void MainLayer::fillChooser(uint64_t choice) {
    if (choice != _choice) return;
    unschedule(kChooserWaitKey);
    kvv::gLoading::hideLoading();
    // Letting go of the chooser after init makes a later call for the same choice harmless, for
    // instance when the last jackpot comes in after the timeout has already filled it.
    if (_layer && !isclosed) _layer->init();
    _layer.reset();
}

// ---------------------------------------------------------------- per frame

void MainLayer::update(float) {
    auto rec = ovGetTimerTab("special_bonus");
    // The panel has four marks, so progress is capped at 4. With a progress of 2, marks 1 and 2
    // change from dark to lit.
    for (int64_t i = 1; i <= std::min<int64_t>(rec->progress, 4); ++i) {
        if (auto* dark = node("Panel_special_bonus/special_bonus_dark_" + std::to_string(i))) dark->setVisible(false);
        if (auto* lit = node("Panel_special_bonus/special_bonus_light_" + std::to_string(i))) lit->setVisible(true);
    }
    // The time left is the deadline minus now, so it drops to zero and below once the bonus is
    // due.
    showSpecialBonusReadyAni(static_cast<double>(rec->deadLine - ovGetTime()), rec->progress);
    updateDailyBoxSaleTimes();
    checkChipsForTokenStatus();
}

}  // namespace kv

namespace kv {

engine::RefPtr<engine::Scene> createHallScene(const std::optional<std::string>& config, const engine::Value& type) {
    auto scene = engine::Scene::create();
    // The scene takes ownership of the layer as its child, so replacing the scene also brings the
    // exit event that runs the teardown.
    scene->addChild(MainLayer::create(config, type));
    return scene;
}

}  // namespace kv
