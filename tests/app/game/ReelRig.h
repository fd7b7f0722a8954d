#pragma once
// The game's globals as the bootstrap makes them, over the native doubles and a recording audio
// engine, with the source tree's bundle searched, the machine-1 atlases loaded and a reel
// description of our own (4 rows, 5 columns). Stop events and time-outs are recorded with the
// frame they came on.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../shell/ShellRig.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/machine/Machine.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "engine/base/Random.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/audio/NullAudioEngine.h"
#include "app/AppMacro.h"
#include "slots.pb.h"

namespace reeltest {

namespace pb = kv::pb::slots;

// The frame table machine 1's console uses: each id its own picture.
inline std::map<int, std::string> machineOneFrames() {
    return {{1, "item_spec1.png"},  {2, "item1.png"},       {3, "item2.png"},        {4, "item5.png"},
            {5, "item4.png"},       {6, "item3.png"},       {7, "item6.png"},        {8, "item7.png"},
            {9, "item8.png"},       {10, "item9.png"},      {11, "item10.png"},      {12, "item_wild1.png"},
            {13, "item_free1.png"}, {14, "item_jackpot.png"}, {15, "triton_spec.png"}, {16, "2048_bigs2.png"}};
}

// A result of fixed symbols: column c, row r shows base + c + r wrapped into 1..12.
inline pb::Result* addResult(pb::SpinResponse& reply, int cols = 5, int rows = 4, int base = 1) {
    pb::Result* res = reply.add_results();
    for (int c = 0; c < cols; ++c) {
        pb::Reel* reel = res->add_reels();
        for (int r = 0; r < rows; ++r) reel->add_symbols((base + c + r - 1) % 12 + 1);
    }
    return res;
}

inline pb::Bonus* addBonus(pb::Result* res, pb::BonusType type, std::vector<int64_t> params, int64_t chips = 0) {
    pb::Bonus* b = res->add_bonuses();
    b->set_type(type);
    for (int64_t p : params) b->add_params(p);
    if (chips) b->set_chips(chips);
    return b;
}

struct ReelRig : ::testing::Test {
    shelltest::ShellRig rig;
    engine::Scene* scene = nullptr;
    int64_t steps = 0;                                      // reel frames stepped by frames()
    std::vector<std::pair<int64_t, engine::Value>> stops;  // step, {tag, lie}
    std::vector<std::pair<int64_t, int64_t>> timeouts;     // step, 1 or 2
    std::vector<std::string> logged;

    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.searchBundle();
        GlobalVar().g_gamedata = engine::Value::map();
        ovInitGlobal_Size_Origin();
        auto& frames = engine::SpriteFrameCache::getInstance();
        for (const char* atlas : {"zirav_azuza_icon.plist", "coins.plist", "aurora.plist", "waterfall.plist",
                                  "freeze.plist", "common_ui.plist", "game_autospin_ani.plist"})
            ASSERT_TRUE(frames.addSpriteFramesWithFile(atlas)) << atlas;
        engine::random().seed(20261227);
        machineOne();
        rig.director().getEventDispatcher().addCustomEventListener(
            EventType::EVT_MACHINE_STOP_ONE, [this](engine::EventCustom* e) { stops.emplace_back(steps, e->getUserData()); });
        kv::EventCenter().addEventListener(
            EventType::EVT_SLOTS_SPIN_TIMEOUT, [this](const engine::Value& v) { timeouts.emplace_back(steps, v.asInt()); }, this);
        rig.director().runWithScene(engine::Scene::create());
        rig.advance(1);
        scene = rig.director().getRunningScene();
        audio().clearCalls();
    }
    void TearDown() override { kv::EventCenter().removeEventListener(EventType::EVT_SLOTS_SPIN_TIMEOUT); }

    void machineOne() {
        gSlotInfo()._mode_h = 4;
        gSlotInfo()._mode_l = 5;
        GlobalVar().gItemTable = machineOneFrames();
        GlobalVar().gSound = *SoundConfig().machine(1);
        MachineInfoRecord info;
        info.row = 6;
        for (int i = 0; i < 30; ++i) info.default_items.push_back(i % 12 + 1);
        SymbolAnimation badge;
        badge.jackpotBadge = true;
        info.ani_item[14] = badge;
        info.ani_item[12] = {false, "wild", "2048_gs_bk", 1, 5, 0.05, 0.5};
        GlobalVar().gMachineInfo = info;
    }

    engine::NullAudioEngine& audio() { return *rig.audio; }
    std::vector<std::string> effects() { return audio().effectsPlayed(); }

    // Machine 1's reel set: icon 120, bars 130 x 480, gaps 6 / 10.
    std::unique_ptr<Machine> machine(int tag = 1, int rows = 4, int cols = 5) {
        gSlotInfo()._mode_h = rows;
        gSlotInfo()._mode_l = cols;
        auto m = Machine::create(tag, rows, cols, 120, 130, 480, 0, 10, 0, 1);
        m->addToParent(scene);
        m->setPos(512, 384);
        return m;
    }
    // Steps n frames, updating the reel set first in each, as a console's per-frame timer does.
    void frames(Machine& m, int n) {
        for (int i = 0; i < n; ++i) {
            ++steps;
            m.update();
            rig.frame();
        }
    }
    // Steps until every column is at rest (at most `limit` frames); the frames stepped.
    int runToRest(Machine& m, int limit = 600) {
        int n = 0;
        auto turning = [&] {
            if (m._gameStatus != Machine::Idle) return true;
            for (auto& c : m._vols)
                if (c->isTurning()) return true;
            return false;
        };
        while (turning() && n < limit) {
            frames(m, 1);
            ++n;
        }
        return n;
    }
    // The symbols the visible cells show, column by column, bottom row first.
    static std::vector<std::vector<int>> shown(const Machine& m) {
        std::vector<std::vector<int>> out;
        for (auto& c : m._vols) {
            std::vector<int> col;
            for (size_t k = 1; k + 1 < c->list.size(); ++k) col.push_back(c->list[k]->itemType);
            out.push_back(col);
        }
        return out;
    }
    static std::vector<std::vector<int>> symbolsOf(const pb::Result& r) {
        std::vector<std::vector<int>> out;
        for (auto& reel : r.reels()) out.emplace_back(reel.symbols().begin(), reel.symbols().end());
        return out;
    }
};

}  // namespace reeltest
