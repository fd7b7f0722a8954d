/*
 * Runs a slot room for two players, each with a machine of their own: the own player holds seat 1
 * and the right-hand machine, the other player seat 2 and the left-hand one. Replies to own spins
 * wait in _queue1 and the other player's pushed spins in _queue2, and update() takes one out when
 * its machine can show it. The stop of the last column starts the win count-ups, the heart flights
 * and the award chain, which endStep() closes. Hearts fill a bar per seat, and server pushes then
 * drive a box-picking bonus over a shared prize. init() must come first; destroy() works once and
 * sets _released, which turns late events away.
 */
#include "app/game/GameScene1V1.h"

#include <algorithm>
#include <cmath>

#include "app/AppMacro.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/game/machine/Item.h"
#include "app/game/machine/ItemVol.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/PayTable.h"
#include "app/game/machine/PopupWindow.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_service.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/BaseUI.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/ChatMessage.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionPath.h"
#include "engine/audio/AudioEngine.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Widget.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {
namespace pbs = kv::pb::slots;
namespace {

using Phase = engine::Widget::TouchEventType;
// The keys under which this scene schedules its timers, so that another method such as
// resetBonus() or destroy() can cancel one by name. They share the scene with the two _schLight
// keys, so no two may be equal.
constexpr char kUpdateKey[] = "pair_update";
constexpr char kExpKey[] = "pair_exp_bar";
constexpr char kPrizeKey[] = "pair_prize_roll";
constexpr char kResetKey[] = "pair_bonus_reset";
constexpr char kGiveUpKey[] = "pair_bonus_give_up";
constexpr char kNextKey[] = "pair_next_spin";

// Loaded by loadResource() and removed again by destroy(), except for the two atlases named there
// as the lobby's. An atlas added here is therefore dropped on leaving unless that exception is
// widened too.
const char* const kAtlases[] = {"game_autospin_ani.plist", "common.plist",     "lover.plist",      "gift_shop_item.plist",
                                "hall.plist",              "lover_scatter.plist", "lover_wild.plist", "common_ui.plist"};

// Path prefixes for node(). Each ends in a slash, so a child's path is appended to it directly.
const std::string kTop = "Panel_root/ProjectNode_Top/";
const std::string kBottom = "Panel_root/Panel_Bottom/";
const std::string kTable = "Panel_root/Panel_Table/";

const GlobalVarTable* globals() { return GlobalVarGlobal::find(); }
// Gives a default Value when the globals are absent or g_betInfos is not a map, so callers test
// the type before they read a number.
engine::Value betInfo(const char* key) {
    const GlobalVarTable* g = globals();
    return g && g->g_betInfos.isMap() ? g->g_betInfos.get(key) : engine::Value();
}
// Absent globals, a grade that is not a map and a value that is not a number all give 0, so
// totalBet() becomes 0 without a line count.
int64_t gradeInfo(const char* key) {
    const GlobalVarTable* g = globals();
    if (!g || !g->g_gradeInfos.isMap()) return 0;
    const engine::Value& v = g->g_gradeInfos.get(key);
    return v.isNumber() ? v.asInt() : 0;
}
// The bet per line times the number of lines: 100 per line on 20 lines costs 2000 a spin.
int64_t totalBet() { return betValue() * gradeInfo("line_num"); }
int64_t roomMachine() {
    const engine::Value m = betInfo("machine_id");
    return m.isNumber() ? m.asInt() : GameScene1V1::kMachineId;
}
bool isIPad() { return globals() && globals()->g_isIPad; }
float phoneScale() { return globals() ? static_cast<float>(globals()->g_NotPad_UI_Scale) : 0.86f; }
uint32_t ownUid() {
    kvm::User* u = kvm::UserGlobal::find();
    return u ? u->getUid() : 0;
}
// Checks the range before narrowing to 32 bits; without it 4294967296 would wrap to uid 0 and be
// looked up as a real player. The callers drop an event whose uid comes back empty.
std::optional<uint32_t> uidOf(const engine::Value& v) {
    if (!v.isNumber() || v.asInt() < 0 || v.asInt() > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(v.asInt());
}
// An event may carry the player as a Player pointer or as a pointer to its Model base, so the
// second is tried with a checked downcast. Null means that the value held neither.
std::shared_ptr<kvm::Player> playerOf(const engine::Value& v) {
    if (auto p = v.as<kvm::Player>()) return p;
    return std::dynamic_pointer_cast<kvm::Player>(v.as<kvm::Model>());
}
std::string clickSound() {
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? s->SOUND_CLICK : std::string("effect_click.mp3");
}
void sound(std::string_view key) { playSlotEffect(machineSound(key)); }
void logSpin(int kind, int64_t win) {
    if (cpphelper::NativeWrappers::find()) PlatformHelper::getInstance().logSpin(roomMachine(), kind, totalBet(), win);
}
// Two formats by size: 9999999 still goes through ovFormatNum1, and 10000000 is the first amount
// to go through ovFormatNum2.
std::string seatChips(int64_t chips) { return chips > 9999999 ? ovFormatNum2(chips) : ovFormatNum1(chips); }
// Half the content size is the middle in the node's own space whatever its anchor is, which makes
// it a fit end point for flights between differently anchored nodes. A null node gives a default
// Vec2.
engine::Vec2 worldCentre(engine::Node* n) {
    if (!n) return {};
    const engine::Size s = n->getContentSize();
    return n->convertToWorldSpace({s.width / 2, s.height / 2});
}
std::shared_ptr<kvm::Player> copyOf(const kvm::Player& p) {
    auto c = std::make_shared<kvm::Player>();
    c->initPlayer(p);
    return c;
}
bool sameMachine(const engine::Value& v, int tag) { return v.isNumber() && v.asInt() == tag; }

}  // namespace

// The way to make the scene: the constructor sets only the table numbers, the timer keys and the
// event handler, while init() builds everything else on the finished object.
engine::RefPtr<GameScene1V1> GameScene1V1::create() {
    auto scene = engine::make<GameScene1V1>();
    scene->init();
    return scene;
}

GameScene1V1::GameScene1V1() {
    // The index in _tables is one less than the seat number in _player, and tableOf() searches by
    // that number. The two light keys must differ, or stopping one seat's heart bar would stop the
    // other's.
    _tables[0]._player = 1;
    _tables[1]._player = 2;
    _tables[0]._schLight = "pair_heart_step_1";
    _tables[1]._schLight = "pair_heart_step_2";
    // The music waits for the end of the entering transition. The exit event runs destroy(), so a
    // scene that is replaced without leaveRoom() is torn down as well, though no leave is sent to
    // the server then.
    setNodeEventHandler([this](std::string_view event) {
        if (event == "enterTransitionFinish") {
            if (auto* sc = ShortCodeGlobal::find()) sc->audio.stopMusic();
            const std::string& music = machineSound("BackgroundMusic");
            if (!music.empty()) ovPlayBgmMusic(music, true);
        } else if (event == "exit") {
            destroy();
        }
    });
}

// destroy() returns at once when the exit event has run it already. The callbacks made here hold
// _alive weakly and test whether it has expired; the flag is also set to false for a holder that
// shares it.
GameScene1V1::~GameScene1V1() {
    destroy();
    *_alive = false;
}

// Null until loadSurface() has set _root, which is why the lookups here are followed by a null
// test or passed to a helper.
engine::Node* GameScene1V1::node(std::string_view path) const { return _root ? layoutNode(_root, path) : nullptr; }

// Seat 1 gives the own machine and any other number the second one; both are null until initGear()
// has built them.
Machine* GameScene1V1::machine(int seat) const { return seat == 1 ? _machine1 : _machine2; }

// Figures are found by uid, not by seat. The map holds plain pointers to nodes that the seat panel
// keeps as children, so an entry must be erased together with its node, as evtPlayerLeave() does.
engine::Node* GameScene1V1::figure(uint32_t uid) const {
    auto it = _3dCharList.find(uid);
    return it == _3dCharList.end() ? nullptr : it->second;
}

// The order matters. The atlases come before the layout, which makes a sprite from one of their
// frames; the layout comes before the players, the bet texts and the touch wiring, which use its
// nodes; the geometry comes before initGear(). The listeners and the per-frame update come last,
// when the machines they work on exist.
void GameScene1V1::init() {
    if (const auto& make = roomHooks().inviteFriendTips) {
        if (auto tips = make()) addChild(tips, 3000);
    }
    _voiceRoom = enterVoiceRoom();
    // Sliding off SPIN (AUTO SPIN stands where it stands) ends the press.
    _slideListener = addSlideOffLayer(this, [this] { return _btnAutoSpin; }, [this] {
        removeGlow();
        _hold.dropped();
    });
    _gameLayer = engine::Layer::create();
    // initConfig: the reel geometry of a 3 x 5 machine and its symbols.
    SlotInfo info;
    // This record is global, not the scene's own, so it must be filled before the machines are
    // used. Its column count also decides which stop evtStopOne() takes as the last, and
    // _item_scale sizes the hearts that collectHeart() lets fly.
    info._mode_h = kRows;
    info._mode_l = kCols;
    info._extend = 1;
    info.baseHigh = 140;
    info.BarHigh = 359;
    info.baseWidth = 150;
    info.baseLong = 83;
    info.baseStart = info.baseLong / 2;
    info.correct = 8;
    info._item_scale = 0.6f;
    info._itemBar_scale = 1;
    gSlotInfo() = info;
    GlobalVar().gItemTable = symbolFrames(kMachineId);
    loadResource();
    loadSurface();
    loadPlayers();
    initBetTable();
    resetIdleTime();
    registerTouch();
    initGear();
    registerEvent(true);
    if (ownUid() && kvm::InfoGlobal::find()) kvm::gInfo().getFriendOnline(ownUid());
    schedule([this](float dt) { update(dt); }, 0, kUpdateKey);
    addChild(_gameLayer, 0);
}

void GameScene1V1::loadResource() {
    auto& frames = shortCode().media.frames();
    for (const char* a : kAtlases) frames.addSpriteFramesWithFile(a);
}

// Looks each node up once and keeps plain pointers; the tree under _gameLayer owns the nodes. A
// missing node, or one of another type than the cast asks for, leaves a null pointer, which later
// code has to test.
void GameScene1V1::loadSurface() {
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    _root = layout.get();
    _gameLayer->addChild(layout, 2000);
    _panelMachine = node("Panel_root/Panel_Machine");
    _lblChips1 = node(kTop + "Image_Chips_Bg/BitmapFontLabel_Chips");
    _lblLastWin = node(kBottom + "Image_LastWin_Bg/BitmapFontLabel_LastWin");
    _btnSpin = dynamic_cast<engine::Widget*>(node(kBottom + "Button_Spin"));
    _btnAutoSpin = dynamic_cast<engine::Widget*>(node(kBottom + "Button_AutoSpin"));
    _lblBonus = node(kTable + "Panel_middle/BitmapFontLabel_Bonus");
    _imgGoldenEdgeLeft = node(kTable + "Image_Golden_Edge_1");
    _imgGoldenEdgeRight = node(kTable + "Image_Golden_Edge_2");
    if (auto* task = node(kTop + "Button_Task")) task->setVisible(false);
    if (auto* dbl = node(kBottom + "Image_LastWin_Bg/Button_Double")) dbl->setVisible(false);
    if (auto* tag = node(kBottom + "Button_Speak/chat_tag")) tag->setVisible(false);
    if (auto* total = node(kBottom + "Image_Bet_Bg/BitmapFontLabel_Total_Bet")) total->setScale(0.35f);
    if (_btnSpin) _btnSpin->setVisible(true);
    if (_btnAutoSpin) _btnAutoSpin->setVisible(false);
    setLayoutText(_lblLastWin, "0");

    // The bonus lights, stopped and hidden; the left one mirrored.
    _lightRight = node(kTable + "Panel_middle/Image_Light_Right/ProjectNode_Light");
    _lightLeft = node(kTable + "Panel_middle/Image_Light_Left/ProjectNode_Light");
    // Forcing the sign, rather than multiplying by -1, gives the same mirrored light whatever the
    // layout holds: 0.8 and -0.8 both become -0.8.
    if (_lightLeft) _lightLeft->setScaleX(-std::fabs(_lightLeft->getScaleX()));
    stopBonusEffect();

    // Puts both seats into their empty state: the neutral board, the head, name, chips and gift
    // buttons hidden, and the heart bar at 0. setUserInfo() fills a seat and clearSeat() brings
    // most of this state back.
    for (int s = 1; s <= 2; ++s) {
        Seat& seat = this->seat(s);
        const std::string n = std::to_string(s);
        const std::string base = kTable + "Image_PlayerPanel_" + n + "/";
        seat._imgPlayerPanel = dynamic_cast<engine::Widget*>(node(kTable + "Image_PlayerPanel_" + n));
        seat._btnPlayer = dynamic_cast<engine::Widget*>(node(base + "Btn_Player" + n));
        seat._imageIcon = dynamic_cast<engine::Widget*>(node(base + "Image_Head"));
        seat._lblCoin = node(base + "BMF_Coin");
        seat._btnGift = dynamic_cast<engine::Widget*>(node(base + "Btn_Gift"));
        seat._btnSendGift = dynamic_cast<engine::Widget*>(node(base + "Btn_SendGift"));
        seat._nodeModel = node(base + "Node_Model");
        seat._nickName = node(base + "Text_NickName");
        seat._imgCoin = node(base + "Image_Coin");
        seat._loadingBarHeart = dynamic_cast<engine::LoadingBar*>(node(kTable + "Panel_middle/Image_Heart_Empty/LoadingBar_Heart_" + n));
        if (auto* board = dynamic_cast<engine::ImageView*>(seat._imgPlayerPanel))
            board->loadTexture("player_board_0.png", engine::Widget::TextureResType::PLIST);
        // The gift picture is a sprite laid on the button, and the button's own textures are
        // emptied so that they do not show around it. setPlayerGift() later changes that sprite
        // and leaves the button alone.
        if (auto* b = dynamic_cast<engine::Button*>(seat._btnGift)) {
            auto gift = engine::Sprite::createWithSpriteFrameName("gift_no_1_1.png");
            gift->setPosition({28, 28});
            gift->setScale(0.5f);
            seat._imgGift = gift.get();
            b->addChild(gift);
            b->loadTextures("empty.png", "empty.png", "empty.png", engine::Widget::TextureResType::PLIST);
        }
        if (auto* old = node(base + "Image_Gift")) old->removeFromParent();
        for (engine::Node* w : {static_cast<engine::Node*>(seat._imageIcon), seat._lblCoin, static_cast<engine::Node*>(seat._btnGift),
                                static_cast<engine::Node*>(seat._btnSendGift), seat._nickName, seat._imgCoin})
            if (w) w->setVisible(false);
        if (seat._loadingBarHeart) seat._loadingBarHeart->setPercent(0);
    }

    _panelBonus = node("Panel_root/Panel_Bonus");
    _panelBonusResult = node("Panel_root/Panel_Bonus_Result");
    _panelBonusZhezhao = node("Panel_root/Panel_bonus_zhezhao");
    _lblResultBonus = node("Panel_root/Panel_Bonus_Result/Image_Bonus_Account/BitmapFontLabel_Bonus");
    _lblBonusMutiple = node("Panel_root/Panel_Bonus_Result/Image_Bonus_Account/BitmapFontLabel_Mutiple");
    _lblBonusWin = node("Panel_root/Panel_Bonus_Result/Image_Bonus_Account/BitmapFontLabel_Bonus_WIN");
    // Boxes 1 to 3 lie on the right and belong to the own player, 4 to 6 on the left and show the
    // other player's picks. Only the first three get a button, so the other side cannot be
    // touched. The arrays count from 0, so box 4 is at index 3.
    for (int b = 1; b <= 6; ++b) {
        const std::string side = b <= 3 ? "Image_Bonus_Bg_Right/" : "Image_Bonus_Bg_Left/";
        engine::Node* box = node("Panel_root/Panel_Bonus/" + side + "ProjectNode_Bonus_" + std::to_string(b));
        const auto i = static_cast<std::size_t>(b - 1);
        _boxuu[i] = box;
        if (box) {
            // Whatever the node was running is stopped before the new timeline is attached. The
            // timeline has to run as an action on the box to advance it, and it is paused at frame
            // 0 until playBox() starts a range.
            box->stopAllActions();
            _boxTimelines[i] = engine::LayoutLoader::createTimeline("NodeLoveBonus.csb");
            box->runAction(_boxTimelines[i]);
            _boxTimelines[i]->gotoFrameAndPause(0);
            _imgBonus[i] = layoutNode(box, "Image_Mutiple");
        }
        if (b <= 3)
            _btnBoxuu[i] = dynamic_cast<engine::Widget*>(node("Panel_root/Panel_Bonus/Image_Bonus_Bg_Right/Button_Bonus_" + std::to_string(b)));
    }
    if (_panelBonus) _panelBonus->setVisible(false);
    if (_panelBonusResult) _panelBonusResult->setVisible(false);
    showBonusZhezhao(false);

    if (const auto& make = roomHooks().createChatPanel) {
        if (auto panel = make()) {
            _chatPanel = panel.get();
            _gameLayer->addChild(panel, 3000);
            panel->stopAllActions();
            if (const auto& hide = roomHooks().hideChat) hide(_chatPanel);
        }
    }
    if (!isIPad()) initUIPos_NotIPad();
}

// Scales the nodes for a phone and lays them out from the visible area. Because scaleBy()
// multiplies the scale a node already has, this may run just once per layout: a second pass at
// 0.86 would leave about 0.74.
void GameScene1V1::initUIPos_NotIPad() {
    const float s = phoneScale();
    const engine::Size vis = ovGetVisiableSize();
    const engine::Vec2 origin = ovGetVisiablePosition(0, 0);
    auto scaleBy = [](engine::Node* n, float f) {
        if (n) n->setScale(n->getScaleX() * f, n->getScaleY() * f);
    };
    // Sizes as scaled by the node itself, taken with the absolute scale because a mirrored node
    // has a negative one. The scale of a parent is not included.
    auto width = [](engine::Node* n) { return n ? n->getContentSize().width * std::fabs(n->getScaleX()) : 0.f; };
    auto height = [](engine::Node* n) { return n ? n->getContentSize().height * std::fabs(n->getScaleY()) : 0.f; };
    // Top bar: pinned to the top centre, the controls in one row.
    if (engine::Node* top = node("Panel_root/ProjectNode_Top")) top->setPosition({origin.x + vis.width / 2, origin.y + vis.height});
    // Each half is stretched to half the visible width: with 1000 visible and a half that is 400
    // wide, the scale is 1.25 and the halves are placed at -250 and 250 from the centred bar. A
    // half without width is skipped, since the scale divides by it.
    for (const char* half : {"Image_TopBar_Left", "Image_TopBar_Right"}) {
        engine::Node* h = node(kTop + half);
        if (!h || h->getContentSize().width <= 0) continue;
        h->setScale(vis.width / 2 / h->getContentSize().width, h->getScaleY() * s);
        h->setPositionX(std::string_view(half) == "Image_TopBar_Left" ? -vis.width / 4 : vis.width / 4);
    }
    engine::Node* star = node(kTop + "Image_Exp_Bg/Image_Star");
    // Puts the row half a star's height and 4 more below the top edge. Without a star a height of
    // 40 is assumed, which gives -24.
    const float rowY = -(star ? height(star) : 40) / 2 - 4;
    engine::Node* chipsBox = node(kTop + "Image_Chips_Bg");
    std::vector<engine::Node*> row;
    for (const char* n : {"Button_Back_Lobby", "Button_Task", "Image_Exp_Bg", "Image_Chips_Bg", "Button_PayTable", "Button_Setting"}) {
        engine::Node* c = node(kTop + n);
        scaleBy(c, s);
        row.push_back(c);
    }
    // The gap follows the chips box, so it is taken after that box was scaled. Each entry adds its
    // width and one gap: six controls of 100 with a gap of 10 make 660, so x starts at -330 and
    // the first control is centred at -280. The hidden task button still takes its place in the
    // row.
    const float gap = 0.1f * width(chipsBox);
    float total = 0;
    for (engine::Node* c : row) total += width(c) + gap;
    float x = -total / 2;
    for (engine::Node* c : row) {
        if (!c) continue;
        c->setPosition({x + width(c) / 2, rowY});
        x += width(c) + gap;
    }
    // These two belong to the experience bar and are not part of the row. They take its position,
    // so this must follow the loop that placed it.
    if (engine::Node* expBg = node(kTop + "Image_Exp_Bg")) {
        for (const char* n : {"Image_Exp_Next", "Button_Next"}) {
            engine::Node* c = node(kTop + n);
            scaleBy(c, s);
            if (c) c->setPosition(expBg->getPosition());
        }
    }
    // Bottom row, centred on LAST WIN.
    engine::Node* lastWin = node(kBottom + "Image_LastWin_Bg");
    // LAST WIN is not scaled yet at this point, hence the factor s here; the loop below scales it
    // with the others.
    const float y = origin.y + 0.01f * vis.height + height(lastWin) * s / 2;
    std::vector<engine::Node*> bottom;
    for (const char* n : {"Button_Speak", "Image_Bet_Bg", "Image_LastWin_Bg", "Button_MaxBet", "Button_Spin"}) {
        engine::Node* c = node(kBottom + n);
        scaleBy(c, s);
        bottom.push_back(c);
    }
    const float bgap = 0.04f * vis.width;
    if (lastWin) lastWin->setPosition({origin.x + vis.width / 2, y});
    // Works outward from LAST WIN, so the bet box at index 1 is placed before the chat button at
    // index 0. With 1000 visible, LAST WIN 300 wide and a gap of 40, the first free edge is 310; a
    // bet box of 200 is centred at 210 and the next edge is 70.
    float left = origin.x + vis.width / 2 - width(lastWin) / 2 - bgap;
    for (int i = 1; i >= 0; --i)
        if (engine::Node* c = bottom[static_cast<std::size_t>(i)]) {
            c->setPosition({left - width(c) / 2, y});
            left -= width(c) + bgap;
        }
    float right = origin.x + vis.width / 2 + width(lastWin) / 2 + bgap;
    for (std::size_t i = 3; i < bottom.size(); ++i)
        if (engine::Node* c = bottom[i]) {
            c->setPosition({right + width(c) / 2, y});
            right += width(c) + bgap;
        }
    // The two spin buttons replace each other on screen, so AUTO SPIN takes the place of SPIN once
    // that has been set.
    if (engine::Node* autoSpin = node(kBottom + "Button_AutoSpin"); autoSpin && _btnSpin) {
        scaleBy(autoSpin, s);
        autoSpin->setPosition(_btnSpin->getPosition());
    }
    if (engine::Node* test = node(kBottom + "Button_Test"); test && lastWin) test->setPosition(lastWin->getPosition());
    // Middle: the two machine sets hang from 63 % of the height, the left ending at 49 %, the
    // right starting at 51 %.
    const float hang = origin.y + 0.63f * vis.height;
    // Computes the left and top edges the node should have and turns them into a position through
    // its anchor. With 1000 visible, a left-hand node 400 wide starts at 90 and, with an anchor of
    // 0.5, is positioned at 290.
    auto place = [&](engine::Node* n, bool leftSide) {
        if (!n) return;
        scaleBy(n, s);
        const engine::Vec2 a = n->getAnchorPoint();
        const float w = width(n), h = height(n);
        const float x0 = leftSide ? origin.x + 0.49f * vis.width - w : origin.x + 0.51f * vis.width;
        n->setPosition({x0 + a.x * w, hang - h + a.y * h});
    };
    // Each set keeps its own arrangement: its golden frame, the widest and tallest part, is placed
    // so; the machine holder and the bonus board keep their places within it, so the frame stays
    // around the machine instead of flush with one corner of it.
    auto placeSet = [&](engine::Node* frame, std::initializer_list<engine::Node*> parts, bool leftSide) {
        // The offsets must be taken before place() moves the frame. They are then scaled with it,
        // so a part 20 away ends 17.2 away at a scale of 0.86. The frame and its parts sit under
        // different panels, so the differences hold as long as those panels share origin and
        // scale. Without a frame each part is placed by itself.
        std::vector<engine::Vec2> offsets;
        for (engine::Node* p : parts) offsets.push_back(p && frame ? p->getPosition() - frame->getPosition() : engine::Vec2{});
        place(frame, leftSide);
        size_t i = 0;
        for (engine::Node* p : parts) {
            const engine::Vec2 d = offsets[i++];
            if (!p) continue;
            if (!frame) {
                place(p, leftSide);
                continue;
            }
            scaleBy(p, s);
            p->setPosition(frame->getPosition() + engine::Vec2{d.x * s, d.y * s});
        }
    };
    placeSet(_imgGoldenEdgeLeft,
             {node("Panel_root/Panel_Machine/Panel_Black_Bg_Left"), node("Panel_root/Panel_Bonus/Image_Bonus_Bg_Left")}, true);
    placeSet(_imgGoldenEdgeRight,
             {node("Panel_root/Panel_Machine/Panel_Black_Bg_Right"), node("Panel_root/Panel_Bonus/Image_Bonus_Bg_Right")}, false);
    if (engine::Node* middle = node(kTable + "Panel_middle")) {
        // The two factors multiply, so at 0.86 the middle panel ends at 0.688 of its scale. Its
        // size must be read after both, because the height then sets cy, the centre line it shares
        // with the seat panels.
        scaleBy(middle, 0.8f);
        scaleBy(middle, s);
        const engine::Vec2 a = middle->getAnchorPoint();
        const float h = height(middle), w = width(middle);
        const float cy = hang + 0.37f * h;
        middle->setPosition({origin.x + vis.width / 2 + (a.x - 0.5f) * w, cy + (a.y - 0.5f) * h});
        // The seat panels stand on the side of their machines: seat 2 starts at 5 % of the width
        // and seat 1 ends at 95 %, both centred on the height of the middle panel.
        for (int n = 1; n <= 2; ++n) {
            engine::Node* p = seat(n)._imgPlayerPanel;
            if (!p) continue;
            scaleBy(p, 0.8f);
            scaleBy(p, s);
            const engine::Vec2 pa = p->getAnchorPoint();
            const float pw = width(p);
            const float x0 = n == 2 ? origin.x + 0.05f * vis.width : origin.x + 0.95f * vis.width - pw;
            p->setPosition({x0 + pa.x * pw, cy + (pa.y - 0.5f) * height(p)});
        }
    }
    // The shade is scaled in height alone and its lower edge is put on the visible bottom. The
    // account box takes its height from the scaled shade, so the shade has to be done first.
    if (engine::Node* shade = node("Panel_root/Panel_Bonus_Result/Image_Shade")) {
        shade->setScaleY(shade->getScaleY() * s);
        shade->setPosition({origin.x + vis.width / 2, origin.y + height(shade) * shade->getAnchorPoint().y});
        if (engine::Node* account = node("Panel_root/Panel_Bonus_Result/Image_Bonus_Account"))
            account->setPosition({shade->getPositionX(), origin.y + height(shade) + height(account) / 2});
    }
}

// ---- machines and bets -------------------------------------------------------------------------

void GameScene1V1::initGear() {
    // Builds the own machine with tag 1 on the right and the other player's with tag 2 on the
    // left. If a holder is missing, both machine pointers stay null: spinFunction() then refuses
    // to spin and evtStopOne() ignores its events.
    engine::Node* right = node("Panel_root/Panel_Machine/Panel_Black_Bg_Right");
    engine::Node* left = node("Panel_root/Panel_Machine/Panel_Black_Bg_Left");
    if (!right || !left) {
        logERROR("the pair room's layout has no machine holders");
        return;
    }
    const engine::Size size = right->getContentSize();
    // Five columns take 99 % of the width and the four gaps between them 1 %: a width W of 960
    // gives bars of 190.08 and gaps of 2.4, which add up to 960 again. The icons are square, and
    // the height left over is split between the two row gaps. The 4 and the 2 must change along
    // with kCols and kRows.
    const float W = size.width * 0.96f, H = size.height * 0.96f;
    const float barW = W * 0.99f / kCols, barH = H;
    const float gapCol = W * 0.01f / 4;
    const float icon = barW * 0.96f;
    const float gapRow = (barH - kRows * icon) / 2;
    auto build = [&](int tag, engine::Node* holder) {
        auto m = Machine::create(tag, kRows, kCols, icon, barW, barH, gapRow, gapCol, 0, 1);
        m->addToParent(holder, 3000);
        m->setPos(holder->getContentSize().width / 2, holder->getContentSize().height / 2);
        m->setShowScale(1);
        return m;
    };
    // The tables keep the machines; _machine1 and _machine2 are plain shortcuts to them and are
    // good for as long as the tables hold them.
    _tables[0].machine = build(1, right);
    _tables[1].machine = build(2, left);
    _machine1 = _tables[0].machine.get();
    _machine2 = _tables[1].machine.get();
    for (int c = 1; c <= kCols; ++c) _machine1->setItemBarFree(c);
}

// The texts are written only when the bet table could be read. An empty table makes
// setBetCirCle(), maxBet() and spinFunction() return without doing anything.
void GameScene1V1::initBetTable() {
    if (_betTable.read()) showBetTexts();
}

// Uses the same product as totalBet(), so the label agrees with what spinFunction() takes. With 20
// lines at 100 the lower text reads "20 Lines X 100 Per line" and the total stands for 2000.
void GameScene1V1::showBetTexts() {
    const int64_t lines = gradeInfo("line_num");
    setLayoutText(node(kBottom + "Image_Bet_Bg/BitmapFontLabel_Total_Bet"), ovFormatNum1(betValue() * lines));
    setLayoutText(node(kBottom + "Image_Bet_Bg/BitmapFontLabel_Des"),
                  std::to_string(lines) + " Lines X " + std::to_string(betValue()) + " Per line");
}

void GameScene1V1::setBetCirCle(int step) {
    if (_betTable.empty()) return;
    _betTable.step(step);
    showBetTexts();
}

// The bet is raised before the spin is tried, so it stays at the maximum even when spinFunction()
// turns the spin down.
void GameScene1V1::maxBet() {
    if (_betTable.empty()) return;
    _betTable.toMax();
    showBetTexts();
    spinFunction();
}

// ---- buttons -----------------------------------------------------------------------------------

void GameScene1V1::setSpinEnable(bool enabled) {
    // The wish is stored apart from what is shown: lit() decides the brightness of both buttons.
    // update() applies the stored wish again when the link reports through tick(), so callers need
    // not care about the connection.
    _spinLink.want(enabled);
    setBright(_btnSpin, _spinLink.lit());
    setBright(_btnAutoSpin, _spinLink.lit());
}

// Switches the bars, the seat buttons and the figures, but not SPIN and AUTO SPIN. Those belong to
// setSpinEnable(), because endStep() has to give the rest back while spinning stays barred.
void GameScene1V1::setBtnEnable(bool enabled) {
    for (const char* p : {"Button_Back_Lobby", "Image_Chips_Bg/Button_Buy", "Button_Setting", "Button_PayTable"})
        setBright(dynamic_cast<engine::Widget*>(node(kTop + p)), enabled);
    for (const char* p : {"Button_MaxBet", "Image_Bet_Bg/Button_Add", "Image_Bet_Bg/Button_Redu", "Button_Speak"})
        setBright(dynamic_cast<engine::Widget*>(node(kBottom + p)), enabled);
    for (Seat& s : _seats) {
        setBright(s._btnPlayer, enabled);
        setBright(s._btnGift, enabled);
        setBright(s._btnSendGift, enabled);
    }
    const auto& touchable = roomHooks().setFigureTouchable;
    if (auto* players = kvm::MachinePlayersGlobal::find(); players && touchable)
        for (const auto& p : players->getPlayers())
            if (p)
                if (engine::Node* f = figure(p->getUid())) touchable(f, enabled);
}

// State 0 means that no press and no automatic spinning is under way; 1 is a press being held, as
// onSpinTouch() tests it, and 3 is automatic spinning, as endStep() tests it.
void GameScene1V1::cancelAutoSpin() {
    _hold.state = 0;
    showSpinButton(_btnSpin, _btnAutoSpin);
}

void GameScene1V1::removeGlow() {
    if (_btnSpin) genShowAutoSpinAni(_btnSpin, false);
}

// The common path of the wired buttons. Each touch phase restarts the idle time, even one that
// roomButtonPhase() rejects; the glow is removed and the action run only for a phase it accepts.
void GameScene1V1::onButton(engine::Widget* b, int phase, std::function<void()> action) {
    resetIdleTime();
    if (!roomButtonPhase(b, phase)) return;
    removeGlow();
    if (action) action();
}

// BEGAN has to reach _hold before update() counts the next frame of the hold. A press that is
// cancelled while still held is dropped and goes back to state 0, so it can neither spin nor turn
// automatic. On an accepted lift, released() decides whether the press counts as a single spin.
void GameScene1V1::onSpinTouch(engine::Widget* b, int phase) {
    const auto t = static_cast<Phase>(phase);
    if (t == Phase::BEGAN) _hold.began();
    if (t == Phase::CANCELED && _hold.state == 1) {
        removeGlow();
        _hold.dropped();
        cancelAutoSpin();
    }
    onButton(b, phase, [this] {
        if (_hold.released()) spinFunction();
    });
}

void GameScene1V1::registerTouch() {
    // A node that is missing or is not a widget is skipped, so a layout lacking a button still
    // works for the rest.
    auto wire = [this](engine::Node* n, std::function<void()> action) {
        auto* b = dynamic_cast<engine::Widget*>(n);
        if (!b) return;
        b->addTouchEventListener([this, action](engine::Widget* w, engine::Widget::TouchEventType t) {
            onButton(w, static_cast<int>(t), action);
        });
    };
    wire(node(kTop + "Image_Chips_Bg/Button_Buy"), [] {
        ovPlayEffect(clickSound());
        BaseUI::showIapPurchase(false);
    });
    // Without the developer's chip switch: the balance shown is always the server's.
    wire(node(kTop + "Button_Setting"), [] {
        ovPlayEffect(clickSound());
        if (const auto& make = roomHooks().settings)
            if (auto d = make(false)) ovPushLayer(d);
    });
    wire(node(kTop + "Button_Next"), [this] { openNext(); });
    // SPIN has its own handler because holding needs the BEGAN and CANCELED phases, which a plain
    // wired action is not told about.
    if (_btnSpin)
        _btnSpin->addTouchEventListener(
            [this](engine::Widget* w, engine::Widget::TouchEventType t) { onSpinTouch(w, static_cast<int>(t)); });
    wire(_btnAutoSpin, [this] { cancelAutoSpin(); });
    wire(node(kTop + "Button_Back_Lobby"), [this] {
        ovPlayEffect(clickSound());
        leaveToLobby();
    });
    wire(node(kBottom + "Button_MaxBet"), [this] { maxBet(); });
    wire(node(kBottom + "Image_Bet_Bg/Button_Add"), [this] {
        ovPlayEffect(clickSound());
        setBetCirCle(1);
    });
    wire(node(kBottom + "Image_Bet_Bg/Button_Redu"), [this] {
        ovPlayEffect(clickSound());
        setBetCirCle(-1);
    });
    wire(node(kTop + "Button_PayTable"), [] {
        ovPlayEffect(clickSound());
        ovPushLayer(PayTable::create("PayTableHeartPassion.csb", "heart_of_passion_", 1, 3, true));
    });
    wire(node(kBottom + "Button_Speak"), [this] { openChat(); });
    const GlobalVarTable* g = globals();
    if (g && g->g_debugModel.on(&DebugModel::debug_testspin)) wire(node(kBottom + "Button_Test"), [this] { openTestMenu(); });
    for (int s = 1; s <= 2; ++s) {
        Seat& seat = this->seat(s);
        wire(seat._btnPlayer, [this, s] { onSeatButton(s, 0); });
        wire(seat._btnGift, [this, s] { onSeatButton(s, 1); });
        wire(seat._btnSendGift, [this, s] { onSeatButton(s, 2); });
    }
    for (int b = 1; b <= 3; ++b) wire(_btnBoxuu[static_cast<std::size_t>(b - 1)], [this, b] { touchBoxuu(b); });
}

void GameScene1V1::openNext() { lowerNextPanel(node(kTop + "Image_Exp_Next"), _isOpenExpMaxBg); }

void GameScene1V1::openChat() {
    ovPlayEffect(clickSound());
    if (_chatPanel && roomHooks().showChat) roomHooks().showChat(_chatPanel);
    if (auto* tag = node(kBottom + "Button_Speak/chat_tag")) tag->setVisible(false);
    // The unread count starts over, so the next badge counts just the messages that arrive after
    // this opening.
    _messageNum = 0;
}

void GameScene1V1::openTestMenu() {
    // The chosen number stays in testOption() until a spin is really sent; spinFunction() reads it
    // then and clears it, so it shapes one spin. If the spin is refused now, the choice waits for
    // the next one.
    toggleTestMenu(this, {"中big win", "中megaWIN", "中scatter"}, [this](int item) {
        testOption() = item;
        spinFunction();
    });
}

// The second argument picks the button: 0 is the player's head, which opens the profile or, on an
// empty seat, the invitation; 1 is the gift held; 2 is sending a gift. A dialog whose hook is not
// set is left out.
void GameScene1V1::onSeatButton(int s, int which) {
    Seat& seat = this->seat(s);
    const RoomHooks& h = roomHooks();
    switch (which) {
    case 0:
        ovPlayEffect(clickSound());
        if (seat._player) {
            if (h.userInformation)
                if (auto d = h.userInformation(seat._player->getUid(), _userUUID)) ovPushLayer(d);
        } else if (h.inviteFriends) {
            if (auto d = h.inviteFriends()) ovPushLayer(d);
        }
        break;
    case 1: {
        // A bubble needs a remembered gift holder, a gift number from 1 to 21 and a figure in the
        // room. The earlier bubble is removed by its name first, so pressing repeatedly keeps one
        // on screen, and the holder removes itself after three seconds.
        if (!seat._giftPlayer || !h.giftBubble || !seat._btnGift) break;
        const int gift = seat._giftPlayer->getGift();
        if (gift < 1 || gift > 21 || !figure(seat._giftPlayer->getUid())) break;
        if (engine::Node* old = _gameLayer->getChildByName("pair_gift_bubble")) old->removeFromParent();
        auto holder = engine::Node::create();
        holder->setName("pair_gift_bubble");
        _gameLayer->addChild(holder, 2998);
        h.giftBubble(holder.get(), 0, seat._giftPlayer->getGiftSender().value_or(0), seat._btnGift->convertToWorldSpace({0, 0}), s == 2);
        holder->runAction(engine::Sequence::create(engine::DelayTime::create(3.0f), engine::RemoveSelf::create()));
        break;
    }
    case 2: {
        if (!seat._player || !h.giftShop) break;
        // The shop gets the pressed seat's player as the target, together with the uids in the
        // room: the other player first, if there is one, then the own uid.
        std::vector<uint32_t> uids;
        if (auto& other = this->seat(2)._player) uids.push_back(other->getUid());
        uids.push_back(ownUid());
        if (auto d = h.giftShop(seat._player->getUid(), uids)) ovPushLayer(d);
        break;
    }
    default: break;
    }
}

// ---- the per-frame update and the own spin ------------------------------------------------------

void GameScene1V1::update(float) {
    // One frame goes through the link, the held button, the connection count, the machines, one
    // waiting result for each side and the idle guard, in this order. The machines move before the
    // queues are read, so a machine that becomes free in this frame can take its next result in
    // the same frame.
    if (_released) return;
    if (_spinLink.tick()) {
        if (!_spinLink.up()) {
            cancelAutoSpin();
            // The own spin's answer can never come on the lost connection: settled as its time-out.
            if (_spinAsked) {
                // Cleared before the spin is settled, so that a late answer no longer matches its
                // serial and cannot count as a second result. The null reply with the time-out
                // text then takes the refund path of spinResult().
                _spinAsked = 0;
                if (_machine1) _machine1->giveUp();
                spinResult(nullptr, std::string(SocketUtil::kTimeOut));
            }
        }
        setSpinEnable(_spinLink.wanted());
    }
    holdFrame(_hold, _btnSpin, _btnAutoSpin, [this] { spinFunction(); });
    _connection.tick();
    // Asked again because the steps above call out of this method, and a teardown on the way would
    // leave the machines destroyed.
    if (_released) return;
    if (_machine1) _machine1->update();
    if (_machine2) _machine2->update();
    // _spinStatus is true from the moment a reply is taken until endStep(), so a second reply
    // waits in the queue until the first has been played out with its awards.
    if (!_spinStatus) {
        if (!_queue1.empty()) {
            const engine::Value v = _queue1.popleft();
            const auto* reply = pushMessage<pbs::SpinResponse>(v).get();
            Table& t = _tables[0];
            t._baseBonus.clear();
            t._baseBonusIndex = 1;
            t._awaitingClose = false;
            _spinStatus = true;
            if (!reply || !_machine1 || !_machine1->setSpinResult(reply)) {
                // A reply the reels cannot show, or one that came after its spin was given up.
                logERROR("a pair spin reply the reels cannot show");
                _spinStatus = false;
                // Returns the bet along with a test that tells when the room is at rest: no reply
                // being shown and no win still waiting to be credited. _betInFlight is zeroed
                // right after, so the same bet cannot be returned twice.
                refundSpin(_betInFlight, _alive, [this] { return !_spinStatus && liWinMoney() == 0; });
                _betInFlight = 0;
                setBtnEnable(true);
                cancelAutoSpin();
            } else {
                // The reels took the reply, so the bet is spent and no later path may refund it.
                _betInFlight = 0;
            }
        }
    } else if (LoginGlobal::find() && !gLogin().checkStatus() && _isconnected) {
        // This branch is reached while a reply is still being played out. The flag is dropped
        // before the box is pushed, or each following frame would push another one.
        _isconnected = false;
        std::weak_ptr<bool> alive = _alive;
        ovPushLayer(MessageUI::create(
            2, "Cannot connect to server. Please check your internet connection.",
            [this, alive](const engine::Value&) {
                if (!alive.expired()) leaveToLobby();
            },
            "Internet Connection Required"));
        return;
    }
    // The other player's spins are replayed one at a time and in order of arrival; a push that
    // comes while the left machine is busy stays queued.
    if (_machine2 && !_machine2->getSpinStatus() && !_queue2.empty()) {
        const engine::Value v = _queue2.popleft();
        auto push = pushMessage<pbs::PushBetDetail>(v);
        if (push) {
            // setSpinResult() takes a spin reply, so the results of the push are copied into an
            // empty one. The reels have to be started first, because here no button press has done
            // it.
            pbs::SpinResponse replay;
            *replay.mutable_results() = push->results();
            _machine2->setSpinStart();
            Table& t = _tables[1];
            t._baseBonus.clear();
            t._baseBonusIndex = 1;
            t._awaitingClose = false;
            if (!_machine2->setSpinResult(replay)) logERROR("a replayed pair spin the reels cannot show");
        }
    }
    idleGuard();
}

// Reached from SPIN, MAX BET, the held button, the test menu and the automatic timer, so it checks
// everything itself: room, login, machine, running spin, running bonus, bet table and user. The
// bet is taken and the reels start at once, before the server has answered.
void GameScene1V1::spinFunction() {
    if (_released) return;
    if (LoginGlobal::find() && !gLogin().checkStatus()) {
        ovPushLayer(MessageUI::create(1, "Cannot connect to server. Please check your internet connection.", {},
                                      "Internet Connection Required"));
        return;
    }
    if (!_machine1 || _machine1->getSpinStatus() || _spinStatus || _bonusRunning || _betTable.empty()) return;
    kvm::User* u = kvm::UserGlobal::find();
    if (!u) return;
    const int64_t total = totalBet();
    // A balance equal to the bet is enough: 2000 chips pay for a bet of 2000 and leave 0, while
    // 1999 opens the store and ends automatic spinning.
    if (u->getChips() >= total) {
        sound("spin");
        genStopRollMoney(_lblLastWin, _lastWinRoll);
        // A win from the last spin that is still counting up is held in _chipsRollTotal as well,
        // and stopChipsRoll() credits it from there, so clearing this figure does not drop it.
        liWinMoney() = 0;
        showLastWin(0);
        u->setChips(u->getChips() - total);
        showSeatChips(1, u->getChips());
        // Remembers what was taken until the reply is accepted or the spin fails; the refund paths
        // give back this amount and not the current bet, which may have been changed since.
        _betInFlight = total;
        setBtnEnable(false);
        _machine1->setSpinStart();
        const std::optional<int64_t> mock = testOption();
        testOption().reset();
        std::weak_ptr<bool> alive = _alive;
        // Each request gets a new serial and _spinAsked holds the one awaited. If spin 5 is
        // awaited, an answer to spin 4 is dropped, and so is any answer once _spinAsked has been
        // set back to 0.
        const int serial = _spinAsked = ++_spinSerial;
        kvm::gSlots().spin(betValue(), gradeInfo("power_num"), mock, [this, alive, serial](const MessagePtr& reply, const std::string& error) {
            if (alive.expired() || serial != _spinAsked) return;
            _spinAsked = 0;
            spinResult(reply, error);
        });
        return;
    }
    ovPlayEffect(clickSound());
    BaseUI::showIapPurchase(true);
    cancelAutoSpin();
}

// Sorts an answer into three. No message together with no error or a time-out refunds the bet and
// leads to the login. Another error, or a message that is no spin reply, refunds it, frees the
// buttons and sends the time-out event with 2. A good reply is queued.
void GameScene1V1::spinResult(const MessagePtr& reply, const std::string& error) {
    if (_released) return;
    // Tells refundSpin() whether the room is at rest: no reply being shown, the own machine not
    // spinning and no win waiting to be credited.
    auto settled = [this] { return !_spinStatus && !(_machine1 && _machine1->getSpinStatus()) && liWinMoney() == 0; };
    if (!reply && (error.empty() || error == SocketUtil::kTimeOut)) {
        refundSpin(_betInFlight, _alive, settled);
        _betInFlight = 0;
        ovPushLayer(MessageUI::create(1, "Please check your internet connection.", [](const engine::Value&) { roomEnterLogin(); }));
        return;
    }
    if (!error.empty() || !replyAs<pbs::SpinResponse>(reply)) {
        // The server did not book the spin: its bet comes back.
        refundSpin(_betInFlight, _alive, settled);
        _betInFlight = 0;
        setBtnEnable(true);
        if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, int64_t(2));
        return;
    }
    // The reply is not given to the reels here: update() does that when the previous result has
    // been played out.
    _queue1.pushright(kvm::service::messageValue(reply));
}

void GameScene1V1::evtBetDetailPush(const engine::Value& push) {
    // The type is checked before queueing, so that update() does not hold up the left machine for
    // a push it cannot read.
    if (_released || !pushMessage<pbs::PushBetDetail>(push)) return;
    _queue2.pushright(push);
}

// ---- column stops and the award chain ----------------------------------------------------------

GameScene1V1::Table* GameScene1V1::tableOf(int seat) {
    // Null for a seat that neither table holds and for a table whose machine was not built, which
    // callers have to test.
    for (Table& t : _tables)
        if (t._player == seat && t.machine) return &t;
    return nullptr;
}

// Keeps at most one kind, the one with the largest number: 1, 3 and 2 in turn leave 3. The award
// shown thus depends on the order of the enum's values.
void GameScene1V1::insertBaseBonusTable(int kind, std::vector<int>& list) {
    if (list.empty()) list.push_back(kind);
    else if (kind > list.front()) list.front() = kind;
}

// A tag that is not the own machine's, or not a number, counts as the other player's. Columns
// count from 1, so the one equal to _mode_l is the last and brings the whole result; the earlier
// ones just start their scatter animation.
void GameScene1V1::evtStopOne(const engine::Value& event) {
    if (_released || !event.isMap() || !_machine1 || !_machine2) return;
    Table& t = sameMachine(event.get("tag"), _machine1->getTag()) ? _tables[0] : _tables[1];
    Machine* m = t.machine.get();
    const engine::Value& lie = event.get("lie");
    const int column = lie.isNumber() ? static_cast<int>(lie.asInt()) : 0;
    if (column == gSlotInfo()._mode_l) {
        t._records.clear();
        t._baseBonus.clear();
        t._baseBonusIndex = 1;
        if (const pbs::Result* res = m->currentResult()) {
            // Picks the one award to show and records the bonuses that carry chips, one for each
            // kind. Five of a kind is not recorded, since its amount is the line win, and the pair
            // scatter is recorded for its chips but opens no award.
            for (const auto& b : res->bonuses()) {
                switch (b.type()) {
                case pbs::BONUS_BASE_FIVE: insertBaseBonusTable(b.type(), t._baseBonus); break;
                case pbs::BONUS_BASE_BIG:
                case pbs::BONUS_BASE_MEGA:
                case pbs::BONUS_BASE_JACKPOT: {
                    const int share = b.type() == pbs::BONUS_BASE_BIG ? 2 : b.type() == pbs::BONUS_BASE_MEGA ? 3 : 4;
                    if (auto* fb = FacebookToolsGlobal::find()) fb->getShareInfo(share);
                    insertBaseBonusTable(b.type(), t._baseBonus);
                    t._records[b.type()] = b;
                    break;
                }
                case pbs::BONUS_PAIR_SCATTER: t._records[b.type()] = b; break;
                default: break;
                }
            }
        }
        // Only the own table moves money: the other player's win is shown on the left machine and
        // must not reach the own balance.
        if (t._player == 1) {
            auto chipsOf = [&t](int kind) {
                auto it = t._records.find(kind);
                return it == t._records.end() ? int64_t(0) : Machine::get_Win_or_share_chips(&it->second, 2);
            };
            // The jackpot comes with the spin's win; the jackpot pop-up only shows it.
            const int64_t win = chipsOf(pbs::BONUS_BASE_JACKPOT) + m->getChips() + chipsOf(pbs::BONUS_PAIR_SCATTER);
            genStopRollMoney(_lblLastWin, _lastWinRoll);
            std::weak_ptr<bool> alive = _alive;
            // The count-up starts from the old total and adds this win, so liWinMoney() may be
            // raised only after this call. A jackpot of 0, a line win of 500 and a scatter of 200
            // count up by 700.
            _lastWinRoll = genRollMoney(_lblLastWin, liWinMoney(), win, 0.5, [this, alive] {
                if (!alive.expired()) _lastWinRoll = 0;
            });
            liWinMoney() += win;
            startChipsRoll(liWinMoney());
        }
        // The hearts take off for either seat before the award opens, and they fly on while it is
        // shown. showDialog() must run even without an award, because it is what leads to
        // endStep().
        collectHeart(t._player, t, m->getHeartNum(), m->getHeartChips());
        showDialog(t._player);
    }
    m->playItemAnimationLoop(column, "scatter", true);
}

// One step of the award chain. It takes the entry at _baseBonusIndex, which counts from 1, and
// moves the index on before showing anything; the close event then calls this again through
// evtCloseDlg(). When no entry is left it goes to endStep().
void GameScene1V1::showDialog(int seat) {
    Table* t = tableOf(seat);
    if (!t || _released) return;
    Machine* m = t->machine.get();
    const bool own = seat == _tables[0]._player;
    engine::Node* frame = own ? _imgGoldenEdgeRight : _imgGoldenEdgeLeft;
    if (t->_baseBonusIndex <= static_cast<int>(t->_baseBonus.size())) {
        const int kind = t->_baseBonus[static_cast<std::size_t>(t->_baseBonusIndex - 1)];
        ++t->_baseBonusIndex;
        auto chipsOf = [t](int k) {
            auto it = t->_records.find(k);
            return it == t->_records.end() ? int64_t(0) : Machine::get_Win_or_share_chips(&it->second, 2);
        };
        const int64_t jackpot = chipsOf(pbs::BONUS_BASE_JACKPOT), line = m->getChips(), scatter = chipsOf(pbs::BONUS_PAIR_SCATTER);
        if (kind == pbs::BONUS_BASE_JACKPOT) {
            // The other player's jackpot gets no pop-up. The index has moved on already, so this
            // call takes the next step instead of looping on the same entry.
            if (!own) {
                showDialog(seat);
                return;
            }
            logSpin(4, jackpot);
            t->_awaitingClose = true;
            PopupWindow::create(_gameLayer.get(), jackpot, PopupWindowType::JACK_POT, false);
            return;
        }
        const char* effect = kind == pbs::BONUS_BASE_MEGA ? "effect_megawin" : kind == pbs::BONUS_BASE_BIG ? "effect_bigwin" : "effect_fiveofakind";
        // Five of a kind shows the line win alone, the larger awards the whole win: with 500 from
        // lines and 200 from the scatter they show 500 and 700.
        const int64_t amount = kind == pbs::BONUS_BASE_FIVE ? line : jackpot + line + scatter;
        t->_awaitingClose = true;
        showAwardLayer(_panelMachine, kAwardZOrder, effect, amount, own, false, frame, seat, {});
        // The buttons come back while the award is still up, but _spinStatus stays true until
        // endStep(), so no new spin can start underneath it.
        if (own) setBtnEnable(true);
        return;
    }
    endStep(*t, own);
}

// Ends a spin after its last award. With a bonus start received, the own side stops automatic
// spinning and keeps SPIN off until resetBonus(). Otherwise the spin is logged, the experience is
// added, and either the next automatic spin is planned or the buttons are released. The other side
// just shows its winning lines.
void GameScene1V1::endStep(Table& t, bool own) {
    Machine* m = t.machine.get();
    t._awaitingClose = false;
    if (own && _receiveBonusStart) {
        _hold.state = 0;
        setBtnEnable(true);
        setSpinEnable(false);
    } else if (own) {
        logSpin(1, m->getChips());
        if (auto* u = kvm::UserGlobal::find()) u->addExp(m->getExp());
        // While spinning automatically, the lines are shown for a second before the next spin. The
        // idle time is restarted with it, since no touch does so.
        if (_hold.state == 3) {
            std::weak_ptr<bool> alive = _alive;
            m->playShowLineAnimate(false);
            scheduleOnce([this, alive](float) {
                if (alive.expired() || _released) return;
                resetIdleTime();
                spinFunction();
            }, 1.0f, kNextKey);
        } else {
            m->playShowLineAnimate(true);
            setBtnEnable(true);
        }
    } else {
        m->playShowLineAnimate(true);
    }
    // From here update() may take the next reply and spinFunction() may accept a spin. Clearing it
    // earlier would let a new result overwrite the awards being shown.
    if (own) _spinStatus = false;
    t._baseBonus.clear();
    t._baseBonusIndex = 1;
}

// Carries the award chain on. A parameter that is not a number counts as seat 1. Clearing
// _awaitingClose before the next step makes a repeated close for the same award do nothing.
void GameScene1V1::evtCloseDlg(const engine::Value& param) {
    if (_released) return;
    const int seat = param.isNumber() ? static_cast<int>(param.asInt()) : 1;
    Table* t = tableOf(seat);
    // Only the close of an award this chain opened moves it on.
    if (!t || !t->_awaitingClose || t->_baseBonusIndex <= 1) return;
    t->_awaitingClose = false;
    showDialog(seat);
}

// ---- win count-ups -------------------------------------------------------------------------------

void GameScene1V1::showLastWin(int64_t amount) { setLayoutText(_lblLastWin, ovFormatNum1(amount)); }

void GameScene1V1::showSeatChips(int s, int64_t chips) { setLayoutText(seat(s)._lblCoin, seatChips(chips)); }

// Ends a running count-up first, which credits its amount, so the new one starts from a balance
// that includes it. The balance itself rises only when the count-up ends or is stopped.
void GameScene1V1::startChipsRoll(int64_t add) {
    stopChipsRoll();
    kvm::User* u = kvm::UserGlobal::find();
    if (!u) return;
    _chipsRollTotal = std::max<int64_t>(0, add);
    _chipsRolling = true;
    // With nothing to add no count-up is started; going through stopChipsRoll() still refreshes
    // the chips shown at the seat.
    if (_chipsRollTotal == 0) {
        stopChipsRoll();
        return;
    }
    std::weak_ptr<bool> alive = _alive;
    _chipsRoll = genRollMoney(_lblChips1, u->getChips(), _chipsRollTotal, 1.0, [this, alive] {
        if (alive.expired()) return;
        _chipsRoll = 0;
        stopChipsRoll();
    });
}

// The single place where a counted win reaches the balance, both at the natural end and when cut
// short. The flag is cleared first, so a second call, even from within this one, credits nothing.
void GameScene1V1::stopChipsRoll() {
    if (!_chipsRolling) return;
    _chipsRolling = false;
    genStopRollMoney(_lblChips1, _chipsRoll);
    // What this count-up was to credit is credited now, once, whether it ended or was cut short.
    const int64_t credit = _chipsRollTotal;
    _chipsRollTotal = 0;
    // The lower bound matters after spinFunction() has cleared the total: with 100 still owed from
    // the last spin and a new win of 50, 50 - 100 would leave -50, and 0 is kept instead.
    liWinMoney() = std::max<int64_t>(0, liWinMoney() - credit);
    if (kvm::User* u = kvm::UserGlobal::find()) {
        if (credit > 0) u->addChips(credit);
        showSeatChips(1, u->getChips());
    }
}

// ---- seats ---------------------------------------------------------------------------------------

int GameScene1V1::seatOfUid(uint32_t uid) const { return uid == ownUid() ? 1 : 2; }

// Seats those who are in the room on entry; later arrivals come through evtAddPlayer(), and both
// end in setUserInfo().
void GameScene1V1::loadPlayers() {
    auto* players = kvm::MachinePlayersGlobal::find();
    if (!players || !players->hasInit()) return;
    for (const auto& p : players->getPlayers())
        if (p) setUserInfo(*p);
}

void GameScene1V1::evtAddPlayer(const engine::Value& uid) {
    const auto u = uidOf(uid);
    if (!u || _released) return;
    if (auto p = kvm::gMachinePlayers().getPlayer(*u)) setUserInfo(*p);
}

// Fills the seat that belongs to the uid, and it can be called again for a player already seated.
// The own player's record also brings the level, the experience, the shared prize and the number
// of hearts that makes a bar full.
void GameScene1V1::setUserInfo(const kvm::Player& player) {
    const int s = seatOfUid(player.getUid());
    Seat& seat = this->seat(s);
    if (s == 1) {
        if (kvm::User* u = kvm::UserGlobal::find()) {
            evtUpdateChips(u->getChips());
            setLayoutText(node(kTop + "Image_Exp_Bg/BitmapFontLabel_Level"), std::to_string(u->getLevel()));
            setExp(u->getExp(), u->getExpMax());
            setLayoutBarPercent(node(kTop + "Image_Exp_Bg/LoadingBar_Exp"), u->getExpPercent());
        }
        _prizeCoin = player.getPrize();
        setLayoutText(_lblBonus, ovFormatNum1(_prizeCoin));
        // A record without a maximum keeps the current one, because setHeartInfo() and
        // readBonusBack() divide by it.
        if (player.getHeartMaxNum() > 0) _heart_max_num = static_cast<int>(player.getHeartMaxNum());
    }
    _heart_num[static_cast<std::size_t>(s - 1)] = static_cast<int>(player.getHeartNum());
    if (seat._loadingBarHeart) seat._loadingBarHeart->setPercent(static_cast<float>(player.getHeartPercent()));
    if (auto* board = dynamic_cast<engine::ImageView*>(seat._imgPlayerPanel))
        board->loadTexture("player_board_" + std::to_string(s) + ".png", engine::Widget::TextureResType::PLIST);
    if (seat._imgCoin) seat._imgCoin->setVisible(true);
    if (auto* head = dynamic_cast<engine::ImageView*>(seat._imageIcon)) {
        ovImageBinding(head, player.getIcon().value_or(""));
        head->setVisible(true);
    }
    setLayoutText(seat._nickName, ovCheckNameLen(player.getName().value_or(""), 9));
    if (seat._nickName) seat._nickName->setVisible(true);
    showSeatChips(s, player.getChips());
    if (seat._lblCoin) seat._lblCoin->setVisible(true);
    // One figure for each uid: when the player is seated again the figure in the map is kept. It
    // becomes a child of the panel at the place of the model node, so it moves and scales with the
    // panel.
    if (!figure(player.getUid()) && roomHooks().createFigure && seat._imgPlayerPanel) {
        if (auto f = roomHooks().createFigure(player.getUid())) {
            f->setScale(1.5f);
            if (seat._nodeModel) f->setPosition(seat._nodeModel->getPosition());
            seat._imgPlayerPanel->addChild(f);
            _3dCharList[player.getUid()] = f.get();
            if (roomHooks().changePerson) roomHooks().changePerson(f.get(), player.getAvatar());
        }
    }
    setPlayerGift(player);
    // The seat takes the object from the room's player list, and a separate one filled from the
    // record only when the list does not have the player.
    seat._player = kvm::gMachinePlayers().getPlayer(player.getUid());
    if (!seat._player) seat._player = copyOf(player);
}

// Empties the widgets and forgets both players of the seat. The figure and the heart bar are left
// as they are; evtPlayerLeave() removes the figure itself.
void GameScene1V1::clearSeat(int s) {
    Seat& seat = this->seat(s);
    if (auto* board = dynamic_cast<engine::ImageView*>(seat._imgPlayerPanel))
        board->loadTexture("player_board_0.png", engine::Widget::TextureResType::PLIST);
    seat._player.reset();
    seat._giftPlayer.reset();
    for (engine::Node* w : {static_cast<engine::Node*>(seat._btnGift), static_cast<engine::Node*>(seat._btnSendGift), seat._imgCoin,
                            static_cast<engine::Node*>(seat._imageIcon), seat._lblCoin, seat._nickName})
        if (w) w->setVisible(false);
}

void GameScene1V1::evtPlayerLeave(const engine::Value& uid) {
    const auto u = uidOf(uid);
    Seat& other = seat(2);
    // Only the player who sits in seat 2 can leave it.
    if (!u || _released || !other._player || other._player->getUid() != *u) return;
    clearSeat(2);
    if (engine::Node* f = figure(*u)) {
        if (roomHooks().removeFigure) roomHooks().removeFigure(f);
        else f->removeFromParent();
        _3dCharList.erase(*u);
    }
}

// Shows either the gift or the button for sending one, never both. Without a gift the send button
// appears; with one, the picture has to load first, and if it does not, the seat stays as it was.
// _giftPlayer is what onSeatButton() reads when the gift is pressed.
void GameScene1V1::setPlayerGift(const kvm::Player& player) {
    if (!kvm::gMachinePlayers().getPlayer(player.getUid())) {
        logINFO("a gift for a player who is not in this room");
        return;
    }
    Seat& seat = this->seat(seatOfUid(player.getUid()));
    const int gift = player.getGift();
    if (gift <= 0) {
        if (seat._btnGift) seat._btnGift->setVisible(false);
        if (seat._btnSendGift) seat._btnSendGift->setVisible(true);
        seat._giftPlayer = copyOf(player);
        return;
    }
    if (!showGiftPicture(seat._imgGift, gift)) return;
    if (seat._btnGift) seat._btnGift->setVisible(true);
    if (seat._btnSendGift) seat._btnSendGift->setVisible(false);
    seat._giftPlayer = copyOf(player);
}

void GameScene1V1::evtUpdateGift(const engine::Value& v) {
    if (auto p = playerOf(v); p && !_released) setPlayerGift(*p);
}

void GameScene1V1::evtPlaySendGiftAni(const engine::Value& v) {
    auto p = playerOf(v);
    if (!p || _released) return;
    if (const SoundConfigTable* s = SoundConfigGlobal::find()) ovPlayEffect(s->sound(999, "sendgift"));
    // Without an explicit receiver the record's own player receives the gift. If sender and
    // receiver are the same there is no flight, and the gift is shown at once.
    const uint32_t receiver = p->receiver.value_or(p->getUid());
    const std::optional<uint32_t> sender = p->getGiftSender();
    if (sender && *sender == receiver) {
        auto r = std::make_shared<kvm::Player>();
        r->setUid(receiver);
        r->setGift(p->getGift(), sender, p->getGiftTotalTime(), p->getGiftExpireAt());
        setPlayerGift(*r);
        return;
    }
    // A flight needs the animation mark to be present and not above 0; a record without it, or one
    // already marked as played, is dropped.
    if (!p->isPlayedAnimation || *p->isPlayedAnimation > 0) return;
    // A receiver who holds neither seat is nobody to fly to.
    if (receiver != ownUid() && !(seat(2)._player && seat(2)._player->getUid() == receiver)) return;
    const int to = seatOfUid(receiver);
    // A sender who holds neither seat leaves this at the receiver's seat, so the package starts
    // and lands in the same place.
    int from = to;
    if (sender && *sender == ownUid()) from = 1;
    else if (sender && seat(2)._player && seat(2)._player->getUid() == *sender) from = 2;
    std::weak_ptr<bool> alive = _alive;
    // The gift appears at the seat only on landing. It goes through setPlayerGift() then, which
    // checks again that the receiver is still in the room, since the player may leave during the
    // flight.
    ActionSendGift(this, "gift_package.png", worldCentre(seat(from)._btnPlayer), worldCentre(seat(to)._btnPlayer),
                   [this, alive](std::shared_ptr<kvm::Player> landed) {
                       if (alive.expired() || _released || !landed) return;
                       auto r = std::make_shared<kvm::Player>();
                       r->setUid(landed->getUid());
                       r->setGift(landed->_gift_id, landed->_gift_sender, 0, 0);
                       setPlayerGift(*r);
                   },
                   receiver, p->getGift(), sender.value_or(0));
}

void GameScene1V1::evtChatPush(const engine::Value& event) {
    if (_released || !event.isMap()) return;
    const auto uid = uidOf(event.get("uid"));
    const engine::Value& msg = event.get("msg");
    if (!uid || !figure(*uid) || !msg.isText() || !parseChatMessage(msg.text())) return;
    const GlobalVarTable* g = globals();
    const int s = g && std::to_string(*uid) == g->g_userId ? 1 : 2;
    const RoomHooks& h = roomHooks();
    const int tag = kChatBubbleTag + s;
    // Each seat has one tag, so a new message replaces the bubble of the same speaker and leaves
    // the other's standing.
    if (engine::Node* old = _gameLayer->getChildByTag(tag)) {
        if (h.destroyChatBubble) h.destroyChatBubble(old);
        else old->removeFromParent();
    }
    if (h.chatBubble && seat(s)._nodeModel) {
        engine::Vec2 at = seat(s)._nodeModel->convertToWorldSpace({0, 0});
        at.y += 50;
        if (engine::Node* bubble = h.chatBubble(_gameLayer.get(), tag, at, msg.text(), false)) bubble->setLocalZOrder(9999);
    }
    // Only messages that arrive while the chat panel is closed are counted as unread; openChat()
    // sets the count back.
    const bool open = _chatPanel && h.chatExists && h.chatExists(_chatPanel);
    if (!open) {
        ++_messageNum;
        showChatBadge(node(kBottom + "Button_Speak/chat_tag"), node(kBottom + "Button_Speak/chat_tag/chat_num"), _messageNum);
    }
}

void GameScene1V1::evtUpdateChips(const engine::Value& chips) {
    if (!chips.isNumber() || _released) return;
    showTopChips(_lblChips1, chips.asInt());
    showSeatChips(1, chips.asInt());
}

void GameScene1V1::evtChangeAvatar(const engine::Value& r) {
    if (!r.isMap() || _released) return;
    if (engine::Node* f = figure(ownUid()); f && roomHooks().changePerson) roomHooks().changePerson(f, static_cast<int>(r.get("avatar").asInt()));
}

void GameScene1V1::evtLevelupStart(const engine::Value&) { cancelAutoSpin(); }

void GameScene1V1::setExp(int64_t exp, int64_t expMax) {
    showExpTexts(node(kTop + "Image_Exp_Bg/BitmapFontLabel_Exp"), node(kTop + "Image_Exp_Next/BitmapFontLabel_Next"),
                 node(kTop + "Image_Exp_Bg"), exp, expMax);
}

void GameScene1V1::setExpPercent(double percent, bool levelUp) {
    _expRun.start(this, dynamic_cast<engine::LoadingBar*>(node(kTop + "Image_Exp_Bg/LoadingBar_Exp")), percent, levelUp, kExpKey);
}

void GameScene1V1::evtUpdataExp(const engine::Value& r) {
    if (_released || !ownRecord(r)) return;
    setExp(r.get("exp").asInt(), r.get("exp_max").asInt());
    setExpPercent(r.get("percent").asReal(), false);
}

void GameScene1V1::evtLevelup(const engine::Value& r) {
    if (_released || !ownRecord(r)) return;
    setExp(r.get("exp").asInt(), r.get("exp_max").asInt());
    setExpPercent(r.get("percent").asReal(), true);
    if (const auto& make = roomHooks().levelUp)
        if (auto layer = make(static_cast<int>(r.get("level").asInt()), r.get("chips").asInt())) addChild(layer, 3000);
    setLayoutText(node(kTop + "Image_Exp_Bg/BitmapFontLabel_Level"), std::to_string(r.get("level").asInt()));
}

void GameScene1V1::evtUserOnline(const engine::Value& record) {
    auto uuid = ownRoomUuid(record);
    if (!uuid || _released) return;
    _userUUID = std::move(uuid);
    if (auto* account = kvm::AccountGlobal::find()) account->setCurSlotsUUID(_userUUID);
}

// ---- hearts, the shared prize and the boxes -------------------------------------------------------

void GameScene1V1::collectHeart(int seatNo, Table& t, int count, int64_t chips) {
    // Lets a heart fly from each marked cell to the seat's bar and hands the total over once, when
    // the last one lands. If no cell carries a mark, nothing flies and setHeartInfo() is not
    // called.
    if (seatNo != 2) seatNo = 1;
    engine::Node* bar = seat(seatNo)._loadingBarHeart;
    const engine::Vec2 end = worldCentre(bar);
    // The counters are shared because the landings run long after this method has returned. flown
    // is complete before the first landing, as the loops end in this call and a flight takes 1.5
    // seconds; with three hearts the third landing makes the two equal.
    auto arrived = std::make_shared<int>(0);
    auto flown = std::make_shared<int>(0);
    std::weak_ptr<bool> alive = _alive;
    for (const auto& vol : t.machine->getVols()) {
        for (const auto& cell : vol->list) {
            if (!cell->sprCornerMark) continue;
            sound("heart_appear");
            // The position is read before the mark is removed, because the mark is what it is
            // taken from.
            const engine::Vec2 start = cell->getCornerMarkPos();
            cell->removeCornerMarkIcon();
            auto heart = engine::Sprite::createWithSpriteFrameName("item_heart.png");
            heart->setAnchorPoint({0.5f, 0.5f});
            heart->setScale(0.4f * gSlotInfo()._item_scale);
            heart->setPosition(start);
            _gameLayer->addChild(heart, 3000);
            ++*flown;
            // Both control points lie at the height of the higher end, so the heart rises first
            // and then levels out. From (100, 200) to (500, 600) they are (300, 600) and (500,
            // 600).
            engine::BezierConfig path{{(start.x + end.x) / 2, std::max(start.y, end.y)}, {std::max(start.x, end.x), std::max(start.y, end.y)}, end};
            heart->runAction(engine::Sequence::create(
                engine::BezierTo::create(1.5f, path), engine::CallFunc::create([this, alive, arrived, flown, seatNo, count, chips] {
                    if (alive.expired() || _released) return;
                    // Counts at least the hearts that were seen to fly, should the result name
                    // fewer.
                    if (++*arrived == *flown) setHeartInfo(seatNo, std::max(count, *flown), chips);
                }),
                engine::RemoveSelf::create()));
        }
    }
}

void GameScene1V1::stopHeartStep(Table& t) { unschedule(t._schLight); }

// Adds hearts to a seat's bar and chips to the shared prize; each part is skipped when its amount
// is not above 0. The count is raised at once and the bar follows frame by frame.
void GameScene1V1::setHeartInfo(int seatNo, int count, int64_t chips) {
    if (_released) return;
    if (seatNo != 2) seatNo = 1;
    auto* bar = seat(seatNo)._loadingBarHeart;
    const auto i = static_cast<std::size_t>(seatNo - 1);
    if (count > 0) {
        // Taken before the hearts are added. A bar that is still filling loops the lights until
        // the fill ends; one that was full already plays them once.
        const bool full = bar && bar->getPercent() >= 100;
        bonusEffect(!full);
        const double max = std::max(1, _heart_max_num);
        // The fill starts from the old count, not from what the bar shows, and rises by one
        // percent a frame. With a maximum of 50, going from 10 to 25 hearts runs from 20 to 50
        // percent in 30 frames. Any earlier fill for this seat is stopped first, since both use
        // the same key.
        auto from = std::make_shared<double>(_heart_num[i] / max * 100);
        _heart_num[i] += count;
        const double to = _heart_num[i] / max * 100;
        Table& t = _tables[_tables[0]._player == seatNo ? 0 : 1];
        stopHeartStep(t);
        const std::string key = t._schLight;
        schedule([this, from, to, full, bar, key](float) {
            *from += 1;
            // The count may pass the maximum, so the bar stops at 100 while the uncapped value
            // still tells that it is full.
            const double goal = std::min(to, 100.0);
            if (*from < goal) {
                if (bar) bar->setPercent(static_cast<float>(*from));
                return;
            }
            if (!full) stopBonusEffect();
            unschedule(key);
            if (bar) bar->setPercent(static_cast<float>(goal));
            // A full bar opens the boxes only if the server has announced the bonus. If it fills
            // before that push, just a sound is played and onPushBonusStart() opens the boxes
            // later.
            if (to < 100) return;
            if (_receiveBonusStart) {
                sound("heart_full");
                if (_panelBonus) _panelBonus->setVisible(true);
                bonusEffect(true);
                showBonusZhezhao(true);
            } else {
                sound("heart_half");
            }
        }, 0, key);
    }
    // The label counts up from the old prize while _prizeCoin takes the new one at once, so a
    // following gain starts from the right sum.
    if (chips > 0) {
        rollMoney(_lblBonus, _prizeCoin, chips);
        _prizeCoin += chips;
    }
}

void GameScene1V1::rollMoney(engine::Node* label, int64_t old, int64_t add, std::function<void()> callback) {
    if (_rollMoneyHandle) {
        unschedule(kPrizeKey);
        _rollMoneyHandle = 0;
        if (callback) callback();
    }
    // The step grows each frame: the speed starts at 1 and rises by 3 for more than 1000 chips,
    // otherwise by 1. If rollMoneyAcc() gave 1, a large amount would pass 1, 5 and 12 in its first
    // three frames, so big sums do not take long.
    _rollMoneyOld = old;
    _rollMoneyAdd = add;
    _rollMoneyInc = 0;
    _rollMoneySpeed = 1;
    _rollMoneyAcc = add > 1000 ? 3 : 1;
    _rollMoneyCallback = std::move(callback);
    _rollMoneyHandle = schedule([this, label](float) {
        if (_rollMoneyInc <= _rollMoneyAdd) {
            _rollMoneyInc += rollMoneyAcc() * _rollMoneySpeed;
            _rollMoneySpeed += _rollMoneyAcc;
            setLayoutText(label, ovFormatNum1(_rollMoneyOld + _rollMoneyInc));
            return;
        }
        unschedule(kPrizeKey);
        _rollMoneyHandle = 0;
        // The steps need not land on the amount, so the exact sum is written at the end. The
        // callback is moved out before it runs, which lets it start another count-up without being
        // overwritten.
        setLayoutText(label, ovFormatNum1(_rollMoneyOld + _rollMoneyAdd));
        if (auto cb = std::move(_rollMoneyCallback)) cb();
    }, 0, kPrizeKey);
}

void GameScene1V1::bonusEffect(bool loop) {
    for (engine::Node* light : {_lightRight, _lightLeft}) {
        if (!light) continue;
        light->setVisible(true);
        light->stopAllActions();
        auto tl = engine::LayoutLoader::createTimeline("light_output.csb");
        light->runAction(tl);
        tl->gotoFrameAndPlay(0, 35, loop);
        // One callback is enough for both lights, because stopBonusEffect() hides the pair; a
        // looping run has no end and is stopped from outside.
        if (!loop && light == _lightLeft) {
            std::weak_ptr<bool> alive = _alive;
            tl->setLastFrameCallFunc([this, alive] {
                if (!alive.expired()) stopBonusEffect();
            });
        }
    }
}

void GameScene1V1::stopBonusEffect() {
    for (engine::Node* light : {_lightRight, _lightLeft}) {
        if (!light) continue;
        light->stopAllActions();
        light->setVisible(false);
    }
}

bool GameScene1V1::panelBonusShown() const { return _panelBonus && _panelBonus->isVisible(); }

// Sets two flags with different ends: _receiveBonusStart allows a pick and is cleared by it, while
// _bonusRunning blocks spinning until resetBonus(). Automatic spinning ends here too.
void GameScene1V1::onPushBonusStart(const engine::Value&) {
    if (_released) return;
    _receiveBonusStart = true;
    _bonusRunning = true;
    _hold.state = 0;
    if (_btnAutoSpin) _btnAutoSpin->setVisible(false);
    if (_btnSpin) _btnSpin->setVisible(true);
    setSpinEnable(false);
    // A bar that is full already opens the boxes now: no later heart need bring it there.
    for (Seat& s : _seats) {
        // The test on the panel keeps a second full bar from opening the boxes and playing the
        // sound again.
        if (s._loadingBarHeart && s._loadingBarHeart->getPercent() >= 100 && !panelBonusShown()) {
            sound("heart_full");
            if (_panelBonus) _panelBonus->setVisible(true);
            bonusEffect(true);
            showBonusZhezhao(true);
        }
    }
    watchBonus();
}

void GameScene1V1::watchBonus() {
    // A lost detail or end push must not hold the room for ever; a server still at its bonus
    // sends one within its pick time.
    std::weak_ptr<bool> alive = _alive;
    // Cancelling the old timer first restarts the wait, so each bonus push that calls this grants
    // a full kBonusSilence again.
    unschedule(kGiveUpKey);
    scheduleOnce([this, alive](float) {
        if (!alive.expired() && !_released && _bonusRunning) readBonusBack();
    }, kBonusSilence, kGiveUpKey);
}

// Asks the server for the room's users and judges the bonus by the answer. With a prize or any
// hearts left the bonus goes on and the wait starts again; with neither, the room is reset and the
// balance read.
void GameScene1V1::readBonusBack() {
    logERROR("no pair bonus push for " + std::to_string(static_cast<int>(kBonusSilence)) + " s: reading the room back");
    std::weak_ptr<bool> alive = _alive;
    SocketUtil::instance().send("slots.list_users", engine::Value::nil(), [this, alive](const MessagePtr& reply, const std::string& error) {
        // The missing push may have arrived while the request was under way and ended the bonus,
        // and then this answer must change nothing.
        if (alive.expired() || _released || !_bonusRunning) return;
        const auto* list = replyAs<pbs::ListUsersResponse>(reply);
        if (!list || !error.empty()) {
            watchBonus();  // no answer either: ask again after another wait
            return;
        }
        const int64_t prize = list->params_size() > 0 ? list->params(0) : 0;
        bool hearts = false;
        for (const auto& u : list->users()) {
            // A user without a second parameter counts as having no hearts. The bar is capped at
            // 100: with a maximum of 50, 30 hearts give 60 and 70 hearts give 100.
            const int64_t n = u.params_size() > 1 ? u.params(1) : 0;
            hearts |= n > 0;
            const int s = seatOfUid(u.uid());
            _heart_num[static_cast<std::size_t>(s - 1)] = static_cast<int>(n);
            if (Seat& seat = this->seat(s); seat._loadingBarHeart)
                seat._loadingBarHeart->setPercent(static_cast<float>(std::min<int64_t>(100, n * 100 / std::max(1, _heart_max_num))));
        }
        if (prize > 0 || hearts) {
            // The server's bonus still stands: the room shows what the server holds and waits on.
            _prizeCoin = prize;
            setLayoutText(_lblBonus, ovFormatNum1(_prizeCoin));
            watchBonus();
            return;
        }
        // The server's bonus is over (its prize paid out): the room is free again, and the balance
        // is the server's, which holds any win whose end push was lost.
        resetBonus();
        // The server's balance may be written only while the room is at rest; during a spin or
        // before a win is credited it would clash with chips already moved here.
        readServerBalance([this, alive] {
            return !alive.expired() && !_released && !_spinStatus && !(_machine1 && _machine1->getSpinStatus()) && liWinMoney() == 0;
        });
    });
}

engine::Timeline* GameScene1V1::boxTimeline(int box) {
    return box >= 1 && box <= 6 ? _boxTimelines[static_cast<std::size_t>(box - 1)].get() : nullptr;
}

void GameScene1V1::playBox(int box, int from, int to) {
    if (engine::Timeline* tl = boxTimeline(box)) tl->gotoFrameAndPlay(from, to, false);
}

// Accepts one pick of an own box while the panel is open. The flag is cleared before the request
// is sent, so a second tap sends nothing.
void GameScene1V1::touchBoxuu(int box) {
    if (!_receiveBonusStart || box < 1 || box > 3 || !panelBonusShown()) return;
    _receiveBonusStart = false;
    sound("heart_click");
    kvm::gSlots().playBonus(box);
    playBox(box, 0, 100);
}

void GameScene1V1::onPushBonusDetail(const engine::Value& v) {
    auto push = pushMessage<pbs::PushBonusDetail>(v);
    if (!push || _released || push->params_size() < 2) return;
    const int64_t box = push->params(0), multiple = push->params(1);
    if (box < 1 || box > 3 || multiple <= 0 || multiple > 1000) {
        logERROR("a pair bonus detail out of range");
        return;
    }
    sound("heart_receive");
    const bool own = push->uid() == ownUid();
    // Maps the push to the six boxes: the own box 2 stays 2, the other player's becomes 5 and sits
    // at index 4. The range check above keeps this within the arrays.
    const int at = static_cast<int>(box) + (own ? 0 : 3);
    if (auto* img = dynamic_cast<engine::ImageView*>(_imgBonus[static_cast<std::size_t>(at - 1)]))
        img->loadTexture("X" + std::to_string(multiple) + ".png", engine::Widget::TextureResType::PLIST);
    playBox(at, 205, 215);
    if (own) _bonusMutiple1 = static_cast<int>(multiple);
    else _bonusMutiple2 = static_cast<int>(multiple);
    // A detail push shows that the server is still at its bonus, so the silence starts anew. The
    // end push may have come before this one, hence the check that follows.
    if (_bonusRunning) watchBonus();
    checkBonusEnded();
}

// Stores the win, 0 if the push carries none, and leaves the rest to checkBonusEnded(), so details
// and end may arrive in any order.
void GameScene1V1::onPushBonusEnd(const engine::Value& v) {
    auto push = pushMessage<pbs::PushBonusEnd>(v);
    if (!push || _released) return;
    _bonusEnded = push->params_size() > 0 ? push->params(0) : 0;
    if (_bonusRunning) watchBonus();
    checkBonusEnded();
}

// Pays out when both multipliers and the end push are there, whichever came last. Afterwards the
// stored win is cleared and the first multiplier negated, 3 becoming -3, so a repeated end push
// fails the first test until resetBonus().
void GameScene1V1::checkBonusEnded() {
    if (_bonusMutiple1 <= 0 || _bonusMutiple2 <= 0 || !_bonusEnded) return;
    sound("heart_end");
    const int64_t win = std::max<int64_t>(0, *_bonusEnded);
    const int multiple = _bonusMutiple1 + _bonusMutiple2;
    _bonusEnded.reset();
    setLayoutText(_lblBonusWin, ovFormatNum1(win));
    setLayoutText(_lblBonusMutiple, std::to_string(multiple));
    // Shows the base amount by whole-number division: a win of 1200 with X3 and X2 shows 5 and
    // 240. Both multipliers are above 0 here, so the divisor is at least 2.
    setLayoutText(_lblResultBonus, ovFormatNum1(win / multiple));
    if (_panelBonusResult) _panelBonusResult->setVisible(true);
    if (kvm::User* u = kvm::UserGlobal::find()) u->addChips(win);
    logSpin(3, win);
    // The multipliers stay until the reset, so that a repeated end push shows nothing again.
    _bonusMutiple1 = -_bonusMutiple1;
    std::weak_ptr<bool> alive = _alive;
    // The bonus is settled, so the watch for a lost push must not read the room back while the
    // result is still on show.
    unschedule(kGiveUpKey);
    scheduleOnce([this, alive](float) {
        if (!alive.expired() && !_released) resetBonus();
    }, kBonusResetDelay, kResetKey);
}

// Brings the room back to its state before the bonus, either after the result has been shown or
// when the server's answer says that the bonus is over. Both timers are cancelled first, so it
// does not run again for the same bonus.
void GameScene1V1::resetBonus() {
    unschedule(kResetKey);
    unschedule(kGiveUpKey);
    if (_panelBonus) _panelBonus->setVisible(false);
    _bonusMutiple1 = 0;
    _bonusMutiple2 = 0;
    _bonusEnded.reset();
    _heart_num = {0, 0};
    for (Table& t : _tables) stopHeartStep(t);
    for (Seat& s : _seats)
        if (s._loadingBarHeart) s._loadingBarHeart->setPercent(0);
    _receiveBonusStart = false;
    _bonusRunning = false;
    _prizeCoin = 0;
    // A prize count-up still running would write its own sums over the 0 set below.
    if (_rollMoneyHandle) {
        unschedule(kPrizeKey);
        _rollMoneyHandle = 0;
    }
    setLayoutText(_lblBonus, "0");
    for (auto& tl : _boxTimelines)
        if (tl) tl->gotoFrameAndPause(0);
    stopBonusEffect();
    if (_panelBonusResult) _panelBonusResult->setVisible(false);
    // A machine held at its end step is free again; one whose columns still turn keeps its spin.
    for (Table& t : _tables)
        if (t.machine && t.machine->_gameStatus == Machine::Idle) t.machine->resetSpinStatus();
    setSpinEnable(true);
    showBonusZhezhao(false);
}

// The cover is moved, not hidden: at 0 it lies over the room, and at the visible width it stands
// beside the screen.
void GameScene1V1::showBonusZhezhao(bool show) {
    if (!_panelBonusZhezhao) return;
    _panelBonusZhezhao->setPositionX(show ? 0 : ovGetVisiableSize().width);
}

// ---- guards --------------------------------------------------------------------------------------

void GameScene1V1::idleGuard() {
    // Automatic spinning counts as activity, so the idle time starts over each frame while it
    // runs.
    if (_hold.state == 3) {
        resetIdleTime();
        return;
    }
    // The guard is told to count only once the new player's guide is complete and while the chat
    // is closed. What it returns is acted on here: nothing, the warning box or leaving the room.
    const bool chat = _chatPanel && roomHooks().isChatShow && roomHooks().isChatShow(_chatPanel);
    switch (_idle.tick(genJudgeGuideIsCompleted(g_GuideType::type_new_player) && !chat, true)) {
    case IdleGuard::Act::Kick: leaveToLobby(); break;
    case IdleGuard::Act::Box:
        showIdleBox(whileAlive(_alive, [this] { leaveToLobby(); }), whileAlive(_alive, [this] { resetIdleTime(); }));
        break;
    case IdleGuard::Act::None: break;
    }
}

// spinResult() raises this event with 2 for a refused spin. Both ways out are wrapped in
// whileAlive(), as a dialog may call them after the scene is gone.
void GameScene1V1::evtSpinTimeout(const engine::Value& kind) {
    if (_released) return;
    spinTimeoutReaction(kind.asInt(), whileAlive(_alive, [this] { leaveToLobby(); }),
                        whileAlive(_alive, [this] { roomSignOut([this] { destroy(); }); }));
}

void GameScene1V1::evtLoginSuccess(const engine::Value&) {
    if (!_released) roomRejoin();
}

// The leave is sent before the teardown. The result tells whether this call did it, so
// leaveToLobby() enters the lobby once even if the idle guard and a button both ask for it.
bool GameScene1V1::leaveRoom() {
    if (_released) return false;
    if (auto* slots = kvm::SlotsGlobal::find()) slots->leave();
    destroy();
    return true;
}

void GameScene1V1::leaveToLobby() {
    if (leaveRoom()) roomEnterLobby();
}

// ---- listeners and teardown -----------------------------------------------------------------------

void GameScene1V1::registerEvent(bool on) {
    // Asking for the state already held does nothing, so listeners are neither added twice nor
    // removed twice. The same table serves both directions, which means that an entry added to it
    // is removed by the teardown as well.
    if (on == _listening) return;
    _listening = on;
    using U = kvm::User;
    using P = kvm::Players;
    using S = GameScene1V1;
    if (on) {
        if (auto* socket = SocketUtilGlobal::find()) {
            std::weak_ptr<bool> alive = _alive;
            // What registerPush() returns is kept in _pushes, because removal needs it. Each
            // handler also tests _alive first, so a push that arrives after the scene is gone does
            // not touch it.
            auto push = [this, alive, socket](const char* path, void (S::*fn)(const engine::Value&)) {
                _pushes.push_back(socket->registerPush(path, [this, alive, fn](const engine::Value& v) {
                    if (!alive.expired()) (this->*fn)(v);
                }));
            };
            push("slots.push_bonus_start", &S::onPushBonusStart);
            push("slots.push_bonus_detail", &S::onPushBonusDetail);
            push("slots.push_bonus_end", &S::onPushBonusEnd);
        }
        _detailListener = addRoomCustomListener(EventType::EVT_SLOTS_BET_DETAIL_PUSH, [this](const engine::Value& v) { evtBetDetailPush(v); });
        _stopListener = addRoomCustomListener(EventType::EVT_MACHINE_STOP_ONE, [this](const engine::Value& v) { evtStopOne(v); });
        _chatListener = addRoomCustomListener(EventType::EVT_SLOTS_CHAT_PUSH, [this](const engine::Value& v) { evtChatPush(v); });
        // Another player's big win is announced in every room; the pair room shows nothing for it.
        _betBonusListener = addRoomCustomListener(EventType::EVT_SLOTS_BET_BONUS_PUSH, [](const engine::Value&) {});
    } else {
        removeRoomCustomListeners({&_detailListener, &_stopListener, &_chatListener, &_betBonusListener});
        if (auto* socket = SocketUtilGlobal::find())
            for (const auto& p : _pushes) socket->unregisterPush(p);
        _pushes.clear();
    }
    listenRoom<S>(on, this,
                  {
                      {RoomSource::Centre, EventType::EVT_LOGIN_SUCCESS, &S::evtLoginSuccess},
                      {RoomSource::Centre, EventType::EVT_INFO_ONLINE, &S::evtUserOnline},
                      {RoomSource::Centre, EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, &S::evtCloseDlg},
                      {RoomSource::Centre, EventType::EVT_SLOTS_SPIN_TIMEOUT, &S::evtSpinTimeout},
                      {RoomSource::Centre, EventType::EVT_MACHINE_RETIME, &S::evtRestartTime},
                      {RoomSource::User, U::EVT_USER_UPDATE_CHIPS, &S::evtUpdateChips},
                      {RoomSource::User, U::EVT_USER_UPDATE_AVATAR, &S::evtChangeAvatar},
                      {RoomSource::User, U::EVT_USER_UPDATE_LEVEL, &S::evtLevelup},
                      {RoomSource::User, U::EVT_USER_LEVEL_UP, &S::evtLevelupStart},
                      {RoomSource::User, U::EVT_USER_UPDATE_EXP, &S::evtUpdataExp},
                      {RoomSource::Players, P::EVT_PLAYERS_ADD_NEW_PLAYER, &S::evtAddPlayer},
                      {RoomSource::Players, P::EVT_PLAYERS_UPDATE_PLAYER_GIFT, &S::evtUpdateGift},
                      {RoomSource::Players, P::EVT_PLAYERS_PLAYER_LEAVE, &S::evtPlayerLeave},
                      {RoomSource::Players, P::EVT_PLAYERS_GIFT_ANI, &S::evtPlaySendGiftAni},
                  });
}

// Takes the room down once; _released is set first, so callbacks that the steps set off find it
// closed. The order matters: the count-ups are settled before the listeners go, and the machines
// are destroyed before the atlases are removed.
void GameScene1V1::destroy() {
    if (_released) return;
    _released = true;
    // 1. Count-ups and timers; stopping the chips count-up credits what it still owed.
    genStopRollMoney(_lblLastWin, _lastWinRoll);
    if (GameToolsGlobal::find()) stopChipsRoll();
    for (Table& t : _tables) stopHeartStep(t);
    _expRun.stop(this, kExpKey);
    unschedule(kResetKey);
    unschedule(kGiveUpKey);
    unschedule(kNextKey);
    // 2. Listeners and pushes.
    registerEvent(false);
    // 3. Machines.
    for (Table& t : _tables)
        if (t.machine) t.machine->destroy();
    // 4. The prize count-up and the per-frame update.
    unschedule(kPrizeKey);
    _rollMoneyHandle = 0;
    unschedule(kUpdateKey);
    // 5. A win not credited yet.
    if (GameToolsGlobal::find()) {
        // stopChipsRoll() has already taken its credit out of this total, so only what no count-up
        // covered is added: with 700 owed and a count-up of 700 stopped above, 0 is left and
        // nothing is paid twice.
        if (kvm::User* u = kvm::UserGlobal::find(); u && liWinMoney() > 0) u->addChips(liWinMoney());
        liWinMoney() = 0;
    }
    // 6. Atlases, but the lobby's.
    if (ShortCodeGlobal::find()) {
        // Two of the atlases stay loaded because the lobby, where leaveToLobby() goes next, uses
        // them.
        auto& frames = shortCode().media.frames();
        for (const char* a : kAtlases)
            if (std::string_view(a) != "hall.plist" && std::string_view(a) != "common_ui.plist") frames.removeSpriteFramesFromFile(a);
    }
    // 7, 8. The room's players and the remembered channels.
    if (auto* players = kvm::MachinePlayersGlobal::find()) players->clear();
    if (auto* account = kvm::AccountGlobal::find()) account->setConnected();
    // 9. The voice room.
    leaveVoiceRoom(_voiceRoom);
}

}  // namespace kv
