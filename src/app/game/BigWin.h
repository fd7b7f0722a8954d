#pragma once
// The older big-win and mega-win animation object, and an empty layer class beside it; nothing in
// the game makes either. The object dims its parent, shows a board built from "NodeBigWin.csb" at
// a start position, counts the amount up with an accelerating step while its timeline runs its
// phases (the board moves to the end position), reports each phase reached (1 to 4) to its
// callback and, 3 s after the count ends, removes itself and raises the engine event
// EVT_MACHINE_CLOSE_POPUPWINDOW without data.

#include <functional>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Layer.h"

namespace engine {
class TextBMFont;
}

namespace kv {

class BigWin : public engine::Ref {
public:
    using Callback = std::function<void(int phase)>;
    static constexpr const char kLayoutFile[] = "NodeBigWin.csb";

    static engine::RefPtr<BigWin> create(engine::Node* parent, int64_t amount, engine::Vec2 start, engine::Vec2 end,
                                         bool mega, Callback callback = {});
    BigWin(engine::Node* parent, int64_t amount, engine::Vec2 start, engine::Vec2 end, bool mega, Callback callback);

    engine::Node* node() const { return _node.get(); }
    engine::Node* darkLayer() const { return _dark.get(); }
    engine::TextBMFont* label() const { return _label; }
    int64_t shownValue() const { return _value; }
    bool isCounting() const { return _countTimer != 0; }

private:
    void init();
    void loadSurface();
    void playAnimate();
    void startJump();
    void startBigWin();
    void startMegaWin();
    void removeMe();
    void setChips(int64_t chips);
    void updateChips();
    void phase(int n);

    engine::RefPtr<engine::Node> _parent;
    int64_t _amount = 0;
    engine::Vec2 _start, _end;
    bool _mega = false;
    Callback _callback;
    engine::RefPtr<engine::Node> _node;
    engine::RefPtr<engine::Node> _dark;
    engine::RefPtr<engine::Timeline> _timeline;
    engine::TextBMFont* _label = nullptr;
    engine::Node* _particle = nullptr;
    int64_t _value = 0;
    int64_t _step = 1;
    int64_t _speed = 1;
    engine::Scheduler::Handle _countTimer = 0;
    bool _jumped = false, _bigSeen = false, _megaSeen = false, _megaEndSeen = false, _ending = false;
};

// An empty layer.
class BigWinNew : public engine::Layer {
public:
    static engine::RefPtr<BigWinNew> create() { return engine::make<BigWinNew>(); }
};

}  // namespace kv
