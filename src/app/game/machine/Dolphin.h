#pragma once
// The console of machine 2: five columns of three rows, scatter anticipation over the first two
// columns, free spins counted from the columns that show the scatter, and the dolphin mode, in
// which a dolphin swims across the reels to one cell, turns it wild and starts a respin into the
// next result of the same reply (no request, no charge).

#include <map>
#include <utility>

#include "app/game/machine/OlderConsole.h"

namespace kv {

class Dolphin : public OlderConsole {
public:
    Dolphin();
    ~Dolphin() override;

    void init(MachineHost* scene, engine::Node* panel, engine::Node* board) override;
    // Free spins for a free kind by the columns that show the scatter: 3, 4 or 5 give 3, 7, 10.
    static int freeSpinsFor(int scatterColumns);
    // The landing cell of a dolphin bonus's first param: (column from 1, cell 2 to 4).
    static std::pair<int, int> landingCell(int64_t p);

    void showFreeSpin();
    void showSpecMode();
    void evtDolAniOver(const engine::Value& cell);
    bool anticipating() const { return _anticipating; }
    // The landing cell of the dolphin on its way, (0, 0) when none.
    std::pair<int, int> dolphinBound() const { return _bound; }
    // _dolphinSpecPoss: the landing cell (column, cell) of the dolphin before result k (from 0).
    const std::map<int, std::pair<int, int>>& dolphinSpecPoss() const { return _dolphinSpecPoss; }

protected:
    void symbolSettings(SlotInfo& info) override;
    std::optional<int64_t> spinMock() override;
    bool spinIsFree() const override { return _freeSpinNum > 0 || _freeMode; }
    void checkDelphinMode() override;
    std::vector<int> stopDelays() const override;
    void showEffect(int column) override;
    void afterLastColumn() override;

private:
    void floatEffect();
    void setOff();
    void startRespin();

    bool _anticipating = false;
    std::pair<int, int> _bound{0, 0};
    std::map<int, std::pair<int, int>> _dolphinSpecPoss;
    bool _respinReady = false;
    bool _respinStarted = false;
    engine::EventListenerCustom* _dolphinListener = nullptr;
};

}  // namespace kv
