#pragma once
// What the consoles of machines 2 and 3 share: five columns of three rows on the reel set, the 25
// pay lines they draw themselves, the spin and its reply, the column stops, the award pop-ups, the
// line display, the end of a spin with its free-spin mode, the line cycle and the looping reel
// sound. Dolphin (machine 2) and Volcano (machine 3) give what happens at a column's stop and
// after the last one.
//
// The reply of "slots.spin" is read into one record per result: its reels, its win (its lines'
// chips and its jackpot's), its winning lines as pay-line numbers (a line whose rows are none of
// the 25 has no geometry and is not drawn, though it pays) and its bonus kinds.
//
// Beside what the console plays:
// - spins are charged and wins credited on the user model like machine 1 (ConsoleBase), at the
//   room's own line count;
// - a refused spin switches the side buttons on again and ends automatic spinning;
// - every result of a reply pays: a respin's win counts up after the one before;
// - a spin in free-spin mode is never charged, and never refused;
// - the free-spin-over pop-up ends free-spin mode once: its close goes on from where the end of
//   the spin stopped, it does not run the end of the spin again;
// - only the close of the pop-up, celebration or pick game the chain waits for moves it on;
// - a spin whose experience asks the server for a level-up waits, after its last column, for the
//   level-up the room shows (the celebration, or machine 3's older board) to close, then goes on
//   with its free spins, bonuses and awards; when no level record comes within kLevelUpWait
//   seconds it goes on without, and a late one shows without holding the chain.

#include <array>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/game/GameTools.h"
#include "app/game/machine/ConsoleBase.h"
#include "app/game/machine/FineLine.h"
#include "engine/base/Geometry.h"
#include "engine/base/Value.h"

class Item;
class Machine;

namespace engine {
class EventListenerCustom;
class Node;
}  // namespace engine

namespace kv {

class OlderConsole : public ConsoleBase {
public:
    static constexpr int kRows = 3;
    static constexpr int kCols = 5;
    static constexpr int kPayLines = 25;
    // The pay lines, row of each column (1 the bottom row, 3 the top), five digits to a line.
    static const char kLineTable[];

    // The bonus kinds the older consoles tell apart (bonusKindOf maps the reply's bonus types).
    enum BonusKind {
        BONUS_NONE = 0,  // a line win, or a type this machine does not read
        BONUS_NORMAL,    // machine 3: the card pick
        BONUS_FREE,
        BONUS_BIGWIN,
        BONUS_MEGAWIN,
        BONUS_FIVE,
        BONUS_JACKPOT,
        BONUS_SPEC,      // sticky respin
        BONUS_DEST,      // kept, no effect
        BONUS_BIGBONUS,  // machine 3: the big bonus game
        BONUS_DOLPHIN,   // machine 2: the dolphin respin
    };
    static constexpr BonusKind BONUS_MEGA = BONUS_MEGAWIN;  // machine 2's name of the mega win
    static BonusKind bonusKindOf(int bonusType, int machineId);

    // A result's kinds, one flag per kind found among its bonuses (_bonusType[k]).
    struct Kinds {
        bool isBingoSpec = false;
        bool isBingoFree = false;
        bool isBingoBigWin = false;
        bool isBingoMegaWin = false;
        bool isBingoFive = false;
        bool isBingoDest = false;
        bool isBingoJackpot = false;
        bool isBingoDolphin = false;
        bool isBingoBigBonus = false;
        bool isBingoNormal = false;
        bool& flag(BonusKind kind);
    };
    struct WinLine {
        int idx = 0;  // pay line from 0; -1 when no pay line has its rows
        int num = 0;  // columns hit, counting from column 1
    };
    struct Result {
        std::vector<std::vector<int>> reels;  // per column, bottom row first
        int64_t win = 0;                      // lines and jackpot
        int64_t lineWin = 0;
        int64_t jackpotWin = 0;
        std::vector<WinLine> lines;
        Kinds kinds;
        int64_t dolphinCell = -1;   // first param of the first dolphin bonus
        std::array<bool, 5> freeSpin{};  // _freeSpin[k][c]: column c + 1 shows the scatter
        int64_t normalParam = 0;    // first param of the last normal-kind bonus (0 without)
        int freeGames = 0;          // second param of that bonus: free games of its card pick
        int64_t bigBonusParam = 0;  // first param of the big-bonus kind (0 without)
        int64_t bonusWin = 0;       // what the big bonus pays (its kind's chips, or the card pick's)
        int64_t share = 0;          // the room's share of a big or mega win
        bool hasScatter(int column) const;  // column from 1
        int scatterColumns() const;
    };
    enum class Awaiting { Nothing, Award, Popup, FreeSpinStart, FreeSpinOver, Pick, LevelUp };
    // Seconds the chain waits for the level record of a level-up it asked for.
    static constexpr float kLevelUpWait = 5.0f;
    // The close the level-up celebration sends on the event centre.
    static constexpr int kLevelUpSeat = 1;

    explicit OlderConsole(int machineId);
    ~OlderConsole() override;

    void init(MachineHost* scene, engine::Node* panel, engine::Node* board) override;
    void start() override {}
    bool spinStart() override;
    void destroy() override;
    // The room's level-up: shown by the console, which waits for its close when its chain asked
    // for it (the room's celebration here; machine 3 shows its older board).
    bool showLevelUp(int level, int64_t chips) override;

    void initLines();
    void initGear();
    void startGear();
    void update();
    void spinStop();
    void evtSpin(const kv::pb::slots::SpinResponse& reply);
    void evtStopOne(const engine::Value& event);
    void showDialog();
    void evtCloseDlg(const engine::Value& param, bool engineChannel);
    void evtCloseCentre(const engine::Value& param) { evtCloseDlg(param, false); }
    void showLinesEffect();
    void addLineAndAddMoney();
    void showSingleLine();
    void updateSection_showEffect();
    void registerEvent();

    // The pay line rows (0 the bottom row) of a line from 0; empty outside the table.
    static std::vector<int> lineRows(int idx);
    // The pay line from 0 whose rows these are, or -1.
    static int lineIndexOf(const std::vector<int>& rows);
    // The reels of each result of the reply, then its flags: the scatter columns (checkFreeSpin),
    // the kinds with their wins and params (checkBonus) and, on machine 2, the dolphin's landing
    // cells (checkDelphinMode).
    void checkFreeSpin();
    void checkBonus(const kv::pb::slots::SpinResponse& reply);
    virtual void checkDelphinMode() {}
    // One result's bonuses read on a machine into its kinds, wins and params.
    static void readBonuses(const kv::pb::slots::Result& result, int machineId, Result& out);

    Machine* machine() const override { return _machine.get(); }
    int machineId() const { return _machineId; }
    const std::vector<Result>& results() const { return _results; }
    // The result on the reels (k = _specNum), or null.
    const Result* current() const;
    int specNum() const { return _specNum; }
    int freeSpinNum() const { return _freeSpinNum; }
    bool freeSpinMode() const { return _freeMode; }
    int64_t freeSpinTotal() const { return _freeSpinTotal; }
    Awaiting awaiting() const { return _awaiting; }
    // True from a level-up found by this spin's experience until its display has closed.
    bool isBingoLevelUp() const { return _isBingoLevelUp; }
    bool chainRunning() const { return _chainRunning; }
    const std::vector<int>& showLines() const { return _showLines; }
    const std::vector<std::pair<int, int>>& finItems() const { return _finItems; }
    int showLineIndex() const { return _showLineIndex; }
    FineLine* drawline(int idx) const;
    const GenTurnCardCell* lineInfo(int idx) const;
    bool lineCycleRunning() const { return _lineCycle != 0; }
    // The cell of a column (from 1), cell 1 the hidden one below, 2 to 4 the rows from the bottom.
    Item* cell(int column, int cellIndex) const;

protected:
    bool reelsTurning() const override;
    void onReply(const MessagePtr& reply, const std::string& error) override;

    // The machine's own parts.
    virtual void symbolSettings(SlotInfo& info) = 0;
    virtual std::optional<int64_t> spinMock() = 0;  // the test option sent with a spin
    virtual bool spinIsFree() const = 0;
    virtual std::vector<int> stopDelays() const { return {20, 20, 20, 20, 20}; }
    virtual void showEffect(int column) = 0;  // columns 1 to 4 at rest
    virtual void afterLastColumn() = 0;       // after the win of the last column
    virtual void onCloseExtra(Awaiting /*what*/) {}
    // Shows the level-up; `closed` runs once when it has gone (at once when nothing shows).
    virtual void openLevelUp(int level, int64_t chips, std::function<void()> closed);
    virtual void onSpinStart() {}
    virtual void onFreeSpinsOver() {}  // free-spin mode has just gone off
    virtual void dropFloats();

    // Opens the award of the current result, or goes on to the line display.
    void showAwardOf(const Result& r);
    // The splash of the scatter on a cell; `loop` repeats it until the next spin.
    void splash(Item* item, engine::Vec2 anchor, bool loop, std::function<void()> done = {});
    void endOfSpinRest();
    void refuse();
    void evtLevelUpAsked(const engine::Value&);
    // The level-up the chain waited for has closed, or never came: on to the free spins and awards.
    void levelUpDone();

    int _machineId;
    // The machine's own column-stop sound, which the shared stop key takes when it builds.
    std::string SoundConfigTable::*_stopSoundKey = &SoundConfigTable::SOUND_ROTATION_STOP;
    // The machine's atlases (plist, texture), loaded by init and unloaded by destroy.
    std::vector<std::pair<std::string, std::string>> _atlases;
    engine::Node* _gameLayer = nullptr;
    engine::Node* _imgBg = nullptr;
    std::unique_ptr<Machine> _machine;
    int _lineNum = kPayLines;  // lines a spin charges: the room's own line count
    std::vector<Result> _results;
    int _spinNum = 1;
    int _specNum = 0;
    int _freeSpinNum = 0;
    bool _freeMode = false;
    int64_t _freeSpinTotal = 0;
    Awaiting _awaiting = Awaiting::Nothing;
    bool _chainRunning = false;
    bool _expAdded = false;
    bool _isBingoLevelUp = false;
    bool _askingExp = false;     // while this spin's experience goes to the user model
    bool _levelUpShown = false;  // the level-up the chain waits for is on screen
    std::function<void()> _levelUpClosed;
    std::vector<std::unique_ptr<GenTurnCardCell>> _lineInfos;
    std::vector<std::unique_ptr<FineLine>> _drawlines;
    std::vector<int> _showLines;
    std::vector<std::pair<int, int>> _finItems;  // (column from 1, cell from 1)
    int _showLineIndex = 1;
    engine::Scheduler::Handle _lineCycle = 0;
    engine::EventListenerCustom* _stopListener = nullptr;
    engine::EventListenerCustom* _closeListener = nullptr;
};

}  // namespace kv
