#pragma once
// The turning mechanism of the prize wheels. The server decides the prize; the spinner only picks
// a sector showing it, turns the disc so that sector ends under the pointer, reports each sector
// passing the pointer (at most once a frame) and reports the stop. What the sectors show and what
// the ticks and the stop do belong to the screen that owns the wheel.

#include <functional>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {
class Node;
class Random;
}

namespace kv {

class WheelSpinner {
public:
    // `sectors` of equal width; sector i (from 1) is centred at W/2 + W(i-1) degrees clockwise
    // from the pointer on the unturned disc.
    explicit WheelSpinner(int sectors);

    int sectors() const { return _sectors; }
    double sectorWidth() const { return 360.0 / _sectors; }
    double centreAngle(int sector) const { return sectorWidth() / 2 + sectorWidth() * (sector - 1); }

    // The stop angle for `value`, given each sector's value in sector order: the centre of one of
    // the sectors showing it, each equally likely. A value no sector shows stops on the first
    // sector (logged), so the screen stays usable.
    double chooseStop(const std::vector<long long>& sectorValues, long long value, engine::Random& random) const;

    // Total turn for a stop angle: six whole turns and the rest, so the chosen centre ends under
    // the pointer (2520 - a degrees, which is -a modulo 360).
    static double totalTurn(double stopAngle) { return 360.0 * 6 + (360.0 - stopAngle); }

    // Runs the two timed phases on `disc` (4 s ease-in 2.5 over all but two turns, 5 s ease-out
    // 4.5 over the last two) and then `onStopped`. Each phase turns from where the disc stands.
    void startTurn(engine::Node* disc, double stopAngle, std::function<void()> onStopped);

    // One tick test for the disc's rotation this frame: true when a sector centre passed the
    // pointer (strictly beyond the next threshold). At most one tick a frame, so late ticks catch
    // up one a frame as the disc slows.
    bool tick(double rotation);
    int tickCount() const { return _ticks; }
    double threshold() const { return _threshold; }

    // The pointer's flick on a tick: whatever it was doing, to -(40 + k) degrees in 0.03 s
    // (k from 5 to 10), then back to 0 in 0.08 s.
    static void flickPointer(engine::Node* pointer, engine::Random& random);

private:
    int _sectors;
    double _threshold = 0;
    int _ticks = 0;
};

}  // namespace kv
