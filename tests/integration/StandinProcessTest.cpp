// kavoria-server as a process in test mode: the text commands on its standard input, the seed
// that repeats a run, and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "TestModeServer.h"
#include "server/support/TestClient.h"

namespace {

namespace pb = kv::pb;

// Signs in as a new guest, sits at machine 1 and spins once at the smallest bet.
pb::slots::SpinResponse firstSpin(uint16_t port) {
    asio::io_context io;
    standin::testing::TestClient c(io, port);
    pb::main::Request login;
    login.mutable_auth()->mutable_login_by_token()->set_token("");
    c.call(login);
    pb::main::Request join;
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    join.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
    c.call(join);
    pb::main::Request spin;
    spin.mutable_slots()->mutable_spin()->set_bet(1);
    return c.call(spin).slots().spin();
}

TEST(StandinProcessTest, CommandsOnStandardInputDriveTheHooks) {
    linktest::TestModeServer s;
    ASSERT_TRUE(s.start("", {"--seed", "5"}));
    EXPECT_EQ(s.command("time freeze 1700000000000"), "ok time 1700000000000");
    EXPECT_EQ(s.command("spin 0 jackpot"), "ok spin 0 jackpot");
    EXPECT_EQ(s.command("nonsense").rfind("error", 0), 0u);
    const auto spin = firstSpin(s.port());
    ASSERT_GE(spin.results_size(), 1);
    bool jackpot = false;
    for (const auto& b : spin.results(spin.results_size() - 1).bonuses())
        jackpot = jackpot || b.type() == pb::slots::BONUS_BASE_JACKPOT;
    EXPECT_TRUE(jackpot);
    EXPECT_EQ(s.stop(SIGTERM), 0) << "a clean stop";
}

TEST(StandinProcessTest, TheSameSeedRepeatsTheSpins) {
    std::string first[2];
    for (auto& out : first) {
        linktest::TestModeServer s;
        ASSERT_TRUE(s.start("", {"--seed", "42"}));
        out = firstSpin(s.port()).SerializeAsString();
        s.stop(SIGTERM);
    }
    EXPECT_FALSE(first[0].empty());
    EXPECT_EQ(first[0], first[1]);
}

}  // namespace
