// Spin replies (and the other replies of the slots service) with any shape: results without
// reels, reels without rows, bonuses without a type or with one out of range, huge chips and
// params. Each input is turned into a well-framed reply to a waiting "slots.spin" (and
// "slots.list_users", "slots.list_grades", "slots.join_by_type") and fed to the frame codec, so the
// service's own reply handling runs on it; then the kept result is read in every cell.
//
// Input: the first byte picks the mode. Mode 0: the rest is the raw SpinResponse body (it may
// not parse, which the codec then drops). Other modes: the bytes drive a generator of messages.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_slots.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Clock.h"
#include "engine/base/Scheduler.h"
#include "main.pb.h"

namespace {

struct Bytes {
    std::span<const uint8_t> data;
    size_t pos = 0;
    uint8_t byte() { return pos < data.size() ? data[pos++] : 0; }
    int64_t wide() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return static_cast<int64_t>(v);
    }
    int64_t number() {
        // Mostly small values, sometimes extremes.
        switch (byte() % 4) {
            case 0: return byte();
            case 1: return -static_cast<int64_t>(byte());
            case 2: return wide();
            default: return static_cast<int64_t>(byte()) * 1000;
        }
    }
    bool done() const { return pos >= data.size(); }
};

void fillSpin(Bytes& in, kv::pb::slots::SpinResponse& spin) {
    const int results = in.byte() % 5;
    for (int r = 0; r < results; ++r) {
        auto* res = spin.add_results();
        const int reels = in.byte() % 8;
        for (int c = 0; c < reels; ++c) {
            auto* reel = res->add_reels();
            const int rows = in.byte() % 6;
            for (int k = 0; k < rows; ++k) reel->add_symbols(static_cast<int32_t>(in.number()));
        }
        const int bonuses = in.byte() % 4;
        for (int b = 0; b < bonuses; ++b) {
            auto* bonus = res->add_bonuses();
            const uint8_t t = in.byte();
            if (t % 3 != 0) bonus->set_type(static_cast<kv::pb::slots::BonusType>(1 + t % 14));
            const int params = in.byte() % 6;
            for (int p = 0; p < params; ++p) bonus->add_params(in.number());
            if (in.byte() % 2) bonus->set_chips(in.number());
        }
    }
    if (in.byte() % 2) spin.set_exp(in.number());
}

void fillUsers(Bytes& in, kv::pb::slots::ListUsersResponse& list) {
    const int users = in.byte() % 8;
    for (int u = 0; u < users; ++u) {
        auto* e = list.add_users();
        e->set_uid(in.byte() % 6);  // repeated uids and the own uid (1) come up often
        const int params = in.byte() % 4;
        for (int p = 0; p < params; ++p) e->add_params(in.number());
    }
    const int params = in.byte() % 4;
    for (int p = 0; p < params; ++p) list.add_params(in.number());
}

// Made afresh for each input, so that no input sees what an earlier one left (players, the last
// spin, cached users) and the fuzzer's leak check stays on.
struct World {
    // The device clock is ours: each input ends by letting what still waits time out, so that no
    // request is left waiting when the world goes.
    engine::ManualClock clock{1700000000};
    engine::ScopedDeviceClock useClock{clock};
    engine::Scheduler scheduler;
    kv::EventDispatcher centre;
    kv::EventCenterGlobal::Install centreInstall{centre};
    GameConfigTable config;
    GameConfigGlobal::Install configInstall{config};
    GlobalVarTable globals;
    GlobalVarGlobal::Install globalsInstall{globals};
    kv::SocketUtil codec{scheduler, centre, {}};
    kv::SocketUtilGlobal::Install codecInstall{codec};
    kv::InfoTools infoTools{scheduler};
    kv::InfoToolsGlobal::Install infoToolsInstall{infoTools};
    kvm::Slots slots{scheduler};
    kvm::SlotsGlobal::Install slotsInstall{slots};
    kvm::Gift gift;
    kvm::GiftGlobal::Install giftInstall{gift};
    kvm::User user;
    kvm::UserGlobal::Install userInstall{user};
    kvm::Players players{scheduler};
    kvm::MachinePlayersGlobal::Install playersInstall{players};

    World() {
        kv::setLogSink([](std::string_view) {});
        globals.g_userId = "1";
        user.setUid(1);
        // Some users are cached so that records are built at once.
        for (uint32_t uid : {1u, 3u}) {
            auto info = std::make_shared<kv::pb::info::UserInfo>();
            info->set_name("u" + std::to_string(uid));
            infoTools.dealUserInfo(info, uid);
        }
    }

    void answer(const kv::pb::main::Response& env) {
        const std::string body = env.SerializePartialAsString();
        if (body.size() > kv::SocketUtil::kMaxBody) return;
        const auto frame = kv::SocketUtil::pack(
            codec.msgId(), std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
        codec.receive(frame);
    }
};

void readEveryCell(const kvm::SpinRecord& rec) {
    // Unsigned: the sum only keeps the reads from being optimised away.
    volatile uint64_t sink = static_cast<uint64_t>(rec.exp);
    for (const auto& stop : rec.results) {
        sink = sink + static_cast<uint64_t>(stop.winChips());
        const size_t cols = stop.columns(), rows = stop.rows();
        for (size_t c = 0; c <= cols; ++c)
            for (size_t r = 0; r <= rows; ++r)
                if (auto s = stop.symbol(c, r)) sink = sink + static_cast<uint64_t>(*s);
        for (const auto& b : stop.bonuses) sink = sink + static_cast<uint64_t>(b.type.value_or(0)) + b.params.size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    World world;
    Bytes in{std::span(data, size)};
    const uint8_t mode = in.byte();

    world.slots.spin(1, 1, std::nullopt);
    kv::pb::main::Response env;
    if (mode == 0) {
        const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
        auto* spin = env.mutable_slots()->mutable_spin();
        if (!spin->ParsePartialFromString(raw)) spin->Clear();
    } else {
        fillSpin(in, *env.mutable_slots()->mutable_spin());
        if (mode % 5 == 1) env.mutable_system()->set_error("SLOTS_ANY_WORD");
    }
    world.answer(env);
    if (const auto& last = world.slots.lastSpin()) readEveryCell(*last);

    if (mode != 0 && !in.done()) {
        // The room's user list and the grade list, shaped by the rest of the input.
        world.slots.requestListUser();
        kv::pb::main::Response users;
        fillUsers(in, *users.mutable_slots()->mutable_list_users());
        world.answer(users);
        for (const auto& p : world.players.getPlayers()) (void)p->getLocalSeatId();

        world.slots.requestListGrade(1);
        kv::pb::main::Response grades;
        const int n = in.byte() % 6;
        for (int i = 0; i < n; ++i) grades.mutable_slots()->mutable_list_grades()->add_grades()->set_grade_id(in.byte());
        world.answer(grades);

        world.slots.joinByType(1, 1);
        kv::pb::main::Response join;
        auto* info = join.mutable_slots()->mutable_join_by_type();
        info->set_machine_id(static_cast<int32_t>(in.number()));
        info->set_grade_id(static_cast<int32_t>(in.number()));
        for (int i = in.byte() % 4; i > 0; --i) info->add_bets(in.number());
        world.answer(join);
    }
    // The delayed list events fire and free their timers; then every request still waiting times
    // out, which runs the time-out path of each and leaves the table empty for the next input.
    world.scheduler.update(1.5f);
    // A time-out may send a request again; a few sweeps leave nothing waiting.
    for (int sweep = 0; sweep < 4 && world.codec.pendingCount() != 0; ++sweep) {
        world.clock.advance(kv::SocketUtil::MSG_TIME_OUT + 1);
        world.scheduler.update(kv::SocketUtil::kSweepInterval + 0.1f);
    }
    if (world.codec.pendingCount() != 0) std::abort();
    return 0;
}
