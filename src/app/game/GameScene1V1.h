#pragma once
// The pair room of machine 4: two players in one server room, each spinning an own 3 x 5 machine
// (the own on the right, seat 1) while the other's spins, pushed by the server, are replayed on
// the left machine (seat 2). Hearts marked on the reels fly to each seat's bar and feed a shared
// prize; a bonus the server starts lets each player open one of three boxes.
//
// It is entered only by MidLayer once the join is through: it reads GlobalVar's g_betInfos and
// g_gradeInfos, gMachinePlayers and gSound.
//
// Beside what the room plainly does:
// - a spin the server refuses, or whose reply does not fit the reels, gives its bet back and the
//   server's balance is asked for again;
// - the own jackpot is credited once, with the spin's win at the end of the chips count-up (or at
//   teardown); the jackpot pop-up only shows it;
// - stopping a chips count-up early credits what it had not credited yet, so no spin's win is
//   lost to the next spin or to the teardown;
// - a bonus start that comes when a bar already shows 100 % opens the boxes at once; a bonus
//   whose server falls silent (no bonus push for kBonusSilence seconds) is read back from the
//   server's room list: its hearts and prize shown, and the bonus reset only once the server's
//   prize is spent;
// - the idle box and the removal come at or after their seconds, once each;
// - a leave push for anyone but seat 2's player leaves seat 2 alone.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/RoomKit.h"
#include "app/kavoria/kv_queue.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Value.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "slots.pb.h"

class Machine;

namespace engine {
class EventListenerCustom;
class EventListenerTouchOneByOne;
class LoadingBar;
class Sprite;
class Widget;
}  // namespace engine

namespace kvm {
class Player;
}

namespace kv {

struct PushListener;

class GameScene1V1 : public engine::Scene {
public:
    static constexpr const char kLayoutFile[] = "GameSceneLover.csb";
    static constexpr int kMachineId = 4;
    static constexpr int kRows = 3;
    static constexpr int kCols = 5;
    static constexpr int kAwardZOrder = 5;
    static constexpr int kChatBubbleTag = 2555;
    static constexpr float kBonusResetDelay = 5;
    // The server picks for a player who has not picked this many seconds after the start.
    static constexpr float kServerPickTime = 30;
    // Seconds without a bonus push after which the server counts as silent: its own pick time and
    // the time a request may wait for its reply.
    static constexpr float kBonusSilence = kServerPickTime + static_cast<float>(SocketUtil::MSG_TIME_OUT);

    // One machine with what the room keeps beside it.
    struct Table {
        std::unique_ptr<Machine> machine;
        int _player = 0;
        std::vector<int> _baseBonus;
        int _baseBonusIndex = 1;
        std::map<int, pb::slots::Bonus> _records;  // BIG, MEGA, JACKPOT, PAIR_SCATTER of the shown result
        bool _awaitingClose = false;                // the chain waits for the close of an award it opened
        std::string _schLight;                      // key of the running heart-bar step, empty when none
    };

    struct Seat {
        engine::Widget* _imgPlayerPanel = nullptr;
        engine::Widget* _btnPlayer = nullptr;
        engine::Widget* _imageIcon = nullptr;
        engine::Node* _lblCoin = nullptr;
        engine::Widget* _btnGift = nullptr;
        engine::Widget* _btnSendGift = nullptr;
        engine::Sprite* _imgGift = nullptr;
        engine::Node* _nodeModel = nullptr;
        engine::Node* _nickName = nullptr;
        engine::Node* _imgCoin = nullptr;
        engine::LoadingBar* _loadingBarHeart = nullptr;
        std::shared_ptr<kvm::Player> _player;      // the seated record, none when empty
        std::shared_ptr<kvm::Player> _giftPlayer;  // the record whose gift the seat shows
    };

    static engine::RefPtr<GameScene1V1> create();
    GameScene1V1();
    ~GameScene1V1() override;

    // Buttons and switches.
    static void setBright(engine::Widget* button, bool enabled) { setButtonBright(button, enabled); }
    void setBtnEnable(bool enabled);
    void setSpinEnable(bool enabled);
    void cancelAutoSpin();
    void initBetTable();
    void setBetCirCle(int step);
    void maxBet();
    void resetIdleTime() { _idle.reset(); }
    void destroy();
    // Sends "slots.leave" and tears the room down; false when it was torn down already.
    bool leaveRoom();
    void leaveToLobby();

    // Spin cycle.
    void update(float dt);
    void spinFunction();
    void spinResult(const std::shared_ptr<const google::protobuf::Message>& reply, const std::string& error);
    void evtBetDetailPush(const engine::Value& push);
    void evtStopOne(const engine::Value& event);
    static void insertBaseBonusTable(int kind, std::vector<int>& list);
    void showDialog(int seat);
    void evtCloseDlg(const engine::Value& seat);

    // Seats, gifts, chat and experience.
    void loadPlayers();
    void setUserInfo(const kvm::Player& player);
    void evtAddPlayer(const engine::Value& uid);
    void evtPlayerLeave(const engine::Value& uid);
    void setPlayerGift(const kvm::Player& player);
    void evtUpdateGift(const engine::Value& player);
    void evtPlaySendGiftAni(const engine::Value& record);
    void evtChatPush(const engine::Value& event);
    void evtUpdateChips(const engine::Value& chips);
    void evtChangeAvatar(const engine::Value& record);
    void evtLevelupStart(const engine::Value&);
    void evtLevelup(const engine::Value& record);
    void evtUpdataExp(const engine::Value& record);
    void setExp(int64_t exp, int64_t expMax);
    void setExpPercent(double percent, bool levelUp);
    void evtUserOnline(const engine::Value& record);

    // Hearts, prize and boxes.
    void collectHeart(int seat, Table& table, int count, int64_t chips);
    void setHeartInfo(int seat, int count, int64_t chips);
    void rollMoney(engine::Node* label, int64_t old, int64_t add, std::function<void()> callback = {});
    void bonusEffect(bool loop);
    void stopBonusEffect();
    void onPushBonusStart(const engine::Value& push);
    void onPushBonusDetail(const engine::Value& push);
    void onPushBonusEnd(const engine::Value& push);
    void touchBoxuu(int box);
    void showBonusZhezhao(bool show);
    void checkBonusEnded();
    void resetBonus();
    // Waits kBonusSilence for the next bonus push; then reads the room back from the server.
    void watchBonus();
    void readBonusBack();

    // Guards.
    void evtSpinTimeout(const engine::Value& kind);
    void evtLoginSuccess(const engine::Value&);
    void evtRestartTime(const engine::Value&) { resetIdleTime(); }

    // For tests and tools.
    engine::Node* node(std::string_view path) const;
    engine::Node* gameLayer() const { return _gameLayer.get(); }
    Machine* machine(int seat) const;
    Table& table(int seat) { return seat == 1 ? _tables[0] : _tables[1]; }
    Seat& seat(int n) { return _seats[static_cast<std::size_t>(n == 1 ? 0 : 1)]; }
    int betIndex() const { return _betTable.index(); }
    const SpinHold& hold() const { return _hold; }
    int connectionFrames() const { return _connection.frames(); }
    int heartNum(int seat) const { return _heart_num[static_cast<std::size_t>(seat == 1 ? 0 : 1)]; }
    int heartMax() const { return _heart_max_num; }
    int64_t prizeCoin() const { return _prizeCoin; }
    bool bonusStarted() const { return _receiveBonusStart; }
    bool bonusRunning() const { return _bonusRunning; }
    int bonusMultiple(int seat) const { return seat == 1 ? _bonusMutiple1 : _bonusMutiple2; }
    bool spinStatus() const { return _spinStatus; }
    bool released() const { return _released; }
    int messageNum() const { return _messageNum; }
    const std::optional<std::string>& userUUID() const { return _userUUID; }
    engine::Node* chatPanel() const { return _chatPanel; }
    std::size_t queuedOwn() const { return static_cast<std::size_t>(_queue1.last() - _queue1.first() + 1); }
    std::size_t queuedOther() const { return static_cast<std::size_t>(_queue2.last() - _queue2.first() + 1); }
    engine::Node* figure(uint32_t uid) const;
    bool panelBonusShown() const;
    int64_t betInFlight() const { return _betInFlight; }

    engine::Widget* _btnSpin = nullptr;
    engine::Widget* _btnAutoSpin = nullptr;
    engine::Node* _lblLastWin = nullptr;
    engine::Node* _lblChips1 = nullptr;  // the top bar's chips
    engine::Node* _lblBonus = nullptr;   // the shared prize

private:
    void init();
    void loadResource();
    void loadSurface();
    void initUIPos_NotIPad();
    void registerTouch();
    void initGear();
    void registerEvent(bool on);
    void onButton(engine::Widget* button, int phase, std::function<void()> action);
    void onSpinTouch(engine::Widget* button, int phase);
    void onSeatButton(int seat, int which);
    void openNext();
    void openChat();
    void openTestMenu();
    void showBetTexts();
    void showLastWin(int64_t amount);
    void showSeatChips(int seat, int64_t chips);
    void startChipsRoll(int64_t add);
    void stopChipsRoll();
    void idleGuard();
    void endStep(Table& t, bool own);
    Table* tableOf(int seat);
    int seatOfUid(uint32_t uid) const;
    void removeGlow();
    void clearSeat(int seat);
    void playBox(int box, int from, int to);
    engine::Timeline* boxTimeline(int box);
    void stopHeartStep(Table& t);

    engine::RefPtr<engine::Layer> _gameLayer;
    engine::Node* _root = nullptr;
    std::array<Table, 2> _tables;
    Machine* _machine1 = nullptr;
    Machine* _machine2 = nullptr;
    std::array<Seat, 2> _seats;
    Queue _queue1, _queue2;
    SpinHold _hold;
    BetTable _betTable;
    IdleGuard _idle;
    ConnectionCounter _connection;
    ExpBarRun _expRun;
    bool _spinStatus = false;
    int _spinAsked = 0;  // the own spin request waiting for its answer (its serial), 0 for none
    int _spinSerial = 0;
    int64_t _betInFlight = 0;  // the total bet deducted for the own spin whose reply is not in
    bool _isconnected = true;
    std::shared_ptr<bool> _isOpenExpMaxBg = std::make_shared<bool>(false);
    int _messageNum = 0;
    std::optional<std::string> _userUUID;
    std::map<uint32_t, engine::Node*> _3dCharList;
    std::array<int, 2> _heart_num{0, 0};
    int _heart_max_num = 50;
    int64_t _prizeCoin = 0;
    engine::Scheduler::Handle _rollMoneyHandle = 0;
    std::function<void()> _rollMoneyCallback;
    int64_t _rollMoneyOld = 0, _rollMoneyAdd = 0, _rollMoneyInc = 0, _rollMoneySpeed = 1, _rollMoneyAcc = 1;
    // The chips count-up: what it will credit and what it has credited so far.
    engine::Scheduler::Handle _lastWinRoll = 0;
    engine::Scheduler::Handle _chipsRoll = 0;
    int64_t _chipsRollTotal = 0;  // credited when the count-up ends or is stopped
    bool _chipsRolling = false;
    bool _receiveBonusStart = false;
    bool _bonusRunning = false;  // from the start push until the reset
    int _bonusMutiple1 = 0, _bonusMutiple2 = 0;
    std::optional<int64_t> _bonusEnded;
    std::array<engine::Node*, 6> _boxuu{};
    std::array<engine::RefPtr<engine::Timeline>, 6> _boxTimelines{};
    std::array<engine::Widget*, 3> _btnBoxuu{};
    std::array<engine::Node*, 6> _imgBonus{};
    engine::Node* _lightRight = nullptr;
    engine::Node* _lightLeft = nullptr;
    engine::RefPtr<engine::Timeline> _lightRightTl, _lightLeftTl;
    engine::Node* _panelBonus = nullptr;
    engine::Node* _panelBonusResult = nullptr;
    engine::Node* _panelBonusZhezhao = nullptr;
    engine::Node* _lblBonusWin = nullptr;
    engine::Node* _lblBonusMutiple = nullptr;
    engine::Node* _lblResultBonus = nullptr;
    engine::Node* _imgGoldenEdgeLeft = nullptr;
    engine::Node* _imgGoldenEdgeRight = nullptr;
    engine::Node* _panelMachine = nullptr;
    engine::Node* _chatPanel = nullptr;
    bool _released = false;
    SpinLink _spinLink;
    bool _listening = false;
    std::string _voiceRoom;
    std::vector<std::shared_ptr<PushListener>> _pushes;
    engine::RefPtr<engine::EventListenerCustom> _detailListener, _stopListener, _chatListener, _betBonusListener;
    engine::RefPtr<engine::EventListenerTouchOneByOne> _slideListener;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
