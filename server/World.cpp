/*
 * Connects the services to the account store and to the players: account lookup, saving and pushes
 * go on to the server, and neighbours() joins room and hall membership into one list. In test mode
 * the constructor routes requests and replies through the hooks. tick() first releases the held
 * replies, then runs the tickers in the order they were added.
 */
#include "server/World.h"

#include <algorithm>

#include "server/Accounts.h"
#include "server/Server.h"

namespace standin {

// The filters capture this, so the World must outlive the server's use of them. hooks gets *this
// before rooms and halls are constructed, so its constructor must not touch them.
World::World(Server& s) : server(s), hooks(*this) {
    if (server.options().testMode)
        server.setReplyFilter([this](Session& session, uint16_t id, const std::string& path, const std::string& body) {
            return hooks.filterReply(session, id, path, body);
        });
    if (server.options().testMode) server.setRequestFilter([this](const std::string& path) { return hooks.filterRequest(path); });
}

bool World::testMode() const { return server.options().testMode; }

Account* World::account(uint32_t uid) { return server.accounts().byUid(uid); }

void World::save() { server.accounts().changed(); }

// uid 0 stands for nobody and gives false without asking the server.
bool World::push(uint32_t uid, const kv::pb::main::Response& msg) { return uid != 0 && server.push(uid, msg); }

void World::pushAll(const std::vector<uint32_t>& uids, const kv::pb::main::Response& msg, uint32_t except) {
    for (uint32_t u : uids)
        if (u != except) push(u, msg);
}

// With uid 1 in a room of 1, 2, 3 and a hall of 1, 3, 4 the result is 2, 3, 4. An unknown account
// gives an empty list.
std::vector<uint32_t> World::neighbours(uint32_t uid) {
    std::vector<uint32_t> out;
    Account* a = account(uid);
    if (!a) return out;
    // The stored room id alone does not count: uid must still hold a seat there, as it must still
    // be in the hall below.
    if (Room* r = rooms.find(a->slotsUuid); r && r->seatOf(uid))
        for (uint32_t u : r->members())
            if (u != uid) out.push_back(u);
    if (Hall* h = halls.find(a->hallUuid); h && h->has(uid))
        for (uint32_t u : h->users)
            if (u != uid && std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
    return out;
}

void World::tick() {
    hooks.releaseDue();
    for (const auto& fn : _tickers) {
        try {
            // One operation per ticker: a throw skips finish() for that ticker, and the next ones
            // still run.
            AccountStore::Operation op(server.accounts());
            fn();
            op.finish();
        } catch (const std::exception& e) {
            server.log(std::string("periodic work failed: ") + e.what());
        }
    }
}

}  // namespace standin
