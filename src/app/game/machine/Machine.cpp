/*
 * Runs a set of reel columns as one slot machine: it starts them one by one, waits for the spin
 * reply, stops them on the result and then shows the winning lines. setSpinStart opens a spin,
 * update() advances it by ticks, and setSpinResult checks and stores the reply that lets Waiting
 * go on to Stopping. One reply can hold several results; _spinIndex, counted from 1, picks the
 * current one, and setSpinNext moves to the next without a new reply. Results, lines and hearts
 * are kept in parallel vectors, so the same index fits all three.
 */
#include "app/game/machine/Machine.h"

#include <algorithm>
#include <limits>

#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Sprite.h"

using engine::Vec2;
namespace pb = kv::pb::slots;

namespace {

// Overflow needs two operands of the same sign, so the sign of b tells which end was passed.
// Adding 10 to the maximum minus 5 gives the maximum.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

void sendCentre(std::string_view name, int64_t value) {
    if (auto* centre = kv::EventCenterGlobal::find()) centre->sendEvent(name, engine::Value(value));
}

// The fallback is static because the function returns a reference, which must outlive the call.
const std::string& sharedSound(std::string SoundConfigTable::*member) {
    static const std::string none;
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? s->*member : none;
}

bool inRange(int64_t v, int64_t lo, int64_t hiExclusive) { return v >= lo && v < hiExclusive; }

}  // namespace

std::unique_ptr<Machine> Machine::create(int tag, int row, int col, float icon_size, float bar_width, float bar_height,
                                         float gap_row, float gap_col, float offset, float scale_icon, float /*scale_bar*/) {
    return std::make_unique<Machine>(tag, row, col, icon_size, bar_width, bar_height, gap_row, gap_col, offset, scale_icon);
}

// Negative row and column counts become 0, which gives a machine without columns rather than a
// huge loop or size.
Machine::Machine(int tag, int row, int col, float icon_size, float bar_width, float bar_height, float gap_row,
                 float gap_col, float offset, float scale_icon)
    : _tag(tag),
      _row(row > 0 ? row : 0),
      _col(col > 0 ? col : 0),
      _scale_icon(scale_icon),
      _icon_size(icon_size),
      _bar_width(bar_width),
      _bar_height(bar_height),
      _offset(offset) {
    _layer = engine::Layer::create();
    // With its anchor in the middle, the layer's centre falls on the clipper's origin, around
    // which the clip rectangle is laid, shifted only by the offset.
    _layer->setIgnoreAnchorPointForPosition(false);
    _layer->setAnchorPoint({0.5f, 0.5f});

    auto& director = engine::Director::getInstance();
    const engine::Size vs = director.getVisibleSize();
    const Vec2 vo = director.getVisibleOrigin();
    _distanceWidth = bar_width + gap_col;
    _distanceHeight = icon_size + gap_row;
    // Centres the columns on the screen. With 5 columns at a pitch of 150 the first lies 300 left
    // of the middle and the last 300 right of it.
    _startX = vo.x + vs.width / 2 - _distanceWidth * static_cast<float>(_col - 1) / 2;
    // This is the window's bottom edge, not its centre; each column derives the home of its cells
    // from it.
    _startY = vo.y + vs.height / 2 - bar_height / 2 + offset;

    // Two cells more than the visible rows, one below and one above the window, so that no gap
    // shows while the reel moves.
    for (int c = 0; c < _col; ++c)
        _vols.push_back(CreateItemVol(_tag, _layer.get(), Vec2(_startX + static_cast<float>(c) * _distanceWidth, _startY),
                                      _distanceHeight, _row + 2, c, icon_size, gap_row, bar_width, bar_height));

    // The clip window is 4 percent wider than the columns with their gaps: 5 bars of 140 and 4
    // gaps of 10 make 740, clipped at 769.6. Its height is exactly the bar height.
    const float w = (bar_width * static_cast<float>(_col) + gap_col * static_cast<float>(_col - 1)) * 1.04f;
    _clipper = engine::ClippingRectangleNode::create(engine::Rect(-w / 2, -bar_height / 2, w, bar_height));
    _layer->setPosition(0, offset);
    _clipper->addChild(_layer);
}

// The order matters. removeAllLines still needs the lines and the columns, and the scheduled
// callbacks capture this object, so they go next. The lines were built with plain pointers to the
// columns and are therefore dropped before them.
Machine::~Machine() {
    removeAllLines();
    _layer->unscheduleAllCallbacks();
    _spinLines.clear();
    _vols.clear();
    _clipper->removeFromParent();
}

void Machine::addToParent(engine::Node* parent, int zOrder) {
    if (parent) parent->addChild(_clipper, zOrder);
}

// Position and scale go to the clipper, not the layer, so the clip window moves and grows with the
// reels.
void Machine::setPos(float x, float y) { _clipper->setPosition(x, y); }

void Machine::setShowScale(float s) { _clipper->setScale(s); }

// Only clears the drawings and their timers; the columns and nodes stay until the object itself is
// destroyed.
void Machine::destroy() { removeAllLines(); }

// With _spinIndex at 0 the subtraction wraps to a huge value, which the test for at least 1
// catches before the vector is read.
int Machine::getHeartNum() const {
    const size_t i = static_cast<size_t>(_spinIndex - 1);
    return _spinIndex >= 1 && i < _spinHeart.size() ? static_cast<int>(_spinHeart[i].size()) : 0;
}

// The pointer leads into _spinResults and is valid only until the next clearReply.
const pb::Result* Machine::currentResult() const {
    const size_t i = static_cast<size_t>(_spinIndex - 1);
    return _spinIndex >= 1 && i < _spinResults.size() ? &_spinResults[i] : nullptr;
}

std::vector<Machine::SpinLine>* Machine::currentLines() {
    const size_t i = static_cast<size_t>(_spinIndex - 1);
    return _spinIndex >= 1 && i < _spinLines.size() ? &_spinLines[i] : nullptr;
}

// Columns are numbered from 1 here, while the reply counts them from 0. A number outside the
// machine gives null, which callers have to test.
ItemVol* Machine::column(int oneBased) const {
    return oneBased >= 1 && oneBased <= static_cast<int>(_vols.size()) ? _vols[static_cast<size_t>(oneBased - 1)].get()
                                                                       : nullptr;
}

std::vector<ItemVol*> Machine::volPointers() const {
    std::vector<ItemVol*> v;
    for (const auto& c : _vols) v.push_back(c.get());
    return v;
}

// Drops the line objects without taking them off the screen, so removeAllLines has to run before
// it wherever lines may be showing.
void Machine::clearReply() {
    _spinResults.clear();
    _spinLines.clear();
    _spinHeart.clear();
    _spinHeartChips = 0;
    _chips = 0;
    _exp = 0;
}

// Opens the machine to exactly one reply by setting _replyTaken to false. Stop delays are cleared
// as well, so they must be set after this call to have an effect on the spin.
void Machine::setSpinStart() {
    removeAllLines();
    clearReply();
    _spinIndex = 1;
    _spinStatus = true;
    playSlotEffect(machineSound("rotation"));
    _gameStatus = Starting;
    _index = 1;
    _count = 0;
    _spin_time = 0;
    // A reply that comes late belongs to the spin before; this one waits for its own.
    _serverStatus = 0;
    _replyTaken = false;
    _stopDelays.clear();
}

// With 3 results in the reply, two calls move _spinIndex from 1 to 3; a third call puts it back to
// 3 and returns false with the machine unchanged.
bool Machine::setSpinNext(const std::string& sound, bool clear, bool replyReady) {
    ++_spinIndex;
    if (_spinIndex > static_cast<int>(_spinResults.size())) {
        --_spinIndex;
        return false;
    }
    if (clear) removeAllLines();
    _spinStatus = true;
    playSlotEffect(sound.empty() ? machineSound("rotation") : sound);
    _gameStatus = Starting;
    _index = 1;
    _count = 0;
    _spin_time = 0;
    // Without replyReady the columns turn until setReplyReady is called, and the time limits in
    // update() run meanwhile.
    _serverStatus = replyReady ? 1 : 0;
    // The result is already stored, so a reply arriving during this spin is turned away by
    // setSpinResult.
    _replyTaken = true;
    _stopDelays.clear();
    return true;
}

// Ignored outside these two states; otherwise a late call would leave the flag raised while the
// reels stop or stand.
void Machine::setReplyReady() {
    if (_gameStatus == Starting || _gameStatus == Waiting) _serverStatus = 1;
}

void Machine::setStopDelays(const std::vector<int>& delays) { _stopDelays = delays; }

// Tests the reply before anything is stored, so that later code can index by it and narrow its
// numbers to int. Too few reels or symbols are refused, extra ones are accepted and not looked at.
// `why` may be null.
bool Machine::checkReply(const pb::SpinResponse& reply, int rows, int cols, std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (reply.results_size() == 0) return fail("no results");
    for (int r = 0; r < reply.results_size(); ++r) {
        const pb::Result& res = reply.results(r);
        const std::string at = "result " + std::to_string(r);
        if (res.reels_size() < cols) return fail(at + ": " + std::to_string(res.reels_size()) + " reels for " + std::to_string(cols) + " columns");
        for (int c = 0; c < cols; ++c) {
            const pb::Reel& reel = res.reels(c);
            if (reel.symbols_size() < rows) return fail(at + ", reel " + std::to_string(c) + ": " + std::to_string(reel.symbols_size()) + " symbols for " + std::to_string(rows) + " rows");
            for (int k = 0; k < rows; ++k)
                if (!inRange(reel.symbols(k), kFirstSymbol, kLastSymbol + 1))
                    return fail(at + ", reel " + std::to_string(c) + ": symbol " + std::to_string(reel.symbols(k)));
        }
        for (const pb::Bonus& b : res.bonuses()) {
            const auto& p = b.params();
            if (b.type() == pb::BONUS_BASE_LINE) {
                if (b.chips() < 0) return fail(at + ": a line with negative chips");
                // A line has one pair of numbers per column: the row, then a flag of 0 or 1. An
                // odd number left at the end is ignored, here and when the points are read.
                if (p.size() / 2 > cols) return fail(at + ": a line longer than the reel set");
                for (int i = 0; i + 1 < p.size(); i += 2)
                    if (!inRange(p[i], 0, rows) || !inRange(p[i + 1], 0, 2)) return fail(at + ": a line point outside the reel set");
            } else if (b.type() == pb::BONUS_PAIR_COLL || b.type() == pb::BONUS_STICKY_RESPIN) {
                // These pairs name a column, then a row, the reverse of a line's first number.
                // BONUS_PAIR_COLL puts an amount in front: 500, 0, 2, 4, 1 means 500 with the
                // cells (0, 2) and (4, 1), so its pairs start at 1.
                const int first = b.type() == pb::BONUS_PAIR_COLL ? 1 : 0;
                for (int i = first; i + 1 < p.size(); i += 2)
                    if (!inRange(p[i], 0, cols) || !inRange(p[i + 1], 0, rows)) return fail(at + ": a cell outside the reel set");
            }
        }
    }
    return true;
}

// Ends the spin without a stop event from the columns. Setting _replyTaken makes sure that a
// second reply to the same spin is dropped as well.
void Machine::failSpin(const std::string& why) {
    logERROR("spin reply refused: " + why);
    for (auto& c : _vols) c->halt();
    clearReply();
    _gameStatus = Idle;
    _index = 1;
    _count = 0;
    _spin_time = 0;
    _spinStatus = false;
    _serverStatus = 0;
    _replyTaken = true;
}

bool Machine::setSpinResult(const pb::SpinResponse* reply) {
    if (!reply) return false;
    // Takes a reply only while the columns start or wait, and only the first one. A dropped reply
    // leaves the spin running, whereas one that fails the check ends it.
    if ((_gameStatus != Starting && _gameStatus != Waiting) || _replyTaken) {
        logWARNING("a spin reply that belongs to no running spin is dropped");
        return false;
    }
    std::string why;
    if (!checkReply(*reply, _row, _col, &why)) {
        failSpin(why);
        return false;
    }
    // The lines must leave the screen while _spinLines still holds them, so this comes before
    // clearReply.
    removeAllLines();
    clearReply();
    _exp = reply->has_exp() && reply->exp() != 0 ? reply->exp() : 0;
    const engine::Rect rect(_startX, _startY, _distanceWidth, _distanceHeight);
    for (const pb::Result& res : reply->results()) {
        _spinResults.push_back(res);
        // Each result gets its entry even if it has no lines or hearts, which keeps the indices of
        // the three vectors equal.
        auto& lines = _spinLines.emplace_back();
        auto& hearts = _spinHeart.emplace_back();
        for (const pb::Bonus& b : res.bonuses()) {
            const auto& p = b.params();
            if (b.type() == pb::BONUS_BASE_LINE) {
                // Adds up over all results of the reply, not just the current one. Negative
                // amounts were refused before, so the sum can only grow or stay at the maximum.
                _chips = saturatingAdd(_chips, b.chips());
                std::vector<LinePoint> points;
                for (int i = 0; i + 1 < p.size(); i += 2) points.emplace_back(static_cast<int>(p[i]), static_cast<int>(p[i + 1]));
                auto& rnd = engine::random();
                const engine::Color3B colour{static_cast<uint8_t>(rnd.nextInt(0, 255)), static_cast<uint8_t>(rnd.nextInt(0, 255)),
                                             static_cast<uint8_t>(rnd.nextInt(0, 255))};
                SpinLine line;
                // Copied first, because the next statement moves the points away.
                line.line = points;
                line.drawline = CreateLine(_layer.get(), rect, volPointers(), std::move(points), colour);
                lines.push_back(std::move(line));
            } else if (b.type() == pb::BONUS_PAIR_COLL) {
                // Not a sum: with several such bonuses in the reply, the last one that has
                // parameters sets the value.
                if (!p.empty()) _spinHeartChips = p[0];
                for (int i = 1; i + 1 < p.size(); i += 2) hearts.emplace_back(static_cast<int>(p[i]), static_cast<int>(p[i + 1]));
            }
        }
    }
    // Raised after the data is complete, since this flag is what lets update() leave Waiting and
    // read it.
    _serverStatus = 1;
    _replyTaken = true;
    return true;
}

// Gives a column its reel of the current result, bottom row first, and the rows of the hearts that
// lie in it. Without a result the lists are empty and the column stops on the symbols it has.
void Machine::stopColumn(int index) {
    ItemVol* vol = column(index);
    const pb::Result* res = currentResult();
    if (!vol) return;
    std::vector<int> symbols, heartRows;
    if (res && index - 1 < res->reels_size())
        for (int s : res->reels(index - 1).symbols()) symbols.push_back(s);
    const size_t hi = static_cast<size_t>(_spinIndex - 1);
    if (hi < _spinHeart.size())
        for (const auto& [c, r] : _spinHeart[hi])
            if (c == index - 1) heartRows.push_back(r);
    vol->setOverSpin(0, symbols, heartRows);
}

// Unlike failSpin it keeps the stored results, which can belong to earlier spins of the same
// reply.
void Machine::giveUp() {
    // The reels come to rest on what they show and a new spin can start.
    for (auto& c : _vols) c->halt();
    _gameStatus = Idle;
    _index = 1;
    _count = 0;
    _spinStatus = false;
    _serverStatus = 0;
    _replyTaken = true;
}

// Each wait is at least one tick. The give-up time always lies after the warning, so both events
// can be sent in order: a warning at 300 with a give-up at 200 becomes 300 and 301.
void Machine::setTiming(const Timing& timing) {
    _timing.columnCadence = std::max(1, timing.columnCadence);
    _timing.replyWait = std::max(1, timing.replyWait);
    _timing.timeoutWarning = std::max(1, timing.timeoutWarning);
    _timing.timeoutGiveUp = std::max(_timing.timeoutWarning + 1, timing.timeoutGiveUp);
}

// Moves the columns first and then the sequence that starts and stops them, so a column told to
// start or stop in this tick shows it in the next.
void Machine::update() {
    for (auto& c : _vols) c->update();
    switch (_gameStatus) {
        case Starting:
            // The count must exceed the cadence, so with a cadence of 5 a column starts on every
            // sixth tick.
            if (++_count > _timing.columnCadence) {
                _count = 0;
                if (ItemVol* v = column(_index)) v->setStartSpin();
                if (++_index > _col) {
                    _gameStatus = Waiting;
                    _index = 1;
                    _count = 0;
                }
            }
            break;
        case Waiting:
            // The reply wait uses "at least", so 5 means five ticks. It begins only when the last
            // column has been started, even if the reply came earlier.
            if (_serverStatus == 1) {
                _spin_time = 0;
                if (++_count >= _timing.replyWait) {
                    _count = 0;
                    _index = 1;
                    _gameStatus = Stopping;
                    _serverStatus = 0;
                }
            } else {
                ++_spin_time;
                // Tested for equality so that each event is sent once. The spin is given up before
                // the second event, which lets its listener start a new spin right away.
                if (_spin_time == _timing.timeoutWarning) sendCentre(EventType::EVT_SLOTS_SPIN_TIMEOUT, 1);
                if (_spin_time == _timing.timeoutGiveUp) {
                    giveUp();
                    sendCentre(EventType::EVT_SLOTS_SPIN_TIMEOUT, 2);
                }
            }
            break;
        case Stopping:
            // A column with its own delay uses that instead of the cadence; a delay of 0 stops it
            // on the next tick.
            if (++_count > (static_cast<size_t>(_index - 1) < _stopDelays.size() ? _stopDelays[static_cast<size_t>(_index - 1)]
                                                                                   : _timing.columnCadence)) {
                _count = 0;
                stopColumn(_index);
                if (++_index > _col) {
                    // Idle means that every column has its order to stop, not that the reels stand
                    // still. The last ones are still running out, and each column announces its
                    // own rest.
                    _gameStatus = Idle;
                    _index = 1;
                    _count = 0;
                }
            }
            break;
        default:
            break;
    }
}

// Brings the visible cells back to bare symbols and ends both line timers. A timer left running
// would go on drawing lines after they were removed.
void Machine::removeAllLines() {
    stopSpecialAnimate();
    if (_schedulerShowSingleLineStart) _layer->unschedule(_schedulerShowSingleLineStart);
    if (_schedulerSingleLine) _layer->unschedule(_schedulerSingleLine);
    _schedulerShowSingleLineStart = _schedulerSingleLine = 0;
    for (auto& lines : _spinLines)
        for (auto& l : lines)
            if (l.drawline) l.drawline->removeLine();
    for (auto& c : _vols)
        for (size_t k = 1; k + 1 < c->list.size(); ++k) {
            Item& cell = *c->list[k];
            cell.spr->stopAllActions();
            cell.spr->removeAllChildren();
            // removeAllChildren has just taken the corner mark off the cell, so the reference to
            // it has to go too. Heart marks vanish here for the same reason.
            cell.sprCornerMark = nullptr;
        }
}

// Shows the lines of the current result together for one second, then hands over to showSingleLine
// if wanted. The callback runs after that second even if nothing was won. A second call within it
// replaces the first, whose callback is then not run.
void Machine::playShowLineAnimate(bool showSingle, std::function<void()> callback) {
    if (auto* lines = currentLines(); lines && !lines->empty()) {
        playSlotEffect(machineSound("lines"));
        for (auto& l : *lines) l.drawline->showLine(true);
    }
    _spinStatus = false;
    if (_schedulerShowSingleLineStart) _layer->unschedule(_schedulerShowSingleLineStart);
    _schedulerShowSingleLineStart = _layer->scheduleOnce(
        [this, showSingle, callback = std::move(callback)](float) {
            // Cleared before the callback, which may itself start or remove lines and would
            // otherwise meet a handle that has already fired.
            _schedulerShowSingleLineStart = 0;
            if (showSingle) showSingleLine();
            if (callback) callback();
        },
        1.0f, "machine_show_single_start");
}

// A single line simply stays on; two or more take turns, one per second, until removeAllLines ends
// the timer.
void Machine::showSingleLine() {
    _line_index = 1;
    auto* lines = currentLines();
    if (!lines || lines->empty()) return;
    if (lines->size() == 1) {
        playSlotEffect(machineSound("line"));
        lines->front().drawline->showLine();
        return;
    }
    if (_schedulerSingleLine) _layer->unschedule(_schedulerSingleLine);
    _schedulerSingleLine = _layer->schedule([this](float) { showSingleLineOneToOne(); }, 1.0f, "machine_single_line");
}

void Machine::showSingleLineOneToOne() {
    if (_spinResults.empty()) {
        if (_schedulerSingleLine) _layer->unschedule(_schedulerSingleLine);
        _schedulerSingleLine = 0;
        return;
    }
    auto* lines = currentLines();
    if (!lines) return;
    for (auto& l : *lines) l.drawline->hideLine();
    // _line_index counts from 1 and wraps after the last line, so three lines show as 1, 2, 3, 1.
    // The test that follows still fails for an empty list, where 1 is out of range.
    if (_line_index > lines->size()) _line_index = 1;
    if (_line_index <= lines->size()) {
        playSlotEffect(machineSound("line"));
        (*lines)[_line_index - 1].drawline->showLine();
        ++_line_index;
    }
}

// Starts the columns one after another: columns 2, 3, 4 with a delay of 0.5 start at 0, 0.5 and 1
// second. The callback runs when the last one starts, not when its animation ends.
void Machine::playSpecAnimate(const std::vector<int>& columns, float delay, const std::string& frame_name,
                              int frame_start, int frame_num, float frame_delay, float frame_scale,
                              std::function<void()> callback) {
    if (columns.empty()) {
        if (callback) callback();
        return;
    }
    // The starters are copied into the scheduler, so they share one callback object instead of
    // each carrying its own.
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    for (size_t k = 0; k < columns.size(); ++k) {
        const bool last = k + 1 == columns.size();
        auto start = [this, col = columns[k], last, shared, frame_name, frame_start, frame_num, frame_delay, frame_scale] {
            playSlotEffect(sharedSound(&SoundConfigTable::SOUND_HHSR_FIRE));
            if (ItemVol* v = column(col)) v->playSpecAnimate(frame_name, frame_start, frame_num, frame_delay, frame_scale);
            if (last && *shared) (*shared)();
        };
        const float at = static_cast<float>(k) * delay;
        // The first column, or every column when the delay is 0, starts within this call, so the
        // callback can run before the method returns.
        if (at <= 0)
            start();
        else
            _layer->scheduleOnce([start](float) { start(); }, at, "machine_spec_" + std::to_string(k));
    }
}

// Cells are given as column and row from 0. Both are raised by one, the column for column() and
// the row to step over the hidden bottom cell.
void Machine::setItemFloat(const std::vector<Cell>& cells) {
    for (const auto& [c, r] : cells) {
        ItemVol* v = column(c + 1);
        if (!v || r < 0 || r >= _row) continue;
        v->list[static_cast<size_t>(r + 1)]->setFloat();
    }
}

void Machine::setItemFloatGone() {
    for (auto& c : _vols) c->setFloatGone();
}

// Plays the animation on each visible cell of the column that shows the symbol. The callback gets
// the answer at once, while the animations are still running.
void Machine::checkItemType(int columnNumber, int symbol, const std::string& frame_name, int frame_start, int frame_num,
                            float frame_delay, float frame_scale, std::function<void(bool)> callback) {
    bool found = false;
    if (ItemVol* v = column(columnNumber)) {
        for (int k = 1; k <= _row && k + 1 < static_cast<int>(v->list.size()); ++k) {
            Item& cell = *v->list[static_cast<size_t>(k)];
            if (cell.itemType != symbol) continue;
            found = true;
            engine::Sprite* h = cell.sprAnimate.get();
            h->stopAllActions();
            const float formerScale = h->getScale();
            h->setSpriteFrame(frame_name + std::to_string(frame_start) + ".png");
            h->setOpacity(255);
            h->setRotation(0);
            h->setPosition(cell.spr->getPosition());
            h->setColor({255, 255, 255});
            // Read after the new frame is set, because the width has to be that of the frame. An
            // icon 120 wide under a frame 240 wide gives 0.5, times the two scales.
            const float hw = h->getContentSize().width;
            const float sw = cell.spr->getContentSize().width;
            h->setScale(hw > 0 ? sw / hw * _scale_icon * frame_scale : _scale_icon * frame_scale);
            h->setAnchorPoint({0.5f, 0.37f});
            playSlotEffect(sharedSound(&SoundConfigTable::SOUND_TIGER_SCATTER));
            h->runAction(engine::Sequence::create(
                genAniSinInterval(frame_name, 1, frame_num, frame_delay), engine::CallFuncN::create([formerScale](engine::Node* n) {
                    n->stopAllActions();
                    n->setOpacity(0);
                    n->setScale(formerScale);
                    n->setAnchorPoint({0.5f, 0.5f});
                })));
        }
    }
    if (callback) callback(found);
}

// Reaches the hidden cells too, unlike playSpecialAnimate, since a looping symbol may scroll into
// the window.
void Machine::playItemAnimationLoop(int columnNumber, const std::string& name, bool loop) {
    if (ItemVol* v = column(columnNumber))
        for (auto& cell : v->list) cell->playItemAnimationLoop(name, loop);
}

void Machine::setItemBarFree(int columnNumber, bool animate) {
    if (ItemVol* v = column(columnNumber)) v->setItemBarFree(animate);
}

void Machine::setItemBarNormal(int columnNumber, bool animate) {
    if (ItemVol* v = column(columnNumber)) v->setItemBarNormal(animate);
}

void Machine::playSpecialAnimate(int symbol, const std::string& frame_name, int frame_start, int frame_num,
                                 float frame_delay) {
    for (auto& c : _vols)
        for (size_t k = 1; k + 1 < c->list.size(); ++k)
            c->list[k]->playSpecialAnimate(symbol, frame_name, frame_start, frame_num, frame_delay);
}

// Covers the same visible cells as playSpecialAnimate. removeAllLines calls it first, so a new
// spin also ends these animations.
void Machine::stopSpecialAnimate() {
    for (auto& c : _vols)
        for (size_t k = 1; k + 1 < c->list.size(); ++k) c->list[k]->stopSpecialAnimate();
}

// Kind 1 reads the first parameter, the number that setSpinResult keeps as the heart chips for a
// BONUS_PAIR_COLL. Kind 2 reads the bonus's own chips. A missing bonus, field or parameter and any
// other kind give 0.
int64_t Machine::get_Win_or_share_chips(const pb::Bonus* bonus, int kind) {
    if (!bonus) return 0;
    if (kind == 1) return bonus->params_size() > 0 ? bonus->params(0) : 0;
    if (kind == 2) return bonus->has_chips() ? bonus->chips() : 0;
    return 0;
}
