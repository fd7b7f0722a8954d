#pragma once
// The ground of the full-screen celebrations that count an amount up on a layout (the single-award
// layers and the level-up): the layout and its timeline, Close, the share box and its tick, the
// chips label, the amount shown so far, the count's timer and whether the amount was credited.

#include <cstdint>

#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Layer.h"

namespace engine {
class TextBMFont;
class Widget;
}  // namespace engine

namespace kvv {

class CountUpLayer : public engine::Layer {
public:
    int64_t displayMoney() const { return _displayMoney; }
    bool isCounting() const { return _countTimer != 0; }
    bool credited() const { return _credited; }
    engine::Node* layout() const { return _layout.get(); }
    engine::Widget* closeButton() const { return _btnClose; }
    engine::Widget* shareButton() const { return _btnShare; }
    engine::TextBMFont* chipsLabel() const { return _label; }

protected:
    // The label shows the amount grouped by thousands.
    void setChips(int64_t chips);
    void stopCount();
    // The share chosen or not, its tick following.
    void toggleShare();

    int64_t _displayMoney = 0;
    bool _shareState = false;
    bool _credited = false;
    engine::Scheduler::Handle _countTimer = 0;
    engine::RefPtr<engine::Node> _layout;
    engine::RefPtr<engine::Timeline> _timeline;
    engine::Widget* _btnClose = nullptr;
    engine::Widget* _btnShare = nullptr;
    engine::Node* _shareTick = nullptr;
    engine::TextBMFont* _label = nullptr;
};

}  // namespace kvv
