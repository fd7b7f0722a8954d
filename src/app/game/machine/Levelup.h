#pragma once
// The older level-up board of the machine room: a star flies into the level badge of the room's
// experience bar, then a board shows the new level and counts the reward chips up; a touch stops
// the count and shows the full reward, and Collect credits the reward to the user model, once.
//
// The board is the parent's child named "LEVEL_UP" (z-order 1); a board opened while one shows
// collects the earlier one first. The count-up label never shows more than the reward.

#include <cstdint>
#include <functional>

#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Node.h"

namespace engine {
class Widget;
}

namespace kv {

class Levelup : public engine::Node {
public:
    static constexpr const char kLayoutFile[] = "Levelup.csb";
    static constexpr const char kName[] = "LEVEL_UP";
    static constexpr float kTick = 0.01f;

    // Starts the flourish on expBar (its child "Image_Star"), then opens the board on parent.
    // Without an experience bar the board opens at once.
    static engine::RefPtr<Levelup> create(engine::Node* parent, engine::Node* expBar, int level, int64_t chips);
    Levelup(engine::Node* parent, int level, int64_t chips);
    ~Levelup() override;

    // 8 above 100 000, 5 above 10 000, 2 above 1 000, else 1.
    static int64_t addSpeedFor(int64_t chips);

    void onClickCollect();
    // Runs once, after Collect has credited the reward and the board has gone.
    void setCollectedCallback(std::function<void()> cb) { _onCollected = std::move(cb); }
    // One tick of the count-up.
    void countTick();
    // What a touch on the board does: began stops the count (and shows Collect), ended shows the reward.
    void touchBegan();
    void touchEnded();

    int level() const { return _level; }
    int64_t chips() const { return _chips; }
    int64_t shown() const { return _shown; }
    int64_t addSpeed() const { return _addSpeed; }
    int64_t multiplier() const { return _multiplier; }
    bool counting() const { return _countTimer != 0; }
    bool opened() const { return _opened; }
    bool collected() const { return _collected; }
    engine::Node* layout() const { return _layout.get(); }
    engine::Node* chipsLabel() const { return _chipsLabel; }
    engine::Widget* collectButton() const { return _collect; }

private:
    void open();
    void stopCount();
    void showCollect();
    void setLabel(int64_t amount);

    engine::Node* _parent;
    int _level;
    int64_t _chips;
    int64_t _shown = 0;
    int64_t _addSpeed = 1;
    int64_t _multiplier = 1;
    engine::Scheduler::Handle _countTimer = 0;
    int _soundId = -1;
    bool _opened = false;
    bool _collected = false;
    engine::RefPtr<engine::Node> _layout;
    engine::RefPtr<engine::Timeline> _timeline;
    engine::Node* _chipsLabel = nullptr;
    engine::Widget* _collect = nullptr;
    std::function<void()> _onCollected;
};

}  // namespace kv
