/*
 * Lets tests steer a server's spins, clock and traffic. Text commands are parsed in command, which
 * stores forced spins and rules for requests and replies, moves the clock or changes an account;
 * takeForced and the two filters later use the stored entries up as matching events arrive.
 * Delayed replies wait in _held until releaseDue finds them due on the world's clock. A push
 * stores nothing: it fills a protobuf message by reflection and sends it at once.
 */
#include "server/TestHooks.h"

#include <charconv>
#include <sstream>

#include "server/Accounts.h"
#include "server/Server.h"
#include "server/World.h"

namespace standin {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

std::optional<Forced> TestHooks::takeForced(uint32_t uid, int32_t machineId) {
    // An entry for this very uid goes before the one for 0, which serves whichever account spins
    // first.
    for (uint32_t key : {uid, 0u}) {
        auto it = _forced.find(key);
        if (it != _forced.end()) {
            const ForcedSpin f = it->second;
            _forced.erase(it);
            // A mock number gets its meaning only here, where the machine is known. The entry is
            // already used up: if the number means nothing on this machine, the result is nullopt
            // and an entry for 0 stays for a later spin.
            const Forced what = f.what != Forced::None ? f.what : forcedForMock(machineId, f.mock);
            if (what == Forced::None) return std::nullopt;
            return what;
        }
    }
    return std::nullopt;
}

bool TestHooks::filterReply(Session& s, uint16_t id, const std::string& path, const std::string& body) {
    auto it = _rules.find(path);
    if (it == _rules.end()) return false;
    // Copied because the erase below may destroy the rule. With a count of 2, the first matching
    // reply leaves 1, the second removes the rule, and the third passes.
    const Rule rule = it->second;
    if (--it->second.count <= 0) _rules.erase(it);
    // The weak pointer lets the session end while its reply waits. The due time is fixed now: a
    // delay of 500 at clock 10000 gives 10500, however the clock is moved later.
    if (rule.delayMs >= 0) _held.push_back({s.weak_from_this(), id, body, _world.clock.nowMs() + rule.delayMs});
    _world.server.log("test: " + std::string(rule.delayMs >= 0 ? "held" : "dropped") + " a reply to \"" + path + "\"");
    return true;
}

bool TestHooks::filterRequest(const std::string& path) {
    auto it = _lost.find(path);
    if (it == _lost.end()) return false;
    if (--it->second <= 0) _lost.erase(it);
    _world.server.log("test: lost a request \"" + path + "\"");
    return true;
}

void TestHooks::releaseDue() {
    const int64_t now = _world.clock.nowMs();
    // Delays differ between rules, so a later entry can be due before an earlier one and the whole
    // queue is scanned. Replies due in the same pass go out in the order they were held, and one
    // whose session is gone is discarded.
    for (auto it = _held.begin(); it != _held.end();) {
        if (it->dueMs > now) {
            ++it;
            continue;
        }
        if (auto s = it->session.lock()) s->send(it->id, it->body);
        it = _held.erase(it);
    }
}

namespace {

// Takes the whole text or fails: "-5" is accepted, while "12x", "+5", " 5", an empty text and a
// value beyond 64 bits are refused.
bool parseInt(const std::string& text, int64_t& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && !text.empty();
}

// Gives one part more than there are separators, empty parts included: "a..b" gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<std::string> splitOn(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

bool setScalar(Message& m, const FieldDescriptor* f, const std::string& v, std::string& error) {
    const auto* r = m.GetReflection();
    int64_t n = 0;
    // Success is judged by error being empty, so the caller must pass in an empty error.
    auto number = [&]() {
        if (!parseInt(v, n)) error = "\"" + v + "\" is not a whole number";
        return error.empty();
    };
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
        f->is_repeated() ? r->AddString(&m, f, v) : r->SetString(&m, f, v);
        return true;
    case FieldDescriptor::CPPTYPE_INT32:
        if (!number()) return false;
        f->is_repeated() ? r->AddInt32(&m, f, static_cast<int32_t>(n)) : r->SetInt32(&m, f, static_cast<int32_t>(n));
        return true;
    case FieldDescriptor::CPPTYPE_INT64:
        if (!number()) return false;
        f->is_repeated() ? r->AddInt64(&m, f, n) : r->SetInt64(&m, f, n);
        return true;
    case FieldDescriptor::CPPTYPE_UINT32:
        // If the parse failed, its message is kept; a parsed number below 0 gets its own.
        if (!number() || n < 0) return error.empty() ? (error = "negative value", false) : false;
        f->is_repeated() ? r->AddUInt32(&m, f, static_cast<uint32_t>(n)) : r->SetUInt32(&m, f, static_cast<uint32_t>(n));
        return true;
    case FieldDescriptor::CPPTYPE_DOUBLE: {
        std::istringstream in(v);
        double d = 0;
        if (!(in >> d)) return (error = "\"" + v + "\" is not a number", false);
        f->is_repeated() ? r->AddDouble(&m, f, d) : r->SetDouble(&m, f, d);
        return true;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
        const auto* val = f->enum_type()->FindValueByName(v);
        // The value's name is tried first, then its number, so an enum can be given either way.
        if (!val && parseInt(v, n)) val = f->enum_type()->FindValueByNumber(static_cast<int>(n));
        if (!val) return (error = "no value \"" + v + "\"", false);
        f->is_repeated() ? r->AddEnum(&m, f, val) : r->SetEnum(&m, f, val);
        return true;
    }
    default: error = "field " + f->name() + " cannot be set from text"; return false;
    }
}

}  // namespace

bool TestHooks::push(uint32_t uid, const std::string& path, const std::vector<std::string>& fields, std::string& error) {
    kv::pb::main::Response resp;
    const auto parts = splitOn(path, '.');
    if (parts.size() != 2) return (error = "path must be package.field", false);
    Message* target = nullptr;
    // The one path allowed without the push_ prefix. Its target is the whole system message, so
    // field names start from there.
    if (parts[0] == "system" && parts[1] == "error") {
        target = resp.mutable_system();
    } else {
        if (parts[1].rfind("push_", 0) != 0) return (error = "not a push path", false);
        target = replyOperation(resp, parts[0], parts[1]);
        if (!target) return (error = "no push " + path, false);
    }
    for (const auto& kv : fields) {
        // Only the first '=' separates, so the value itself may contain more of them.
        const auto eq = kv.find('=');
        if (eq == std::string::npos) return (error = "expected field=value, got \"" + kv + "\"", false);
        Message* m = target;
        const auto names = splitOn(kv.substr(0, eq), '.');
        for (std::size_t i = 0; i < names.size(); ++i) {
            const FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(names[i]);
            if (!f) return (error = "no field " + names[i], false);
            // Every name but the last must be a single nested message, which MutableMessage
            // creates if unset. For "a.b=3" the first round steps into a and the second sets b to
            // 3.
            if (i + 1 < names.size()) {
                if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || f->is_repeated())
                    return (error = names[i] + " is not a message", false);
                m = m->GetReflection()->MutableMessage(m, f);
                continue;
            }
            const std::string value = kv.substr(eq + 1);
            const auto values = f->is_repeated() ? splitOn(value, ',') : std::vector<std::string>{value};
            for (const auto& v : values)
                if (!setScalar(*m, f, v, error)) return false;
        }
    }
    // Reached only when all fields fitted, so a bad field sends nothing.
    if (!_world.server.push(uid, resp)) return (error = "account " + std::to_string(uid) + " is not online", false);
    return true;
}

std::string TestHooks::command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) return "error empty command";
    // c is the repeat count, and stays 1 when a command leaves it out.
    int64_t a = 0, b = 0, c = 1;
    const std::string& cmd = w[0];
    if (cmd == "seed" && w.size() == 2 && parseInt(w[1], a)) {
        _world.rng.seed(static_cast<uint64_t>(a));
        return "ok seed " + w[1];
    }
    if (cmd == "time" && w.size() >= 2) {
        if (w[1] == "real") {
            _world.clock.thaw();
        } else if (w[1] == "freeze" && (w.size() == 2 || (w.size() == 3 && parseInt(w[2], a)))) {
            // Without a time given, the clock is held at its present reading.
            _world.clock.freeze(w.size() == 3 ? a : _world.clock.nowMs());
        } else if (w.size() == 2 && w[1].size() > 1 && w[1][0] == '+' && parseInt(w[1].substr(1), a)) {
            // The sign is cut off because parseInt refuses a leading plus. "+90" advances the
            // clock by 90000 ms.
            _world.clock.advance(a * 1000);
        } else {
            return "error usage: time real | time freeze [MS] | time +SECONDS";
        }
        // The world ticks right after the clock change, before the answer is given, so a test need
        // not wait for the next regular tick.
        _world.tick();
        return "ok time " + std::to_string(_world.clock.nowMs());
    }
    // An account of 0 is allowed here and stands for anyone, whereas push needs a real account
    // above 0.
    if (cmd == "spin" && w.size() == 3 && parseInt(w[1], a) && a >= 0) {
        if (parseInt(w[2], b) && b >= 1 && b <= kMaxMock) {
            forceSpinMock(static_cast<uint32_t>(a), static_cast<int32_t>(b));
            return "ok spin " + w[1] + " " + w[2];
        }
        // Anything that is not a mock number from 1 to kMaxMock is tried as a name. If that fails
        // too, control falls through to the unknown command answer at the end.
        if (const Forced f = forcedByName(w[2]); f != Forced::None) {
            forceSpin(static_cast<uint32_t>(a), f);
            return "ok spin " + w[1] + " " + w[2];
        }
    }
    if (cmd == "lose" && (w.size() == 2 || (w.size() == 3 && parseInt(w[2], c) && c >= 1))) {
        loseRequests(w[1], static_cast<int>(c));
        return "ok lose " + w[1];
    }
    // The count is the third word for drop but the fourth for delay, whose third word is the delay
    // in milliseconds.
    if ((cmd == "drop" && (w.size() == 2 || (w.size() == 3 && parseInt(w[2], c)))) ||
        (cmd == "delay" && (w.size() == 3 || w.size() == 4) && parseInt(w[2], b) && (w.size() == 3 || parseInt(w[3], c)))) {
        if (cmd == "drop") dropReplies(w[1], static_cast<int>(c));
        else delayReplies(w[1], b, static_cast<int>(c));
        return "ok " + cmd + " " + w[1];
    }
    if (cmd == "push" && w.size() >= 3 && parseInt(w[1], a) && a > 0) {
        std::string error;
        // With exactly three words the field list is empty, and the push goes out with no fields
        // set.
        if (!push(static_cast<uint32_t>(a), w[2], std::vector<std::string>(w.begin() + 3, w.end()), error))
            return "error " + error;
        return "ok push " + w[2];
    }
    if (cmd == "chips" && w.size() == 2 && parseInt(w[1], a)) {
        const Account* acc = _world.account(static_cast<uint32_t>(a));
        if (!acc) return "error no account " + w[1];
        return "ok chips " + w[1] + " " + std::to_string(acc->chips);
    }
    if (cmd == "chips" && w.size() == 3 && parseInt(w[1], a) && parseInt(w[2], b)) {
        Account* acc = _world.account(static_cast<uint32_t>(a));
        if (!acc) return "error no account " + w[1];
        acc->chips = b;
        _world.save();
        return "ok chips " + w[1] + " " + w[2];
    }
    // Looked up after the commands above, so a service command sharing one of their names gets
    // only the lines whose form they did not accept.
    if (auto it = _commands.find(cmd); it != _commands.end())
        return it->second(std::vector<std::string>(w.begin() + 1, w.end()));
    if (cmd == "tick" && w.size() == 1) {
        _world.tick();
        return "ok tick";
    }
    return "error unknown command \"" + line + "\"";
}

}  // namespace standin
