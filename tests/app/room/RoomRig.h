#pragma once
// The game's objects as the bootstrap makes them over the native doubles, with the bundle's
// search folders, a running scene, the signed-in user and a fake server answering through the
// CoreHelper double; stepped in 60 Hz frames of virtual time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoadingScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "engine/scene/Transition.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_user.h"
#include "app/link/FakeServer.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/MessageUI.h"
#include "support/RoomEntry.h"
#include "update/LoginLayout.h"
#include "engine/scene/Scene.h"
#include "main.pb.h"

namespace roomtest {

namespace pb = kv::pb;
using engine::Value;

struct RoomRig : ::testing::Test {
    shelltest::ShellRig shell;
    linktest::FakeServer* server = nullptr;
    std::unique_ptr<linktest::FakeServer> serverOwner;
    kv::RoomHooks hooks;
    std::unique_ptr<kv::RoomHooksGlobal::Install> hooksInstall;
    engine::RefPtr<engine::Scene> stage;
    static constexpr uint32_t kUid = 100001;

    void SetUp() override {
        shell.boot->loadKavoriaCfg();
        shell.searchBundle();
        ovInit();
        serverOwner = std::make_unique<linktest::FakeServer>(*shell.doubles.core);
        server = serverOwner.get();
        // The game's own bindings, as the bootstrap makes them.
        kv::bindRoomHooks(hooks);
        hooksInstall = std::make_unique<kv::RoomHooksGlobal::Install>(hooks);
        stage = engine::Scene::create();
        shell.director().runWithScene(stage);
        shell.frame();
        GlobalVar().g_userId = std::to_string(kUid);
        kvm::gUser().setUid(kUid);
        server->take();
    }
    void TearDown() override { hooksInstall.reset(); }

    // Connected and signed in as a guest, as the login screen leaves the session.
    void signIn() {
        logIn();
        server->take();
    }
    // The same, with the requests that follow the login left unread; a login that lists `room`
    // names that machine room as the player's (a slots channel).
    void logIn(const std::string& room = "") {
        kvm::gAccount().setLoginType(1);
        shell.doubles.core->fireConnected();
        for (const auto& r : server->take()) {
            if (r.path != "auth.login_by_token") continue;
            pb::main::Response reply;
            auto* l = reply.mutable_auth()->mutable_login_by_token();
            l->set_uid(kUid);
            l->set_token("kvt-room");
            if (!room.empty()) {
                auto* c = l->add_channels();
                c->set_type("slots");
                c->set_uuid(room);
            }
            server->answer(r, reply);
        }
    }
    // Time passes with the heartbeats answered, so the link stays up.
    int heartbeatsAnswered = 0;
    void keepAlive(double seconds) {
        for (int s = 0; s < static_cast<int>(seconds); ++s) {
            shell.advance(60);
            answerHeartbeats();
        }
    }
    // The same frame by frame: no heartbeat waits a frame for its answer (a lost link would put
    // the busy indicator over everything).
    void pass(double seconds) {
        const int64_t frames = static_cast<int64_t>(seconds * 60 + 0.5);
        for (int64_t f = 0; f < frames; ++f) {
            shell.frame();
            answerHeartbeats();
        }
    }
    void answerHeartbeats() {
        for (const int n = server->heartbeats(); heartbeatsAnswered < n; ++heartbeatsAnswered) server->answerHeartbeat();
    }
    engine::Scene* running() { return shell.director().getRunningScene(); }
    // The scene on its way in (a transition's incoming one), else the running one.
    engine::Scene* sceneAhead() {
        engine::Scene* s = shell.director().getNextScene() ? shell.director().getNextScene() : running();
        if (auto* t = dynamic_cast<engine::TransitionScene*>(s)) return t->getInScene();
        return s;
    }
    template <class T>
    static T* childOf(engine::Node* n) {
        if (!n) return nullptr;
        for (const auto& c : n->getChildren())
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    // The game's router took the player towards the lobby: its loading scene, or the lobby itself.
    bool towardsLobby() {
        engine::Scene* s = sceneAhead();
        if (auto* l = childOf<kv::LoadingScene>(s)) return l->sceneIndex() == 1;
        return childOf<kv::MainLayer>(s) != nullptr;
    }
    // ... or to the login screen.
    bool towardsLogin() { return childOf<kv::LoginScene>(sceneAhead()) != nullptr; }
    // The message box on top of the dialog stack, or null.
    kv::MessageUI* topBox() { return dynamic_cast<kv::MessageUI*>(kv::DialogStackGlobal::get().top()); }
    std::string boxText(kv::MessageUI* box) {
        auto* t = box ? box->node("Text_message") : nullptr;
        return t ? kv::layoutText(t) : std::string();
    }
    std::string boxTitle(kv::MessageUI* box) {
        auto* t = box ? box->node("BitmapFontLabel_title") : nullptr;
        return t ? kv::layoutText(t) : std::string();
    }
    // Presses the box's one button and lets its close animation run.
    void pressOk(kv::MessageUI* box) {
        ASSERT_NE(box, nullptr);
        box->press(box->node("Panel_one_buttons/Button_ok"));
        shell.advance(30);
    }
    std::vector<std::string> paths() { return server->takePaths(); }
    // The first request of that path among those sent since the last take (the others are dropped).
    linktest::Request request(const std::string& path) {
        for (auto& r : server->take())
            if (r.path == path) return r;
        ADD_FAILURE() << "no " << path << " request";
        return {};
    }

    // A touch on the node's centre: began, then ended on the next frame (as a tap in the window).
    static engine::Vec2 centreOf(engine::Node* n) {
        const engine::Size s = n->getContentSize();
        return n->convertToWorldSpace({s.width / 2, s.height / 2});
    }
    void down(engine::Node* n, int id = 0) { shell.director().getEventDispatcher().touchBegan(id, centreOf(n)); }
    void up(engine::Node* n, int id = 0) { shell.director().getEventDispatcher().touchEnded(id, centreOf(n)); }
    void tap(engine::Node* n) {
        ASSERT_NE(n, nullptr);
        down(n);
        shell.frame();
        up(n);
        shell.frame();
    }
};

// A ChannelInfo reply of a join.
inline pb::main::Response joinReply(int machine, int grade, bool byType = true,
                                    std::vector<int64_t> bets = {1, 2, 3, 5, 10}) {
    pb::main::Response r;
    auto* info = byType ? r.mutable_slots()->mutable_join_by_type() : r.mutable_slots()->mutable_join();
    info->set_machine_id(machine);
    info->set_grade_id(grade);
    for (int64_t b : bets) info->add_bets(b);
    info->set_gotye(machine * 1000000 + grade * 10000 + 1);
    return r;
}

// A room's user list: each (uid, server seat).
inline pb::main::Response listReply(std::vector<std::pair<uint32_t, int>> users) {
    pb::main::Response r;
    auto* l = r.mutable_slots()->mutable_list_users();
    for (auto [uid, seat] : users) {
        auto* u = l->add_users();
        u->set_uid(uid);
        u->add_params(seat);
        u->add_params(0);
    }
    return r;
}

inline pb::main::Response userInfoReply(uint32_t uid, int64_t chips = 50000, int avatar = 3) {
    pb::main::Response r;
    auto* u = r.mutable_info()->mutable_get_by_uid();
    u->set_name("Player " + std::to_string(uid));
    u->set_icon("");
    u->set_avatar(avatar);
    u->set_chips(chips);
    u->set_level(3);
    u->set_exp(1600);
    u->set_exp_min(1500);
    u->set_exp_max(3000);
    return r;
}

inline pb::main::Response gradeReply(int grade, int lines = 30) {
    pb::main::Response r;
    auto* g = r.mutable_slots()->mutable_get_grade();
    g->set_grade_id(grade);
    g->set_min_bet(1);
    g->set_max_bet(10);
    g->set_line_num(lines);
    g->set_power_num(1);
    return r;
}

// A bonus record of a spin result.
inline pb::slots::Bonus bonusRecord(pb::slots::BonusType type, int64_t chips = 0, const std::vector<int64_t>& params = {}) {
    pb::slots::Bonus b;
    b.set_type(type);
    b.set_chips(chips);
    for (int64_t p : params) b.add_params(p);
    return b;
}
// A line win of the first three columns, each column's row given.
inline pb::slots::Bonus lineRecord(int64_t chips, const std::vector<int>& rows) {
    pb::slots::Bonus b;
    b.set_type(pb::slots::BONUS_BASE_LINE);
    b.set_chips(chips);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        b.add_params(rows[c]);
        b.add_params(c < 3 ? 1 : 0);
    }
    return b;
}

// A stand-in award layer as the RoomHooks awardEffect hands it back; when `closes`, after 1 s it
// runs the callback, sends the close event with the seat and removes itself, as the real one does.
inline kv::RoomHooks::NodeRef awardStandIn(std::function<void()> cb, int seat, bool closes = true) {
    auto layer = engine::Node::create();
    if (closes)
        layer->runAction(engine::Sequence::create(engine::DelayTime::create(1.0f),
                                                  engine::CallFunc::create([cb, seat, l = layer.get()] {
                                                      if (cb) cb();
                                                      kv::EventCenter().sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW,
                                                                                  int64_t(seat));
                                                      l->removeFromParent();
                                                  })));
    return layer;
}

inline pb::main::Response errorReply(const std::string& word) {
    pb::main::Response r;
    r.mutable_system()->set_error(word);
    return r;
}

}  // namespace roomtest
