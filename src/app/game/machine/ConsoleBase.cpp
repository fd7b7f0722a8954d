/*
 * Carries a spin's money from charge to credit. chargeSpin takes the bet from the user model and
 * remembers it in _betInFlight, sendSpin asks the server, and takeReply either hands on the result
 * or has failSpin give the bet back. A win waits in liWinMoney, outside the user's chips, while
 * countUp shows it; whatever credits it also sets it to zero, so it is paid once. The _alive flag
 * and the spin serial keep late answers and timers from reaching a console that is gone or has
 * moved on.
 */
#include "app/game/machine/ConsoleBase.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/game/RoomKit.h"
#include "app/game/machine/Machine.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/InfoTools.h"
#include "engine/scene/Node.h"
#include "main.pb.h"

namespace kv {

namespace {
kvm::User* user() { return kvm::UserGlobal::find(); }
}  // namespace

int64_t gradeField(const char* key) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || !g->g_gradeInfos.isMap()) return 0;
    const engine::Value& v = g->g_gradeInfos.get(key);
    return v.isNumber() ? v.asInt() : 0;
}

int64_t roomMachineId(int64_t fallback) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || !g->g_betInfos.isMap()) return fallback;
    const engine::Value& v = g->g_betInfos.get("machine_id");
    return v.isNumber() ? v.asInt() : fallback;
}

const std::string& namedSound(std::string SoundConfigTable::*name) {
    // The function returns a reference, so the empty answer has to be an object that outlives the
    // call.
    static const std::string none;
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? s->*name : none;
}

// Zero while the grade record has no line_num; 100 a line over 30 lines gives 3000.
int64_t ConsoleBase::totalBet() { return betValue() * gradeField("line_num"); }

SlotInfo ConsoleBase::slotInfoOf(int rows, int cols) {
    SlotInfo info;
    info._mode_h = rows;
    info._mode_l = cols;
    info._extend = 1;
    info.baseWidth = 150;
    return info;
}

std::unique_ptr<Machine> ConsoleBase::buildReelSet(int tag, int rows, int cols, engine::Node* panel, engine::Node* board) {
    if (!board || !panel || rows <= 0 || cols <= 0) return nullptr;
    const engine::Rect box = board->getBoundingBox();
    const float W = box.size.width, H = box.size.height;
    const float machineW = 0.88f * W, machineH = 0.78f * H;
    const float barW = machineW * 0.96f / static_cast<float>(cols);
    const float barH = machineH;
    float gapRow = machineH * 0.1f / 3;
    const float gapCol = machineW * 0.04f / static_cast<float>(cols - 1 > 0 ? cols - 1 : 1);
    float icon = barH * 0.9f / static_cast<float>(rows);
    // A cell takes at most 0.9 of its column's width, and the height this frees goes to the row
    // gaps. On a 1000 x 700 board with 3 rows and 5 columns, barW is 168.96 and barH 546: the icon
    // drops from 163.8 to about 152.1 and gapRow grows from 18.2 to about 29.9.
    if (icon > 0.9f * barW) {
        icon = 0.9f * barW;
        gapRow = (barH - static_cast<float>(rows) * icon) / 3;
    }
    auto m = Machine::create(tag, rows, cols, icon, barW, barH, gapRow, gapCol, 0, 1);
    m->addToParent(panel, 0);
    m->setPos(board->getPositionX() - 0.005f * W, board->getPositionY() - 0.034f * H);
    return m;
}

bool ConsoleBase::balanceSettled() const { return !reelsTurning() && _betInFlight == 0 && _freeSpinStatus == -1; }

// The old loop is stopped before its id is overwritten, since the id is the only handle to it. An
// empty file name just stops the sound.
void ConsoleBase::playRotationEffect(const std::string& file) {
    stopRotation();
    _rotationFile = file;
    if (!file.empty()) _rotateSoundId = ovPlayEffect(file, true);
}

void ConsoleBase::stopRotation() {
    if (_rotateSoundId >= 0) ovStopEffect(_rotateSoundId);
    _rotateSoundId = -1;
    _rotationFile.clear();
}

void ConsoleBase::later(float seconds, std::function<void()> fn) {
    std::weak_ptr<bool> alive = _alive;
    shortCode().scheduler.scheduleOnce(
        [alive, fn = std::move(fn)](float) {
            // The flag is tested before fn runs, because fn may use a console that went while the
            // timer was waiting.
            if (auto a = alive.lock(); a && *a) fn();
        },
        this, seconds);
}

bool ConsoleBase::chargeSpin(int64_t total) {
    kvm::User* u = user();
    if (!u) return false;
    // A win still counting up is not yet in the user's chips, so it is added here to let the
    // player bet it. Once the check passes, 100 chips with 50 pending and a bet of 120 leave 30.
    if (static_cast<double>(u->getChips() + liWinMoney()) < static_cast<double>(total) * sc_bigDisplayFactor()) return false;
    genStopRollMoney(_parent->lastWinLabel(), _parent->lastWinRoll());
    u->setChips(u->getChips() + liWinMoney() - total);
    liWinMoney() = 0;
    setLabelText(_parent->lastWinLabel(), ovFormatNum1(0));
    _betInFlight = total;
    return true;
}

void ConsoleBase::sendSpin(std::optional<int64_t> mock) {
    _requestInFlight = true;
    std::weak_ptr<bool> alive = _alive;
    // The answer must carry the newest serial: if request 4 is given up and the counter moves to
    // 5, a late answer to 4 is dropped.
    const int serial = ++_spinSerial;
    kvm::gSlots().spin(betValue(), gradeField("power_num"), mock, [this, alive, serial](const MessagePtr& reply, const std::string& error) {
        if (auto a = alive.lock(); !a || !*a || serial != _spinSerial) return;
        onReply(reply, error);
    });
}

void ConsoleBase::linkLost() {
    if (!_requestInFlight || _destroyed) return;
    ++_spinSerial;  // the request's own sweep time-out later finds nobody waiting
    if (Machine* m = machine()) m->giveUp();
    // The lost request ends through the same onReply path as a real time-out.
    onReply(nullptr, std::string(SocketUtil::kTimeOut));
}

const kv::pb::slots::SpinResponse* ConsoleBase::takeReply(const MessagePtr& reply, const std::string& error) {
    // Cleared before any outcome is handled, so failures leave no request marked as open.
    _requestInFlight = false;
    if (_destroyed) return nullptr;
    // No reply and no error word counts as a time-out too: its box leads to the login. A named
    // error or an unreadable reply sends the room's event instead.
    if (error == SocketUtil::kTimeOut || (!reply && error.empty())) {
        failSpin();
        ovPushLayer(MessageUI::create(1, kNoReplyText, [](const engine::Value&) { roomEnterLogin(); }));
        return nullptr;
    }
    if (!error.empty()) {
        failSpin();
        if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, 2);
        return nullptr;
    }
    const auto* r = replyAs<kv::pb::slots::SpinResponse>(reply);
    if (!r) {
        logERROR("a spin reply without its result");
        failSpin();
        if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SLOTS_SPIN_TIMEOUT, 2);
    }
    return r;
}

void ConsoleBase::failSpin() {
    // The bet taken here goes back; the server's balance is asked for, so that whatever the
    // server booked is what the player sees.
    refundSpin(_betInFlight, _alive, [this] { return !_requestInFlight && liWinMoney() == 0 && !reelsTurning(); });
    // Cleared once handed over, so a second failure has no bet left to give back.
    _betInFlight = 0;
}

void ConsoleBase::countUp(int64_t win) {
    engine::Node* label = _parent->lastWinLabel();
    engine::Scheduler::Handle& handle = _parent->lastWinRoll();
    genStopRollMoney(label, handle);
    // The label goes on from what is pending: with 500 waiting and a win of 200 it starts at 500,
    // and 700 is credited at the end. A negative win never lowers the pending sum.
    const int64_t start = liWinMoney();
    liWinMoney() += std::max<int64_t>(0, win);
    MachineHost* host = _parent;
    // The callback holds the host and not the console, so it does not need the console to be there
    // still.
    handle = genRollMoney(label, start, win, 0.5, [host] {
        host->lastWinRoll() = 0;
        // What is pending now is what this count-up still has to credit (a pop-up that credits
        // took its own share at once).
        if (kvm::User* u = user(); u && liWinMoney() > 0) u->addChips(liWinMoney());
        liWinMoney() = 0;
    });
    if (win <= 0) handle = 0;
}

void ConsoleBase::settlePending() {
    if (_parent) genStopRollMoney(_parent->lastWinLabel(), _parent->lastWinRoll());
    creditPending();
}

void ConsoleBase::creditPending() {
    if (!GameToolsGlobal::find()) return;
    if (kvm::User* u = user(); u && liWinMoney() > 0) u->addChips(liWinMoney());
    liWinMoney() = 0;
}

void ConsoleBase::showAward(const std::string& kind, int64_t amount, std::function<void()> callback) {
    showAwardLayer(_parent->hostNode(), kAwardZOrder, kind, amount, true, true, nullptr, kAwardSeat, std::move(callback));
}

void ConsoleBase::markDestroyed() {
    _destroyed = true;
    *_alive = false;
    // The new flag is false from the start, so callbacks made after this do nothing either, while
    // weak copies of the old one expire.
    _alive = std::make_shared<bool>(false);
    if (ShortCodeGlobal::find()) shortCode().scheduler.unscheduleAllForTarget(this);
}

}  // namespace kv
