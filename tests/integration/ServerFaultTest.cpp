// The stand-in server killed with SIGKILL at random moments while a client plays, and started
// again on the same state: nothing the client was told is lost, and no receipt is booked twice.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "WireClient.h"
#include "main.pb.h"
#include "server/FrameCutter.h"
#include "server/SpinEngine.h"

namespace {

namespace pb = kv::pb;

using linktest::WireClient;

// Builds a sign-in by token. The same request serves a returning player and a first sign-in, where
// the caller then takes the token and uid from the reply.
pb::main::Request login(const std::string& token) {
    pb::main::Request r;
    r.mutable_auth()->mutable_login_by_token()->set_token(token);
    return r;
}
pb::main::Request info(uint32_t uid) {
    pb::main::Request r;
    r.mutable_info()->mutable_get_by_uid()->set_uid(uid);
    return r;
}
// Both setters go through mutable_join_by_type(), which returns the same submessage on each call,
// so the two ids end up in one join request.
pb::main::Request join() {
    pb::main::Request r;
    r.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    r.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
    return r;
}
// Machine 1's mock number of a spin that wins nothing, as the server numbers its test outcomes.
int32_t noWinMock() {
    // Takes the first mock number from 1 to kMaxMock whose forced outcome for machine 1 is NoWin.
    // If there is none, the test is marked failed and 0 is returned, so callers still get a number
    // to send.
    for (int32_t m = 1; m <= standin::kMaxMock; ++m)
        if (standin::forcedForMock(1, m) == standin::Forced::NoWin) return m;
    ADD_FAILURE() << "machine 1 has no forced spin without a win";
    return 0;
}
// The bet is passed in because it comes from the server's join reply, so a join has to come before
// the first spin.
pb::main::Request spin(int64_t bet) {
    pb::main::Request r;
    auto* s = r.mutable_slots()->mutable_spin();
    s->set_bet(bet);
    s->set_power(1);
    s->set_mock(noWinMock());  // a spin costs its total bet, and rewards come only from levels
    return r;
}
pb::main::Request purchase(const std::string& receipt) {
    pb::main::Request r;
    r.mutable_payment()->mutable_apple()->set_receipt(receipt);
    return r;
}

// A balance as read from an info reply. Chips and level are kept together because a spin's
// expected balance depends on the levels gained along with it.
struct Told {
    int64_t chips = 0;
    int32_t level = 0;
};

// Chips of the level rewards between two levels (reaching L pays 1,000 x L).
int64_t levelRewards(int32_t from, int32_t to) {
    // The start level is excluded and the end level included: from 2 to 4 gives 3,000 + 4,000 =
    // 7,000. Equal levels give 0, so a spin without a level-up needs no special case.
    int64_t sum = 0;
    for (int32_t l = from + 1; l <= to; ++l) sum += 1000 * l;
    return sum;
}

class ServerFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kv-fault-" + std::to_string(::getpid()) + "-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        // Starts from an empty directory, so no account or receipt from an earlier run can meet
        // the receipt numbers, which start again in each test.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(ServerFaultTest, KilledAtRandomMomentsTheServerKeepsWhatItToldAndBooksEachReceiptOnce) {
    const std::string state = (dir / "state.db").string();
    std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());
    std::string token;
    uint32_t uid = 0;
    // The last balance the client read. It stays empty until the first round has joined a machine,
    // which is why that round skips the comparison with an earlier balance.
    std::optional<Told> told;
    int nonce = 0;
    int kills = 0, inFlightKills = 0, booked = 0;
    // What the kill may have cut: a request without its reply, or a reply whose balance the client
    // had not yet asked for.
    enum class Pending { None, Spin, Purchase, SpinAnswered, PurchaseAnswered };
    // Declared outside the loop, like pendingReceipt and told, because the state one round leaves
    // at the kill is what the next round checks.
    Pending pending = Pending::None;
    std::string pendingReceipt;
    // Zero means not measured yet. The first round works it out from one spin, and later rounds
    // reuse it.
    int64_t spinCost = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round runs a new server process on the same state file, so whatever survives must
        // have come through that file.
        linktest::ServerProcess server;
        ASSERT_TRUE(server.start(state, 0, {"--test"}));
        WireClient c(server.port());
        const auto in = c.call(login(token));
        ASSERT_TRUE(in);
        ASSERT_EQ(in->system().error(), "");
        if (token.empty()) {
            token = in->auth().login_by_token().token();
            uid = in->auth().login_by_token().uid();
        }
        ASSERT_EQ(in->auth().login_by_token().uid(), uid);
        // Reads the balance while the server is expected to be up: a missing reply or an error
        // fails the test, and a missing reply yields a zero balance.
        auto now = [&]() -> Told {
            const auto r = c.call(info(uid));
            EXPECT_TRUE(r && r->system().error().empty());
            return r ? Told{r->info().get_by_uid().chips(), r->info().get_by_uid().level()} : Told{};
        };
        // Read before anything else is played, so it shows just what the restarted server
        // recovered.
        const Told back = now();
        // What was in flight when the server died: the spin may or may not have been written
        // (never half), the purchase is sent again and must then be booked exactly once.
        if (told) {
            const bool same = back.chips == told->chips && back.level == told->level;
            // The balance if the pending spin was written, using the recovered level. With 5,000
            // chips at level 1, a cost of 100 and level 2 now, it is 5,000 - 100 + 2,000 = 6,900.
            const bool spun = back.chips == told->chips - spinCost + levelRewards(told->level, back.level);
            if (pending == Pending::Spin)
                EXPECT_TRUE(same || spun) << back.chips << " after " << told->chips;
            else if (pending == Pending::SpinAnswered)
                EXPECT_TRUE(spun) << back.chips << " after " << told->chips;
            else if (pending == Pending::Purchase)
                EXPECT_TRUE(same || back.chips > told->chips) << back.chips << " after " << told->chips;
            else if (pending == Pending::PurchaseAnswered)
                EXPECT_GT(back.chips, told->chips);
            else
                EXPECT_TRUE(same) << back.chips << " after " << told->chips;
            // The same receipt is sent again even when its purchase was answered, since a repeat
            // must succeed without adding chips. An unchanged balance after an unanswered purchase
            // means that it was not booked before the kill.
            if (pending == Pending::Purchase || pending == Pending::PurchaseAnswered) {
                const auto again = c.call(purchase(pendingReceipt));
                ASSERT_TRUE(again);
                EXPECT_EQ(again->system().error(), "");
                const Told after = now();
                if (same && pending == Pending::Purchase) {
                    EXPECT_GT(after.chips, back.chips);  // it had not been booked: booked now
                } else {
                    EXPECT_EQ(after.chips, back.chips);  // it had been booked: the reply again, nothing more
                }
                // An answered purchase was already counted when its reply came, so just the
                // unanswered one is added here.
                if (pending == Pending::Purchase) ++booked;
            }
        }
        pending = Pending::None;
        const auto seat = c.call(join());
        ASSERT_TRUE(seat);
        ASSERT_EQ(seat->system().error(), "");
        ASSERT_GT(seat->slots().join_by_type().bets_size(), 0);
        const int64_t bet = seat->slots().join_by_type().bets(0);
        // Read again after the checks, because a resent receipt may have changed the balance. Play
        // is measured from here.
        told = now();
        if (spinCost == 0) {
            const auto first = c.call(spin(bet));
            ASSERT_TRUE(first && first->system().error().empty());
            const Told t = now();
            // Solves the balance equation for the cost. Going from 10,000 chips at level 1 to
            // 11,900 at level 2 gives 10,000 - 11,900 + 2,000 = 100.
            spinCost = told->chips - t.chips + levelRewards(told->level, t.level);
            ASSERT_GT(spinCost, 0);
            told = t;
        }

        // Plays until a kill at a random moment: mostly spins, every fifth a purchase.
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + rng() % 300);
        std::thread killer([&] {
            std::this_thread::sleep_until(killAt);
            ::kill(server.pid(), SIGKILL);
        });
        // Has no end condition of its own: play stops when a call gets no reply, which is how the
        // client notices the kill.
        for (int op = 1;; ++op) {
            const bool buy = op % 5 == 0;
            const std::string receipt = "sandbox:pack1:" + [&] {
                char hex[17];
                // Sixteen hex digits and the terminating zero fill the 17 bytes. The counter runs
                // on across rounds, so no new purchase reuses an earlier receipt; 26 becomes
                // 000000000000001a.
                std::snprintf(hex, sizeof hex, "%016x", ++nonce);
                return std::string(hex);
            }();
            // Set before the call, so that if no reply comes the state already says which request
            // was cut. It moves to the answered state once the reply arrives, and to None once the
            // new balance is read.
            pending = buy ? Pending::Purchase : Pending::Spin;
            pendingReceipt = receipt;
            const auto r = c.call(buy ? purchase(receipt) : spin(bet));
            if (!r) break;  // killed with the request in flight
            ASSERT_EQ(r->system().error(), "") << (buy ? "purchase" : "spin");
            if (buy) ++booked;
            pending = buy ? Pending::PurchaseAnswered : Pending::SpinAnswered;
            // Calls directly instead of through now(), which would report a missing reply as a
            // failure; here the kill may fall between the answer and the balance.
            const auto t = c.call(info(uid));
            if (!t) break;
            const Told next{t->info().get_by_uid().chips(), t->info().get_by_uid().level()};
            if (!buy) {
                EXPECT_EQ(next.chips, told->chips - spinCost + levelRewards(told->level, next.level));
            }
            told = next;
            pending = Pending::None;
        }
        // The killer holds references to this round's server and kill time, so it has to finish
        // before they go out of scope.
        killer.join();
        if (pending == Pending::Spin || pending == Pending::Purchase) ++inFlightKills;
        server.kill();
        ++kills;
    }
    EXPECT_EQ(kills, 20);
    // Without at least one booked receipt the run would have shown nothing about purchases.
    EXPECT_GT(booked, 0);
    std::printf("kills %d, with a request in flight %d, receipts booked %d\n", kills, inFlightKills, booked);
}

// The same with many clients at once, so that commits cover groups of requests: every spin, receipt
// and sign-up any client was told of outlives the kill, and a request cut by it is written whole or
// not at all.
TEST_F(ServerFaultTest, KilledWhileManyClientsPlayEveryGroupKeepsWhatItsClientsWereTold) {
    const std::string state = (dir / "state.db").string();
    constexpr int kClients = 12;
    std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());
    // One client's memory across rounds. Within a round a single thread uses each Player, so its
    // fields need no locking.
    struct Player {
        std::string token;
        uint32_t uid = 0;
        std::optional<Told> told;
        int64_t spinCost = 0;
        enum class Pending { None, Spin, Purchase, SpinAnswered, PurchaseAnswered } pending = Pending::None;
        std::string receipt;
        std::vector<std::pair<std::string, uint32_t>> signedUp;  // guests made and told
        int ops = 0;
    };
    std::vector<Player> players(kClients);
    // Shared by all client threads. The atomic increment gives each receipt its own number, so two
    // clients cannot send the same one.
    std::atomic<int> nonce{0};
    int kills = 0;
    long long ops = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        linktest::ServerProcess server;
        ASSERT_TRUE(server.start(state, 0, {"--test"}));
        // Each client's checks of what the last round left, then play until the kill.
        // The kill comes once every client has checked the last round and sits at its machine.
        std::atomic<int> ready{0};
        auto play = [&](Player& p) {
            using P = Player::Pending;
            // Counts this client as ready exactly once, by tell() or, on an early return, by the
            // destructor. Without the destructor, a client that failed its checks would leave the
            // killer waiting forever and the round would hang.
            struct Ready {
                std::atomic<int>& count;
                bool told = false;
                void tell() {
                    if (!told) ++count;
                    told = true;
                }
                ~Ready() { tell(); }
            } readyMark{ready};
            WireClient c(server.port());
            const auto in = c.call(login(p.token));
            // ADD_FAILURE does not stop the test, so the return ends just this client's turn. The
            // main thread sees the failure after the joins.
            if (!in || !in->system().error().empty()) return ADD_FAILURE() << "sign-in";
            if (p.token.empty()) {
                p.token = in->auth().login_by_token().token();
                p.uid = in->auth().login_by_token().uid();
            }
            EXPECT_EQ(in->auth().login_by_token().uid(), p.uid);
            // Returns nothing on a missing reply and reports no failure, because it is used both
            // before the kill, where callers treat that as an error, and during play, where it is
            // the expected end.
            auto now = [&]() -> std::optional<Told> {
                const auto r = c.call(info(p.uid));
                if (!r) return std::nullopt;
                return Told{r->info().get_by_uid().chips(), r->info().get_by_uid().level()};
            };
            const auto back = now();
            if (!back) return ADD_FAILURE() << "no balance";
            if (p.told) {
                const bool same = back->chips == p.told->chips && back->level == p.told->level;
                const bool spun = back->chips == p.told->chips - p.spinCost + levelRewards(p.told->level, back->level);
                if (p.pending == P::Spin) EXPECT_TRUE(same || spun) << back->chips << " after " << p.told->chips;
                else if (p.pending == P::SpinAnswered) EXPECT_TRUE(spun) << back->chips << " after " << p.told->chips;
                else if (p.pending == P::Purchase) EXPECT_TRUE(same || back->chips > p.told->chips);
                else if (p.pending == P::PurchaseAnswered) EXPECT_GT(back->chips, p.told->chips);
                else EXPECT_TRUE(same) << back->chips << " after " << p.told->chips;
                if (p.pending == P::Purchase || p.pending == P::PurchaseAnswered) {
                    const auto again = c.call(purchase(p.receipt));
                    if (!again) return ADD_FAILURE() << "no answer to the receipt";
                    EXPECT_EQ(again->system().error(), "");
                    const auto after = now();
                    if (!after) return ADD_FAILURE() << "no balance";
                    if (same && p.pending == P::Purchase) EXPECT_GT(after->chips, back->chips);
                    else EXPECT_EQ(after->chips, back->chips) << "a receipt booked twice";
                }
            }
            // Every guest a client was told of signs in to the same account.
            for (const auto& [token, uid] : p.signedUp) {
                WireClient again(server.port());
                const auto r = again.call(login(token));
                if (!r) return ADD_FAILURE() << "no answer to a sign-in";
                EXPECT_EQ(r->auth().login_by_token().uid(), uid) << "a told sign-up was lost";
            }
            p.pending = P::None;
            const auto seat = c.call(join());
            if (!seat || !seat->system().error().empty()) return ADD_FAILURE() << "no seat";
            const int64_t bet = seat->slots().join_by_type().bets(0);
            p.told = now();
            if (!p.told) return ADD_FAILURE() << "no balance";
            if (p.spinCost == 0) {
                const auto first = c.call(spin(bet));
                const auto t = now();
                if (!first || !t) return ADD_FAILURE() << "first spin";
                p.spinCost = p.told->chips - t->chips + levelRewards(p.told->level, t->level);
                p.told = t;
            }
            // Called after the first spin has been measured, since a kill before this point would
            // look like a failure in the checks above.
            readyMark.tell();
            for (int op = 1;; ++op) {
                // Tested before the purchase rule, so operation 35 is a sign-up and not a
                // purchase. pending is None here, so a kill during a sign-up requires the player's
                // own balance to be unchanged.
                if (op % 7 == 0) {
                    // A new guest on a connection of its own; kept once its token was told.
                    WireClient guest(server.port());
                    const auto r = guest.call(login(""));
                    if (!r) break;
                    if (r->system().error().empty())
                        p.signedUp.emplace_back(r->auth().login_by_token().token(), r->auth().login_by_token().uid());
                    continue;
                }
                const bool buy = op % 5 == 0;
                char hex[17];
                std::snprintf(hex, sizeof hex, "%016x", ++nonce);
                const std::string receipt = std::string("sandbox:pack1:") + hex;
                p.pending = buy ? P::Purchase : P::Spin;
                p.receipt = receipt;
                const auto r = c.call(buy ? purchase(receipt) : spin(bet));
                if (!r) break;
                EXPECT_EQ(r->system().error(), "");
                p.pending = buy ? P::PurchaseAnswered : P::SpinAnswered;
                const auto t = now();
                if (!t) break;
                if (!buy) EXPECT_EQ(t->chips, p.told->chips - p.spinCost + levelRewards(p.told->level, t->level));
                p.told = t;
                p.pending = P::None;
                // Reached when both the reply and the balance after it arrived, so sign-ups and
                // cut requests are not counted.
                ++p.ops;
            }
        };
        // Drawn on the main thread before any other starts, as the generator is not synchronised.
        const auto killAfter = std::chrono::milliseconds(20 + rng() % 300);
        std::thread killer([&] {
            while (ready < kClients) std::this_thread::yield();
            std::this_thread::sleep_for(killAfter);
            ::kill(server.pid(), SIGKILL);
        });
        std::vector<std::thread> clients;
        // The vector keeps its size after construction, so each thread's reference to its player
        // stays valid.
        for (auto& p : players) clients.emplace_back([&play, &p] { play(p); });
        for (auto& t : clients) t.join();
        killer.join();
        server.kill();
        ++kills;
        // A client that returned early may hold an outdated balance or pending state, and further
        // rounds would only report errors that follow from it.
        if (HasFailure()) break;
    }
    // Summed after all threads were joined, so the plain per-player counters can be read without
    // locking.
    for (const auto& p : players) ops += p.ops;
    EXPECT_EQ(kills, 10);
    EXPECT_GT(ops, 0);
    std::printf("kills %d, %d clients, acknowledged spins and receipts %lld\n", kills, kClients, ops);
}

}  // namespace
