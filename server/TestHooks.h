// Test hooks of a server started with --test: forced outcomes for the next spin, pushes on
// demand, dropped or held replies, the seed and the clock. In-process tests call them directly;
// a server process takes the same as text commands on its standard input (docs/server.md).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/SpinEngine.h"

namespace standin {

class Session;
class World;

class TestHooks {
public:
    explicit TestHooks(World& world) : _world(world) {}

    // The next spin of uid (0: of anyone) has this outcome, or the outcome of this mock number on
    // the machine it is played on.
    void forceSpin(uint32_t uid, Forced what) { _forced[uid] = {what, 0}; }
    void forceSpinMock(uint32_t uid, int32_t mock) { _forced[uid] = {Forced::None, mock}; }
    std::optional<Forced> takeForced(uint32_t uid, int32_t machineId);

    // The next n replies to path are never sent, or sent delayMs later (server clock).
    void dropReplies(const std::string& path, int n) { _rules[path] = {n, -1}; }
    void delayReplies(const std::string& path, int64_t delayMs, int n) { _rules[path] = {n, delayMs}; }
    // The next n requests to path are thrown away unhandled, as if lost on their way.
    void loseRequests(const std::string& path, int n) { _lost[path] = n; }
    // Installed as the server's request filter in test mode.
    bool filterRequest(const std::string& path);
    // Installed as the server's reply filter in test mode.
    bool filterReply(Session& s, uint16_t id, const std::string& path, const std::string& body);
    // Sends the held replies whose time has come.
    void releaseDue();
    std::size_t heldReplies() const { return _held.size(); }

    // A push built from a path and field=value texts ("hall.push_treasure", {"pos=3"}); lists
    // take comma-separated values. Fails with a reason when a field or value does not fit.
    bool push(uint32_t uid, const std::string& path, const std::vector<std::string>& fields, std::string& error);

    // One text command; returns the answer line ("ok ..." or "error ...").
    std::string command(const std::string& line);
    // Commands of the services ("treasure ..."): fn gets the words after the name.
    using Command = std::function<std::string(const std::vector<std::string>&)>;
    void addCommand(const std::string& name, Command fn) { _commands[name] = std::move(fn); }

private:
    struct Rule {
        int count = 0;
        int64_t delayMs = -1;  // -1 drops
    };
    struct Held {
        std::weak_ptr<Session> session;
        uint16_t id = 0;
        std::string body;
        int64_t dueMs = 0;
    };
    struct ForcedSpin {
        Forced what = Forced::None;
        int32_t mock = 0;  // resolved on the machine of the spin when what is None
    };
    World& _world;
    std::map<uint32_t, ForcedSpin> _forced;
    std::map<std::string, Rule> _rules;
    std::map<std::string, int> _lost;
    std::deque<Held> _held;
    std::map<std::string, Command> _commands;
};

}  // namespace standin
