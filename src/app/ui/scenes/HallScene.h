#pragma once
// The lobby screen: one scene over the hall map with the top bar (picture, level, experience,
// chips, store), the lobby, settings, leaderboard and friends buttons, the lobby panel with two
// featured machines that open the bet-range chooser, the hot machine list, the special bonus, the
// chips icon and the notices. Three display states: the city, the lobby panel over the city, and
// a hall.
//
// Beyond the bare screen rules:
// - The chooser's four jackpots are asked for with the grade each belongs to and filled by grade,
//   not by arrival order; the wait for them ends after kChooserWait seconds with what arrived, so a
//   lost reply never leaves the busy indicator up and the chooser empty.
// - The Facebook feed key is forgotten only when the server answered (a gift, or one of its
//   words); after a time-out it stays for the next lobby, and no refusal is shown.
// - The developer's chips-label switch shows eight times the chips on the label only; it adds
//   nothing to the balance.
// - The chips of a small special bonus are credited by the bonus service when the server grants
//   them; the lobby's chip flight only shows them, so a flight cut short or a lobby already left
//   loses nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/scenes/HallMapLayer.h"
#include "engine/base/Value.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Widget.h"

namespace engine {
class Sprite;
}

namespace kv {

class LobbySecond;

// The three display states; each is its own name.
struct MainLayer_status {
    static constexpr const char status_city[] = "status_city";
    static constexpr const char status_lobby[] = "status_lobby";
    static constexpr const char status_hall[] = "status_hall";
};

// The chips icon's faces.
struct TokenAni_status {
    static constexpr const char status_normal[] = "status_normal";
    static constexpr const char status_happy[] = "status_happy";
    static constexpr const char status_sigh[] = "status_sigh";
    static constexpr const char status_cry[] = "status_cry";
};

class MainLayer : public engine::Layer {
public:
    static constexpr const char kName[] = "MainLayer";
    static constexpr const char kLayoutFile[] = "HallLayer.csb";
    static constexpr int kOpenLobby = 11;
    static constexpr float kChooserWait = 10.0f;
    static constexpr int kGiftItems = 21;
    static constexpr const char kCollectFailed[] = "Collect failed, try again?";
    static constexpr const char kConnectFailed[] = "Connect failed, try again?";
    static constexpr const char kFeedKey[] = "fb_feed_key";
    static constexpr const char kFeedGift[] = "You have invited a friend by Email and get %s coins.";
    static constexpr const char kGuideReset[] = "Guide Reset";

    static engine::RefPtr<MainLayer> create(const std::optional<std::string>& config, const engine::Value& type) {
        return engine::make<MainLayer>(config, type);
    }
    MainLayer(const std::optional<std::string>& config, engine::Value type);
    ~MainLayer() override;

    // Navigation.
    void switchHall(const std::optional<std::string>& config = std::nullopt, const engine::Value& type = engine::Value());
    void enterGame(int machineId, int gradeId);
    void changeMainLayerShowStatus(const std::string& state, const engine::Value& type = engine::Value());
    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type);
    void destroy();

    // Top bar.
    void initUserInfo();
    void evtUpdateChips(const engine::Value& chips);
    void evtUser(const engine::Value& uid);
    void showFriendTips();

    // The new-player and profile guides for the map's place ("city" or "hall").
    void showGuideHall();

    // Lobby machines and the chooser.
    void onTouchedLobbyButton(int i);

    // Special bonus.
    void getSpeBonus();
    void showSpecialBonusReadyAni(double leftTime, int64_t progress);
    void collectBonus();
    void evtPlaySpecBonus(const engine::Value& payload);
    void evtPlayBigBonus(const engine::Value& payload);

    // Hot list.
    void initHotEnter();
    void showHotListMenu();
    void willShowListHot(bool open);
    void hotListFireUpOver();
    void hotListLiuguangOver();
    void listViewEvent(engine::Widget* list, engine::ListView::EventType eventType);
    void scrollListView(engine::ListView* list, int direction, int kind);

    // Chips icon.
    void checkChipsForTokenStatus();
    void showTokenStatusAni(const std::string& state);
    void setTokenAniStatusNormal();

    // Daily bonus hooks (the lobby never starts them) and the Facebook feed bonus.
    void syncDailyBonus();
    void evtGetDailyBonus(const engine::Value& payload);
    void updateDailyBoxSaleTimes();
    void syncDailyBonus1();
    static void showTips(const engine::Value& chips, bool replied, const std::string& error);

    void update(float dt) override;

    // State, for tests and the guide.
    HallMapLayer* _hallMapLayer = nullptr;
    engine::Widget* _btnTrace = nullptr;
    const std::string& showStatus() const { return _showStatus; }
    const std::string& tokenStatus() const { return _tokenAniStatus; }
    engine::Node* layout() const { return _layout; }
    engine::Node* node(std::string_view path) const;
    LobbySecond* waitingChooser() const { return _layer.get(); }
    bool released() const { return _released; }

private:
    void onMachineChosen(uint64_t choice);
    void onJackpot(uint64_t choice, size_t index, std::optional<int64_t> amount);
    void fillChooser(uint64_t choice);
    void uiClosed();
    void evtLoginSuccess();
    void registerListeners(bool on);
    void initUIPos_NotIPad();
    void onButtonEnded(engine::Widget* sender);
    void expBox();

    std::optional<std::string> _config;
    engine::Value type;
    engine::Node* _layout = nullptr;
    std::string _showStatus = MainLayer_status::status_city;
    bool _isOpenExpMaxBg = false;
    bool _lobbyFlag = false;  // the lobby button's `lobby` flag

    // The lobby panel's choice.
    std::string machinId;
    engine::RefPtr<LobbySecond> _layer;  // the chooser waiting for its jackpots
    bool isclosed = false;
    std::shared_ptr<std::vector<std::optional<int64_t>>> jackPot;
    int jackCount = 0;
    uint64_t _choice = 0;  // bumped by each machine choice; late answers of an older one are dropped
    bool _waitingGrades = false;
    size_t _jackpotsAsked = 0;

    // 6.104 state.
    bool _isShowSepcialBonusReady = false;
    bool _isRunningHotAni = false;
    bool _isTouchedHot = false;
    float _size_hotBar = 0.78f;
    std::string _tokenAniStatus = TokenAni_status::status_normal;

    bool _listening = false;
    bool _released = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::vector<engine::RefPtr<engine::EventListenerCustom>> _engineListeners;
};

// A new lobby scene. `config` names a GameConfig.kHallGroup entry, or none (the way back, or the
// city); `type` is nil or 11 (open in the lobby state with the caption "LOBBY").
engine::RefPtr<engine::Scene> createHallScene(const std::optional<std::string>& config = std::nullopt,
                                              const engine::Value& type = engine::Value());

}  // namespace kv
