#pragma once
// Counts a chips label up from a start value to start + amount, one step per frame, then calls
// back once and removes itself. The step is at least 1 chip, so a small amount over a long time
// still reaches its end. Leaving the scene early cancels the count without the callback.

#include <functional>

#include "engine/base/Ref.h"
#include "engine/scene/Node.h"

namespace kv {

class RollChipsNode : public engine::Node {
public:
    using Callback = std::function<void()>;
    static engine::RefPtr<RollChipsNode> create(engine::Node* label, int64_t startChips, int64_t amount, float seconds,
                                                engine::Node* parent, Callback callback = {});
    RollChipsNode(engine::Node* label, int64_t startChips, int64_t amount, float seconds, Callback callback);

    // The step for an amount and a duration (seconds above 0: amount / (seconds x 29); else
    // amount / 999 + 1234), never below 1.
    static int64_t stepFor(int64_t amount, float seconds);

    int64_t runningValue() const { return _startChips; }
    int64_t endValue() const { return _endChips; }
    int64_t step() const { return _addChips; }
    bool isCounting() const { return _counting; }

    // Ends the count at once: the end value, the callback, the node removed.
    void stopRollChips();
    void update(float dt) override;
    void onExit() override;

private:
    void finish();

    engine::RefPtr<engine::Node> _label;
    int64_t _startChips = 0;
    int64_t _endChips = 0;
    int64_t _addChips = 1;
    bool _counting = false;
    Callback _callBack;
};

}  // namespace kv
