#pragma once
// The reel engine: the visible reel set of one slot machine, a grid of columns behind a clipping
// window. A spin starts the columns one every 21 frames from the left, waits for the server's
// reply and stops them one every 21 frames on the reply's symbols; the host then shows the win
// lines, all together and one at a time. Every count is in frames of update(), which the host
// calls once per frame.
//
// The engine draws into its layer (a full-screen layer anchored at its centre) inside the
// clipping node; the host shows it with addToParent and keeps the Machine object itself for as
// long as the reel set lives (its destruction removes the clipping node from its parent).
//
// The host sets gSlotInfo (rows, columns), gSound, gMachineInfo and gItemTable and loads the
// machine's atlases before building it. The engine owns geometry, timing, the parsed reply and the
// display of lines; the host owns the rules of play.
//
// Sends: EVT_SLOTS_SPIN_TIMEOUT 1 (360 frames without a reply) and 2 (720 frames, the spin is
// given up) on the event centre; the columns send the engine event EVT_MACHINE_STOP_ONE
// {tag, lie = column from 1} when they come to rest.
//
// Column numbers in arguments are 1-based; cells of replies and setItemFloat are 0-based
// (column 0 the leftmost, row 0 the bottom visible row).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/game/machine/DrawLine.h"
#include "app/game/machine/ItemVol.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Layer.h"
#include "slots.pb.h"

class Machine {
public:
    enum GameStatus { Idle = 0, Starting = 1, Waiting = 2, Stopping = 3 };
    static constexpr int kColumnCadence = 20;  // a column starts or stops when the counter passes 20
    static constexpr int kReplyWait = 20;       // frames between the reply (or the last start) and the first stop
    static constexpr int kTimeoutWarning = 360;
    static constexpr int kTimeoutGiveUp = 720;
    // The spin's fixed cadences, in frames. The game keeps these; a tool that drives the reels far
    // faster than anyone watches them (the fuzzer) shortens them to reach every stage in fewer frames.
    struct Timing {
        int columnCadence = kColumnCadence;
        int replyWait = kReplyWait;
        int timeoutWarning = kTimeoutWarning;
        int timeoutGiveUp = kTimeoutGiveUp;
    };

    struct SpinLine {
        std::vector<LinePoint> line;
        std::unique_ptr<DrawLine> drawline;
    };
    using Cell = std::pair<int, int>;  // (column, row), both from 0

    // gap_row, gap_col, offset: 0 when absent; scale_icon: 1; scale_bar is accepted and unused.
    static std::unique_ptr<Machine> create(int tag, int row, int col, float icon_size, float bar_width, float bar_height,
                                          float gap_row = 0, float gap_col = 0, float offset = 0, float scale_icon = 1,
                                          float scale_bar = 1);
    Machine(int tag, int row, int col, float icon_size, float bar_width, float bar_height, float gap_row, float gap_col,
            float offset, float scale_icon);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    engine::ClippingRectangleNode* getClipper() const { return _clipper.get(); }
    engine::Layer* getLayer() const { return _layer.get(); }
    void addToParent(engine::Node* parent, int zOrder = 0);
    // Centres the reel set on (x, y).
    void setPos(float x, float y);
    void setShowScale(float s);
    void destroy();

    bool getSpinStatus() const { return _spinStatus; }
    void resetSpinStatus() { _spinStatus = false; }
    int getSpinIndex() const { return _spinIndex; }
    int getTag() const { return _tag; }
    int64_t getHeartChips() const { return _spinHeartChips; }
    int getHeartNum() const;
    int64_t getChips() const { return _chips; }
    int64_t getExp() const { return _exp; }
    const std::vector<std::unique_ptr<ItemVol>>& getVols() const { return _vols; }
    // The result at the spin index, or null.
    const kv::pb::slots::Result* currentResult() const;

    void setSpinStart();
    // Gives up the spin waiting for its reply (the reels rest on what they show), as the reply
    // time-out does, without its event.
    void giveUp();
    // Spins into the next result of the same reply without a request; false when there is none.
    // `sound` empty plays gSound's rotation; clear false keeps the lines and decorations.
    // replyReady false holds the columns turning until setReplyReady().
    bool setSpinNext(const std::string& sound = {}, bool clear = true, bool replyReady = true);
    // Lets a respin started with replyReady false stop on its result.
    void setReplyReady();
    // Frames between one column's stop and the next, per column from 1 (the first counts from the
    // end of the wait); every spin starts with kColumnCadence for each.
    void setStopDelays(const std::vector<int>& delays);
    const std::vector<int>& stopDelays() const { return _stopDelays; }
    // Counts below one frame are taken as one; the warning comes before the give-up.
    void setTiming(const Timing& timing);
    const Timing& timing() const { return _timing; }
    // Parses the reply and lets the columns stop. Returns false, changing nothing, for a null reply
    // or one that belongs to no running spin (none started, or this spin already has its reply).
    // A reply that does not fit the reel set (a result short of reels or rows, a symbol outside
    // 1..16, a line, heart or sticky cell outside the set, no results) is logged and fails the
    // spin: the columns come to rest on what they show, the spin status and the reply flag are
    // cleared, and false is returned (the host treats it as a failed spin).
    bool setSpinResult(const kv::pb::slots::SpinResponse* reply);
    bool setSpinResult(const kv::pb::slots::SpinResponse& reply) { return setSpinResult(&reply); }
    // Whether the reply fits a reel set of this many rows and columns; the reason when it does not.
    static bool checkReply(const kv::pb::slots::SpinResponse& reply, int rows, int cols, std::string* why = nullptr);

    void removeAllLines();
    void playSpecAnimate(const std::vector<int>& columns, float delay, const std::string& frame_name, int frame_start,
                         int frame_num, float frame_delay, float frame_scale, std::function<void()> callback = {});
    void setItemFloat(const std::vector<Cell>& cells);
    void setItemFloatGone();
    void checkItemType(int column, int symbol, const std::string& frame_name, int frame_start, int frame_num,
                       float frame_delay, float frame_scale, std::function<void(bool)> callback = {});
    void playItemAnimationLoop(int column, const std::string& name, bool loop);
    void setItemBarFree(int column, bool animate = false);
    void setItemBarNormal(int column, bool animate = false);

    // One frame of the engine.
    void update();

    void playShowLineAnimate(bool showSingle, std::function<void()> callback = {});
    void showSingleLine();
    void showSingleLineOneToOne();
    void playSpecialAnimate(int symbol, const std::string& frame_name, int frame_start, int frame_num, float frame_delay);
    void stopSpecialAnimate();
    // Kind 1: the bonus's first param (chips shared to the room); kind 2: its chips; else 0.
    static int64_t get_Win_or_share_chips(const kv::pb::slots::Bonus* bonus, int kind);

    // Construction values.
    int _tag;
    int _row;
    int _col;
    float _scale_icon;
    float _icon_size;
    float _bar_width;
    float _bar_height;
    float _offset;
    std::vector<std::unique_ptr<ItemVol>> _vols;
    engine::RefPtr<engine::ClippingRectangleNode> _clipper;
    engine::RefPtr<engine::Layer> _layer;
    // Geometry.
    float _startX = 0;
    float _startY = 0;
    float _distanceWidth = 0;
    float _distanceHeight = 0;
    // Run state.
    int _gameStatus = Idle;
    int _count = 0;
    int _index = 1;
    int _serverStatus = 0;  // 1: a parsed reply is there to stop on
    int _spin_time = 0;
    bool _replyTaken = false;  // this spin has had its reply
    std::vector<int> _stopDelays;
    Timing _timing;
    // Parsed reply.
    std::vector<kv::pb::slots::Result> _spinResults;
    std::vector<std::vector<SpinLine>> _spinLines;
    std::vector<std::vector<Cell>> _spinHeart;
    int64_t _spinHeartChips = 0;
    int64_t _chips = 0;
    int64_t _exp = 0;
    int _spinIndex = 1;
    bool _spinStatus = false;
    // Line display.
    engine::Scheduler::Handle _schedulerShowSingleLineStart = 0;
    engine::Scheduler::Handle _schedulerSingleLine = 0;
    size_t _line_index = 1;

private:
    void clearReply();
    void stopColumn(int index);
    void failSpin(const std::string& why);
    std::vector<SpinLine>* currentLines();
    ItemVol* column(int oneBased) const;
    std::vector<ItemVol*> volPointers() const;
};
