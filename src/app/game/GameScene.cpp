/*
 * Runs a slot machine room: it seats the players around a machine console and turns touches, frame
 * ticks and pushed events into calls on both. Seats 1 to 6 hold the other players, and seat 7 is
 * the signed-in user, whose widgets lie in the top and bottom bars. A spin from the SPIN button, a
 * held press, the max-bet button or the test menu goes through spinFunction(), which reaches the
 * console while the link is up. Events from the models are matched to a seat by uid and redraw
 * that seat. Leaving, signing out, the exit event and the destructor lead to destroy(), which does
 * its work once and sets _released. Callbacks that arrive late test that flag, the _alive token or
 * both before they touch the scene.
 */
#include "app/game/GameScene.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/game/SlotHelper.h"
#include "app/game/machine/PayTable.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/game/machine/Machine.h"
#include "app/utils/InfoTools.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvc_global_tips.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/BaseUI.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/FacebookTools.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"
#include "main.pb.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/audio/AudioEngine.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Widget.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

using Phase = engine::Widget::TouchEventType;
// The names under which the room's repeating jobs are scheduled. destroy() stops the jobs by the
// same names, so a job started under another key would outlive the release.
constexpr char kUpdateKey[] = "room_update";
constexpr char kJackpotKey[] = "room_jackpot";
constexpr char kExpKey[] = "room_exp_bar";

// Null while no sound table exists. clickSound() then falls back to a fixed file name, and
// evtGiftAni() plays nothing.
const SoundConfigTable* sounds() { return SoundConfigGlobal::find(); }
std::string clickSound() { return sounds() ? sounds()->SOUND_CLICK : std::string("effect_click.mp3"); }

// Without the table, or before it is a map, the result is a default Value, so callers go on with
// whatever asInt() makes of that instead of having to test for the table.
engine::Value betInfo(const char* key) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return g && g->g_betInfos.isMap() ? g->g_betInfos.get(key) : engine::Value();
}
// A table or number that is not there reads as 0, so with no line count the bet label shows a
// total of 0.
int64_t gradeInfo(const char* key) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || !g->g_gradeInfos.isMap()) return 0;
    const engine::Value& v = g->g_gradeInfos.get(key);
    return v.isNumber() ? v.asInt() : 0;
}
// False without the table, so a room opened that early takes the phone layout.
bool isIPad() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return g && g->g_isIPad;
}
// The factor layoutForPhone() multiplies into the scales of the bars. 0.86 stands in while no
// table has been set up.
float phoneScale() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return g ? static_cast<float>(g->g_NotPad_UI_Scale) : 0.86f;
}
// The user id is kept as text. stoul throws on text that does not start with a number or is out of
// range, and the catch turns that into "no uid", just as an empty id does.
std::optional<uint32_t> ownUid() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || g->g_userId.empty()) return std::nullopt;
    try {
        return static_cast<uint32_t>(std::stoul(g->g_userId));
    } catch (...) {
        return std::nullopt;
    }
}
// The range is tested before the cast because narrowing wraps: 4294967296 would become uid 0 and
// -1 would become 4294967295, and either could match a seat it has nothing to do with.
std::optional<uint32_t> uidOf(const engine::Value& v) {
    if (!v.isNumber()) return std::nullopt;
    const int64_t u = v.asInt();
    if (u < 0 || u > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(u);
}
// The players model sends its records as Player objects; a Model object is read too.
std::shared_ptr<kvm::Player> playerOf(const engine::Value& v) {
    // Null when neither form holds a player; both gift handlers return on that.
    if (auto p = v.as<kvm::Player>()) return p;
    return std::dynamic_pointer_cast<kvm::Player>(v.as<kvm::Model>());
}
// The middle of the node's own box, taken through its parents' positions and scales, so gift
// flights meet the button where it is drawn on either layout. A null node gives a default point,
// which lets callers pass a seat's button unchecked.
engine::Vec2 worldCentre(engine::Node* n) {
    if (!n) return {};
    const engine::Size s = n->getContentSize();
    return n->convertToWorldSpace({s.width / 2, s.height / 2});
}
// Switches format at one million: 999999 still goes to ovFormatNum1, 1000000 to ovFormatNum2.
std::string seatChips(int64_t chips) { return chips > 999999 ? ovFormatNum2(chips) : ovFormatNum1(chips); }

}  // namespace

// init() runs on the finished object while a RefPtr already holds it, as it adds children and
// registers handlers that point back to the scene.
engine::RefPtr<GameScene> GameScene::create() {
    auto scene = engine::make<GameScene>();
    scene->init();
    return scene;
}

// The music waits for the end of the scene transition. The exit event releases the room even when
// the scene is replaced by something other than leaveToLobby().
GameScene::GameScene() {
    setNodeEventHandler([this](std::string_view event) {
        if (event == "enterTransitionFinish") {
            if (auto* sc = ShortCodeGlobal::find()) sc->audio.stopMusic();
            const GlobalVarTable* g = GlobalVarGlobal::find();
            if (g && g->gSound) {
                auto it = g->gSound->find("BackgroundMusic");
                if (it != g->gSound->end()) ovPlayBgmMusic(it->second, true);
            }
        } else if (event == "exit") {
            destroy();
        }
    });
    // The sheets must be in the cache before init() runs, since loadLayout() asks for pictures by
    // frame name. Of these five, destroy() takes out game_autospin_ani.plist again.
    auto& frames = shortCode().media.frames();
    for (const char* a : {"game_autospin_ani.plist", "hall.plist", "gift_shop_item.plist", "game_room.plist", "common_ui.plist"})
        frames.addSpriteFramesWithFile(a);
    // The handle is kept for destroy(), which gives it back to leaveVoiceRoom().
    _voiceRoom = kv::enterVoiceRoom();

    // Sliding out of SPIN: a full-screen layer that hears every touch and swallows none.
    _slideListener = addSlideOffLayer(this, [this] { return _btnAutoSpin; }, [this] {
        // Both traces of the press go together: the glow on the button and the press in _hold,
        // which update() hands to holdFrame() every frame.
        removeGlow();
        _hold.dropped();
    });
}

GameScene::~GameScene() {
    // After an exit event this returns at once. It does the work for a scene that was created but
    // never shown. Callbacks holding a weak pointer to _alive find it expired once the members are
    // gone.
    destroy();
    *_alive = false;
}

// Null before the layout is loaded. Most callers test the result or cast it, and a dynamic_cast of
// null stays null, so a node the layout lacks ends up as an empty field and is skipped later.
engine::Node* GameScene::node(std::string_view path) const { return _layout ? layoutNode(_layout, path) : nullptr; }

// The order counts: wireButtons() attaches to the widgets that loadLayout() has stored in the
// seats and spin fields, and initBetTable() writes labels inside the layout. Listening starts
// before the models are read below, so a change cannot fall between the two.
void GameScene::init() {
    _gameLayer = engine::Layer::create();
    addChild(_gameLayer);
    loadLayout();
    listen(true);
    wireButtons();
    initBetTable();
    // The listeners hear later changes, not what the models already hold. A user and players
    // loaded before the room opened are therefore shown by hand here and below. The bar is set
    // directly, without the run that setExpPercent() starts.
    kvm::User* u = kvm::UserGlobal::find();
    if (u && u->hasInit()) {
        setExp(u->getExp(), u->getExpMax());
        setLayoutBarPercent(node("Panel_Root/ProjectNode_Top_Bar/Image_Exp_Bg/LoadingBar_Exp"), u->getExpPercent());
        setLayoutText(node("Panel_Root/ProjectNode_Top_Bar/Image_Exp_Bg/BitmapFontLabel_Level"), std::to_string(u->getLevel()));
        showChips(u->getChips());
    }
    if (auto* players = kvm::MachinePlayersGlobal::find(); players && players->hasInit())
        for (const auto& p : players->getPlayers())
            if (p) setUserInfo(*p);
    loadJackpot();
    resetIdleTime();
    // Started after the layout, console and bet table are in place, since update() reaches all of
    // them from its first call.
    schedule([this](float dt) { update(dt); }, 0, kUpdateKey);
    if (auto uid = ownUid(); uid && kvm::InfoGlobal::find()) kvm::gInfo().getFriendOnline(*uid);
    // The guide may finish after the scene is gone. The weak pointer is tested before `this` is
    // touched; capturing a shared one would keep the token alive and defeat the test.
    std::weak_ptr<bool> alive = _alive;
    genShowGuideWithType(g_GuideType::type_new_player, this, "slots", [this, alive] {
        if (alive.expired()) return;
        // No touch came before this spin, so the state is set by hand and the guide then takes the
        // same way as a released SPIN button.
        _autoSpinState = 1;
        onClickButtonSpin();
    });
}

// Looks each node up once and keeps plain pointers to it. The node tree owns them, so the pointers
// hold as long as the layout stays under _gameLayer. The console is made last because it builds on
// nodes that must be placed and scaled by then.
void GameScene::loadLayout() {
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    _layout = layout.get();
    _gameLayer->addChild(layout);
    if (const auto& make = roomHooks().inviteFriendTips)
        if (auto tips = make()) _gameLayer->addChild(tips, 1);

    const std::string top = "Panel_Root/ProjectNode_Top_Bar/";
    const std::string bottom = "Panel_Root/Panel_Bottom_Bar/";
    // Each of these seats starts empty, with the invite button shown and the player's button
    // hidden. setUserInfo() and evtPlayerLeave() flip the pair.
    for (int s = 1; s <= 6; ++s) {
        Seat& seat = _userBoard[static_cast<std::size_t>(s)];
        const std::string base = "Panel_Root/Panel_UserInfo/ProjectNode_User_" + std::to_string(s) + "/";
        seat._btnInvite = dynamic_cast<engine::Widget*>(node(base + "Button_Invite"));
        seat._btnUser = dynamic_cast<engine::Widget*>(node(base + "Button_User"));
        seat._imgHead = node(base + "Button_User/Image_Head");
        seat._txtName = node(base + "Button_User/Text_Name");
        seat._lblChips = node(base + "Button_User/BitmapFontLabel_Chips");
        seat._nodeAvatar = node(base + "Button_User/Node_Avatar");
        seat._btnGift = dynamic_cast<engine::Widget*>(node(base + "Button_User/Button_Gift"));
        seat._btnSendGift = dynamic_cast<engine::Widget*>(node(base + "Button_User/Button_SendGift"));
        // The figure is later added under the board. As the board is the player's button here,
        // hiding the button on leaving hides whatever is on it.
        seat._board = seat._btnUser;
        if (seat._btnInvite) seat._btnInvite->setVisible(true);
        if (seat._btnUser) seat._btnUser->setVisible(false);
    }
    // The user's own seat has no node of its own: most parts sit on the bottom info board and the
    // chips label is in the top bar. It has no invite button and its board is not a button, which
    // is why other methods treat seat 7 apart.
    Seat& own = _userBoard[7];
    const std::string info = bottom + "Image_Info_Board/";
    own._btnUser = dynamic_cast<engine::Widget*>(node(info + "Button_User"));
    own._imgHead = node(info + "Image_Head");
    own._txtName = node(info + "Text_Name");
    own._lblChips = node(top + "Image_Chips_Bg/BitmapFontLabel_Chips");
    own._nodeAvatar = node(info + "Node_Avatar");
    own._btnGift = dynamic_cast<engine::Widget*>(node(info + "Button_Gift"));
    own._btnSendGift = dynamic_cast<engine::Widget*>(node(info + "Button_SendGift"));
    own._board = node("Panel_Root/Panel_Bottom_Bar/Image_Info_Board");
    // All seven seats start without a gift: the send button shows and the gift button stays hidden
    // until setPlayerGift() finds a gift to show.
    for (int s = 1; s <= 7; ++s) {
        Seat& seat = _userBoard[static_cast<std::size_t>(s)];
        if (seat._btnGift) {
            seat._btnGift->setVisible(false);
            // The button is only a touch area: the gift's own picture is its child.
            if (auto* b = dynamic_cast<engine::Button*>(seat._btnGift))
                b->loadTextures("empty.png", "empty.png", "empty.png", engine::Widget::TextureResType::PLIST);
            auto gift = engine::Sprite::createWithSpriteFrameName("gift_no_1_1.png");
            gift->setPosition({28, 28});
            gift->setScale(0.5f);
            // The button owns the picture as its child; the seat keeps the pointer so that
            // setPlayerGift() can change the picture without building a new sprite.
            seat._sprGift = gift.get();
            seat._btnGift->addChild(gift);
        }
        if (seat._btnSendGift) seat._btnSendGift->setVisible(true);
    }
    if (auto* bet = node(bottom + "Image_bet_back/BitmapFontLabel_Bet")) bet->setScale(0.35f);
    if (auto* tag = node(bottom + "Button_ChatSpeak/chat_tag")) tag->setVisible(false);
    // SPIN, auto-spin, the free-spin count and the stop button take turns, so the room opens with
    // SPIN showing and the other three hidden.
    _btnSpin = dynamic_cast<engine::Widget*>(node(bottom + "Button_Spin"));
    _btnAutoSpin = dynamic_cast<engine::Widget*>(node(bottom + "Button_AutoSpin"));
    _imgFreeSpin = node(bottom + "Image_FreeSpin");
    _lblFreeSpinNum = node(bottom + "Image_FreeSpin/BitmapFontLabel_FreeNum");
    _lblLastWin = node(info + "BitmapFontLabel_LastWin");
    if (_btnSpin) _btnSpin->setVisible(true);
    if (_btnAutoSpin) _btnAutoSpin->setVisible(false);
    if (_imgFreeSpin) _imgFreeSpin->setVisible(false);
    if (auto* stop = node(bottom + "Button_StopSpin")) stop->setVisible(false);
    if (auto* task = node(top + "Button_Task")) task->setVisible(false);
    setLayoutText(_lblLastWin, "0");

    // The panel comes from a hook, so a room can run without chat. It is built once and hidden
    // right away, and openChat() and the idle check then work on this same panel.
    if (const auto& make = roomHooks().createChatPanel) {
        if (auto panel = make()) {
            _chatPanel = panel.get();
            _gameLayer->addChild(panel, 3000);
            if (const auto& hide = roomHooks().hideChat) hide(_chatPanel);
        }
    }
    // Done before the console is made, so that its init() gets the machine panel and board at
    // their final size and place.
    if (!isIPad()) layoutForPhone();

    // The grade comes first here and the machine second, while requestGetJackpot() in
    // loadJackpot() takes them the other way round. The result may be null, so each later use of
    // _console tests it.
    _console = CreateMachineType(static_cast<int>(betInfo("grade_id").asInt()), static_cast<int>(betInfo("machine_id").asInt()));
    if (_console) {
        _console->init(this, node("Panel_Root/Panel_Machine"), node("Panel_Root/Panel_Machine/Image_Machine_board"));
        _console->start();
    } else {
        logERROR("the room has no console for its machine");
    }
}

void GameScene::layoutForPhone() {
    const float s = phoneScale();
    const engine::Size vis = ovGetVisiableSize();
    const std::string bottom = "Panel_Root/Panel_Bottom_Bar/";
    const std::string top = "Panel_Root/ProjectNode_Top_Bar/";
    // Hands the node back, null included, so that a lookup, its scaling and the later test can be
    // chained.
    auto scaled = [s](engine::Node* n) {
        if (n) n->setScale(n->getScaleX() * s, n->getScaleY() * s);
        return n;
    };
    // The width as drawn, or 0 for a node that is not there, which lets the row close up around
    // it.
    auto width = [](engine::Node* n) { return n ? n->getContentSize().width * n->getScaleX() : 0.f; };
    const float cx = vis.width / 2;
    // The bottom row from the centre outwards.
    engine::Node* info = scaled(node(bottom + "Image_Info_Board"));
    engine::Node* bet = scaled(node(bottom + "Image_bet_back"));
    engine::Node* chat = scaled(node(bottom + "Button_ChatSpeak"));
    engine::Node* maxBet = scaled(node(bottom + "Button_MaxBet"));
    engine::Node* spin = scaled(node(bottom + "Button_Spin"));
    const float y = info ? info->getPositionY() : 52;
    const float gap = 8;
    if (info) info->setPosition({cx, y});
    // `left` is the edge the next piece must stay behind, and each piece is placed by its centre.
    // With cx 568 and an info board 400 wide it starts at 568 - 200 - 8 = 360. A bet box 160 wide
    // is centred at 280 and moves the edge to 192, where the chat button's right side comes to
    // lie. `right` mirrors this for max bet and spin.
    float left = cx - width(info) / 2 - gap;
    if (bet) {
        bet->setPosition({left - width(bet) / 2, y});
        left -= width(bet) + gap;
    }
    if (chat) chat->setPosition({left - width(chat) / 2, y});
    float right = cx + width(info) / 2 + gap;
    if (maxBet) {
        maxBet->setPosition({right + width(maxBet) / 2, y});
        right += width(maxBet) + gap;
    }
    if (spin) spin->setPosition({right + width(spin) / 2, y});
    // These appear in place of SPIN, so they take its position after it has been moved; swapping
    // them in must not make the corner jump.
    for (const char* n : {"Button_AutoSpin", "Image_FreeSpin", "Button_StopSpin"})
        if (engine::Node* b = scaled(node(bottom + n)); b && spin) b->setPosition(spin->getPosition());
    if (auto* bar = node(bottom + "Image_Bottom_Bar")) bar->setPositionX(cx);
    for (const char* n : {"Button_Back_Lobby", "Button_PayTable", "Button_Setting", "Button_Next", "Image_Exp_Bg",
                          "Image_Chips_Bg", "Image_Exp_Next"})
        scaled(node(top + n));
    // Each half is stretched to half the screen and centred on its quarter: at a width of 1136
    // both are 568 wide, centred at 284 and 852. The scale is set, not multiplied, so the layout's
    // own value plays no part.
    for (const char* n : {"Image_TopBar_Left", "Image_TopBar_Right"}) {
        engine::Node* half = node(top + n);
        // A zero width would be the divisor below.
        if (!half || half->getContentSize().width <= 0) continue;
        half->setScaleX(vis.width / 2 / half->getContentSize().width);
        half->setPositionX(std::string(n) == "Image_TopBar_Left" ? vis.width / 4 : vis.width * 3 / 4);
    }
    // The machine between the bars, the seats beside it.
    engine::Node* board = node("Panel_Root/Panel_Machine/Image_Machine_board");
    engine::Node* topBar = node("Panel_Root/ProjectNode_Top_Bar");
    // The space for the machine runs from 40 under the top bar's node down to the upper edge of
    // the info board. Fixed values take over when either node is absent.
    const float topY = topBar ? topBar->getPositionY() - 40 : vis.height - 80;
    const float bottomY = info ? y + info->getContentSize().height * info->getScaleY() / 2 : 100;
    if (board && board->getContentSize().width > 0 && board->getContentSize().height > 0) {
        // 69 % of the visible width, 1.1 times the height between the bars.
        const float w = 0.69f * vis.width, h = 1.1f * (topY - bottomY);
        // Width and height are scaled separately, so the frame's proportions follow the screen.
        // With topY 600 and bottomY 100 the frame is 550 high around 350, which puts it 25 past
        // each limit.
        board->setScale(w / board->getContentSize().width, h / board->getContentSize().height);
        board->setPosition({cx, (topY + bottomY) / 2});
        // The jackpot box is a sibling of the frame, not its child, so the frame's scale and place
        // do not carry over and are applied by hand.
        if (engine::Node* jack = node("Panel_Root/Panel_Machine/Image_zibg")) {
            // Scaled with the frame, 40 % of the frame's height above its centre.
            jack->setScale(jack->getScaleX() * board->getScaleX(), jack->getScaleY() * board->getScaleY());
            jack->setPosition({cx, board->getPositionY() + 0.4f * h});
        }
    }
    // Seats come out smaller than the bars: 0.86 * 0.8 = 0.688. The value replaces the seat's
    // scale instead of multiplying it.
    const float seatScale = s * 0.8f;
    const float boardW = board ? board->getContentSize().width * board->getScaleX() : 0.69f * vis.width;
    for (int seat = 1; seat <= 6; ++seat) {
        engine::Node* p = node("Panel_Root/Panel_UserInfo/ProjectNode_User_" + std::to_string(seat));
        if (!p) continue;
        p->setScale(seatScale);
        // One seat board's height apart: 1 and 4 above the middle row, 3 and 6 below it.
        engine::Node* seatBoard = node("Panel_Root/Panel_UserInfo/ProjectNode_User_" + std::to_string(seat) + "/Button_User");
        // The board's own height is used unscaled and multiplied by the seat scale next, since the
        // board lies inside the seat node that was just scaled. 150 serves when no height is
        // known.
        const float boardH = seatBoard && seatBoard->getContentSize().height > 0 ? seatBoard->getContentSize().height : 150;
        const float h = boardH * seatScale;
        const int row = (seat - 1) % 3;  // 0 top, 1 middle, 2 bottom
        // Seats 1 to 3 stand in the middle of the strip left of the machine, 4 to 6 in the strip
        // to its right. For a screen 1000 wide and a frame of 690 the strips are 155 wide, so x is
        // 77.5 or 922.5.
        const float x = seat <= 3 ? (cx - boardW / 2) / 2 : cx + boardW / 2 + (vis.width - cx - boardW / 2) / 2;
        // Row 0 goes up by h and row 2 down by h. On a screen 600 high with h 100, seats 1 and 4
        // stand at 412, 2 and 5 at 312, and 3 and 6 at 212.
        p->setPosition({x, 0.52f * vis.height + static_cast<float>(1 - row) * h});
    }
}

// ---- listeners ---------------------------------------------------------------------------------

void GameScene::listen(bool on) {
    // Repeating the same call changes nothing. Without this test a second listen(true) would
    // register the handlers again and each event would be handled twice.
    if (on == _listening) return;
    _listening = on;
    using U = kvm::User;
    using P = kvm::Players;
    using S = GameScene;
    // These two pushes come through custom listeners, whose handles are kept in members because
    // removal needs them.
    if (on) {
        _betBonusListener = addRoomCustomListener(EventType::EVT_SLOTS_BET_BONUS_PUSH, [this](const engine::Value& v) { evtBetBonus(v); });
        _chatListener = addRoomCustomListener(EventType::EVT_SLOTS_CHAT_PUSH, [this](const engine::Value& v) { evtChat(v); });
    } else {
        removeRoomCustomListeners({&_betBonusListener, &_chatListener});
    }
    // One table serves both directions, so an event added here is also taken off when the room is
    // released. Each row names the source that sends the event and the method that takes it.
    listenRoom<S>(on, this,
                  {
                      {RoomSource::Centre, EventType::EVT_LOGIN_SUCCESS, &S::evtLoginSuccess},
                      {RoomSource::Centre, EventType::EVT_INFO_ONLINE, &S::evtOnline},
                      {RoomSource::Centre, EventType::EVT_SLOTS_SPIN_TIMEOUT, &S::evtSpinTimeout},
                      {RoomSource::Centre, EventType::EVT_MACHINE_RETIME, &S::evtRetime},
                      {RoomSource::Centre, EventType::EVT_SLOTS_GET_JACKPOT, &S::evtJackpot},
                      {RoomSource::User, U::EVT_USER_UPDATE_CHIPS, &S::evtChips},
                      {RoomSource::User, U::EVT_USER_UPDATE_AVATAR, &S::evtAvatar},
                      {RoomSource::User, U::EVT_USER_UPDATE_LEVEL, &S::evtLevel},
                      {RoomSource::User, U::EVT_USER_UPDATE_EXP, &S::evtExp},
                      {RoomSource::User, U::EVT_USER_LEVEL_UP, &S::evtLevelUp},
                      {RoomSource::Players, P::EVT_PLAYERS_ADD_NEW_PLAYER, &S::evtAddPlayer},
                      {RoomSource::Players, P::EVT_PLAYERS_PLAYER_LEAVE, &S::evtPlayerLeave},
                      {RoomSource::Players, P::EVT_PLAYERS_UPDATE_CHIPS, &S::evtPlayerChips},
                      {RoomSource::Players, P::EVT_PLAYERS_UPDATE_PLAYER_GIFT, &S::evtPlayerGift},
                      {RoomSource::Players, P::EVT_PLAYERS_GIFT_ANI, &S::evtGiftAni},
                  });
}

// ---- buttons -----------------------------------------------------------------------------------

void GameScene::removeGlow() {
    if (_btnSpin) genShowAutoSpinAni(_btnSpin, false);
}

// The common part of the room's button touches. A touch in any phase counts as activity; the glow
// goes and the action runs when roomButtonPhase() accepts the phase. A null action gives a caller
// the common part alone, to add its own step after it.
void GameScene::onButtonTouch(engine::Widget* b, int phase, void (GameScene::*action)()) {
    resetIdleTime();
    if (!roomButtonPhase(b, phase)) return;
    removeGlow();
    if (action) (this->*action)();
}

// SPIN needs the whole press, not just its end. The start is noted in _hold before anything else,
// a cancelled touch drops the press and ends auto-spin, and a release goes to onClickButtonSpin(),
// where _hold decides whether it counts as a spin.
void GameScene::onSpinTouch(engine::Widget* b, int phase) {
    resetIdleTime();
    const auto t = static_cast<Phase>(phase);
    if (t == Phase::BEGAN) _hold.began();
    const bool released = roomButtonPhase(b, phase);
    if (t == Phase::CANCELED) {
        removeGlow();
        _hold.dropped();
        cancelAutoSpin();
    } else if (released) {
        removeGlow();
        onClickButtonSpin();
    }
}

void GameScene::wireButtons() {
    using Action = void (GameScene::*)();
    // A button's path below its bar, and the method a finished press calls. The action is null
    // where the touch handler does the work itself.
    struct Wire {
        const char* path;
        Action action;
    };
    const std::string top = "Panel_Root/ProjectNode_Top_Bar/";
    const std::string bottom = "Panel_Root/Panel_Bottom_Bar/";
    const Wire wires[] = {
        {"Button_Back_Lobby", &GameScene::leaveToLobby},
        {"Button_PayTable", &GameScene::openPayTable},
        {"Button_Setting", &GameScene::openSetting},
        {"Image_Chips_Bg/Button_Buy", nullptr},
        {"Button_Next", &GameScene::openNextPanel},
    };
    for (const Wire& w : wires) {
        auto* b = dynamic_cast<engine::Widget*>(node(top + w.path));
        if (!b) continue;
        // The buy button has no action to be known by, so its path is compared; the back button is
        // known by its action.
        const bool buy = std::string_view(w.path) == "Image_Chips_Bg/Button_Buy";
        const bool back = w.action == &GameScene::leaveToLobby;
        // The row is captured by copy, since the table is a local of this method and is gone by
        // the time a touch arrives. Its path points to a literal, which stays.
        b->addTouchEventListener([this, w, buy, back](engine::Widget* s, engine::Widget::TouchEventType t) {
            // These two need a condition or an argument that a plain method pointer cannot carry.
            // They take the common handling with a null action and then act on ENDED themselves.
            if (back || buy) {
                // The back button leaves only while connected and signed in.
                onButtonTouch(s, static_cast<int>(t), nullptr);
                if (t != Phase::ENDED) return;
                ovPlayEffect(clickSound());
                if (buy) {
                    showIapPurchase(false);
                } else if (Login::hasConnected() && LoginGlobal::find() && gLogin().check(0)) {
                    leaveToLobby();
                } else {
                    logERROR("the room is not left while the player is not connected and signed in");
                }
                return;
            }
            onButtonTouch(s, static_cast<int>(t), w.action);
        });
    }
    const Wire bottoms[] = {
        {"Image_bet_back/Button_Redu", nullptr}, {"Image_bet_back/Button_Add", nullptr}, {"Button_MaxBet", &GameScene::maxBet},
        {"Button_ChatSpeak", &GameScene::openChat}, {"Button_AutoSpin", &GameScene::cancelAutoSpin},
    };
    for (const Wire& w : bottoms) {
        auto* b = dynamic_cast<engine::Widget*>(node(bottom + w.path));
        if (!b) continue;
        // -1 or +1 for the two bet buttons, told apart by the end of their path, and 0 for the
        // rest, which run their action instead.
        const int step = std::string_view(w.path).ends_with("Redu") ? -1 : std::string_view(w.path).ends_with("Add") ? 1 : 0;
        b->addTouchEventListener([this, w, step](engine::Widget* s, engine::Widget::TouchEventType t) {
            onButtonTouch(s, static_cast<int>(t), w.action);
            if (t == Phase::ENDED && step != 0) {
                ovPlayEffect(clickSound());
                setBetCirCle(step);
            }
        });
    }
    if (_btnSpin)
        _btnSpin->addTouchEventListener(
            [this](engine::Widget* s, engine::Widget::TouchEventType t) { onSpinTouch(s, static_cast<int>(t)); });
    const GlobalVarTable* g = GlobalVarGlobal::find();
    const bool testMenu = g && g->g_debugModel.on(&DebugModel::debug_testspin);
    if (auto* test = dynamic_cast<engine::Widget*>(node(bottom + "Button_Test"))) {
        // Without the developer's test menu the button does nothing, so players do not see it.
        test->setVisible(testMenu);
        if (testMenu)
            test->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) {
                onButtonTouch(s, static_cast<int>(t), &GameScene::openTestMenu);
            });
    }
    for (int seatNo = 1; seatNo <= 7; ++seatNo) {
        Seat& seat = _userBoard[static_cast<std::size_t>(seatNo)];
        // The order here is the meaning of `which` in onSeatButton(): 0 player, 1 invite, 2 gift,
        // 3 send gift. Change both together. Empty entries are skipped, such as the invite button
        // of seat 7.
        engine::Widget* buttons[] = {seat._btnUser, seat._btnInvite, seat._btnGift, seat._btnSendGift};
        for (int which = 0; which < 4; ++which) {
            if (!buttons[which]) continue;
            // The handler keeps the seat's number, not its player, so the touch acts on whoever
            // sits there at that moment.
            buttons[which]->addTouchEventListener([this, seatNo, which](engine::Widget* s, engine::Widget::TouchEventType t) {
                onSeatButton(seatNo, which, s, static_cast<int>(t));
            });
        }
    }
}

// Everything past the common handling waits for ENDED. Each dialog comes from a hook, and a hook
// that is not set, or a seat lacking the uid or sender it needs, leaves the touch without effect.
void GameScene::onSeatButton(int seatNo, int which, engine::Widget* b, int phase) {
    onButtonTouch(b, phase, nullptr);
    if (static_cast<Phase>(phase) != Phase::ENDED) return;
    Seat& seat = _userBoard[static_cast<std::size_t>(seatNo)];
    const RoomHooks& h = roomHooks();
    switch (which) {
    case 0:  // the seat's player: his profile
        if (seat._uid && h.userInformation)
            if (auto d = h.userInformation(*seat._uid, _userUUID)) ovPushLayer(d);
        break;
    case 1:  // an empty seat: invite friends
        if (h.inviteFriends)
            if (auto d = h.inviteFriends()) ovPushLayer(d);
        break;
    case 2: {  // the gift shown: who sent it
        if (!seat._senderId || !h.giftBubble || !seat._btnGift) break;
        const engine::Vec2 corner = seat._btnGift->convertToWorldSpace({0, 0});
        // The last argument is false for seats 4 to 6 and true for the others, the reverse of what
        // evtChat() passes to its bubble. Numbers from 2001 keep gift bubbles apart from the chat
        // bubbles' tags, which start at 1001.
        h.giftBubble(_gameLayer.get(), 2000 + seatNo, *seat._senderId, corner, !(seatNo >= 4 && seatNo <= 6));
        break;
    }
    case 3: {  // the gift shop for this seat, with everybody seated
        if (!seat._uid || !h.giftShop) break;
        // The list covers all occupied seats, the chosen one and the user's own included.
        std::vector<uint32_t> uids;
        for (int s = 1; s <= 7; ++s)
            if (_userBoard[static_cast<std::size_t>(s)]._uid) uids.push_back(*_userBoard[static_cast<std::size_t>(s)]._uid);
        if (auto d = h.giftShop(*seat._uid, uids)) ovPushLayer(d);
        break;
    }
    default: break;
    }
}

void GameScene::setBright(engine::Widget* button, bool enabled) { setButtonBright(button, enabled); }

// The wish and what the buttons show are separate: want() takes the wish, lit() says how the
// buttons look. update() puts the stored wish through here again when the link changes, so callers
// need not know the state of the link.
void GameScene::setSpinEnable(bool enabled) {
    _spinLink.want(enabled);
    setBright(_btnSpin, _spinLink.lit());
    setBright(_btnAutoSpin, _spinLink.lit());
}

// SPIN and auto-spin are not in these lists; they have to go through setSpinEnable(), which also
// takes the link into account. Names the layout lacks end as null and are left to
// setButtonBright().
void GameScene::setBtnEnable(bool enabled) {
    const std::string top = "Panel_Root/ProjectNode_Top_Bar/";
    const std::string bottom = "Panel_Root/Panel_Bottom_Bar/";
    for (const char* p : {"Button_Back_Lobby", "Button_Task", "Button_PayTable", "Button_Setting", "Button_Next",
                          "Image_Chips_Bg/Button_Buy"})
        setBright(dynamic_cast<engine::Widget*>(node(top + p)), enabled);
    for (const char* p : {"Button_ChatSpeak", "Image_bet_back/Button_Redu", "Image_bet_back/Button_Add", "Button_MaxBet",
                          "Button_Test"})
        setBright(dynamic_cast<engine::Widget*>(node(bottom + p)), enabled);
    const auto& touchable = roomHooks().setFigureTouchable;
    for (int s = 1; s <= 7; ++s) {
        Seat& seat = _userBoard[static_cast<std::size_t>(s)];
        setBright(seat._btnUser, enabled);
        if (s <= 6) setBright(seat._btnInvite, enabled);
        setBright(seat._btnGift, enabled);
        setBright(seat._btnSendGift, enabled);
        if (seat._avatar && touchable) touchable(seat._avatar, enabled);
    }
}

// Besides clearing the state it brings SPIN back in place of the auto-spin button. Cancelled
// touches, a lost link and a level-up all come here.
void GameScene::cancelAutoSpin() {
    _autoSpinState = 0;
    showSpinButton(_btnSpin, _btnAutoSpin);
}

// ---- bet and spin ------------------------------------------------------------------------------

void GameScene::initBetTable() {
    if (_betTable.read()) showBetLabels();
}

// The large label is the whole stake and the small one shows how it is made up: with 20 lines at
// 50 per line, the first gets 1000 in ovFormatNum1's form and the second reads "20 Lines X 50 Per
// line".
void GameScene::showBetLabels() {
    const int64_t lines = gradeInfo("line_num");
    const std::string bottom = "Panel_Root/Panel_Bottom_Bar/Image_bet_back/";
    setLayoutText(node(bottom + "BitmapFontLabel_Bet"), ovFormatNum1(betValue() * lines));
    setLayoutText(node(bottom + "BitmapFontLabel_Intro"),
                  std::to_string(lines) + " Lines X " + std::to_string(betValue()) + " Per line");
}

// With no table read there is nothing to step through, so the labels stay as they are.
void GameScene::setBetCirCle(int step) {
    if (_betTable.empty()) return;
    _betTable.step(step);
    showBetLabels();
}

// Raises the bet and spins in the same press. The labels are redrawn first, so the stake shown is
// the one the spin goes out with.
void GameScene::maxBet() {
    if (!_betTable.empty()) {
        _betTable.toMax();
        showBetLabels();
    }
    spinFunction();
}

void GameScene::spinFunction() {
    // Nothing spins while the link is down: no bet goes out that no server can take.
    if (!_spinLink.up()) {
        cancelAutoSpin();
        return;
    }
    // The buttons go dark before the console starts, so whatever spinStart() does to them
    // afterwards stands.
    setBtnEnable(false);
    if (_console) _console->spinStart();
}

// A release is not always a spin: released() has the last word, and on false nothing starts.
void GameScene::onClickButtonSpin() {
    if (_hold.released()) spinFunction();
}

// The room's frame step. The link is looked at first, so that a hold handled later in the same
// frame meets the new state in spinFunction().
void GameScene::update(float) {
    if (_released) return;
    // True marks a change of the link. When it has gone down, auto-spin ends and the console is
    // told before the buttons are redrawn; in both directions the last wish is applied again.
    if (_spinLink.tick()) {
        if (!_spinLink.up()) {
            cancelAutoSpin();
            if (_console) _console->linkLost();
        }
        setSpinEnable(_spinLink.wanted());
    }
    holdFrame(_hold, _btnSpin, _btnAutoSpin, [this] { spinFunction(); });
    _connection.tick();
    // Tested a second time because destroy() may have run during the calls above, and the rest of
    // the frame belongs to a live room.
    if (_released) return;
    // evtJackpot() stores the number and this line draws it, so the label is up to date one frame
    // after a reply at the latest.
    setLayoutText(node("Panel_Root/Panel_Machine/Image_zibg/BitmapFontLabel_Jackpot"), formatnumberthousands(_jackpot, "."));
    idleGuard();
}

// ---- guards ------------------------------------------------------------------------------------

void GameScene::resetIdleTime() { _idle.reset(); }

// Lets other parts of the program restart the idle count with an event, without a touch in the
// room.
void GameScene::evtRetime(const engine::Value&) { resetIdleTime(); }

void GameScene::idleGuard() {
    // While either value holds, the count is restarted every frame, so neither the box nor the
    // kick can come. Counting begins afresh once the state changes.
    if (_autoSpinState == 3 || (_console && _console->_freeSpinStatus == 2)) {
        resetIdleTime();
        return;
    }
    // An open chat panel, like an unfinished new-player guide, withholds the permission passed to
    // tick(). Without the hook the chat counts as closed.
    const bool chat = _chatPanel && roomHooks().isChatShow && roomHooks().isChatShow(_chatPanel);
    const bool allowed = genJudgeGuideIsCompleted(g_GuideType::type_new_player) && !chat;
    switch (_idle.tick(allowed, allowed)) {
    case IdleGuard::Act::Kick: leaveToLobby(); break;
    case IdleGuard::Act::Box:
        // The box can be answered after the room is over. whileAlive() covers a scene that is
        // gone, and _released one that still exists but has already been released.
        showIdleBox(whileAlive(_alive, [this] { if (!_released) leaveToLobby(); }),
                    whileAlive(_alive, [this] { if (!_released) resetIdleTime(); }));
        break;
    case IdleGuard::Act::None: break;
    }
}

// The helper picks the reaction from the kind of timeout. It gets both ways out, to the lobby and
// to signing out, each bound to the life of the scene.
void GameScene::evtSpinTimeout(const engine::Value& kind) {
    if (_released) return;
    spinTimeoutReaction(kind.asInt(), whileAlive(_alive, [this] { leaveToLobby(); }), whileAlive(_alive, [this] { signOut(); }));
}

// True for the call that really leaves. Later ones get false, so a second press or a kick in the
// same moment neither sends another leave nor enters the lobby twice. The leave goes out before
// destroy() clears the players.
bool GameScene::leaveRoom() {
    if (_released) return false;
    if (auto* slots = kvm::SlotsGlobal::find()) slots->leave();
    destroy();
    return true;
}

void GameScene::leaveToLobby() {
    if (leaveRoom()) roomEnterLobby();
}

// destroy() is passed in instead of being called here, so the helper chooses its place within the
// steps of signing out.
void GameScene::signOut() {
    roomSignOut([this] { destroy(); });
}

void GameScene::evtLoginSuccess(const engine::Value&) {
    if (_released) return;
    roomRejoin();
    // A spin lost with the old session may have been booked: the server's balance is the truth.
    auto* u = kvm::UserGlobal::find();
    auto* tools = InfoToolsGlobal::find();
    if (!u || !tools || u->getUid() == 0) return;
    // The answer comes later, when the scene may be gone or released; both are tested before the
    // balance is used.
    std::weak_ptr<bool> alive = _alive;
    tools->syncUserInfoWithUid(u->getUid(), [this, alive](const InfoTools::UserInfoPtr& info) {
        if (alive.expired() || _released || !info) return;
        // The answer is used when the console has settled its balance and no win amount is
        // pending. Otherwise it is dropped, not kept for later, so that it does not overwrite a
        // balance still being worked on.
        const bool idle = !_console || _console->balanceSettled();
        if (idle && liWinMoney() == 0) kvm::gUser().setChips(info->chips());
    });
}

// Records that ownRoomUuid() does not recognise are passed over. The id is kept for the profile
// dialog opened from a seat and is shared with the account.
void GameScene::evtOnline(const engine::Value& record) {
    auto uuid = ownRoomUuid(record);
    if (!uuid) return;
    _userUUID = std::move(uuid);
    if (auto* account = kvm::AccountGlobal::find()) account->setCurSlotsUUID(_userUUID);
}

// ---- jackpot -----------------------------------------------------------------------------------

void GameScene::loadJackpot() {
    // The request reads the bet table each time it runs and captures nothing of the scene. It is
    // sent once right away, because the schedule first fires after a full interval.
    auto ask = [] {
        if (auto* slots = kvm::SlotsGlobal::find())
            slots->requestGetJackpot(static_cast<int>(betInfo("machine_id").asInt()), static_cast<int>(betInfo("grade_id").asInt()));
    };
    ask();
    _jackpotTimer = schedule([ask](float) { ask(); }, kJackpotInterval, kJackpotKey);
}

// An answer that is not a number keeps the last amount on show.
void GameScene::evtJackpot(const engine::Value& amount) {
    if (amount.isNumber()) _jackpot = amount.asInt();
}

// ---- top bar -----------------------------------------------------------------------------------

void GameScene::showChips(int64_t chips) { showTopChips(_userBoard[7]._lblChips, chips); }

void GameScene::evtChips(const engine::Value& chips) {
    if (chips.isNumber()) showChips(chips.asInt());
}

void GameScene::setExp(int64_t exp, int64_t expMax) {
    const std::string top = "Panel_Root/ProjectNode_Top_Bar/";
    showExpTexts(node(top + "Image_Exp_Bg/BitmapFontLabel_Exp"), node(top + "Image_Exp_Next/BitmapFontLabel_Next"),
                 node(top + "Image_Exp_Bg"), exp, expMax);
}

// Moves the bar over time instead of setting it. evtExp() passes false and evtLevel() true, which
// tells the run that a level was passed on the way.
void GameScene::setExpPercent(double target, bool levelUp) {
    _expRun.start(this, dynamic_cast<engine::LoadingBar*>(node("Panel_Root/ProjectNode_Top_Bar/Image_Exp_Bg/LoadingBar_Exp")),
                  target, levelUp, kExpKey);
}

void GameScene::evtExp(const engine::Value& r) {
    if (!ownRecord(r)) return;
    setExp(r.get("exp").asInt(), r.get("exp_max").asInt());
    setExpPercent(r.get("percent").asReal(), false);
}

void GameScene::evtLevel(const engine::Value& r) {
    if (!ownRecord(r)) return;
    setExp(r.get("exp").asInt(), r.get("exp_max").asInt());
    setExpPercent(r.get("percent").asReal(), true);
    const int level = static_cast<int>(r.get("level").asInt());
    // The console is asked first and may show the level-up itself by returning true. Otherwise the
    // hook's layer is put over the room, so the player does not get both.
    if (_console && _console->showLevelUp(level, r.get("chips").asInt())) {
        // The console shows it.
    } else if (const auto& make = roomHooks().levelUp) {
        if (auto layer = make(level, r.get("chips").asInt())) addChild(layer, 3000);
    }
    setLayoutText(node("Panel_Root/ProjectNode_Top_Bar/Image_Exp_Bg/BitmapFontLabel_Level"), std::to_string(r.get("level").asInt()));
}

void GameScene::evtLevelUp(const engine::Value&) { cancelAutoSpin(); }

// The figure is made in setUserInfo(). If it does not exist yet there is nothing to change here,
// and setUserInfo() will dress it from the player's record.
void GameScene::evtAvatar(const engine::Value& r) {
    if (!r.isMap()) return;
    Seat& own = _userBoard[7];
    if (own._avatar && roomHooks().changePerson) roomHooks().changePerson(own._avatar, static_cast<int>(r.get("avatar").asInt()));
}

void GameScene::openNextPanel() { lowerNextPanel(node("Panel_Root/ProjectNode_Top_Bar/Image_Exp_Next"), _nextOpen); }

void GameScene::openPayTable() {
    ovPlayEffect(clickSound());
    // The machine id gives the prefix of the page pictures and the number of the last page.
    const auto [prefix, last] = PayTable::roomPages(static_cast<int>(betInfo("machine_id").asInt()));
    ovPushLayer(PayTable::create(PayTable::kRoomLayout, prefix, 1, last, true));
}

// The developer's switch that multiplied the chips shown here is left out: the balance shown is
// always the server's.
void GameScene::openSetting() {
    ovPlayEffect(clickSound());
    if (const auto& make = roomHooks().settings)
        if (auto d = make(true)) ovPushLayer(d);
}

void GameScene::showIapPurchase(bool flag) { BaseUI::showIapPurchase(flag); }

// Opening the panel counts as reading: the badge goes and the count returns to 0, from where
// evtChat() starts again.
void GameScene::openChat() {
    ovPlayEffect(clickSound());
    if (_chatPanel && roomHooks().showChat) roomHooks().showChat(_chatPanel);
    if (auto* tag = node("Panel_Root/Panel_Bottom_Bar/Button_ChatSpeak/chat_tag")) tag->setVisible(false);
    _messageCount = 0;
}

void GameScene::openTestMenu() {
    static const std::vector<std::string> tiger = {"中特殊模式", "中big win", "中free死拼", "中megaWIN", "中杰克泡她", "全中"};
    static const std::vector<std::string> dolphin = {"FREE 3个", "FREE 4个", "FREE 5个", "中特殊模式", "中杰克泡她", "中megaWIN", "中Big win"};
    const int64_t machine = betInfo("machine_id").asInt();
    // Machines 1 and 2 have their own lists; any other gets an empty one.
    toggleTestMenu(this, machine == 1 ? tiger : machine == 2 ? dolphin : std::vector<std::string>{}, [this](int item) {
        // Stored before spinFunction() is called, so that the spin started from this menu already
        // finds the choice.
        testOption() = item;
        if (item == 5) {
            _betTable.toMax();
            showBetLabels();
        }
        spinFunction();
    });
}

// ---- seats -------------------------------------------------------------------------------------

int GameScene::seatOf(uint32_t uid) const {
    // 0 means "not seated", which is free because seats count from 1. An empty seat holds no uid,
    // and an empty optional equals no number, so even uid 0 does not match it.
    for (int s = 1; s <= 7; ++s)
        if (_userBoard[static_cast<std::size_t>(s)]._uid == uid) return s;
    return 0;
}

// Null for a number outside 1 to 7, so the 0 from seatOf() can be passed on as it is.
engine::Node* GameScene::seatGiftButton(int seat) const {
    return seat >= 1 && seat <= 7 ? _userBoard[static_cast<std::size_t>(seat)]._btnGift : nullptr;
}

// Serves both a new arrival and a seat that is already filled. Everything is overwritten except
// the figure, which is made once and kept until evtPlayerLeave() removes it.
void GameScene::setUserInfo(const kvm::Player& player) {
    const int s = player.getLocalSeatId();
    if (s < 1 || s > 7) return;
    Seat& seat = _userBoard[static_cast<std::size_t>(s)];
    // Must come before setPlayerGift() below, which finds the seat again by this uid.
    seat._uid = player.getUid();
    if (auto* head = dynamic_cast<engine::ImageView*>(seat._imgHead)) ovImageBinding(head, player.getIcon().value_or(""));
    setLayoutText(seat._txtName, ovCheckNameLen(player.getName().value_or(""), 9));
    // The user's own balance is taken from the user model, which the rest of the room also
    // follows, and not from the player record.
    if (s == 7) {
        if (auto* u = kvm::UserGlobal::find()) showChips(u->getChips());
    } else {
        setLayoutText(seat._lblChips, seatChips(player.getChips()));
    }
    setPlayerGift(player);
    if (!seat._avatar && roomHooks().createFigure && seat._board) {
        if (auto figure = roomHooks().createFigure(player.getUid())) {
            figure->setScale(1.2f);
            if (seat._nodeAvatar) figure->setPosition(seat._nodeAvatar->getPosition());
            seat._board->addChild(figure);
            // The board owns the figure; this pointer has to be cleared wherever the figure is
            // taken off.
            seat._avatar = figure.get();
            if (roomHooks().changePerson) roomHooks().changePerson(seat._avatar, player.getAvatar());
        }
    }
    if (s <= 6) {
        if (seat._btnUser) seat._btnUser->setVisible(true);
        if (seat._btnInvite) seat._btnInvite->setVisible(false);
    }
}

// The event brings the uid alone, and the details are read from the players model.
void GameScene::evtAddPlayer(const engine::Value& uid) {
    const auto u = uidOf(uid);
    if (!u || _released) return;
    if (auto p = kvm::gMachinePlayers().getPlayer(*u)) setUserInfo(*p);
}

void GameScene::evtPlayerLeave(const engine::Value& uid) {
    const auto u = uidOf(uid);
    if (!u) return;
    const int s = seatOf(*u);
    if (s == 0) return;
    Seat& seat = _userBoard[static_cast<std::size_t>(s)];
    // The figure goes through the hook when there is one and is simply taken off its parent
    // otherwise. The pointer is cleared in both cases, or the next player would get no figure.
    if (seat._avatar) {
        if (roomHooks().removeFigure) roomHooks().removeFigure(seat._avatar);
        else seat._avatar->removeFromParent();
        seat._avatar = nullptr;
    }
    if (s <= 6) {
        if (seat._btnUser) seat._btnUser->setVisible(false);
        if (seat._btnInvite) seat._btnInvite->setVisible(true);
    }
    // From here on seatOf() no longer finds the player, so pushes still under way for that uid are
    // ignored. The old name and chips stay in the labels; in seats 1 to 6 they are hidden until
    // setUserInfo() replaces them.
    seat._uid.reset();
}

void GameScene::evtPlayerChips(const engine::Value& r) {
    if (!r.isMap()) return;
    const auto uid = uidOf(r.get("uid"));
    if (!uid) return;
    const int s = seatOf(*uid);
    if (s == 0) return;
    const int64_t chips = r.get("avatar").asInt();
    // Seat 7 changes the user model and not the label; evtChips() draws the amount when the model
    // reports it.
    if (s == 7) {
        if (auto* u = kvm::UserGlobal::find()) u->setChips(chips);
    } else {
        setLayoutText(_userBoard[static_cast<std::size_t>(s)]._lblChips, seatChips(chips));
    }
}

// Gift and send buttons show in turn. An id of 0 or less means no gift and brings the send button
// back.
void GameScene::setPlayerGift(const kvm::Player& player) {
    const int s = seatOf(player.getUid());
    if (s == 0) return;
    Seat& seat = _userBoard[static_cast<std::size_t>(s)];
    const int id = player.getGift();
    if (id <= 0) {
        if (seat._btnGift) seat._btnGift->setVisible(false);
        if (seat._btnSendGift) seat._btnSendGift->setVisible(true);
        return;
    }
    // Without a picture the seat stays as it was. Index and sender are stored after this test, so
    // the sender named by the bubble belongs to the picture shown.
    if (!showGiftPicture(seat._sprGift, id)) return;
    seat._giftIndex = id;
    seat._senderId = player.getGiftSender();
    if (seat._btnGift) seat._btnGift->setVisible(true);
    if (seat._btnSendGift) seat._btnSendGift->setVisible(false);
}

void GameScene::evtPlayerGift(const engine::Value& v) {
    auto p = playerOf(v);
    if (!p) return;
    setPlayerGift(*p);
    if (auto live = kvm::gMachinePlayers().getPlayer(p->getUid()); live && live->getGift() <= 0) {
        if (const int s = seatOf(p->getUid()); s && _userBoard[static_cast<std::size_t>(s)]._btnSendGift)
            _userBoard[static_cast<std::size_t>(s)]._btnSendGift->setVisible(true);
        // evtGiftAni() flies a package while this value is 0 or less, so clearing it lets the next
        // gift to this player fly again.
        live->isPlayedAnimation = 0;
    }
}

void GameScene::evtGiftAni(const engine::Value& v) {
    auto p = playerOf(v);
    if (!p || p->getGift() <= 0) return;
    // The receiver may be named separately; without one, the record's own player gets the gift.
    const uint32_t receiver = p->receiver.value_or(p->getUid());
    const int to = seatOf(receiver);
    // A receiver without a seat here is nobody to fly to.
    if (to == 0) return;
    // A sender who is unknown or has no seat here is replaced by the receiver's seat, so the
    // package starts and ends at the same button.
    int from = p->getGiftSender() ? seatOf(*p->getGiftSender()) : 0;
    if (from == 0) from = to;
    if (sounds()) ovPlayEffect(sounds()->sound(999, "sendgift"));
    // With the value unset the event ends here, after the sound.
    if (!p->isPlayedAnimation) return;
    Seat& target = _userBoard[static_cast<std::size_t>(to)];
    // 0 or less means the flight has not been shown: the package flies and the gift appears
    // through setPlayerGift() on arrival. A higher value skips the flight and just swaps the
    // buttons.
    if (*p->isPlayedAnimation <= 0) {
        std::weak_ptr<bool> alive = _alive;
        ActionSendGift(this, "gift_package.png", worldCentre(seatGiftButton(from)), worldCentre(target._btnGift),
                       [this, alive](std::shared_ptr<kvm::Player> record) {
                           if (!alive.expired() && record && !_released) setPlayerGift(*record);
                       },
                       receiver, p->getGift(), p->getGiftSender().value_or(0));
    } else {
        if (target._btnGift) target._btnGift->setVisible(true);
        if (target._btnSendGift) target._btnSendGift->setVisible(false);
    }
}

// ---- chat --------------------------------------------------------------------------------------

void GameScene::evtChat(const engine::Value& payload) {
    if (!payload.isMap() || _released) return;
    const auto uid = uidOf(payload.get("uid"));
    if (!uid) return;
    const int s = seatOf(*uid);
    if (s == 0) return;
    const RoomHooks& h = roomHooks();
    const int tag = 1000 + s;
    // Each seat has one tag, so a new message replaces the bubble still open there instead of
    // covering it.
    if (engine::Node* old = _gameLayer->getChildByTag(tag)) {
        if (h.destroyChatBubble) h.destroyChatBubble(old);
        else old->removeFromParent();
    }
    Seat& seat = _userBoard[static_cast<std::size_t>(s)];
    if (h.chatBubble && seat._nodeAvatar) {
        engine::Vec2 at = seat._nodeAvatar->convertToWorldSpace({0, 0});
        // The bubble is anchored 50 above the figure's place.
        at.y += 50;
        const engine::Value& msg = payload.get("msg");
        h.chatBubble(_gameLayer.get(), tag, at, msg.isText() ? msg.text() : std::string(), s >= 4 && s <= 6);
    }
    const bool open = _chatPanel && h.chatExists && h.chatExists(_chatPanel);
    // Messages are counted while the chat is not open. Without a panel or the hook it counts as
    // closed, so the badge keeps counting.
    if (!open) {
        ++_messageCount;
        const std::string base = "Panel_Root/Panel_Bottom_Bar/Button_ChatSpeak/chat_tag";
        showChatBadge(node(base), node(base + "/chat_num"), _messageCount);
    }
}

// ---- win sharing -------------------------------------------------------------------------------

void GameScene::evtBetBonus(const engine::Value& push) {
    // Null when the push does not hold this message.
    auto p = pushMessage<kv::pb::slots::PushBetBonus>(push);
    if (!p) return;
    for (const auto& b : p->bonuses()) {
        // The first parameter, when there is one, is the share for the other players. Its presence
        // decides in updateUser() between sending packages and setting a balance.
        std::optional<int64_t> share;
        if (b.params_size() > 0) share = b.params(0);
        updateUser(p->uid(), p->chips(), b.type(), b.chips(), share);
    }
}

// Shows another player's bonus. The user's own uid and players without a seat are passed over.
void GameScene::updateUser(uint32_t uid, int64_t chips, int type, int64_t, std::optional<int64_t> share) {
    if (ownUid() == uid) return;
    const int s = seatOf(uid);
    if (s == 0) return;
    // Types 6, 4 and 3 become tips 1, 2 and 3; any other type ends here.
    const int kind = type == 6 ? 1 : type == 4 ? 2 : type == 3 ? 3 : 0;
    if (kind == 0) return;
    std::weak_ptr<bool> alive = _alive;
    auto after = [this, alive, uid, chips, share] {
        if (alive.expired() || _released) return;
        // The seat is looked up again because the tip takes time and the player may have left or
        // moved meanwhile.
        const int now = seatOf(uid);
        if (share) {
            if (now) sendBigBonus(uid, now, *share, "gift_package_gold.png");
        } else if (auto* players = kvm::MachinePlayersGlobal::find()) {
            // The model is updated even when the player no longer has a seat; the label is written
            // for seats 1 to 6.
            players->setChips(uid, chips);
            if (now && now != 7) setLayoutText(_userBoard[static_cast<std::size_t>(now)]._lblChips, seatChips(chips));
        }
    };
    // With the hook the tip decides when `after` runs. Without it the step runs at once, so the
    // chips arrive either way.
    if (const auto& tips = roomHooks().bonusTips) tips(_userBoard[static_cast<std::size_t>(s)]._btnUser, kind, after);
    else after();
}

void GameScene::sendBigBonus(uint32_t uid, int from, int64_t share, const std::string& package) {
    if (from < 1 || from > 7 || _released) return;
    const std::string frame = package.empty() ? "gift_package.png" : package;
    const engine::Vec2 start = worldCentre(seatGiftButton(from));
    std::weak_ptr<bool> alive = _alive;
    // One package goes to every occupied seat but the winner's, and each carries the whole share:
    // with 500 and three others seated, three packages fly and each adds 500.
    for (int s = 1; s <= 7; ++s) {
        Seat& seat = _userBoard[static_cast<std::size_t>(s)];
        if (!seat._uid || *seat._uid == uid) continue;
        ActionSendGift(this, frame, start, worldCentre(seat._btnGift),
                       [this, alive, s, share](std::shared_ptr<kvm::Player>) {
                           if (alive.expired() || _released) return;
                           // Read on landing, not at the start. If the player left during the
                           // flight, _uid is empty and no chips are added.
                           Seat& now = _userBoard[static_cast<std::size_t>(s)];
                           if (s == 7) {
                               // The user's own share goes to the user model, and the method
                               // returns before the players model and the flying label used for
                               // the other seats.
                               if (auto* u = kvm::UserGlobal::find()) u->addChips(share);
                               return;
                           }
                           if (now._uid)
                               if (auto* players = kvm::MachinePlayersGlobal::find()) players->addChips(*now._uid, share);
                           if (now._imgHead) genShowLabelFlyAndHidden("+" + std::to_string(share), now._imgHead, 0.18f);
                       },
                       *seat._uid, 0, uid);
    }
}

// ---- voice room and release -------------------------------------------------------------------

void GameScene::destroy() {
    if (_released) return;
    // Set before the work starts, so that a call coming back here from one of the steps below
    // returns at once, as do callbacks that test the flag.
    _released = true;
    if (_lblLastWin) genStopRollMoney(_lblLastWin, _schNode);
    _expRun.stop(this, kExpKey);
    // The globals are asked for with find() here and below, because the scene may be released when
    // some of them no longer exist.
    if (ShortCodeGlobal::find()) shortCode().media.frames().removeSpriteFramesFromFile("game_autospin_ani.plist");
    unschedule(kJackpotKey);
    unschedule(kUpdateKey);
    _jackpotTimer = 0;
    // The pointer stays set after this. update() no longer reaches the console because _released
    // is checked first.
    if (_console) _console->destroy();
    // Comes before players->clear(), so that emptying the model does not send events into seats
    // that are being given up.
    listen(false);
    if (auto* players = kvm::MachinePlayersGlobal::find()) players->clear();
    if (DialogStackGlobal::find()) ovPopLayer();
    if (auto* account = kvm::AccountGlobal::find()) account->setConnected();
    kv::leaveVoiceRoom(_voiceRoom);
}

}  // namespace kv
