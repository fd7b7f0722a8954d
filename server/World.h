// The game state the services share beyond the accounts: the clock, the random source, the test
// hooks and the machine rooms, with the periodic work they need.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "main.pb.h"
#include "server/Clock.h"
#include "server/Random.h"
#include "server/Halls.h"
#include "server/SlotRooms.h"
#include "server/TestHooks.h"

namespace standin {

class Server;
struct Account;

class World {
public:
    explicit World(Server& server);
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Server& server;
    Clock clock;
    Rng rng;
    TestHooks hooks;
    SlotRooms rooms;
    Halls halls;

    bool testMode() const;
    Account* account(uint32_t uid);
    void save();
    bool push(uint32_t uid, const kv::pb::main::Response& msg);
    // Who is around uid: the others of its machine room and of its hall.
    std::vector<uint32_t> neighbours(uint32_t uid);
    // Pushes to every uid of the list but one (0: to all).
    void pushAll(const std::vector<uint32_t>& uids, const kv::pb::main::Response& msg, uint32_t except = 0);

    // Periodic work: held replies, timers of the services. main runs it a few times a second;
    // tests run it after moving the clock.
    void tick();
    void addTicker(std::function<void()> fn) { _tickers.push_back(std::move(fn)); }

private:
    std::vector<std::function<void()>> _tickers;
};

}  // namespace standin
