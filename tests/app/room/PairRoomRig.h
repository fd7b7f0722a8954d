#pragma once
// The pair room (machine 4) entered as MidLayer leaves it, signed in over the fake server, with
// oneself in seat 1 and another player in seat 2; spin replies and the other player's pushes are
// built by hand.

#include "RoomRig.h"
#include "app/game/GameScene1V1.h"
#include "app/game/GameTools.h"
#include "app/game/MidLayer.h"
#include "app/game/machine/Item.h"
#include "app/game/machine/ItemVol.h"
#include "app/game/machine/Machine.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Widget.h"

namespace roomtest {

namespace slots = kv::pb::slots;

// One stop of the pair machine: 5 columns of 3 symbols (bottom first) and its bonuses.
struct PairStop {
    std::vector<std::vector<int>> reels = std::vector<std::vector<int>>(5, std::vector<int>{1, 2, 3});
    std::vector<slots::Bonus> bonuses;
    PairStop& line(int64_t chips) {
        bonuses.push_back(lineRecord(chips, {0, 0, 0, 0, 0}));
        return *this;
    }
    PairStop& bonus(slots::BonusType type, int64_t chips = 0, std::vector<int64_t> params = {}) {
        bonuses.push_back(bonusRecord(type, chips, params));
        return *this;
    }
    // Hearts on the cells (column, row), adding `chips` to the shared prize.
    PairStop& hearts(int64_t chips, std::vector<std::pair<int, int>> cells) {
        std::vector<int64_t> p{chips};
        for (auto [c, r] : cells) {
            p.push_back(c);
            p.push_back(r);
        }
        return bonus(slots::BONUS_PAIR_COLL, 0, p);
    }
    void fill(slots::Result& res) const {
        for (const auto& col : reels) {
            auto* reel = res.add_reels();
            for (int s : col) reel->add_symbols(s);
        }
        for (const auto& b : bonuses) *res.add_bonuses() = b;
    }
};

inline pb::main::Response pairSpin(const PairStop& stop, int64_t exp = 20) {
    pb::main::Response r;
    stop.fill(*r.mutable_slots()->mutable_spin()->add_results());
    r.mutable_slots()->mutable_spin()->set_exp(exp);
    return r;
}
inline pb::main::Response betDetail(uint32_t uid, const PairStop& stop) {
    pb::main::Response r;
    auto* d = r.mutable_slots()->mutable_push_bet_detail();
    d->set_uid(uid);
    stop.fill(*d->add_results());
    return r;
}
inline pb::main::Response bonusStart() {
    pb::main::Response r;
    r.mutable_slots()->mutable_push_bonus_start()->add_params(0);
    return r;
}
inline pb::main::Response bonusDetail(uint32_t uid, int box, int multiple) {
    pb::main::Response r;
    auto* d = r.mutable_slots()->mutable_push_bonus_detail();
    d->set_uid(uid);
    d->add_params(box);
    d->add_params(multiple);
    return r;
}
inline pb::main::Response bonusEnd(int64_t win) {
    pb::main::Response r;
    r.mutable_slots()->mutable_push_bonus_end()->add_params(win);
    return r;
}

struct PairRoomRig : RoomRig {
    static constexpr uint32_t kOther = 100002;
    static constexpr int kLines = 20;
    kv::GameScene1V1* scene = nullptr;
    engine::RefPtr<kv::GameScene1V1> sceneRef;
    struct Award {
        std::string kind;
        int64_t amount;
        bool own;
        int seat;
    };
    std::vector<Award> awards;
    int figuresMade = 0;

    void SetUp() override {
        RoomRig::SetUp();
        hooks.awardEffect = [this](const std::string& kind, int64_t amount, bool own, bool, engine::Node*,
                                   std::function<void()> cb, int seat) -> kv::RoomHooks::NodeRef {
            awards.push_back({kind, amount, own, seat});
            return awardStandIn(std::move(cb), seat);
        };
        hooks.createFigure = [this](uint32_t) {
            ++figuresMade;
            return engine::Node::create();
        };
        kvm::gGuide().set_guide_new(4);
        signIn();
        enter({{kUid, 1, 0}, {kOther, 2, 0}});
        kvm::gUser().setChips(100000);
    }

    // Joins machine 4 as MidLayer would: users (uid, seat, hearts), the room's prize and the
    // hearts that fill a bar; then enters the pair room.
    void enter(std::vector<std::tuple<uint32_t, int, int>> users, int64_t prize = 1000, int64_t heartMax = 50,
               std::vector<int64_t> bets = {1, 2, 3, 5, 10}) {
        roomentry::joined({.machine = 4, .lines = kLines, .gotye = 4010001, .bets = bets});
        pb::main::Response list;
        auto* l = list.mutable_slots()->mutable_list_users();
        for (auto [uid, seat, hearts] : users) {
            auto* u = l->add_users();
            u->set_uid(uid);
            u->add_params(seat);
            u->add_params(hearts);
        }
        l->add_params(prize);
        l->add_params(heartMax);
        kvm::gMachinePlayers().init(list.slots().list_users());
        answerInfos();
        sceneRef = kv::GameScene1V1::create();
        scene = sceneRef.get();
        ovEnterScene(sceneRef);
        shell.advance(30);
        answerInfos();
        takeAll();
    }
    void answerInfos() {
        for (const auto& r : takeAll())
            if (r.path == "info.get_by_uid") server->answer(r, userInfoReply(r.envelope.info().get_by_uid().uid()));
    }
    engine::Widget* widget(const std::string& path) { return dynamic_cast<engine::Widget*>(scene->node(path)); }
    engine::Widget* spinButton() { return scene->_btnSpin; }
    int64_t chips() { return kvm::gUser().getChips(); }
    std::string text(const std::string& path) { return kv::layoutText(scene->node(path)); }
    std::string lastWin() { return kv::layoutText(scene->_lblLastWin); }
    std::string prize() { return kv::layoutText(scene->_lblBonus); }
    bool sideEnabled() { return widget("Panel_root/Panel_Bottom/Button_MaxBet")->isTouchEnabled(); }
    float bar(int seat) { return scene->seat(seat)._loadingBarHeart->getPercent(); }
    // Requests sent since the last call, those the frames above took included.
    std::vector<linktest::Request> pending;
    std::vector<linktest::Request> takeAll() {
        std::vector<linktest::Request> all = std::move(pending);
        pending.clear();
        for (auto& r : server->take()) all.push_back(std::move(r));
        return all;
    }
    std::vector<linktest::Request> requests(const std::string& path) {
        std::vector<linktest::Request> out;
        for (auto& r : takeAll())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // Frames with the heartbeats answered, so that the link stays up however long they run.
    void frames(int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            shell.frame();
            for (auto& r : server->take()) pending.push_back(std::move(r));
            for (const int h = server->heartbeats(); heartbeatsAnswered < h; ++heartbeatsAnswered) server->answerHeartbeat();
        }
    }
    bool until(const std::function<bool()>& done, int n = 1500) {
        for (int i = 0; i < n; ++i) {
            if (done()) return true;
            frames(1);
        }
        return done();
    }
    // One own spin answered with the reply and played until the own seat's end step.
    void playOwn(const pb::main::Response& reply) {
        scene->spinFunction();
        auto sent = requests("slots.spin");
        ASSERT_EQ(sent.size(), 1u);
        server->answer(sent[0], reply);
        ASSERT_TRUE(until([this] { return scene->spinStatus(); }, 60));
        ASSERT_TRUE(until([this] { return !scene->spinStatus(); }, 2000));
    }
    // SPIN held into automatic spinning; its first spin, answered with nothing won, played to its
    // end step.
    void autoSpinOnce() {
        down(spinButton());
        frames(71);
        ASSERT_EQ(scene->hold().state, 3);
        up(spinButton());
        auto sent = requests("slots.spin");
        ASSERT_EQ(sent.size(), 1u);
        server->answer(sent[0], pairSpin(PairStop()));
        ASSERT_TRUE(until([this] { return scene->spinStatus(); }, 60));
        ASSERT_TRUE(until([this] { return !scene->spinStatus(); }, 2000));
    }
    // The other machine has nothing more to replay.
    bool otherIdle() { return scene->queuedOther() == 0 && !scene->machine(2)->getSpinStatus(); }
    size_t effects(const std::string& key) {
        const std::string& file = machineSound(key);
        size_t n = 0;
        for (const auto& e : shell.audio->effectsPlayed())
            if (!file.empty() && e.find(file.substr(0, file.size() - 4)) != std::string::npos) ++n;
        return n;
    }
};

}  // namespace roomtest
