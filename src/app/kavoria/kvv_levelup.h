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
#include "app/kavoria/kvv_countUpLayer.h"

namespace kvv {

class Levelup : public CountUpLayer {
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
    int64_t rollAddSpeed() const { return _rollAddSpeed; }
    bool shareTicked() const { return _shareState; }
    engine::TextBMFont* levelLabel() const { return _levelLabel; }

    void onClickCallback(engine::Widget* sender, int touchType);
    void onExit() override;

private:
    void init();
    void registerTouch();
    void loadSurface();
    void playAnimate();
    void closeLevelup();
    void selectShareCallback();
    void updateChips();
    void showClose();
    void credit();
    void finish();

    int _level = 0;
    int64_t _chips = 0;
    Callback _callback;
    std::shared_ptr<bool> _alive;
    int64_t _rollAddSpeed = 0;
    int _soundId = -1;
    bool _closePressed = false;
    bool _outroDone = false;
    bool _finished = false;
    State _state = State::Opening;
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
