// One frame of a full machine room headless into the null renderer: the reels of machine 1
// spinning, all seven seats filled, LAST WIN counting up and the jackpot ticker shown.
#include <benchmark/benchmark.h>

#include <memory>

#include "HeadlessGame.h"
#include "app/ShortCode.h"
#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "engine/scene/Director.h"
#include "main.pb.h"
#include "support/RoomEntry.h"

namespace {

void BM_RoomFrame(benchmark::State& state) {
    benchsupport::HeadlessGame game("/tmp/kv_room_bench", 100001);
    auto& director = engine::Director::getInstance();

    // The room as the entry leaves it: bets, grade, seven players.
    kvm::gUser().setChips(10'000'000);
    roomentry::joined({});
    kv::pb::slots::ListUsersResponse list;
    for (int seat = 1; seat <= 7; ++seat) {
        auto* u = list.add_users();
        u->set_uid(100000 + static_cast<uint32_t>(seat));
        u->add_params(seat);
        u->add_params(0);
    }
    kvm::gMachinePlayers().init(list);
    roomentry::seatPlayers(7, 123456);
    auto scene = kv::GameScene::create();
    director.replaceScene(scene);
    for (int i = 0; i < 30; ++i) director.mainLoop(1.0f / 60);
    auto* console = dynamic_cast<kv::ZiravAzuza*>(scene->console());
    scene->evtJackpot(engine::Value(int64_t(1234567)));
    engine::Scheduler::Handle roll = 0;
    int seated = 0;
    for (int s = 1; s <= 7; ++s) seated += scene->seat(s)._uid.has_value();

    for (auto _ : state) {
        // Keep the reels turning and the count-up running.
        if (!console->machine()->getSpinStatus() || console->machine()->_gameStatus == Machine::Idle)
            console->machine()->setSpinStart();
        if (!roll || !kv::shortCode().scheduler.isScheduled(roll))
            roll = genRollMoney(scene->_lblLastWin, 0, 100'000'000'000, 1000);
        director.mainLoop(1.0f / 60);
    }
    state.counters["seats"] = seated;
    genStopRollMoney(scene->_lblLastWin, roll);
}
BENCHMARK(BM_RoomFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
