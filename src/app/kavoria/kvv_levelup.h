#pragma once
// The level-up celebration: a full-screen layer that shows the new level, counts the level's chip
// reward up and, on Close, credits the reward to the user model, flies chips off the top of the
// screen, plays its outro, hands the level-up share (type 6) to Facebook when chosen, and sends
// EVT_MACHINE_CLOSE_POPUPWINDOW with 1 on the event centre right before it removes itself.
//
// The reward is credited exactly once: at Close, or when the layer leaves the scene without Close
// having been pressed (the room closed mid-count). As with the award layer, the share never holds
// the close event back.

#include <functional>
#include <memory>
#include <optional>

#include "app/kavoria/kv_global.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Layer.h"

namespace engine {
class TextBMFont;
class Widget;
}  // namespace engine

namespace kvv {

class Levelup : public engine::Layer {
public:
    using Callback = std::function<void()>;
    static constexpr const char kLayoutFile[] = "Levelup.csb";
    static constexpr int kShareType = 6;
    static constexpr float kCountTick = 0.01f;
    static constexpr float kFlySeconds = 1.9f;

    static engine::RefPtr<Levelup> create(int level, int64_t chips, Callback callback = {});
    Levelup(int level, int64_t chips, Callback callback);
    ~Levelup() override;

    enum class State { Opening, Showing, Ready, Flying, Closing, Removed };
    State state() const { return _state; }
    int level() const { return _level; }
    int64_t displayMoney() const { return _displayMoney; }
    int64_t rollAddSpeed() const { return _rollAddSpeed; }
    bool isCounting() const { return _countTimer != 0; }
    bool credited() const { return _credited; }
    bool shareTicked() const { return _shareState; }
    engine::Node* layout() const { return _layout.get(); }
    engine::Widget* closeButton() const { return _btnClose; }
    engine::Widget* shareButton() const { return _btnShare; }
    engine::TextBMFont* chipsLabel() const { return _label; }
    engine::TextBMFont* levelLabel() const { return _levelLabel; }

    void onClickCallback(engine::Widget* sender, int touchType);
    void onExit() override;

private:
    void init();
    void registerTouch();
    void loadSurface();
    void playAnimate();
    void setChips(int64_t chips);
    void closeLevelup();
    void selectShareCallback();
    void updateChips();
    void showClose();
    void stopCount();
    void credit();
    void finish();

    int _level = 0;
    int64_t _chips = 0;
    Callback _callback;
    std::shared_ptr<bool> _alive;
    int64_t _displayMoney = 0;
    int64_t _rollAddSpeed = 0;
    int _soundId = -1;
    bool _shareState = false;
    bool _credited = false;
    bool _closePressed = false;
    bool _outroDone = false;
    bool _finished = false;
    State _state = State::Opening;
    engine::Scheduler::Handle _countTimer = 0;

    engine::RefPtr<engine::Node> _layout;
    engine::RefPtr<engine::Timeline> _timeline;
    engine::Widget* _btnClose = nullptr;
    engine::Widget* _btnShare = nullptr;
    engine::Node* _shareTick = nullptr;
    engine::TextBMFont* _label = nullptr;
    engine::TextBMFont* _levelLabel = nullptr;
};

// The view handle held as gLevelup.
class LevelupClass {
public:
    engine::RefPtr<Levelup> create(int level, int64_t chips, Levelup::Callback callback = {}) const {
        return Levelup::create(level, chips, std::move(callback));
    }
};
struct LevelupTag {
    static constexpr const char name[] = "gLevelup";
};
using LevelupGlobal = kv::Global<const LevelupClass, LevelupTag>;
inline const LevelupClass& gLevelup() { return LevelupGlobal::get(); }

}  // namespace kvv
