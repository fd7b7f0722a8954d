/*
 * Carries one spin at a time from the charge to the next spin. spinStart() charges and sends,
 * spinResult() gives the reply to the reels, and a column's stop comes back through evtStopOne(),
 * which gathers the bonuses at the last column. A sticky respin turns the reels again with the
 * same reply, while the final result goes to endOfResult(), which counts up the win and picks free
 * spins, an award or the next step. _freeSpinStatus steers this: -1 is none, 1 is won with the
 * pop-up due, 2 is running. _awaiting names the close that evtCloseDlg() accepts.
 */
#include "app/game/machine/ZiravAzuza.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/game/machine/Dolphin.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/Volcano.h"
#include "app/game/machine/PopupWindow.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/BaseUI.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"
#include "main.pb.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"

namespace kv {
namespace pbs = kv::pb::slots;

namespace {

constexpr int kMachineId = 1;
constexpr int kRows = 4;
constexpr int kCols = 5;

// Does nothing without the native wrappers. The callers pass 4 for a jackpot award; endStep() then
// logs the same spin again with its line win.
void logSpin(int kind, int64_t win) {
    if (cpphelper::NativeWrappers::find()) PlatformHelper::getInstance().logSpin(roomMachineId(kMachineId), kind, ZiravAzuza::totalBet(), win);
}

kvm::User* user() { return kvm::UserGlobal::find(); }

const char* const kAtlases[][2] = {
    {"zirav_azuza_icon.plist", "zirav_azuza_icon.png"}, {"common.plist", ""},
    {"waterfall.plist", "waterfall.png"},               {"aurora.plist", "aurora.png"},
    {"freeze.plist", "freeze.png"},                     {"col_preheat.plist", "col_preheat.png"},
};

}  // namespace

// The grade plays no part in the choice. An unknown machine id is logged and gives null, so the
// caller has to check the result.
std::unique_ptr<MachineConsole> CreateMachineType(int /*gradeId*/, int machineId) {
    if (machineId == kMachineId) return std::make_unique<ZiravAzuza>();
    if (machineId == 2) return std::make_unique<Dolphin>();
    if (machineId == 3) return std::make_unique<Volcano>();
    logERROR("no console for machine " + std::to_string(machineId));
    return nullptr;
}

ZiravAzuza::ZiravAzuza() = default;

// A virtual call from a destructor runs this class's own destroy(). If the room has called it
// already, the second call returns at once.
ZiravAzuza::~ZiravAzuza() { destroy(); }

// The grid size and the symbol table are globals, overwritten here for this machine before the
// reel set is built. Events are registered last, when the reels they act on exist.
void ZiravAzuza::init(MachineHost* scene, engine::Node* panel, engine::Node* board) {
    _parent = scene;
    _gameLayer = panel;
    _imgBg = board;
    gSlotInfo() = slotInfoOf(kRows, kCols);
    GlobalVar().gItemTable = symbolFrames(kMachineId);
    auto& frames = shortCode().media.frames();
    for (const auto& a : kAtlases) frames.addSpriteFramesWithFile(a[0], a[1]);
    initGear();
    registerEvent();
}

void ZiravAzuza::initGear() {
    _machine1 = buildReelSet(1, kRows, kCols, _gameLayer, _imgBg);
    // Without a reel set no update is scheduled, and spinStart() refuses every spin because
    // _machine1 stays null.
    if (!_machine1) return;
    startUpdateMachine();
}

void ZiravAzuza::startUpdateMachine() {
    schedulerEntry = shortCode().scheduler.schedule([this](float) { update(); }, this, 0, false, "ziravazuza_update");
}

void ZiravAzuza::update() {
    if (_machine1) _machine1->update();
}

void ZiravAzuza::registerEvent() {
    // The two listeners live on different dispatchers: column stops come through the engine's own,
    // pop-up closes through the EventCenter. destroy() has to take each off the one it was put on.
    _stopListener = shortCode().eventDispatcher.addCustomEventListener(
        EventType::EVT_MACHINE_STOP_ONE, [this](engine::EventCustom* e) { evtStopOne(e->getUserData()); });
    if (auto* centre = EventCenterGlobal::find())
        centre->addEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, &ZiravAzuza::evtCloseDlg, this);
}

bool ZiravAzuza::reelsTurning() const { return _machine1 && _machine1->getSpinStatus(); }

// ---- a spin ------------------------------------------------------------------------------------

bool ZiravAzuza::spinStart() {
    if (!_machine1 || _destroyed) return false;
    if (_machine1->getSpinStatus()) return false;
    // A paid spin never runs beside free spins or under an award still on show.
    if (_freeSpinStatus != -1 || _freeSpinNum > 0 || _awaiting != Awaiting::Nothing || _requestInFlight) return false;
    // Only a successful charge sends a spin. When it fails, the code below gives the buttons back,
    // brings up the purchase offer and ends automatic spinning, which would otherwise try the same
    // unaffordable bet again.
    if (chargeSpin(totalBet())) {
        stopRollMoney();
        playSlotEffect(namedSound(&SoundConfigTable::SOUND_TIGER_SPIN));
        sendSpin(true);
        return true;
    }
    _parent->setBtnEnable(true);
    BaseUI::showIapPurchase(true);
    _parent->cancelAutoSpin();
    return false;
}

void ZiravAzuza::sendSpin(bool paid) {
    _machine1->setSpinStart();
    // The test option serves one spin. A paid spin takes it as its mock result; a free spin
    // ignores it, but the reset below still clears it, so it never carries over to a later spin.
    std::optional<int64_t> mock;
    if (paid) mock = testOption();
    testOption().reset();
    ConsoleBase::sendSpin(mock);
}

// Nothing is charged for a free spin, so the bet in flight is zeroed first; a failure must find no
// bet to give back.
void ZiravAzuza::requestFreeSpin() {
    _betInFlight = 0;
    sendSpin(false);
}

void ZiravAzuza::spinResult(const MessagePtr& reply, const std::string& error) {
    const auto* r = takeReply(reply, error);
    if (!r) return;
    // Award state is cleared once per reply, not per result. A big win on the first result
    // therefore still stands when a sticky respin from the same reply ends without one.
    _baseBonusIndex = 1;
    _baseBonus.clear();
    _baseBonusParams.clear();
    // The bet in flight is still set at this point, so failSpin() can return it when the reels
    // refuse the reply. It is zeroed only after they have accepted the result.
    if (!_machine1->setSpinResult(r)) {
        logERROR("a spin reply the reels cannot show");
        failSpin();
        if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, 2);
        return;
    }
    _betInFlight = 0;
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SLOTS_SPIN_RESULT);
}

// Columns count from 1 and upTo is included, so upTo 3 sets the bars of columns 1, 2 and 3.
void ZiravAzuza::setBars(bool free, bool animate, int upTo) {
    for (int c = 1; c <= upTo; ++c) {
        if (free) _machine1->setItemBarFree(c, animate);
        else _machine1->setItemBarNormal(c, animate);
    }
}

// Runs once per stopped column, numbered from 1 in the event's "lie" entry; an event without a
// number there is ignored. Columns 1 to 4 only follow the scatter chain, and column 5 evaluates
// the result.
void ZiravAzuza::evtStopOne(const engine::Value& event) {
    if (!_machine1 || _destroyed) return;
    const engine::Value& lie = event.isMap() ? event.get("lie") : engine::Value();
    if (!lie.isNumber()) return;
    const int column = static_cast<int>(lie.asInt());
    if (column < kCols) {
        // _freeSpin lists the leading columns that showed the scatter, and has no value once the
        // chain is broken. With columns 1 and 2 in it, column 3 equals size 2 + 1 and is examined;
        // had column 2 missed, column 3 would be skipped. Column 4 is never examined and always
        // ends the chain.
        const bool examine = _freeSpin && column <= 3 && column == static_cast<int>(_freeSpin->size()) + 1;
        bool found = false;
        if (examine) {
            _machine1->checkItemType(column, KELD_BRIMSA_SYMBOL_FREE, "waterfall-", 1, 10, 0.05f, 1.4f);
            // Whether the column shows the scatter is read from the result the column stopped on.
            if (const auto* res = _machine1->currentResult(); res && res->reels_size() >= column) {
                for (int32_t s : res->reels(column - 1).symbols()) found = found || s == KELD_BRIMSA_SYMBOL_FREE;
            }
        }
        if (examine && found) {
            // While free spins run, the bars already have their free look, so only a scatter
            // outside them changes the bar.
            if (_freeSpinStatus != 2) _machine1->setItemBarFree(column, false);
            _freeSpin->push_back(column);
        } else {
            _freeSpin.reset();
            // The bars go back to normal up to this column only when no free spins are won or
            // running; otherwise they would lose their free look in the middle of the series.
            if (_freeSpinNum <= 0 && _freeSpinStatus == -1) setBars(false, false, column);
        }
        return;
    }

    // The last column: what this result holds.
    _freeSpin = std::vector<int>{};
    const pbs::Result* res = _machine1->currentResult();
    std::vector<std::pair<int, int>> sticky;
    bool stick = false;
    if (res) {
        for (const auto& b : res->bonuses()) {
            switch (b.type()) {
            case pbs::BONUS_STICKY_RESPIN:
                stick = true;
                // The params are a flat list of number pairs. Five params give the pairs (0, 1)
                // and (2, 3) by index; an unpaired last one is dropped.
                for (int i = 0; i + 1 < b.params_size(); i += 2)
                    sticky.emplace_back(static_cast<int>(b.params(i)), static_cast<int>(b.params(i + 1)));
                break;
            case pbs::BONUS_BASE_FREE: {
                if (_freeSpinNum == 0) logSpin(1, _machine1->getChips());
                // Set for a win inside running free spins too, so endOfResult() shows the pop-up
                // again before the series goes on.
                _freeSpinStatus = 1;
                const GlobalVarTable* g = GlobalVarGlobal::find();
                // The debug switch sets the count to 2; otherwise new spins are added to those
                // left, so 3 left and a first param of 10 make 13. A bonus without params adds
                // none.
                if (g && g->g_debugModel.on(&DebugModel::debug_freespinNum)) _freeSpinNum = 2;
                else _freeSpinNum += b.params_size() > 0 ? static_cast<int>(b.params(0)) : 0;
                showFreeSpinLabel(_freeSpinNum);
                if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(true);
                setBars(true, true);
                break;
            }
            case pbs::BONUS_BASE_FIVE: insertBaseBonusTable(pbs::BONUS_BASE_FIVE); break;
            case pbs::BONUS_BASE_BIG:
            case pbs::BONUS_BASE_MEGA:
            case pbs::BONUS_BASE_JACKPOT: {
                const int share = b.type() == pbs::BONUS_BASE_BIG ? 2 : b.type() == pbs::BONUS_BASE_MEGA ? 3 : 4;
                if (auto* fb = FacebookToolsGlobal::find()) fb->getShareInfo(share);
                insertBaseBonusTable(b.type());
                // Keyed by type, so a later bonus of the same type in this reply replaces the
                // earlier one.
                _baseBonusParams[b.type()] = b;
                break;
            }
            default: break;
            }
        }
    }
    // A sticky result is not the end of the spin: the respin stops its columns through
    // evtStopOne() again, and the win is settled once, on the result that brings no further
    // respin.
    if (stick) {
        startSticky(sticky);
        return;
    }
    _machine1->setItemFloatGone();
    endOfResult();
}

void ZiravAzuza::startSticky(const std::vector<std::pair<int, int>>& cells) {
    // The animation may finish after the room has gone. The weak pointer is tested before any
    // member is touched, because _destroyed itself can only be read while the console exists.
    std::weak_ptr<bool> alive = _alive;
    _machine1->playSpecAnimate({1, 2, 3, 4, 5}, 0.3f, "freeze-", 1, 28, 0.04f, 1, [this, alive, cells] {
        if (alive.expired() || _destroyed) return;
        // The held cells are put up before the reels turn to the next result, so they stay in view
        // during the respin.
        _machine1->setItemFloat(cells);
        const bool more = _machine1->setSpinNext(machineSound("specialRotation"), false);
        _parent->resetIdleTime();
        if (!more) {
            // A sticky bonus on the reply's last result: nothing to respin into.
            _machine1->setItemFloatGone();
            endOfResult();
        }
    });
}

// Settles the whole reply. Line win and jackpot are counted up as one amount: 300 on the lines and
// a jackpot of 5000 give 5300.
void ZiravAzuza::endOfResult() {
    const auto jp = _baseBonusParams.find(pbs::BONUS_BASE_JACKPOT);
    const int64_t jackpotWin = jp == _baseBonusParams.end() ? 0 : Machine::get_Win_or_share_chips(&jp->second, 2);
    const int64_t lineWin = _machine1->getChips();
    const int64_t win = lineWin + jackpotWin;
    kvm::User* u = user();

    if (_freeSpinNum > 0) {
        if (win > 0) countUp(win);
        if (u) u->addExp(_machine1->getExp());
        if (_freeSpinStatus == 1) {
            // The spin that won the free spins: its win goes to the pop-up, which credits it.
            const int64_t pending = liWinMoney();
            liWinMoney() = 0;
            _awaiting = Awaiting::FreeSpinPopup;
            if (auto p = PopupWindow::create(_parent->hostNode(), pending, PopupWindowType::FREE_SPIN)) p->showSpinsWon(_freeSpinNum);
            return;
        }
        showFreeSpinLabel(_freeSpinNum);
        // The count drops before the request, so it holds the spins left after the coming one.
        // With 2 won, the pop-up's close makes it 1 and sends the first, that result makes it 0
        // and sends the second, and the second result finds 0 and ends the series.
        --_freeSpinNum;
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(true);
        _machine1->playShowLineAnimate(false);
        nextFreeSpinLater();
        return;
    }
    if (_freeSpinStatus == 2) {
        // The last free spin (or the sticky chain that ended it).
        _freeSpinStatus = -1;
        countUp(win);
        if (u) u->addExp(_machine1->getExp());
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(false);
        setBars(false, true);
        _parent->setSpinEnable(true);
        _machine1->playShowLineAnimate(true);
        _parent->setBtnEnable(true);
        _parent->cancelAutoSpin();
        return;
    }
    // Spinning stays disabled from here until endStep(), which is reached directly or after the
    // award has closed.
    _parent->setSpinEnable(false);
    if (win > 0) countUp(win);
    else liWinMoney() = 0;
    showDialog();
}

void ZiravAzuza::nextFreeSpinLater() {
    std::weak_ptr<bool> alive = _alive;
    // The one-second pause leaves time to see the lines. The last win is settled before the label
    // returns to 0 and the next request goes out.
    later(1.0f, [this, alive] {
        if (alive.expired() || _destroyed) return;
        settlePending();
        setLabelText(_parent->lastWinLabel(), ovFormatNum1(0));
        _parent->resetIdleTime();
        requestFreeSpin();
    });
}

void ZiravAzuza::showFreeSpinLabel(int n) { setLabelText(_parent->freeSpinLabel(), std::to_string(n)); }

// ---- win and awards ----------------------------------------------------------------------------

void ZiravAzuza::rollMoney(engine::Node* label, int64_t oldAmount, int64_t win, std::function<void()> callback) {
    genSpeedingRollMoney(_rollMoney, label, oldAmount, win, std::move(callback));
}

void ZiravAzuza::stopRollMoney() { genStopSpeedingRollMoney(_rollMoney); }

void ZiravAzuza::insertBaseBonusTable(int type) {
    // Holds at most one entry, the highest type seen in the reply: types 3 then 5 leave 5, and so
    // do 5 then 3. This is why a spin shows a single celebration.
    if (_baseBonus.empty()) _baseBonus.push_back(type);
    else if (_baseBonus.front() < type) _baseBonus.front() = type;
}

void ZiravAzuza::showDialog() {
    // Entered twice when there is an award. The first time the index 1 is within the list of one,
    // so the award shows and the index becomes 2; its close comes back here, 2 is past the end,
    // and endStep() runs. With an empty list the first call goes straight on.
    if (_baseBonusIndex <= static_cast<int>(_baseBonus.size())) {
        const auto jp = _baseBonusParams.find(pbs::BONUS_BASE_JACKPOT);
        const int64_t jackpotWin = jp == _baseBonusParams.end() ? 0 : Machine::get_Win_or_share_chips(&jp->second, 2);
        const int64_t lineWin = _machine1->getChips();
        MachineHost* host = _parent;
        const int type = _baseBonus.front();
        // The share amount is read while the award is set up and stored in the button's callback,
        // since the next reply clears _baseBonusParams.
        auto share = [this](int t) {
            auto it = _baseBonusParams.find(t);
            return it == _baseBonusParams.end() ? int64_t(0) : Machine::get_Win_or_share_chips(&it->second, 1);
        };
        const uint32_t uid = user() ? user()->getUid() : 0;
        _baseBonusIndex = 2;
        // Set before the award is created, so that its close is recognised by evtCloseDlg().
        _awaiting = Awaiting::Award;
        switch (type) {
        case pbs::BONUS_BASE_JACKPOT:
            logSpin(4, jackpotWin);
            showAward("effect_jackpot_ziravazuza", jackpotWin, [host] { host->loadJackpot(); });
            break;
        case pbs::BONUS_BASE_MEGA:
            showAward("effect_megawin", jackpotWin + lineWin, [host, uid, s = share(pbs::BONUS_BASE_MEGA)] {
                host->sendBigBonus(uid, 7, s, "gift_package_gold.png");
            });
            break;
        case pbs::BONUS_BASE_BIG:
            showAward("effect_bigwin", jackpotWin + lineWin, [host, uid, s = share(pbs::BONUS_BASE_BIG)] {
                host->sendBigBonus(uid, 7, s, "gift_package_gold.png");
            });
            break;
        default: showAward("effect_fiveofakind", 0, {}); break;
        }
        return;
    }
    endStep();
}

void ZiravAzuza::endStep() {
    _baseBonus.clear();
    _baseBonusIndex = 1;
    // The wait has to end before the next spin: spinStart() refuses while anything is awaited.
    _awaiting = Awaiting::Nothing;
    _parent->setSpinEnable(true);
    // A level-up here turns automatic spinning off before the case below is chosen.
    if (kvm::User* u = user()) u->addExp(_machine1->getExp());
    const int64_t lineWin = _machine1->getChips();
    std::weak_ptr<bool> alive = _alive;
    // State 3 is automatic spinning. The next spin is a normal paid one through spinStart(), so an
    // unaffordable bet stops the series there.
    if (_parent->autoSpinState() == 3) {
        logSpin(1, lineWin);
        _machine1->playShowLineAnimate(false);
        later(1.0f, [this, alive] {
            if (alive.expired() || _destroyed) return;
            _parent->resetIdleTime();
            spinStart();
        });
    } else if (_freeSpinNum > 0) {
        logSpin(2, lineWin);
        showFreeSpinLabel(_freeSpinNum);
        --_freeSpinNum;
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(true);
        _machine1->playShowLineAnimate(false);
        nextFreeSpinLater();
    } else {
        logSpin(1, lineWin);
        _machine1->playShowLineAnimate(true);
        _parent->setBtnEnable(true);
    }
}

void ZiravAzuza::evtCloseDlg(const engine::Value& param) {
    if (_destroyed) return;
    // The free-spin pop-up closes with a nil value and an award with kAwardSeat. Checking the
    // value together with the awaited kind keeps one from being taken for the other.
    if (_awaiting == Awaiting::FreeSpinPopup && _freeSpinStatus == 1 && _freeSpinNum > 0 && param.isNil()) {
        _awaiting = Awaiting::Nothing;
        _freeSpinStatus = 2;
        showFreeSpinLabel(_freeSpinNum);
        --_freeSpinNum;
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(true);
        requestFreeSpin();
        return;
    }
    if (_awaiting == Awaiting::Award && _baseBonusIndex > 1 && param.isNumber() && param.asInt() == kAwardSeat) {
        showDialog();
        return;
    }
    // Any other close (a level-up layer, a pop-up of another screen) is not this chain's.
}

// ---- teardown ----------------------------------------------------------------------------------

void ZiravAzuza::destroy() {
    if (_destroyed) return;
    // Marked first, so a callback that arrives during the rest of the teardown returns at its
    // _destroyed test.
    markDestroyed();
    if (_stopListener && ShortCodeGlobal::find()) shortCode().eventDispatcher.removeEventListener(_stopListener);
    _stopListener = nullptr;
    if (auto* centre = EventCenterGlobal::find())
        centre->removeEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, &ZiravAzuza::evtCloseDlg, this);
    schedulerEntry = 0;
    if (ShortCodeGlobal::find()) stopRotation();
    if (_machine1) _machine1->destroy();
    // A win still counting up is the player's: the server booked it with the spin.
    creditPending();
    stopRollMoney();
    // The engine may already be gone at the end of the run, so its caches are touched only while
    // it exists. The symbol and common sheets loaded by init() are left in place.
    if (ShortCodeGlobal::find()) {
        auto& frames = shortCode().media.frames();
        for (const char* a : {"waterfall.plist", "aurora.plist", "freeze.plist", "col_preheat.plist"})
            frames.removeSpriteFramesFromFile(a);
    }
    _machine1.reset();
}

}  // namespace kv
