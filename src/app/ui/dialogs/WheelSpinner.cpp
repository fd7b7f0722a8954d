/*
 * Turns a prize value into a stop angle, runs the disc's two chained rotations and counts the
 * sector centres that pass. The angle from chooseStop feeds startTurn, then tick is given the
 * disc's rotation while the actions run; threshold and tick count carry over between calls.
 */
#include "app/ui/dialogs/WheelSpinner.h"

#include <stdexcept>
#include <string>

#include "app/kavoria/kv_log.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/scene/Node.h"

namespace kv {

WheelSpinner::WheelSpinner(int sectors) : _sectors(sectors) {
    if (sectors < 1) throw std::invalid_argument("a wheel needs at least one sector");
}

double WheelSpinner::chooseStop(const std::vector<long long>& sectorValues, long long value,
                                engine::Random& random) const {
    std::vector<int> matching;
    for (size_t i = 0; i < sectorValues.size() && static_cast<int>(i) < _sectors; ++i)
        if (sectorValues[i] == value) matching.push_back(static_cast<int>(i) + 1);
    if (matching.empty()) {
        logERROR("wheel: no sector shows " + std::to_string(value) + "; stopping on the first sector");
        return centreAngle(1);
    }
    auto k = random.nextInt(1, static_cast<int64_t>(matching.size()));
    return centreAngle(matching[static_cast<size_t>(k - 1)]);
}

void WheelSpinner::startTurn(engine::Node* disc, double stopAngle, std::function<void()> onStopped) {
    using namespace engine;
    const double total = totalTurn(stopAngle);
    // With 8 sectors and a stop on sector 3 at 112.5 degrees the total is 2407.5: phase 1 turns
    // 1687.5 and phase 2 the last 720.
    auto phase1 = EaseIn::create(RotateBy::create(4.0f, static_cast<float>(total - 720.0)), 2.5f);
    auto phase2 = EaseOut::create(RotateBy::create(5.0f, 720.0f), 4.5f);
    disc->runAction(Sequence::create(phase1, phase2, CallFunc::create(std::move(onStopped))));
}

bool WheelSpinner::tick(double rotation) {
    // Half a sector first, whole ones after, so the thresholds fall on centres: 22.5, 67.5, 112.5
    // degrees with 8 sectors.
    const double step = _threshold == 0 ? sectorWidth() / 2 : sectorWidth();
    if (!(rotation > _threshold + step)) return false;
    _threshold += step;
    ++_ticks;
    return true;
}

void WheelSpinner::flickPointer(engine::Node* pointer, engine::Random& random) {
    using namespace engine;
    // An unfinished flick would fight the new one over the rotation.
    pointer->stopAllActions();
    const auto k = random.nextInt(5, 10);
    pointer->runAction(Sequence::create(RotateTo::create(0.03f, -static_cast<float>(40 + k)),
                                        RotateTo::create(0.08f, 0.0f)));
}

}  // namespace kv
