// The stand-in server with every service, in-process on an ephemeral port, its clock frozen and
// its random source seeded, with helpers to sign players in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/Server.h"
#include "server/Services.h"
#include "server/World.h"
#include "server/support/TestClient.h"

namespace standin::testing {

struct Player {
    std::unique_ptr<TestClient> c;
    uint32_t uid = 0;
    std::string token;
};

class ServiceTest : public ::testing::Test {
protected:
    static constexpr int64_t kStartMs = 1700000000000;  // 2023-11-14, a Tuesday

    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    void start(const std::string& stateFile = {}, bool testMode = true, uint64_t seed = 1) {
        Options opt;
        opt.port = 0;
        opt.stateFile = stateFile;
        opt.testMode = testMode;
        opt.quiet = true;
        server = std::make_unique<Server>(io, opt);
        world = std::make_unique<World>(*server);
        world->clock.freeze(kStartMs);
        world->rng.seed(seed);
        registerAll(*server, *world);
        server->start();
    }
    void stop() {
        server.reset();
        world.reset();
    }

    // A new guest, or the account of a token, signed in on a new connection.
    Player signIn(const std::string& token = {}) {
        Player p;
        p.c = std::make_unique<TestClient>(io, server->port());
        kv::pb::main::Request r;
        r.mutable_auth()->mutable_login_by_token()->set_token(token);
        const auto reply = p.c->call(r);
        EXPECT_EQ(reply.system().error(), "");
        p.uid = reply.auth().login_by_token().uid();
        p.token = reply.auth().login_by_token().token();
        return p;
    }

    Account& acc(const Player& p) { return *server->accounts().byUid(p.uid); }

    // Moves the server clock on and runs its periodic work.
    void advance(int64_t seconds) {
        world->clock.advance(seconds * 1000);
        world->tick();
    }

    asio::io_context io;
    std::unique_ptr<Server> server;
    std::unique_ptr<World> world;
};

}  // namespace standin::testing
