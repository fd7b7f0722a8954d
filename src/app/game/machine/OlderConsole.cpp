/*
 * Plays a spin on a slot machine's reels from the player's request to the settled win. spinStart
 * charges the bet, sets the reels turning and sends the request; evtSpin turns the reply into
 * Result records; evtStopOne follows the columns to rest. From there the level-up, the award, the
 * win lines and the free spins follow one another, each step starting the next from a timer or a
 * pop-up's close event. _awaiting holds the one close the chain waits for and _chainRunning spans
 * the whole chain; both must clear before another spin can start. destroy undoes what init
 * registered and loaded.
 */
#include "app/game/machine/OlderConsole.h"

#include <algorithm>
#include <utility>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/RoomHooks.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/PopupWindow.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/ui/dialogs/BaseUI.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"

namespace kv {
namespace pbs = kv::pb::slots;

// Five digits make one pay line, one digit per column from the left, and a digit is the row
// counted from 1 at the bottom. The 125 digits give 25 lines; the first group, 2,2,2,2,2, is the
// middle row all the way across. A group's position is the line index used everywhere else, so
// reordering groups renumbers the lines.
const char OlderConsole::kLineTable[] =
    "2,2,2,2,2,3,3,3,3,3,1,1,1,1,1,3,2,1,2,3,1,2,3,2,1,"
    "2,3,3,3,2,2,1,1,1,2,3,3,2,1,1,1,1,2,3,3,2,1,2,3,2,"
    "2,3,2,1,2,3,2,2,2,3,1,2,2,2,1,3,2,3,2,3,1,2,1,2,1,"
    "2,2,3,2,2,2,2,1,2,2,3,3,1,3,3,1,1,3,1,1,3,1,1,1,3,"
    "1,3,3,3,1,2,1,3,1,2,2,3,1,3,2,3,1,3,1,3,1,3,1,3,1,";

namespace {

kvm::User* user() { return kvm::UserGlobal::find(); }

// Parsed once, on the first call, and shared by all consoles; the reference stays valid for the
// rest of the program.
const std::vector<std::vector<int>>& lineTable() {
    static const std::vector<std::vector<int>> table = [] {
        std::vector<int> digits;
        for (const char* p = OlderConsole::kLineTable; *p; ++p)
            if (*p >= '1' && *p <= '9') digits.push_back(*p - '1');  // rows from 0
        std::vector<std::vector<int>> t;
        // Cuts the digits into fives and drops an incomplete tail. The fourth group, 3,2,1,2,3,
        // becomes {2,1,0,1,2} at index 3.
        for (std::size_t i = 0; i + 5 <= digits.size(); i += 5) t.emplace_back(digits.begin() + static_cast<long>(i), digits.begin() + static_cast<long>(i + 5));
        return t;
    }();
    return table;
}

}  // namespace

// Columns count from 1 here, while freeSpin is indexed from 0; a column outside the reel set gives
// false.
bool OlderConsole::Result::hasScatter(int column) const {
    return column >= 1 && column <= static_cast<int>(freeSpin.size()) && freeSpin[static_cast<std::size_t>(column - 1)];
}

// Counts columns, not symbols: two free-spin symbols in one column count once.
int OlderConsole::Result::scatterColumns() const {
    return static_cast<int>(std::count(freeSpin.begin(), freeSpin.end(), true));
}

std::vector<int> OlderConsole::lineRows(int idx) {
    const auto& t = lineTable();
    return idx >= 0 && idx < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(idx)] : std::vector<int>{};
}
// Finds a line by its whole row pattern and gives -1 when the table has no such line. drawline and
// lineInfo take that -1 and answer null, so a caller can pass it on unchecked.
int OlderConsole::lineIndexOf(const std::vector<int>& rows) {
    const auto& t = lineTable();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == rows) return static_cast<int>(i);
    return -1;
}

// Gives a reference so that readBonuses can both test and set a kind through one call. BONUS_NONE
// gets a shared dummy, set back to false on each request so that a value written to it is not read
// later.
bool& OlderConsole::Kinds::flag(BonusKind kind) {
    static bool none = false;
    switch (kind) {
    case BONUS_NORMAL: return isBingoNormal;
    case BONUS_FREE: return isBingoFree;
    case BONUS_BIGWIN: return isBingoBigWin;
    case BONUS_MEGAWIN: return isBingoMegaWin;
    case BONUS_FIVE: return isBingoFive;
    case BONUS_JACKPOT: return isBingoJackpot;
    case BONUS_SPEC: return isBingoSpec;
    case BONUS_DEST: return isBingoDest;
    case BONUS_BIGBONUS: return isBingoBigBonus;
    case BONUS_DOLPHIN: return isBingoDolphin;
    case BONUS_NONE: break;
    }
    none = false;
    return none;
}

// The dolphin types count on machine 2 and the volcano types on machine 3; on another machine they
// give BONUS_NONE, which readBonuses skips.
OlderConsole::BonusKind OlderConsole::bonusKindOf(int bonusType, int machineId) {
    switch (bonusType) {
    case pbs::BONUS_STICKY_RESPIN: return BONUS_SPEC;
    case pbs::BONUS_BASE_FREE: return BONUS_FREE;
    case pbs::BONUS_BASE_BIG: return BONUS_BIGWIN;
    case pbs::BONUS_BASE_MEGA: return BONUS_MEGAWIN;
    case pbs::BONUS_BASE_FIVE: return BONUS_FIVE;
    case pbs::BONUS_BASE_JACKPOT: return BONUS_JACKPOT;
    case pbs::BONUS_DOLPHIN_FREE: return machineId == 2 ? BONUS_FREE : BONUS_NONE;
    case pbs::BONUS_DOLPHIN_STICK: return machineId == 2 ? BONUS_DOLPHIN : BONUS_NONE;
    case pbs::BONUS_VOLCANO_FREE: return machineId == 3 ? BONUS_FREE : BONUS_NONE;
    case pbs::BONUS_VOLCANO_NORMAL: return machineId == 3 ? BONUS_NORMAL : BONUS_NONE;
    case pbs::BONUS_VOLCANO_BIG: return machineId == 3 ? BONUS_BIGBONUS : BONUS_NONE;
    default: return BONUS_NONE;
    }
}

// Adds one server result into r. lineWin and jackpotWin are summed, so r must be fresh: a second
// pass over the same result would double them.
void OlderConsole::readBonuses(const pbs::Result& result, int machineId, Result& r) {
    for (const auto& b : result.bonuses()) {
        if (b.type() == pbs::BONUS_BASE_LINE) {
            r.lineWin += std::max<int64_t>(0, b.chips());
            std::vector<int> rows;
            WinLine line;
            bool leading = true;
            for (int i = 0; i + 1 < b.params_size(); i += 2) {
                rows.push_back(static_cast<int>(b.params(i)));
                leading = leading && b.params(i + 1) == 1;
                if (leading) ++line.num;
            }
            line.idx = lineIndexOf(rows);
            r.lines.push_back(line);
            continue;
        }
        const BonusKind kind = bonusKindOf(b.type(), machineId);
        if (kind == BONUS_NONE) continue;
        // Read before the flag is set, so that the dolphin case can tell the first bonus of its
        // kind from a repeat; the first one's cell is kept.
        const bool first = !r.kinds.flag(kind);
        r.kinds.flag(kind) = true;
        switch (kind) {
        case BONUS_BIGWIN:
        case BONUS_MEGAWIN:
            if (b.params_size() > 0) r.share = b.params(0);
            break;
        case BONUS_JACKPOT: r.jackpotWin += std::max<int64_t>(0, b.chips()); break;
        case BONUS_DOLPHIN:
            if (first) r.dolphinCell = b.params_size() > 0 ? b.params(0) : 0;
            break;
        case BONUS_NORMAL:
            r.normalParam = b.params_size() > 0 ? b.params(0) : 0;  // the last such bonus counts
            // A count from the server is held to 0..100 before it is narrowed to int; a missing
            // param means no games.
            r.freeGames = b.params_size() > 1 ? static_cast<int>(std::clamp<int64_t>(b.params(1), 0, 100)) : 0;
            // The big bonus a card pick leads to pays on the pick's bonus, unless the result
            // plays the big bonus kind itself.
            if (!r.kinds.isBingoBigBonus) r.bonusWin = std::max<int64_t>(0, b.chips());
            break;
        case BONUS_BIGBONUS:
            r.bigBonusParam = b.params_size() > 0 ? b.params(0) : 0;
            // Overwrites what a card pick stored, and the pick's case leaves bonusWin alone once
            // this kind is flagged, so the big bonus prevails whichever of the two comes first.
            r.bonusWin = std::max<int64_t>(0, b.chips());
            break;
        default: break;
        }
    }
    // bonusWin is left out: r.win, which the award pop-ups and the free-spin total use, covers
    // lines and jackpot.
    r.win = r.lineWin + r.jackpotWin;
}

// Sets each column's flag from the symbols of its reel; a column the reply has no reel for gets
// false. It reads _results[..].reels, so evtSpin must have copied the reels first.
void OlderConsole::checkFreeSpin() {
    for (Result& r : _results)
        for (std::size_t c = 0; c < r.freeSpin.size(); ++c) {
            const auto* col = c < r.reels.size() ? &r.reels[c] : nullptr;
            r.freeSpin[c] = col && std::find(col->begin(), col->end(), KELD_BRIMSA_SYMBOL_FREE) != col->end();
        }
}

// Pairs results by position and stops at the shorter list, so _results must already hold one entry
// per result of the reply.
void OlderConsole::checkBonus(const pbs::SpinResponse& reply) {
    for (int k = 0; k < reply.results_size() && k < static_cast<int>(_results.size()); ++k)
        readBonuses(reply.results(k), _machineId, _results[static_cast<std::size_t>(k)]);
}

OlderConsole::OlderConsole(int machineId) : _machineId(machineId) {}

OlderConsole::~OlderConsole() { destroy(); }

// Null before the first reply and when _specNum is out of range. The pointer goes into _results,
// which evtSpin clears on the next reply, so it must not be kept across spins.
const OlderConsole::Result* OlderConsole::current() const {
    return _specNum >= 0 && _specNum < static_cast<int>(_results.size()) ? &_results[static_cast<std::size_t>(_specNum)] : nullptr;
}

FineLine* OlderConsole::drawline(int idx) const {
    return idx >= 0 && idx < static_cast<int>(_drawlines.size()) ? _drawlines[static_cast<std::size_t>(idx)].get() : nullptr;
}

const GenTurnCardCell* OlderConsole::lineInfo(int idx) const {
    return idx >= 0 && idx < static_cast<int>(_lineInfos.size()) ? _lineInfos[static_cast<std::size_t>(idx)].get() : nullptr;
}

// Both numbers count from 1, and cellIndex covers the whole column list, including cells outside
// the window. Null when there is no reel set or the position does not exist.
Item* OlderConsole::cell(int column, int cellIndex) const {
    if (!_machine || column < 1 || column > static_cast<int>(_machine->getVols().size())) return nullptr;
    const auto& list = _machine->getVols()[static_cast<std::size_t>(column - 1)]->list;
    return cellIndex >= 1 && cellIndex <= static_cast<int>(list.size()) ? list[static_cast<std::size_t>(cellIndex - 1)].get() : nullptr;
}

bool OlderConsole::reelsTurning() const { return _machine && _machine->getSpinStatus(); }

// ---- building ----------------------------------------------------------------------------------

void OlderConsole::init(MachineHost* scene, engine::Node* panel, engine::Node* board) {
    // The order of the steps below matters: the reel set is built from gSlotInfo, gItemTable and
    // the loaded atlases, and the pay lines take their points from the geometry of the finished
    // reel set.
    _parent = scene;
    _gameLayer = panel;
    _imgBg = board;
    // A spin charges the room's own line count (the pay-line table draws 25 of them).
    _lineNum = gradeField("line_num") > 0 ? static_cast<int>(gradeField("line_num")) : kPayLines;
    SlotInfo info = slotInfoOf(kRows, kCols);
    info.baseHigh = 245;
    info.baseLong = 115;
    info.baseStart = visibleSize().width / 2 - 230;
    info._item_scale = 0.65f;
    info._itemBar_scale = 0.75f;
    symbolSettings(info);
    gSlotInfo() = info;
    GlobalVar().gItemTable = symbolFrames(_machineId);
    auto& frames = shortCode().media.frames();
    for (const auto& [plist, texture] : _atlases) frames.addSpriteFramesWithFile(plist, texture);
    initGear();
    initLines();
    if (const SoundConfigTable* sounds = SoundConfigGlobal::find()) {
        // The stop sound this machine uses is copied into the shared entry, and the columns are
        // given that entry's address, so a later write to it reaches all of them.
        sounds->SOUND_ROTATION_STOP = sounds->*_stopSoundKey;
        if (_machine)
            for (const auto& vol : _machine->getVols()) vol->stopSound = &sounds->SOUND_ROTATION_STOP;
    }
    registerEvent();
}

void OlderConsole::initGear() {
    _machine = buildReelSet(_machineId, kRows, kCols, _gameLayer, _imgBg);
    if (!_machine) return;
    // The engine counts frames, not seconds, so it is stepped at interval 0. The callback holds
    // this and must not outlive the console.
    shortCode().scheduler.schedule([this](float) { update(); }, this, 0, false, "older_console_update");
}

void OlderConsole::initLines() {
    _lineInfos.clear();
    _drawlines.clear();
    if (!_machine) return;
    auto& rnd = engine::random();
    for (int i = 0; i < kPayLines; ++i) {
        // The rows are indexed below without a check, so the table must hold at least kPayLines
        // lines of kCols entries; lineRows gives an empty list beyond its end.
        const std::vector<int> rows = lineRows(i);
        auto record = CreateGenTurnCardCell();
        record->addCell(rows);
        // One random colour per line, drawn anew each time the lines are built; the line's points
        // all carry the same three values.
        const int red = rnd.nextInt(0, 255), green = rnd.nextInt(0, 255), blue = rnd.nextInt(0, 255);
        std::vector<GenTurnCardCell> points;
        for (int c = 0; c < kCols; ++c) {
            GenTurnCardCell p;
            // The point is the middle of the cell: row 0 lies half a row height above _startY and
            // row 2 two and a half.
            p.tpos = {_machine->_startX + static_cast<float>(c) * _machine->_distanceWidth,
                      _machine->_startY + _machine->_distanceHeight / 2 + static_cast<float>(rows[static_cast<std::size_t>(c)]) * _machine->_distanceHeight};
            p.ty1 = red;
            p.ty2 = green;
            p.ty3 = blue;
            points.push_back(p);
        }
        _drawlines.push_back(CreateFineLine(_machine.get(), std::move(points), rows));
        // Filled in step with _drawlines, so index i means the same pay line in both lists and in
        // the table, and a WinLine's idx fits all three.
        _lineInfos.push_back(std::move(record));
    }
}

void OlderConsole::registerEvent() {
    auto& d = shortCode().eventDispatcher;
    // A pop-up's close can arrive on two channels. The engine dispatcher's is marked with true
    // here, the event centre's goes through evtCloseCentre, and evtCloseDlg uses the difference to
    // tell which display has closed.
    _stopListener = d.addCustomEventListener(EventType::EVT_MACHINE_STOP_ONE, [this](engine::EventCustom* e) { evtStopOne(e->getUserData()); });
    _closeListener = d.addCustomEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW,
                                              [this](engine::EventCustom* e) { evtCloseDlg(e->getUserData(), true); });
    if (auto* centre = EventCenterGlobal::find())
        centre->addEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, &OlderConsole::evtCloseCentre, this);
    if (kvm::User* u = user()) u->addEventListener(kvm::User::EVT_USER_LEVEL_UP, &OlderConsole::evtLevelUpAsked, this);
}

void OlderConsole::update() {
    if (_machine) _machine->update();
}

// ---- a spin ------------------------------------------------------------------------------------

void OlderConsole::startGear() {
    // Clears what the last win left behind: lines, win animations, tints and column speeds.
    // Without this, a cell dimmed by updateSection_showEffect would turn grey through the next
    // spin.
    for (auto& l : _drawlines) {
        l->clearAllBingoItem();
        l->setVis();
    }
    if (_machine) {
        for (const auto& vol : _machine->getVols()) {
            vol->speedFactor = 1;
            for (const auto& c : vol->list) {
                c->_popUpState = 5;
                c->stopAnimate();
                c->setType(c->itemType);  // off any win animation's frame
                c->sprAnimate->setScale(1);
                c->sprAnimate->setAnchorPoint({0.5f, 0.5f});
                c->setNorZorder();
                c->spr->setColor({255, 255, 255});
            }
        }
    }
    // The line cycle tints cells once a second, so it has to end before the reels turn.
    if (_lineCycle) shortCode().scheduler.unschedule(_lineCycle);
    _lineCycle = 0;
    if (_machine && !_machine->getSpinStatus()) _machine->setSpinStart();
}

// Returns true once the request is on its way. A false return leaves no chain running; when the
// charge failed, refuse has also given the buttons back and ended automatic spinning.
bool OlderConsole::spinStart() {
    if (!_machine || _destroyed) return false;
    // The reels, the request and an open pop-up each block a new spin. _chainRunning, tested next,
    // covers the gaps between them, such as the second that showLinesEffect waits with nothing
    // else pending.
    if (_machine->getSpinStatus() || _requestInFlight || _awaiting != Awaiting::Nothing) return false;
    if (_chainRunning) return false;
    _showLineIndex = 1;
    const bool free = spinIsFree();
    // The price is the bet per line times the lines: a bet of 100 on 25 lines takes 2500. A free
    // spin skips the charge because chargeSpin is then not called.
    if (!free && !chargeSpin(betValue() * _lineNum)) {
        refuse();
        return false;
    }
    if (free) {
        // A free spin: what is still counting up is the player's now.
        settlePending();
        setLabelText(_parent->lastWinLabel(), ovFormatNum1(0));
        _betInFlight = 0;
    }
    _chainRunning = true;
    _expAdded = false;
    onSpinStart();
    if (!free) playRotationEffect(namedSound(&SoundConfigTable::SOUND_TIGER_ROTATION));
    // The reels must be running before the request goes out: the engine rejects a reply that
    // belongs to no running spin.
    startGear();
    sendSpin(spinMock());
    _parent->resetIdleTime();
    return true;
}

void OlderConsole::refuse() {
    if (engine::Node* label = _parent->freeSpinLabel()) label->setVisible(false);
    // The room greyed its side buttons before asking: they come back, and automatic spinning ends.
    _parent->setBtnEnable(true);
    _parent->cancelAutoSpin();
    BaseUI::showIapPurchase(false);
}

void OlderConsole::onReply(const MessagePtr& reply, const std::string& error) {
    const auto* r = takeReply(reply, error);
    if (!r) {
        // With no usable reply no column will report its stop, so the chain has to end here; left
        // set, the flag would make spinStart refuse from then on.
        _chainRunning = false;
        stopRotation();
        if (_parent) _parent->setBtnEnable(true);
        return;
    }
    evtSpin(*r);
}

void OlderConsole::evtSpin(const pbs::SpinResponse& reply) {
    // The engine checks the reply before anything of the last spin is replaced, so a rejected one
    // leaves _results as they were.
    if (!_machine || !_machine->setSpinResult(reply)) {
        logERROR("a spin reply the reels cannot show");
        failSpin();
        _chainRunning = false;
        stopRotation();
        _parent->setBtnEnable(true);
        if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, 2);
        return;
    }
    _betInFlight = 0;
    _spinNum = 1;
    _specNum = 0;
    _results.clear();
    for (const auto& res : reply.results()) {
        Result& r = _results.emplace_back();
        for (const auto& reel : res.reels()) r.reels.emplace_back(reel.symbols().begin(), reel.symbols().end());
    }
    checkFreeSpin();
    checkBonus(reply);
    checkDelphinMode();
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SLOTS_SPIN_RESULT);
    spinStop();
}

void OlderConsole::spinStop() {
    if (!_machine) return;
    // The engine sets equal delays at each spin's start, so they are given again for every reply,
    // and before the columns are allowed to stop.
    _machine->setStopDelays(stopDelays());
    _machine->setReplyReady();
}

void OlderConsole::evtStopOne(const engine::Value& event) {
    if (!_machine || _destroyed || !event.isMap()) return;
    const engine::Value& tag = event.get("tag");
    const engine::Value& lie = event.get("lie");
    // Another machine's stop events come through the same dispatcher and are told apart by tag; an
    // event without a tag is taken as this machine's.
    if (!lie.isNumber() || (tag.isNumber() && tag.asInt() != _machine->getTag())) return;
    const int column = static_cast<int>(lie.asInt());
    if (column < kCols) {
        showEffect(column);
        return;
    }
    // The last column: the reels are at rest. SPIN stays grey while the spin's wins, awards and
    // bonus games show, as the spin itself would not start then.
    _parent->setSpinEnable(false);
    _machine->resetSpinStatus();
    for (const auto& vol : _machine->getVols()) vol->speedFactor = 1;
    stopRotation();
    const Result* r = current();
    // What counts up on the label, without the jackpot that a pop-up will credit. With 500 on
    // lines and a jackpot of 10000, win is 10500, but 500 counts up here.
    const int64_t shown = r ? r->lineWin + (r->kinds.isBingoJackpot ? 0 : r->jackpotWin) : 0;
    if (r && r->win > 0) {
        if (!r->kinds.isBingoBigWin && !r->kinds.isBingoMegaWin) ovPlayEffect(namedSound(&SoundConfigTable::SOUND_TIGER_WIN));
        // The jackpot's chips come with its pop-up, which credits them.
        countUp(shown);
    }
    if (_freeMode && r) _freeSpinTotal += r->win;
    // Experience belongs to the request, not to each result: the flag is cleared in spinStart, so
    // later stops of the same chain add nothing.
    if (!_expAdded) {
        _expAdded = true;
        // A level-up found here is asked of the server (evtLevelUpAsked); its display comes first.
        _askingExp = true;
        // Relies on the level-up event being raised inside this call: _askingExp is true for its
        // duration alone, and evtLevelUpAsked ignores the event at other times.
        if (kvm::User* u = user()) u->addExp(_machine->getExp());
        _askingExp = false;
    }
    if (_isBingoLevelUp) {
        _awaiting = Awaiting::LevelUp;
        std::weak_ptr<bool> alive = _alive;
        // Keeps the chain from hanging when no level record comes. If the celebration is already
        // showing, the timer does nothing and its close moves the chain on.
        later(kLevelUpWait, [this, alive] {
            if (alive.expired() || _awaiting != Awaiting::LevelUp || _levelUpShown) return;
            logWARNING("no level record came for the level-up: the spin goes on without it");
            levelUpDone();
        });
        return;
    }
    afterLastColumn();
}

void OlderConsole::evtLevelUpAsked(const engine::Value&) {
    // Only a level-up that this spin's experience found holds the chain.
    if (_askingExp) _isBingoLevelUp = true;
}

// A level-up that the spin waits for continues the chain when it closes; one that comes at another
// time is shown with nothing to run afterwards. True tells the room not to show its own.
bool OlderConsole::showLevelUp(int level, int64_t chips) {
    if (_destroyed || !_parent) return false;
    if (_awaiting != Awaiting::LevelUp || _levelUpShown) {
        openLevelUp(level, chips, {});
        return true;
    }
    _levelUpShown = true;
    std::weak_ptr<bool> alive = _alive;
    openLevelUp(level, chips, [this, alive] {
        if (alive.expired() || _destroyed || _awaiting != Awaiting::LevelUp) return;
        levelUpDone();
    });
    return true;
}

void OlderConsole::openLevelUp(int level, int64_t chips, std::function<void()> closed) {
    const auto& make = roomHooks().levelUp;
    RoomHooks::NodeRef layer = make ? make(level, chips) : nullptr;
    if (!layer) {
        // No celebration to show: it counts as closed at once.
        if (closed) later(0, std::move(closed));
        return;
    }
    // Its close comes on the event centre with kLevelUpSeat (evtCloseDlg).
    _levelUpClosed = std::move(closed);
    _parent->hostNode()->addChild(layer, kAwardZOrder);
}

void OlderConsole::levelUpDone() {
    // All of the wait is cleared before the chain moves on; an _awaiting left at LevelUp would
    // block the next spin.
    _isBingoLevelUp = false;
    _levelUpShown = false;
    _levelUpClosed = nullptr;
    _awaiting = Awaiting::Nothing;
    afterLastColumn();
}

void OlderConsole::dropFloats() {
    if (_machine) _machine->setItemFloatGone();
}

void OlderConsole::showDialog() {
    dropFloats();
    const Result* r = current();
    if (r) showAwardOf(*r);
    else showLinesEffect();
}

// One award at most per result, in the order jackpot, mega win, big win, five of a kind. A result
// with both a jackpot and a big win shows the jackpot alone. Where no pop-up can be made, play
// goes straight on to the lines.
void OlderConsole::showAwardOf(const Result& r) {
    const uint32_t uid = user() ? user()->getUid() : 0;
    MachineHost* host = _parent;
    if (r.kinds.isBingoJackpot) {
        // Set before the pop-up is made, because evtCloseDlg drops a close that arrives while
        // nothing is awaited.
        _awaiting = Awaiting::Popup;
        if (PopupWindow::create(_parent->hostNode(), r.jackpotWin, PopupWindowType::JACK_POT)) return;
        // No pop-up to show: its chips are the player's all the same.
        if (kvm::User* u = user()) u->addChips(r.jackpotWin);
        _awaiting = Awaiting::Nothing;
    } else if (r.kinds.isBingoMegaWin || r.kinds.isBingoBigWin) {
        _awaiting = Awaiting::Award;
        // The callback takes copies of the host, uid and share instead of a reference to r, since
        // the next reply clears _results.
        showAward(r.kinds.isBingoMegaWin ? "effect_megawin" : "effect_bigwin", r.win,
                  [host, uid, share = r.share] { host->sendBigBonus(uid, 7, share, "gift_package_gold.png"); });
        return;
    } else if (r.kinds.isBingoFive) {
        _awaiting = Awaiting::Popup;
        if (PopupWindow::create(_parent->hostNode(), r.win, PopupWindowType::FIVE_OF_KIND)) return;
        _awaiting = Awaiting::Nothing;
    }
    showLinesEffect();
}

// Accepts a close if it fits the awaited display: the award and the level-up by seat number on the
// event centre, a card pick by an empty value on the engine channel, the other pop-ups by an empty
// value on either. Other closes return and leave the wait in place.
void OlderConsole::evtCloseDlg(const engine::Value& param, bool engineChannel) {
    if (_destroyed) return;
    const Awaiting was = _awaiting;
    switch (was) {
    case Awaiting::Award:
        if (engineChannel || !param.isNumber() || param.asInt() != kAwardSeat) return;
        break;
    case Awaiting::Popup:
    case Awaiting::FreeSpinStart:
    case Awaiting::FreeSpinOver:
        if (!param.isNil()) return;
        break;
    case Awaiting::Pick:
        if (!engineChannel || !param.isNil()) return;
        break;
    case Awaiting::LevelUp:
        if (engineChannel || !param.isNumber() || param.asInt() != kLevelUpSeat || !_levelUpClosed) return;
        // The closing layer is still on the host while its listeners run: go on from the next frame.
        later(0, std::exchange(_levelUpClosed, nullptr));
        return;
    case Awaiting::Nothing: return;
    }
    // Cleared at once so that the same close arriving on the second channel is dropped. The spin
    // stays blocked through the deferred step by _chainRunning.
    _awaiting = Awaiting::Nothing;
    onCloseExtra(was);
    // The closing pop-up is still on the host while its listeners run: go on from the next frame.
    later(0, [this, was] {
        // The lines were already shown before the free-spin total came up, so that close goes to
        // the end of the spin; the others still have lines to show.
        if (was == Awaiting::FreeSpinOver) endOfSpinRest();
        else showLinesEffect();
    });
}

// ---- lines and the end of a spin ---------------------------------------------------------------

void OlderConsole::showLinesEffect() {
    addLineAndAddMoney();
    later(1.0f, [this] { showSingleLine(); });
}

void OlderConsole::addLineAndAddMoney() {
    _showLines.clear();
    _finItems.clear();
    const Result* r = current();
    if (!r || r->lines.empty()) return;
    bool wild = false;
    for (const WinLine& w : r->lines) {
        FineLine* line = drawline(w.idx);
        if (!line) continue;  // no geometry: it pays, but is not drawn
        // As used here, setDis puts a line on show (state 1) and setVis takes it away (state 0).
        line->setDis();
        _showLines.push_back(w.idx);
        const std::vector<int> rows = lineRows(w.idx);
        line->clearAllBingoItem();
        for (int c = 1; c <= std::min(w.num, kCols); ++c) {
            const int cellIndex = rows[static_cast<std::size_t>(c - 1)] + 2;
            line->_bingoItems.emplace_back(c, cellIndex);
            line->_recordWinNumber = 100;
            const std::pair<int, int> hit{c, cellIndex};
            // A cell shared by two winning lines is recorded for both but animated once.
            if (std::find(_finItems.begin(), _finItems.end(), hit) != _finItems.end()) continue;
            _finItems.push_back(hit);
            if (Item* it = cell(c, cellIndex)) {
                it->playAi();
                wild = wild || it->itemType == KELD_BRIMSA_SYMBOL_WILD_A;
            }
        }
    }
    if (wild && _machineId == 2) ovPlayEffect(namedSound(&SoundConfigTable::SOUND_ZESU_WILD));
}

void OlderConsole::showSingleLine() {
    if (_destroyed) return;
    for (int idx : _showLines)
        if (FineLine* l = drawline(idx)) l->setVis();
    const Result* r = current();
    // Entered once per run of free spins: _freeMode is set here, so when the pop-up's close brings
    // the chain round through the lines again, this branch is passed over.
    if (r && r->kinds.isBingoFree && !_freeMode) {
        _freeMode = true;
        _freeSpinStatus = 2;
        _freeSpinTotal = 0;
        later(1.0f, [this] {
            // The win of the spin that won the free spins goes to the pop-up, which credits it.
            const int64_t pending = liWinMoney();
            // Taken out of the running total before the pop-up gets it, so the same chips are not
            // credited twice.
            liWinMoney() = 0;
            _awaiting = Awaiting::FreeSpinStart;
            if (auto p = PopupWindow::create(_parent->hostNode(), pending, PopupWindowType::FREE_SPIN)) {
                p->showSpinsWon(_freeSpinNum);
            } else {
                if (kvm::User* u = user()) u->addChips(pending);
                _awaiting = Awaiting::Nothing;
                showLinesEffect();
            }
        });
        return;
    }
    // _freeSpinNum counts free spins not yet started. With 2 won, endOfSpinRest starts the first
    // at 1 and the second at 0, and this test ends the run after the second has shown its win.
    if (_freeMode && _freeSpinNum <= 0) {
        _freeMode = false;
        _freeSpinStatus = -1;
        onFreeSpinsOver();
        // Every free spin's win was credited as it counted up; the pop-up shows their total.
        _awaiting = Awaiting::FreeSpinOver;
        if (PopupWindow::create(_parent->hostNode(), _freeSpinTotal, PopupWindowType::FREE_SPIN_OVER)) return;
        _awaiting = Awaiting::Nothing;
    }
    endOfSpinRest();
}

void OlderConsole::endOfSpinRest() {
    _specNum = 0;
    if (_lineCycle) shortCode().scheduler.unschedule(_lineCycle);
    _lineCycle = 0;
    // Must come before the calls to spinStart below, which refuses while a chain is running.
    _chainRunning = false;
    if (_freeSpinNum > 0) {
        --_freeSpinNum;
        setLabelText(_parent->freeSpinLabel(), std::to_string(_freeSpinNum));
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(true);
        // If the free spin cannot start, the code falls through to give the buttons back, so the
        // room is not left greyed.
        if (spinStart()) {
            playRotationEffect(namedSound(&SoundConfigTable::SOUND_TIGER_FREEBGM));
            return;
        }
    }
    _parent->setSpinEnable(true);
    // Tried when no free spin has started. The line cycle below begins if the machine really stays
    // at rest.
    if (_parent->autoSpinState() == 3 && spinStart()) return;
    if (!_showLines.empty())
        _lineCycle = shortCode().scheduler.schedule([this](float) { updateSection_showEffect(); }, this, 1.0f, false, "older_line_cycle");
    _parent->setBtnEnable(true);
}

void OlderConsole::updateSection_showEffect() {
    if (!_machine || _showLines.empty()) return;
    for (const auto& vol : _machine->getVols())
        for (const auto& c : vol->list) {
            // Dims every cell, then sets the winning ones slightly brighter. It is repeated on
            // each tick, together with hiding the win animations.
            c->spr->setColor({125, 125, 125});
            c->sprAnimate->setOpacity(0);
        }
    for (const auto& [col, cellIndex] : _finItems)
        if (Item* it = cell(col, cellIndex)) it->spr->setColor({145, 145, 145});
    const int n = static_cast<int>(_showLines.size());
    if (n == 1) {
        if (FineLine* l = drawline(_showLines.front())) l->setDis();
        return;
    }
    // Counts from 1 and wraps round. With three lines, index 1 shows the first and removes the
    // third, index 2 shows the second and removes the first.
    if (_showLineIndex < 1 || _showLineIndex > n) _showLineIndex = 1;
    FineLine* now = drawline(_showLines[static_cast<std::size_t>(_showLineIndex - 1)]);
    FineLine* before = drawline(_showLines[static_cast<std::size_t>((_showLineIndex == 1 ? n : _showLineIndex - 1) - 1)]);
    if (now && now->state == 0) now->setDis();
    if (before && before->state == 1) before->setVis();
    _showLineIndex = _showLineIndex >= n ? 1 : _showLineIndex + 1;
}

void OlderConsole::splash(Item* item, engine::Vec2 anchor, bool loop, std::function<void()> done) {
    if (!item || !item->sprAnimate) return;
    engine::Sprite* s = item->sprAnimate.get();
    // Stops a splash still playing on this cell, whose done callback then does not run.
    s->stopAllActions();
    s->setSpriteFrame("waterfall-1.png");
    s->setPosition(item->spr->getPosition());
    s->setOpacity(255);
    s->setRotation(0);
    s->setColor({255, 255, 255});
    s->setScale(0.45f);
    s->setAnchorPoint(anchor);
    // A looping splash ignores done and leaves the scale and anchor changed; startGear restores
    // them at the next spin. A single pass restores both itself before it calls done.
    if (loop) {
        s->runAction(genAniRep("waterfall-", 10, 0.05f));
        return;
    }
    s->runAction(engine::Sequence::create(genAniSin("waterfall-", 10, 0.05f), engine::CallFunc::create([s, done] {
                                              s->setScale(1);
                                              s->setAnchorPoint({0.5f, 0.5f});
                                              if (done) done();
                                          })));
}

// ---- teardown ----------------------------------------------------------------------------------

void OlderConsole::destroy() {
    // Also called by the destructor, so a second call has to do nothing. The globals are looked up
    // with find because they may be gone by then.
    if (_destroyed) return;
    markDestroyed();
    if (ShortCodeGlobal::find()) {
        auto& d = shortCode().eventDispatcher;
        if (_stopListener) d.removeEventListener(_stopListener);
        if (_closeListener) d.removeEventListener(_closeListener);
    }
    _stopListener = _closeListener = nullptr;
    if (auto* centre = EventCenterGlobal::find())
        centre->removeEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, &OlderConsole::evtCloseCentre, this);
    // The console is registered by its plain address, so each listener must be removed before the
    // object goes.
    if (kvm::User* u = user()) u->removeEventListener(kvm::User::EVT_USER_LEVEL_UP, &OlderConsole::evtLevelUpAsked, this);
    _levelUpClosed = nullptr;
    _lineCycle = 0;
    if (ShortCodeGlobal::find()) stopRotation();
    // A win still counting up is the player's: the server booked it with the spin.
    creditPending();
    // The lines were built on the reel set, so they go before it; the atlas frames are dropped
    // last, once the reels that draw them are gone.
    _drawlines.clear();
    if (_machine) _machine->destroy();
    _machine.reset();
    if (ShortCodeGlobal::find()) {
        auto& frames = shortCode().media.frames();
        for (const auto& a : _atlases) frames.removeSpriteFramesFromFile(a.first);
    }
}

}  // namespace kv
