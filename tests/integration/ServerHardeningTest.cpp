// kavoria-server as a process, without test mode, attacked over real connections as an outsider
// would: made-up Facebook requests, a flood of sign-ups from one address, more connections than
// the server has descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "WireClient.h"

namespace {

namespace pb = kv::pb;
using linktest::WireClient;

pb::main::Request login(const std::string& token) {
    pb::main::Request r;
    r.mutable_auth()->mutable_login_by_token()->set_token(token);
    return r;
}
pb::main::Request chipsOf(uint32_t uid) {
    pb::main::Request r;
    r.mutable_info()->mutable_get_by_uid()->set_uid(uid);
    return r;
}

class ServerHardeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kv-hardening-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string state() const { return (dir / "state.db").string(); }
    std::filesystem::path dir;
};

// Without test mode nothing proves a Facebook request was sent: only a gift the server recorded
// pays, so made-up ids pay a guest nothing.
TEST_F(ServerHardeningTest, MadeUpFacebookRequestsPayNothing) {
    linktest::ServerProcess server;
    ASSERT_TRUE(server.start(state()));
    WireClient c(server.port());
    const auto in = c.call(login(""));
    ASSERT_TRUE(in);
    ASSERT_EQ(in->system().error(), "");
    const uint32_t uid = in->auth().login_by_token().uid();
    for (int i = 0; i < 60; ++i) {
        pb::main::Request accept, confirm;
        accept.mutable_facebook()->mutable_accept()->set_request_id("made-up-" + std::to_string(i));
        confirm.mutable_facebook()->mutable_confirm()->set_request_id("made-up-" + std::to_string(i) + "_1000" +
                                                                     std::to_string(i));
        const auto a = c.call(accept), b = c.call(confirm);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->system().error(), "FACEBOOK_ACCEPT_INVALID");
        EXPECT_EQ(b->system().error(), "FACEBOOK_CONFIRM_INVALID");
    }
    const auto after = c.call(chipsOf(uid));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->info().get_by_uid().chips(), 50000);
}

// One address flooding sign-ups runs out of its own allowance; a newcomer from another address
// signs up every time meanwhile.
TEST_F(ServerHardeningTest, AFloodOfSignUpsFromOneAddressLeavesTheOthersTheirs) {
    linktest::ServerProcess server;
    ASSERT_TRUE(server.start(state()));
    std::atomic<bool> stop{false};
    std::atomic<int> floodMade{0}, floodRefused{0};
    std::thread flood([&] {
        while (!stop) {
            WireClient c(server.port(), "127.0.0.1");
            for (int i = 0; i < 4 && !stop; ++i) {
                const auto r = c.call(login(""));
                if (!r) break;
                if (r->system().error().empty()) ++floodMade;
                else if (r->system().error() == "AUTH_TOO_MANY_ACCOUNTS") ++floodRefused;
            }
        }
    });
    // The flood has used its address's allowance up before the newcomer comes.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (floodRefused < 20 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_GE(floodRefused, 20) << "the flood was never refused";
    int made = 0;
    const int tries = 30;
    for (int i = 0; i < tries; ++i) {
        WireClient newcomer(server.port(), "127.0.0.2");
        ASSERT_TRUE(newcomer.open());
        const auto r = newcomer.call(login(""));
        ASSERT_TRUE(r);
        if (r->system().error().empty()) ++made;
    }
    const int refusedWhileNewcomer = floodRefused;
    stop = true;
    flood.join();
    EXPECT_EQ(made, tries);
    std::printf("newcomer signed up %d of %d; the flood made %d and was refused %d times (%d by the newcomer's end)\n",
                made, tries, floodMade.load(), floodRefused.load(), refusedWhileNewcomer);
}

// Past its descriptors the server waits before accepting again instead of spinning, says so in a
// few lines instead of thousands, goes on serving the connections it has, and takes new ones once
// descriptors are free again.
TEST_F(ServerHardeningTest, PastItsFileLimitTheServerBacksOffAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime in the server needs descriptors of its own: UBSan's type check probes
    // memory through a pipe, and with none left it reports a valid object as one with a bad vptr.
    GTEST_SKIP() << "a sanitized server cannot run out of descriptors and stay checkable";
#endif
    linktest::ServerProcess server;
    server.fileLimit = 64;
    server.logFile = (dir / "server.log").string();
    ASSERT_TRUE(server.start(state()));
    WireClient first(server.port());
    const auto in = first.call(login(""));
    ASSERT_TRUE(in);
    ASSERT_EQ(in->system().error(), "");
    const uint32_t uid = in->auth().login_by_token().uid();

    std::vector<std::unique_ptr<WireClient>> flood;
    for (int i = 0; i < 150; ++i) flood.push_back(std::make_unique<WireClient>(server.port()));
    // The signed-in connection is served meanwhile, many round trips while accepts fail.
    for (int i = 0; i < 200; ++i) {
        const auto r = first.call(chipsOf(uid));
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->info().get_by_uid().chips(), 50000);
    }
    flood.clear();
    // Descriptors are free again: a new client is taken (within the back-off) and served.
    WireClient late(server.port());
    const auto back = late.call(login(""));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->system().error(), "");
    server.kill();

    std::ifstream log(server.logFile);
    std::string line;
    int acceptFailed = 0;
    while (std::getline(log, line))
        if (line.find("accept failed") != std::string::npos) ++acceptFailed;
    EXPECT_GE(acceptFailed, 1) << "the limit was reached";
    EXPECT_LE(acceptFailed, 3) << "repeated lines are limited";
}

}  // namespace
