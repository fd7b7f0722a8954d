#pragma once
// A machine-1 room entered as MidLayer leaves it (bets, grade, players, tables), over the fake
// server; spin replies are built by hand.

#include "RoomRig.h"
#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/kavoria/kvm_players.h"
#include "app/model/kvm_slots.h"
#include "app/game/machine/PopupWindow.h"
#include "app/kavoria/kvm_guide.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"

namespace roomtest {

namespace slots = kv::pb::slots;

// One stop: 5 columns of 4 symbols (bottom first), filled with `fill` unless given.
struct Stop {
    std::vector<std::vector<int>> reels = std::vector<std::vector<int>>(5, std::vector<int>{1, 2, 3, 4});
    std::vector<slots::Bonus> bonuses;
    Stop& line(int64_t chips, std::vector<int> rows = {0, 0, 0, 0, 0}) {
        bonuses.push_back(lineRecord(chips, rows));
        return *this;
    }
    Stop& bonus(slots::BonusType type, int64_t chips = 0, std::vector<int64_t> params = {}) {
        bonuses.push_back(bonusRecord(type, chips, params));
        return *this;
    }
    Stop& symbol(int col, int row, int s) {
        reels[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)] = s;
        return *this;
    }
};

inline pb::main::Response spinReply(std::vector<Stop> stops, int64_t exp = 30) {
    pb::main::Response r;
    auto* s = r.mutable_slots()->mutable_spin();
    for (const Stop& st : stops) {
        auto* res = s->add_results();
        for (const auto& col : st.reels) {
            auto* reel = res->add_reels();
            for (int sym : col) reel->add_symbols(sym);
        }
        for (const auto& b : st.bonuses) *res->add_bonuses() = b;
    }
    s->set_exp(exp);
    return r;
}

struct RoomSceneRig : RoomRig {
    kv::GameScene* scene = nullptr;
    engine::RefPtr<kv::GameScene> sceneRef;
    static constexpr int kLines = 30;
    // The machine the room is entered for and its line count (fixtures of other machines set them).
    int machine = 1;
    int lineNum = kLines;
    int awardsShown = 0;
    std::vector<std::string> awardKinds;
    std::vector<int64_t> awardAmounts;
    bool awardsCloseThemselves = true;

    void SetUp() override {
        RoomRig::SetUp();
        hooks.awardEffect = [this](const std::string& kind, int64_t amount, bool, bool, engine::Node*,
                                   std::function<void()> cb, int seat) -> kv::RoomHooks::NodeRef {
            ++awardsShown;
            awardKinds.push_back(kind);
            awardAmounts.push_back(amount);
            auto layer = awardStandIn(std::move(cb), seat, awardsCloseThemselves);
            layer->setName("award");
            return layer;
        };
        kvm::gUser().setChips(100000);
        enterRoom({{kUid, 1}, {100002, 2}, {100003, 3}});
    }

    // Joins as MidLayer would and enters the room scene.
    void enterRoom(std::vector<std::pair<uint32_t, int>> users, std::vector<int64_t> bets = {1, 2, 3, 5, 10}) {
        roomentry::joined({.machine = machine, .lines = lineNum, .gotye = 1010001, .bets = bets});
        pb::main::Response list = listReply(users);
        kvm::gMachinePlayers().init(list.slots().list_users());
        for (const auto& r : server->take())
            if (r.path == "info.get_by_uid") server->answer(r, userInfoReply(r.envelope.info().get_by_uid().uid()));
        // A player past the new-player guide: its overlay would take the room's touches.
        kvm::gGuide().set_guide_new(5);
        sceneRef = kv::GameScene::create();
        scene = sceneRef.get();
        ovEnterScene(sceneRef);
        shell.advance(30);
        answerInfos();
        server->take();
    }
    void answerInfos() {
        for (const auto& r : server->take())
            if (r.path == "info.get_by_uid") server->answer(r, userInfoReply(r.envelope.info().get_by_uid().uid()));
    }
    engine::Node* host() { return scene; }
    // A spin as the scene starts it (side buttons greyed first); true when the reels started.
    bool startSpin() {
        scene->spinFunction();
        return console()->machine()->getSpinStatus();
    }
    kv::ZiravAzuza* console() { return dynamic_cast<kv::ZiravAzuza*>(scene->console()); }
    engine::Widget* button(const std::string& path) { return dynamic_cast<engine::Widget*>(scene->node(path)); }
    engine::Widget* spinButton() { return scene->_btnSpin; }
    std::string lastWin() { return kv::layoutText(scene->_lblLastWin); }
    int64_t chips() { return kvm::gUser().getChips(); }
    bool sideEnabled() { return button("Panel_Root/Panel_Bottom_Bar/Button_MaxBet")->isTouchEnabled(); }
    bool spinEnabled() { return spinButton()->isTouchEnabled(); }

    // The spin requests sent since the last call.
    std::vector<linktest::Request> spins() {
        std::vector<linktest::Request> out;
        for (auto& r : server->take())
            if (r.path == "slots.spin") out.push_back(r);
        return out;
    }
    // Advances until `done` or `frames` have passed; true when done.
    bool until(const std::function<bool()>& done, int frames = 1200) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            shell.frame();
        }
        return done();
    }
    // Answers a spin request and lets the whole spin play out until the side buttons are back.
    void play(const linktest::Request& r, const pb::main::Response& reply) {
        server->answer(r, reply);
        until([this] { return sideEnabled() && !console()->machine()->getSpinStatus(); }, 3000);
    }
};

}  // namespace roomtest
