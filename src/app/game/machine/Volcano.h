#pragma once
// The console of machine 3: five columns of three rows like machine 2, without anticipation,
// dolphin mode or a free-spin count; the scatters of columns 1 and 3 splash, and two bonus kinds
// open pick games: the normal kind the six-card pick (BonusPick, with the bonus's first param as
// its level), the big-bonus kind the fifteen-tile big bonus (BigBonusGame). The chain waits for
// the game to close, then shows the lines and ends the spin; a result that opens a pick game shows
// no award pop-up.
//
// The big-bonus kind's level is its first param, brought into 1 to 5 (1 when it has none). A card
// pick that turns a free-games card is taken away by the console 1.5 s later and its free games
// start: as many as the normal kind's second param (the server owes them to the account, so they
// are played uncharged at the bet they were won at), then the free-spin-over pop-up shows their
// total. A result of the special kind goes on to its award. The big bonus pays its kind's chips
// (or, after a card pick of level 1 to 5, the pick's): its result shows them, and when it closes
// they count up on LAST WIN and are credited. A level-up in this room shows the
// older level-up board (Levelup) in place of the celebration.

#include <map>

#include "app/game/machine/OlderConsole.h"

namespace kv {

class Volcano : public OlderConsole {
public:
    static constexpr int kPickZOrder = 3000;
    static constexpr int kBigBonusZOrder = 3001;
    static constexpr float kFreeGamesLinger = 1.5f;

    Volcano();
    ~Volcano() override;

    void showFreeSpin();  // the bonus step
    void showSpecMode();
    int64_t bigBonusBet() const { return _bigBonusBet; }
    // Starts the free games a card pick ended on: the pick goes and the chain goes on.
    void startPickFreeGames();
    // The splashed cells of a column (from 1) in this spin.
    const std::vector<int>& splashed(int column) const;
    engine::Node* pickGame() const { return _pick.get(); }
    static int bigBonusLevel(int64_t param);
    // Machine 3 collects no bonus of its own here: nothing calls it.
    void obtainBonus() {}

protected:
    void symbolSettings(SlotInfo& info) override;
    std::optional<int64_t> spinMock() override { return std::nullopt; }
    // Free games of a card pick; every other spin is charged.
    bool spinIsFree() const override { return _freeSpinNum > 0 || (_freeMode && _pickFreeGames); }
    void showEffect(int column) override;
    void afterLastColumn() override;
    void onCloseExtra(Awaiting what) override;
    void onFreeSpinsOver() override;
    // Machine 3's level-up is the older board: the star flies into the room's experience bar,
    // then the board counts the reward up and Collect credits it (and closes it).
    void openLevelUp(int level, int64_t chips, std::function<void()> closed) override;

private:
    int64_t _bigBonusBet = 0;
    bool _pickFreeGames = false;  // free-spin mode holds a card pick's free games
    bool _bonusPaid = false;      // the prize of this result's big bonus has been counted up
    std::map<int, std::vector<int>> _splashed;
    engine::RefPtr<engine::Node> _pick;
};

}  // namespace kv
