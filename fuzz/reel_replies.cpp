// Well-framed spin replies of any content fed into a running reel set: results short of reels or
// rows, symbols outside the table, line, heart and sticky cells anywhere, replies at any moment of
// the spin (before it, while the columns start, wait or stop, twice), with respins, line display,
// sticky cells and scatter checks in between. Nothing may crash or read outside the set.
//
// Input: byte 0 picks the rows (2..5) and byte 1 the columns (1..6) of the reel set; then each
// byte is an operation, its following bytes its arguments.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/GlobalVar.h"
#include "app/game/GameTools.h"
#include "app/game/machine/ItemVol.h"
#include "app/game/machine/Machine.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "engine/actions/ActionManager.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/sprites/Texture.h"
#include "slots.pb.h"

namespace {

namespace pb = kv::pb::slots;

struct Bytes {
    std::span<const uint8_t> data;
    size_t pos = 0;
    uint8_t byte() { return pos < data.size() ? data[pos++] : 0; }
    bool done() const { return pos >= data.size(); }
    // Mostly in the reel set's range, sometimes just outside, sometimes anything.
    int64_t near(int hi) {
        const uint8_t k = byte();
        switch (k % 8) {
            case 0: return -1;
            case 1: return hi;
            case 2: return static_cast<int64_t>(static_cast<int8_t>(byte())) * 1000003;
            default: return hi > 0 ? byte() % hi : 0;
        }
    }
};

void fillReply(Bytes& in, pb::SpinResponse& reply, int rows, int cols) {
    const int results = in.byte() % 4;
    for (int r = 0; r < results; ++r) {
        pb::Result* res = reply.add_results();
        const uint8_t shape = in.byte();
        const int reels = shape % 5 == 0 ? in.byte() % 8 : cols;
        for (int c = 0; c < reels; ++c) {
            pb::Reel* reel = res->add_reels();
            const int n = shape % 7 == 0 ? in.byte() % 7 : rows;
            for (int k = 0; k < n; ++k) reel->add_symbols(static_cast<int32_t>(shape % 11 == 0 ? in.near(18) : 1 + in.byte() % 16));
        }
        const int bonuses = in.byte() % 5;
        for (int b = 0; b < bonuses; ++b) {
            pb::Bonus* bonus = res->add_bonuses();
            const uint8_t t = in.byte();
            bonus->set_type(static_cast<pb::BonusType>(1 + t % 14));
            const int pairs = in.byte() % (cols + 2);
            if (bonus->type() == pb::BONUS_PAIR_COLL) bonus->add_params(in.near(1000));
            for (int p = 0; p < pairs; ++p) {
                const bool line = bonus->type() == pb::BONUS_BASE_LINE;
                bonus->add_params(line ? in.near(rows) : in.near(cols));
                bonus->add_params(line ? in.near(2) : in.near(rows));
            }
            if (in.byte() % 3 == 0) bonus->add_params(in.near(5));  // a trailing unpaired value
            if (in.byte() % 2) bonus->set_chips(in.near(100000));
        }
    }
    if (in.byte() % 2) reply.set_exp(in.near(500));
}

struct World {
    engine::NullRenderer renderer;
    engine::Director director{&renderer};
    kv::EventDispatcher centre;
    kv::EventCenterGlobal::Install centreInstall{centre};
    GlobalVarTable globals;
    GlobalVarGlobal::Install globalsInstall{globals};
    GameToolsTable tools;
    GameToolsGlobal::Install toolsInstall{tools};
    World() {
        kv::setLogSink([](std::string_view) {});
        director.getMedia().setWarningHandler([](const std::string&) {});
        // Real pictures for the symbols and for every frame the reels, their bars, glows and
        // animations draw: a missing one is looked up, reported and drawn as a labelled placeholder,
        // which cost half of every input's time. Symbols 17 and 18 stay missing on purpose. The
        // frames have the machines' symbol size: the reels scale their symbols, and so their bounce,
        // by it (4-pixel frames made the bounce 1,875 pixels high and most of an input's frames).
        constexpr int kSide = 150;
        const std::vector<uint8_t> pixels(kSide * kSide * 4, 0);
        auto texture = director.getMedia().textures().addImage(pixels.data(), kSide, kSide, "fuzz-symbols");
        const auto add = [&](const std::string& name) {
            director.getMedia().frames().addSpriteFrame(engine::SpriteFrame::create(texture, {0, 0, kSide, kSide}), name);
        };
        for (int id = 1; id <= 16; ++id) {
            globals.gItemTable[id] = "item" + std::to_string(id) + ".png";
            add(globals.gItemTable[id]);
        }
        add(kItemBarNormal);
        add(kItemBarFree);
        const auto addRun = [&](const std::string& prefix, int last) {
            for (int i = 1; i <= last; ++i) add(prefix + std::to_string(i) + ".png");
        };
        addRun("2048_gs_bk", 5);  // the glow behind a winning symbol
        addRun("aurora_", 19);    // behind a sticky cell
        addRun("waterfall-", 8);  // the animations the operations below ask for
        addRun("freeze-", 4);
        director.runWithScene(engine::Scene::create());
        director.mainLoop(1.0f / 60);
        idleEntries = director.getScheduler().entryCount();
    }
    size_t idleEntries = 0;  // the director's own timers, with nothing of the reels scheduled
};

// The reels' cadences shortened: each column starts and stops 2 frames after the one before, the
// first stop comes a frame after the reply, and a spin without one is warned about after 4 frames
// and given up after 8. Every stage of a spin is still reached, in a tenth of the frames or less.
constexpr Machine::Timing kQuickTiming{1, 1, 4, 8};
// Each frame is a slow window's (15 a second): the line display and the animations, which count in
// seconds, play out in a quarter of the frames. The machine still counts one frame per update.
constexpr float kFrameTime = 1.0f / 15;
// Once the reels rest, a step runs on for what plays out on the still reels (the lines shown one by
// one, symbol and column animations, a bar changing) for 3 s, in frames of half a second; a
// looping one would play for ever.
constexpr float kRestFrameTime = 0.5f;
constexpr int kRestFrames = 6;
// Frames per input are capped: a long run of step operations would otherwise take most of a
// second an input.
constexpr int kFrameBudget = 1200;
// Drawing is nearly all of a frame's work and not what is fuzzed here: every frame runs the reels'
// timers and actions, and one frame in kDrawEvery (and the last of each step) is drawn too.
constexpr int kDrawEvery = 32;

// The reels neither turn nor wait for anything.
bool atRest(const Machine& m) {
    if (m._gameStatus != Machine::Idle) return false;
    return std::none_of(m.getVols().begin(), m.getVols().end(), [](const auto& v) { return v->isTurning(); });
}

// Nothing turns, runs or waits: every further frame would change nothing and draw the same picture.
bool quiet(World& w, const Machine& m) {
    if (!atRest(m) || w.director.getActionManager().getNumberOfRunningActions() != 0) return false;
    return w.director.getScheduler().entryCount() == w.idleEntries;
}

void step(World& w, Machine& m, int n, int& budget) {
    n = std::min(n, budget);
    bool drawn = true;
    int resting = 0;
    int ran = 0;
    for (int i = 0; i < n; ++i) {
        // Once quiet, the rest of the step is skipped; its last frame is still drawn.
        const bool still = quiet(w, m);
        if (still && drawn) break;
        resting = atRest(m) ? resting + 1 : 0;
        m.update();
        ++ran;
        drawn = still || resting == kRestFrames || i % kDrawEvery == kDrawEvery - 1 || i == n - 1;
        w.director.setRenderer(drawn ? &w.renderer : nullptr);
        w.director.mainLoop(resting > 0 ? kRestFrameTime : kFrameTime);
        if (still || resting == kRestFrames) break;
    }
    budget -= ran;
    w.director.setRenderer(&w.renderer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 2) return 0;
    Bytes in{std::span(data, size)};
    const int rows = 2 + in.byte() % 4;
    const int cols = 1 + in.byte() % 6;
    world.tools.gSlotInfo._mode_h = rows;
    world.tools.gSlotInfo._mode_l = cols;
    {
        auto m = Machine::create(1, rows, cols, 100, 110, 100.0f * static_cast<float>(rows), 4, 8, 0, 1);
        m->addToParent(world.director.getRunningScene());
        m->setTiming(kQuickTiming);
        int budget = kFrameBudget;
        for (int ops = 0; ops < 64 && !in.done(); ++ops) {
            switch (in.byte() % 9) {
                case 0: m->setSpinStart(); break;
                case 1: {
                    pb::SpinResponse reply;
                    fillReply(in, reply, rows, cols);
                    m->setSpinResult(reply);
                    break;
                }
                case 2: {
                    pb::SpinResponse reply;  // raw bytes as a reply body
                    const size_t n = in.byte();
                    std::string raw;
                    for (size_t i = 0; i < n && !in.done(); ++i) raw.push_back(static_cast<char>(in.byte()));
                    if (reply.ParsePartialFromString(raw)) m->setSpinResult(reply);
                    break;
                }
                case 3: step(world, *m, 1 + in.byte(), budget); break;
                case 4: m->setSpinNext({}, in.byte() % 2); break;
                case 5: m->playShowLineAnimate(in.byte() % 2, [] {}); break;
                case 6: {
                    std::vector<Machine::Cell> cells;
                    for (int k = in.byte() % 4; k > 0; --k)
                        cells.emplace_back(static_cast<int>(in.near(cols)), static_cast<int>(in.near(rows)));
                    m->setItemFloat(cells);
                    if (in.byte() % 3 == 0) m->setItemFloatGone();
                    break;
                }
                case 7:
                    m->checkItemType(static_cast<int>(in.near(cols + 1)), 1 + in.byte() % 16, "waterfall-", 1, 8, 0.05f, 1,
                                     [](bool) {});
                    m->playItemAnimationLoop(static_cast<int>(in.near(cols + 1)), "wild", true);
                    break;
                default:
                    m->playSpecAnimate({static_cast<int>(in.near(cols + 1)), static_cast<int>(in.near(cols + 1))}, 0.05f,
                                       "freeze-", 1, 4, 0.02f, 1, [] {});
                    m->setItemBarFree(static_cast<int>(in.near(cols + 1)), in.byte() % 2);
                    break;
            }
            // Read what the hosts read.
            volatile int64_t sink = m->getChips() + m->getExp() + m->getHeartNum() + m->getHeartChips();
            if (const pb::Result* r = m->currentResult()) sink = sink + r->bonuses_size();
            (void)sink;
        }
        int last = 400;  // the reply still due, then what plays on the resting reels
        step(world, *m, last, last);
        m->destroy();
    }
    world.director.mainLoop(1.0f / 60);
    return 0;
}
