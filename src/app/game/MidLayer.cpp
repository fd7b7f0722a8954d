/*
 * Takes a player from the loading picture into a machine room as a chain of events. When the
 * entering transition ends, one join request goes out and a timer starts; the join event stops the
 * timer and asks for the grade; the grade event stores the grade record and enters a scene built
 * by one of the room hooks. A join error, the timer or an unreadable grade ends in fail(), after
 * which the handlers ignore further events and a message box leads the player out.
 */
#include "app/game/MidLayer.h"

#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_login.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/SocketUtil.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/sprites/Sprite.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

constexpr char kOwnRecordKey[] = "midlayer_own_record";
constexpr int kPairMachine = 4;

// Gives 0 when the global table, the map or a numeric entry is missing, so callers can read 0 as
// "not known" without a separate test.
int betInfo(const char* key) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || !g->g_betInfos.isMap()) return 0;
    const engine::Value& v = g->g_betInfos.get(key);
    return v.isNumber() ? static_cast<int>(v.asInt()) : 0;
}

}  // namespace

float MidLayer::ownRecordTimeout() {
    // The longest a request waits before the codec fails it: its time-out and one sweep.
    return static_cast<float>(SocketUtil::MSG_TIME_OUT) + SocketUtil::kSweepInterval;
}

void MidLayer::setMachineTables(int machineId) {
    GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g) return;
    // Cleared before the lookup, so a machine without a record does not go on with the previous
    // machine's table.
    g->gSound.reset();
    if (const SoundConfigTable* s = SoundConfigGlobal::find())
        if (const SoundTable* t = s->machine(machineId)) g->gSound = *t;
    g->gMachineInfo.reset();
    if (const GameConfigTable* c = GameConfigGlobal::find())
        if (const MachineInfoRecord* m = c->machineInfo(machineId)) g->gMachineInfo = *m;
}

MidLayer::MidLayer(int gradeId, int machineId, std::optional<std::string> uuid)
    : _gradeId(gradeId), _machineId(machineId), _uuid(std::move(uuid)) {
    setMachineTables(machineId);
    // Subscribed during construction, while the join is sent only after the transition, so the
    // handlers are in place before a reply can come.
    listen(true);

    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    _layer = layout.get();
    addChild(layout);
    for (const char* path : {"Image_kavoria/Sprite_light_up", "Panel_down/Sprite_light_down"}) {
        if (auto* light = dynamic_cast<engine::Sprite*>(layoutNode(_layer, path))) {
            light->setLocalZOrder(-1);
            light->setOpacity(75);
            light->setBlendFunc(engine::BlendFunc::additive());
        }
    }
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (g && !g->g_isIPad) {
        engine::Node* logo = layoutNode(_layer, "Image_kavoria");
        engine::Node* down = layoutNode(_layer, "Panel_down");
        const float s = static_cast<float>(g->g_NotPad_UI_Scale);
        if (logo) {
            logo->setScale(s);
            logo->setPosition({ovGetVisiablePositionX(0.5f), ovGetVisiablePositionY(0.53f)});
        }
        if (down) {
            down->setScale(s);
            // Uses the logo's scale and position set just above, so the logo has to be placed
            // first. With a content height of 500 and a scale of 0.8, logoH is 400 and the lower
            // panel sits 160 below the logo's position.
            const float logoH = logo ? logo->getContentSize().height * logo->getScaleY() : 0;
            down->setPosition({ovGetVisiablePositionX(0.5f), (logo ? logo->getPositionY() : 0) - 0.4f * logoH});
        }
    }

    setNodeEventHandler([this](std::string_view event) {
        if (event == "enterTransitionFinish") startJoin();
        else if (event == "exit") {
            unschedule(kOwnRecordKey);
            listen(false);
        }
    });
}

// Covers a scene destroyed without an exit event; after an exit, listen(false) finds nothing left
// to do.
MidLayer::~MidLayer() { listen(false); }

void MidLayer::listen(bool on) {
    // Repeated calls with the same value do nothing. Without an event centre the flag stays as it
    // was, so it keeps telling whether the handlers were really added.
    if (on == _listening || !EventCenterGlobal::find()) return;
    EventDispatcher& centre = EventCenter();
    if (on) {
        centre.addEventListener(EventType::EVT_SLOTS_JOIN, &MidLayer::evtJoin, this);
        centre.addEventListener(EventType::EVT_SLOTS_GET_GRADE, &MidLayer::evtGetGrade, this);
        centre.addEventListener(EventType::EVT_SLOTS_JOIN_ERROR, &MidLayer::evtJoinError, this);
    } else {
        centre.removeEventListener(EventType::EVT_SLOTS_JOIN, &MidLayer::evtJoin, this);
        centre.removeEventListener(EventType::EVT_SLOTS_GET_GRADE, &MidLayer::evtGetGrade, this);
        centre.removeEventListener(EventType::EVT_SLOTS_JOIN_ERROR, &MidLayer::evtJoinError, this);
    }
    _listening = on;
}

void MidLayer::startJoin() {
    if (_joinSent || !kvm::SlotsGlobal::find()) return;
    _joinSent = true;
    // A uuid takes precedence: the machine and grade asked for are then not part of the request.
    if (_uuid) kvm::gSlots().join(*_uuid);
    else kvm::gSlots().joinByType(_machineId, _gradeId);
    // A user list that never holds the player's own seated record must not leave him waiting.
    schedule([this](float) {
        logERROR("the room's user list never held the player's own seat");
        // An empty value is not text, so fail() shows the connection box and not the one for a
        // full room.
        fail(engine::Value());
    }, 0, 0, ownRecordTimeout(), kOwnRecordKey);
}

void MidLayer::evtJoin(const engine::Value&) {
    if (_failed) return;
    unschedule(kOwnRecordKey);
    // The server may have placed the player in another machine than the one asked for (a join by
    // uuid): its tables are the ones the room runs with.
    const int machine = betInfo("machine_id");
    // If machine 2 was asked for and g_betInfos now says 4, the tables of 4 replace those set by
    // the constructor; an unknown machine (0) leaves them alone. _machineId keeps the machine
    // asked for, which is why evtGetGrade() reads g_betInfos again.
    if (machine > 0 && machine != _machineId) setMachineTables(machine);
    kvm::gSlots().getGrade(machine, betInfo("grade_id"));
}

void MidLayer::evtGetGrade(const engine::Value& grade) {
    if (_failed) return;
    auto g = pushMessage<kv::pb::slots::Grade>(grade);
    if (!g) {
        fail(engine::Value());
        return;
    }
    engine::Value rec = engine::Value::map();
    rec["grade_id"] = int64_t(g->grade_id());
    rec["min_bet"] = int64_t(g->min_bet());
    rec["max_bet"] = int64_t(g->max_bet());
    rec["line_num"] = int64_t(g->line_num());
    rec["power_num"] = int64_t(g->power_num());
    GlobalVar().g_gradeInfos = rec;
    if (!kvm::gSlots().hasListUser()) return;
    const RoomHooks& hooks = roomHooks();
    const auto& factory = betInfo("machine_id") == kPairMachine ? hooks.pairScene : hooks.roomScene;
    if (!factory) {
        logERROR("no room scene for machine " + std::to_string(betInfo("machine_id")));
        return;
    }
    if (auto scene = factory()) ovEnterScene(scene);
}

void MidLayer::evtJoinError(const engine::Value& word) {
    if (_failed) return;
    fail(word);
}

void MidLayer::fail(const engine::Value& word) {
    // The flag makes the three event handlers return early. The timer's callback does not test it,
    // so the unschedule below is what prevents a second box after a join error.
    _failed = true;
    unschedule(kOwnRecordKey);
    const bool full = word.isText() && word.text() == "SYSTEM_CHANNEL_FULL";
    // Captures nothing of the scene, so the box's button does not depend on the scene still
    // existing. The room is left when the button is pressed, not when the failure happens.
    auto leave = [] {
        if (auto* slots = kvm::SlotsGlobal::find()) slots->leave();
    };
    if (full) {
        ovPushLayer(MessageUI::create(
            1, "This room is full, please try another one.",
            [leave](const engine::Value&) {
                leave();
                roomEnterLobby();
            },
            "ROOM FULL", std::string("OK")));
        return;
    }
    ovPushLayer(MessageUI::create(
        1, "You have been disconnected from the server, please return to the previous screen.",
        [leave](const engine::Value&) {
            leave();
            // Checked at the press, since the connection may have changed while the box was open.
            // Only a live connection with a login leads to the lobby; otherwise the player has to
            // log in again.
            const bool up = LoginGlobal::find() && gLogin().checkConnect();
            if (up && Login::hasLogin() > 0) roomEnterLobby();
            else roomEnterLogin();
        },
        "Connection Lost", std::string("BACK")));
}

}  // namespace kv
