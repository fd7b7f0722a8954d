// The game's services and models, as the bootstrap makes them, headless against kavoria-server
// on 127.0.0.1: sign in as a guest, fetch what the login screen waits for, join a machine room,
// spin 100 times keeping the client's balance equal to the server's after every spin, and leave.
//
// Frames run on virtual time; before each step the harness waits (bounded in real time) until
// every request the codec is waiting on has been answered, so that the virtual clock never
// outruns the loopback.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>

#include "GameHarness.h"
#include "ServerProcess.h"
#include "app/AppMacro.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_slots.h"
#include "app/shell/ShellRig.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/platform/TempDir.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "main.pb.h"
#include "native/DesktopCoreHelper.h"

namespace {

using engine::Value;
namespace pb = kv::pb;
using kv::Login;

constexpr int kMachine = 1;  // White Tiger: 30 lines
constexpr int kGrade = 1;
constexpr int kLines = 30;
constexpr int64_t kBetPerLine = 10;

class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) { boot->loadKavoriaCfg(); }
};

struct Services : ::testing::Test {
    testutil::TempDir dir;
    linktest::ServerProcess server;
    void SetUp() override {
        server.newPlayerGuides = true;  // a new account as a new player has it
        ASSERT_TRUE(server.start(dir / "state.json")) << "kavoria-server did not start";
    }
};

// What the login screen does after EVT_LOGIN_SUCCESS: the session's uid everywhere, then the
// start-up data.
void loginScreenAfterSuccess() {
    const uint32_t uid = kvm::gAccount().getUserId();
    GlobalVar().g_userId = std::to_string(uid);
    kvm::gUser().setUid(uid);
    auto& tools = kv::InfoTools::instance();
    tools.syncTime();
    tools.syncChipInfo();
    tools.syncCouponInfo();
    tools.getUserInfoWithUid(uid, true);
    kvm::gInfo().getGuideShowFirstChips();
    kvm::gInfo().getGuide();
}

// The chips a spin reply wins, as the machine controllers count them: every stop's line wins,
// scatter pays and the jackpot (big and mega awards repeat the total and are not added).
int64_t winOf(const kvm::SpinRecord& spin) {
    int64_t win = 0;
    for (const auto& stop : spin.results)
        for (const auto& b : stop.bonuses)
            if (b.type == pb::slots::BONUS_BASE_LINE || b.type == pb::slots::BONUS_PAIR_SCATTER ||
                b.type == pb::slots::BONUS_BASE_JACKPOT)
                win += b.chips;
    return win;
}

int freeSpinsAwarded(const kvm::SpinRecord& spin) {
    if (spin.results.empty()) return 0;
    for (const auto& b : spin.results.back().bonuses)
        if (b.type == pb::slots::BONUS_BASE_FREE && !b.params.empty()) return static_cast<int>(b.params[0]);
    return 0;
}

TEST_F(Services, GuestSessionJoinsSpinsAHundredTimesWithTheServersBalanceAndLeaves) {
    // Declared before the game so that they outlive every listener the game holds.
    struct Listener {} me;
    int joins = 0, levelUps = 0;
    std::vector<Value> joinErrors;
    std::optional<std::string> roomBefore, roomAfter;
    Game game(server.port(), dir / "data");
    kv::EventCenter().addEventListener(EventType::EVT_LOGIN_SUCCESS, [&](const Value&) { loginScreenAfterSuccess(); }, &me);
    kv::EventCenter().addEventListener(EventType::EVT_SLOTS_JOIN, [&](const Value&) { ++joins; }, &me);
    kv::EventCenter().addEventListener(EventType::EVT_SLOTS_JOIN_ERROR, [&](const Value& v) { joinErrors.push_back(v); }, &me);
    // The level-up celebration credits the reward when it closes; here at once.
    kvm::gUser().addEventListener(kvm::User::EVT_USER_UPDATE_LEVEL, [&](const Value& v) {
        ++levelUps;
        kvm::gUser().addChips(v["chips"].asInt());
    }, &me);

    // Sign in and the login screen's data.
    EXPECT_FALSE(kv::gLogin().check(Login::LOGIN_BY_GUEST));
    ASSERT_TRUE(game.runUntil([] { return Login::hasLogin() == Login::LOGIN_BY_GUEST; }, 5));
    auto& g = GlobalVar();
    ASSERT_TRUE(game.runUntil([&] { return g.g_time_offset && !g.g_chipInfos.isNil() && !g.g_couponInfos.isNil() &&
                                           kvm::gUser().hasInit() && kvm::gGuide().hasInit(); },
                              5));
    const uint32_t uid = kvm::gUser().getUid();
    EXPECT_NEAR(static_cast<double>(ovGetTime()),
                static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()),
                5.0);
    ASSERT_GE(g.g_chipInfos.size(), 1u);
    EXPECT_EQ(g.g_chipInfos.at(0)["item_id"], Value("kavoria.chips.pack1"));
    EXPECT_TRUE(g.g_couponInfos.isList());
    EXPECT_EQ(kvm::gUser().getChips(), 50000);
    EXPECT_EQ(kvm::gUser().getLevel(), 1);
    EXPECT_EQ(kvm::gGuide().get_guide_type("type_new_player"), 0);
    EXPECT_EQ(kvm::gGuide().get_guide_chips(), 20000);

    // Join a room of machine 1, grade 1.
    kvm::gSlots().joinByType(kMachine, kGrade);
    ASSERT_TRUE(game.runUntil([&] { return joins > 0 || !joinErrors.empty(); }, 5));
    ASSERT_TRUE(joinErrors.empty()) << joinErrors[0].asString();
    EXPECT_EQ(g.g_betInfos["machine_id"], Value(kMachine));
    EXPECT_EQ(g.g_betInfos["bets"], Value::list({1, 2, 3, 5, 10}));
    ASSERT_TRUE(kvm::gMachinePlayers().getPlayer(uid));
    EXPECT_EQ(kvm::gMachinePlayers().getPlayer(uid)->getLocalSeatId(), 7);
    EXPECT_EQ(g.g_seat_seq, 1);

    // 100 spins: the bet is deducted before the spin (not for a free one), the win and the
    // experience added when the reply comes, and then the server's balance is read directly.
    int freeOwed = 0, freeSpins = 0, wins = 0;
    for (int spin = 0; spin < 100; ++spin) {
        const bool free = freeOwed > 0;
        if (free) {
            --freeOwed;
            ++freeSpins;
        } else {
            kvm::gUser().addChips(-kBetPerLine * kLines);
        }
        std::optional<kvm::SpinRecord> result;
        std::string error = "no reply";
        kvm::gSlots().spin(kBetPerLine, 1, std::nullopt, [&](const kv::MessagePtr& reply, const std::string& e) {
            error = e;
            if (const auto* r = kv::replyAs<pb::slots::SpinResponse>(reply); r && e.empty())
                result = kvm::SpinRecord::read(*r);
        });
        ASSERT_TRUE(game.settle());
        ASSERT_TRUE(result) << "spin " << spin << ": " << error;
        const int64_t win = winOf(*result);
        wins += win > 0;
        kvm::gUser().addChips(win);
        freeOwed += freeSpinsAwarded(*result);
        kvm::gUser().addExp(result->exp);
        ASSERT_TRUE(game.settle());  // a level-up request and its push

        std::optional<int64_t> serverChips;
        kv::SocketUtil::instance().send("info.get_by_uid", Value(Value::Map{{"uid", int64_t(uid)}}),
                                        [&](const kv::MessagePtr& reply, const std::string& e) {
                                            if (const auto* u = kv::replyAs<pb::info::UserInfo>(reply); u && e.empty())
                                                serverChips = u->chips();
                                        });
        ASSERT_TRUE(game.settle());
        ASSERT_TRUE(serverChips) << "spin " << spin;
        ASSERT_EQ(kvm::gUser().getChips(), *serverChips) << "after spin " << spin << (free ? " (free)" : "");
        game.frame();
    }
    EXPECT_GT(wins, 0);
    EXPECT_GE(kvm::gUser().getLevel(), 2);  // 100 spins of 300 bring 3,000 experience: level 4
    EXPECT_GE(levelUps, 1);
    std::cout << "[ services ] 100 spins: " << wins << " wins, " << freeSpins << " free spins, level "
              << kvm::gUser().getLevel() << ", " << kvm::gUser().getChips() << " chips\n";

    // Leave: the server no longer has the player in a room.
    kv::EventCenter().addEventListener(EventType::EVT_INFO_ONLINE, [&](const Value& v) {
        const auto online = kv::pushMessage<pb::info::Online>(v["online"]);
        (roomBefore ? roomAfter : roomBefore) = online ? online->uuid() : "?";
    }, &me);
    kvm::gInfo().getFriendOnline(uid);
    ASSERT_TRUE(game.settle());
    kvm::gSlots().leave();
    kvm::gInfo().getFriendOnline(uid);
    ASSERT_TRUE(game.settle());
    ASSERT_TRUE(roomBefore && roomAfter);
    EXPECT_EQ(*roomBefore, "m1-g1-r1");
    EXPECT_EQ(*roomAfter, "");
}

}  // namespace
