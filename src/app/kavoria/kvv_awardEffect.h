#pragma once
// The award celebration over a slot room: big win, mega win, five of a kind and the jackpot.
//
// It dims the screen (or one seat's machine frame), plays the kind's layout in three phases
// (intro, loop, outro), counts the amount up on a label, rains chips behind the layout and closes
// by itself or through Close/Collect (which first flies chips off the top of the screen). Closing
// plays the outro, calls the callback, hands the share to Facebook when chosen and sends
// EVT_MACHINE_CLOSE_POPUPWINDOW on the event centre with `_player`, once, right before the layer
// removes itself. It credits nothing: the callers credit the win.
//
// The share never holds the layer: a share result that never comes (the native part drops a second
// share while one is pending) would otherwise keep the room waiting for the close event forever.
// The layer closes after the outro; the result, whenever it comes, only counts the share.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/kavoria/kv_global.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Layer.h"

namespace engine {
class Button;
class Widget;
class TextBMFont;
}  // namespace engine

namespace kvv {

struct FramePair {
    int first = 0;
    int last = 0;
};

struct AwardEffectType {
    int share_type = 0;
    std::string name;     // also the key of the daily share count; "5ofakind" has no amount
    std::string bigname;  // "jackpot" or "win": the surface and the opening sound's looping
    std::string csbFile;
    FramePair aniStart, aniMid, aniEnd;
    int maxShare = 5;
    int autoCloseTime = 0;  // seconds from the intro's frame event to the automatic close
    std::string sound;      // the opening sound's file

    bool isFiveOfAKind() const { return name == "5ofakind"; }
    bool isJackpot() const { return bigname == "jackpot"; }
};

// The kinds, filled from the sound table when the module is loaded (the bootstrap's entry).
struct AwardEffectTypes {
    AwardEffectType effect_bigwin;
    AwardEffectType effect_megawin;
    AwardEffectType effect_fiveofakind;
    AwardEffectType effect_jackpot_ziravazuza;
};
// The table of kinds; its sounds come from SoundConfig when one is installed.
const AwardEffectTypes& g_AwardEffectType();
// A kind by its entry name ("effect_bigwin") or its `name` ("bigwin"); null for neither.
const AwardEffectType* awardEffectTypeByName(std::string_view name);

class AwardEffect : public engine::Layer {
public:
    using Callback = std::function<void()>;
    static constexpr int kLayoutZ = 5;
    static constexpr float kCountTick = 0.01f;
    static constexpr float kFlySeconds = 1.9f;
    // Keys of the engine's key-value store.
    static constexpr const char kShareDayKey[] = "save_shareTimesKey";

    static engine::RefPtr<AwardEffect> create(const AwardEffectType& kind, int64_t chips, bool isMe, bool isSwallow,
                                              engine::Node* imgBack, Callback callback);
    AwardEffect(const AwardEffectType& kind, int64_t chips, bool isMe, bool isSwallow, engine::Node* imgBack,
                Callback callback);
    ~AwardEffect() override;

    // The seat number sent with the close event; 1 unless the caller sets it before adding.
    int _player = 1;

    // ---- Read by tests and by the rooms' diagnostics
    enum class State { Opening, Showing, Flying, Closing, Removed };
    State state() const { return _state; }
    int64_t displayMoney() const { return _displayMoney; }
    int64_t rollAddSpeed() const { return _rollAddSpeed; }
    bool isEffectClosed() const { return _isEffectClosed; }
    bool shareTicked() const { return _shareState; }
    bool isCounting() const { return _countTimer != 0; }
    engine::Node* layout() const { return _layout.get(); }
    engine::Node* chipRain() const { return _rain; }
    engine::Node* darkLayer() const { return _dark; }
    engine::Widget* closeButton() const;  // Close, or Collect on the jackpot surface
    engine::Widget* shareButton() const { return _shareButton; }
    engine::TextBMFont* chipsLabel() const { return _label; }
    // The rain's area after fitting.
    engine::Size rainSize() const { return _rainSize; }
    engine::Vec2 rainCentre() const { return _rainCentre; }
    float rainScale() const { return _rainScale; }

    // Daily share counts (engine key-value store).
    int getTodayShare() const;
    void addShareTimes() const;
    bool hasShareMax() const;

    // A press and release of Close/Collect as the button handler gets it.
    void onClickCallback(engine::Widget* sender, int touchType);

    void onExit() override;

private:
    void registerNodeEvent();
    void destroy();
    void init();
    void registerTouch();
    void loadSurface();
    void loadSurface_jackpot();
    void setConfigWithBack();
    void showChipsAni();
    void playAnimate();
    void closeSelfWithTimes();
    void closeShare();
    void setChips(int64_t chips);
    void closeEffectWithButton();
    void selectShareCallback();
    void updateChips();
    void startCount();
    void stopCount();
    void stopLoopSound();
    void finish();
    void setupShareBox(engine::Widget* button, engine::Node* tick, engine::Node* holder);

    AwardEffectType _effectType;
    int64_t _chips = 0;
    bool _isMe = false;
    bool _isSwallow = false;
    engine::RefPtr<engine::Node> _imgBack;
    Callback _callback;
    std::shared_ptr<bool> _alive;

    int64_t _displayMoney = 0;
    double _countTime = 0;  // seconds the count-up has run
    int64_t _rollAddSpeed = 1;
    bool _isEffectClosed = false;
    bool _shareState = false;
    bool _closeStarted = false;
    bool _introSeen = false;
    bool _outroSeen = false;
    bool _finished = false;
    State _state = State::Opening;

    engine::Size _rainSize;
    engine::Vec2 _rainCentre;
    float _rainScale = 1;

    engine::Scheduler::Handle _countTimer = 0;
    engine::Scheduler::Handle _autoClose = 0;
    std::optional<int> _loopSound;

    engine::Node* _dark = nullptr;
    engine::Node* _rain = nullptr;
    engine::RefPtr<engine::Node> _layout;
    engine::Node* _panel = nullptr;
    engine::RefPtr<engine::Timeline> _timeline;
    engine::Widget* _btnClose = nullptr;
    engine::Widget* _btnCollect = nullptr;
    engine::Widget* _shareButton = nullptr;
    engine::Node* _shareTick = nullptr;
    engine::TextBMFont* _label = nullptr;
};

// The view handle the bootstrap holds as gAwardEffect: the class, made through `create`.
class AwardEffectClass {
public:
    engine::RefPtr<AwardEffect> create(const AwardEffectType& kind, int64_t chips, bool isMe, bool isSwallow,
                                       engine::Node* imgBack, AwardEffect::Callback callback = {}) const {
        return AwardEffect::create(kind, chips, isMe, isSwallow, imgBack, std::move(callback));
    }
};
struct AwardEffectTag {
    static constexpr const char name[] = "gAwardEffect";
};
using AwardEffectGlobal = kv::Global<const AwardEffectClass, AwardEffectTag>;
inline const AwardEffectClass& gAwardEffect() { return AwardEffectGlobal::get(); }

}  // namespace kvv
