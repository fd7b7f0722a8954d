#pragma once
// The scene of one machine room for up to seven players: the machine in the middle (played by
// its console), six seats for the others (three left, three right), the own seat in the bottom
// bar, the top bar (level, experience, chips, lobby, pay table, settings, store), the bottom bar
// (bet, LAST WIN, chat, MAX BET, SPIN with hold-to-auto-spin) and the room's jackpot.
//
// It is entered only by MidLayer, after the join and the grade: it reads the join through
// GlobalVar's g_betInfos and g_gradeInfos, gMachinePlayers, gSound and gMachineInfo.
//
// Beside what every room does: the idle guard acts at or after its seconds, once each, so a
// second the frames skip still shows the box and still kicks; a gift flight whose receiver holds
// no seat is skipped.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/RoomKit.h"
#include "app/game/machine/MachineConsole.h"
#include "engine/base/Value.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

namespace engine {
class EventListenerCustom;
class EventListenerTouchOneByOne;
class Sprite;
class Widget;
}  // namespace engine

namespace kvm {
class Player;
}

namespace kv {

class GameScene : public engine::Scene, public MachineHost {
public:
    static constexpr const char kLayoutFile[] = "GameSceneZiravAzuza.csb";
    static constexpr int kTouchLayerTag = 100;
    static constexpr int kTouchLayerZ = 1000;
    static constexpr int kHoldGlowFrame = SpinHold::kGlowFrame;
    static constexpr int kHoldAutoFrame = SpinHold::kAutoFrame;  // holding past it starts automatic spinning
    static constexpr int kDisconnectWarn = ConnectionCounter::kWarn;
    static constexpr int kDisconnectGiveUp = ConnectionCounter::kGiveUp;
    static constexpr float kJackpotInterval = 10;

    struct Seat {
        std::optional<uint32_t> _uid;
        engine::Widget* _btnUser = nullptr;
        engine::Widget* _btnInvite = nullptr;
        engine::Node* _imgHead = nullptr;
        engine::Node* _txtName = nullptr;
        engine::Node* _lblChips = nullptr;
        engine::Node* _nodeAvatar = nullptr;
        engine::Widget* _btnGift = nullptr;
        engine::Sprite* _sprGift = nullptr;
        engine::Widget* _btnSendGift = nullptr;
        engine::Node* _avatar = nullptr;   // the 3D figure, none until a player sits
        int _giftIndex = 0;
        std::optional<uint32_t> _senderId;
        engine::Node* _board = nullptr;    // the node the figure is added to
    };

    static engine::RefPtr<GameScene> create();
    GameScene();
    ~GameScene() override;

    // MachineHost.
    engine::Node* hostNode() override { return this; }
    engine::Node* lastWinLabel() override { return _lblLastWin; }
    engine::Scheduler::Handle& lastWinRoll() override { return _schNode; }
    engine::Node* freeSpinLabel() override { return _lblFreeSpinNum; }
    engine::Node* freeSpinImage() override { return _imgFreeSpin; }
    engine::Node* expBar() override { return node("Panel_Root/ProjectNode_Top_Bar/Image_Exp_Bg"); }
    int autoSpinState() const override { return _autoSpinState; }
    void setBtnEnable(bool enabled) override;
    void setSpinEnable(bool enabled) override;
    void cancelAutoSpin() override;
    void resetIdleTime() override;
    void loadJackpot() override;
    void sendBigBonus(uint32_t uid, int seat, int64_t share, const std::string& package) override;

    // Bet, spin and automatic spin.
    void initBetTable();
    void setBetCirCle(int step);
    void spinFunction();
    void onClickButtonSpin();
    void maxBet();
    static void setBright(engine::Widget* button, bool enabled);
    void update(float dt);

    // Seats.
    void setUserInfo(const kvm::Player& player);
    void setPlayerGift(const kvm::Player& player);
    void updateUser(uint32_t uid, int64_t chips, int type, int64_t winChips, std::optional<int64_t> share);
    void setExp(int64_t exp, int64_t expMax);
    void setExpPercent(double target, bool levelUp);
    void evtSpinTimeout(const engine::Value& kind);
    void destroy();
    void showIapPurchase(bool flag);
    // Sends "slots.leave" and tears the room down; false when it was torn down already.
    bool leaveRoom();
    void leaveToLobby();
    void signOut();

    // Listeners.
    void evtChips(const engine::Value& chips);
    void evtAvatar(const engine::Value& record);
    void evtLevel(const engine::Value& record);
    void evtExp(const engine::Value& record);
    void evtLevelUp(const engine::Value&);
    void evtAddPlayer(const engine::Value& uid);
    void evtPlayerLeave(const engine::Value& uid);
    void evtPlayerChips(const engine::Value& record);
    void evtPlayerGift(const engine::Value& player);
    void evtGiftAni(const engine::Value& record);
    void evtOnline(const engine::Value& record);
    void evtLoginSuccess(const engine::Value&);
    void evtRetime(const engine::Value&);
    void evtJackpot(const engine::Value& amount);
    void evtChat(const engine::Value& payload);
    void evtBetBonus(const engine::Value& push);

    // For tests and the guide.
    MachineConsole* console() const { return _console.get(); }
    Seat& seat(int n) { return _userBoard[static_cast<std::size_t>(n)]; }
    engine::Node* layout() const { return _layout; }
    engine::Node* gameLayer() const { return _gameLayer.get(); }
    engine::Node* node(std::string_view path) const;
    int betIndex() const { return _betTable.index(); }
    int holdFrames() const { return _hold.frames; }
    int64_t jackpot() const { return _jackpot; }
    int messageCount() const { return _messageCount; }
    int disconnectedFrames() const { return _connection.frames(); }
    const std::optional<std::string>& userUUID() const { return _userUUID; }
    bool released() const { return _released; }
    engine::Node* chatPanel() const { return _chatPanel; }
    engine::Scheduler::Handle jackpotTimer() const { return _jackpotTimer; }

    SpinHold _hold;
    int& _autoSpinState = _hold.state;
    engine::Node* _lblLastWin = nullptr;
    engine::Scheduler::Handle _schNode = 0;
    engine::Node* _lblFreeSpinNum = nullptr;
    engine::Node* _imgFreeSpin = nullptr;
    engine::Widget* _btnSpin = nullptr;
    engine::Widget* _btnAutoSpin = nullptr;

private:
    void init();
    void loadLayout();
    void layoutForPhone();
    void listen(bool on);
    void wireButtons();
    void onButtonTouch(engine::Widget* button, int phase, void (GameScene::*action)());
    void onSpinTouch(engine::Widget* button, int phase);
    void onSeatButton(int seat, int which, engine::Widget* button, int phase);
    void showBetLabels();
    void showChips(int64_t chips);
    void idleGuard();
    void openNextPanel();
    void openPayTable();
    void openSetting();
    void openChat();
    void openTestMenu();
    int seatOf(uint32_t uid) const;
    engine::Node* seatGiftButton(int seat) const;
    void removeGlow();

    engine::RefPtr<engine::Layer> _gameLayer;
    engine::Node* _layout = nullptr;
    std::array<Seat, 8> _userBoard{};
    std::unique_ptr<MachineConsole> _console;
    BetTable _betTable;
    int64_t _jackpot = 0;
    engine::Scheduler::Handle _jackpotTimer = 0;
    IdleGuard _idle;
    ConnectionCounter _connection;
    int _messageCount = 0;
    std::optional<std::string> _userUUID;
    ExpBarRun _expRun;
    std::shared_ptr<bool> _nextOpen = std::make_shared<bool>(false);
    bool _released = false;
    SpinLink _spinLink;
    bool _listening = false;
    engine::Node* _chatPanel = nullptr;
    engine::RefPtr<engine::EventListenerCustom> _betBonusListener, _chatListener;
    engine::RefPtr<engine::EventListenerTouchOneByOne> _slideListener;
    std::string _voiceRoom;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
