#pragma once
// Reads what the client handed to a CoreHelperDouble as requests, and answers through it.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <vector>

#include "LinkFixture.h"
#include "native/CoreHelperDouble.h"

namespace linktest {

struct Request {
    uint16_t id = 0;
    std::string path;  // "auth.login_by_token"
    pb::main::Request envelope;
};

// The package and operation fields that a request sets.
inline std::string pathOf(const pb::main::Request& env, const google::protobuf::Message** op = nullptr) {
    std::vector<const google::protobuf::FieldDescriptor*> pkgs;
    env.GetReflection()->ListFields(env, &pkgs);
    if (pkgs.size() != 1) return "";
    const auto& pkg = env.GetReflection()->GetMessage(env, pkgs[0]);
    std::vector<const google::protobuf::FieldDescriptor*> ops;
    pkg.GetReflection()->ListFields(pkg, &ops);
    if (ops.size() != 1) return pkgs[0]->name();
    if (op) *op = &pkg.GetReflection()->GetMessage(pkg, ops[0]);
    return pkgs[0]->name() + "." + ops[0]->name();
}

class FakeServer {
public:
    explicit FakeServer(native::CoreHelperDouble& core) : _core(core) {}

    // Requests sent since the last call (heartbeat frames are counted apart).
    std::vector<Request> take() {
        std::vector<Request> out;
        const auto& sent = _core.sentMessages();
        for (; _read < sent.size(); ++_read) {
            const Bytes& f = sent[_read];
            if (f == heartbeat()) {
                ++_heartbeats;
                continue;
            }
            SentFrame s = readFrame(f);
            EXPECT_TRUE(s.parsed) << "a client frame that does not parse";
            Request r;
            r.id = s.id;
            r.envelope = s.request;
            r.path = pathOf(r.envelope);
            out.push_back(std::move(r));
        }
        return out;
    }
    std::vector<std::string> takePaths() {
        std::vector<std::string> p;
        for (const auto& r : take()) p.push_back(r.path);
        return p;
    }
    // The only new request; fails the test when there is not exactly one.
    Request one(const std::string& path) {
        auto all = take();
        EXPECT_EQ(all.size(), 1u) << "expected only " << path;
        if (all.empty()) return {};
        EXPECT_EQ(all.back().path, path);
        return all.back();
    }
    void answer(const Request& r, const pb::main::Response& resp) { _core.fireReceive(frameOf(r.id, resp)); }
    void push(const pb::main::Response& resp) { _core.fireReceive(frameOf(0, resp)); }
    void answerHeartbeat() { _core.fireReceive(heartbeat()); }
    int heartbeats() {
        take();
        return _heartbeats;
    }

private:
    native::CoreHelperDouble& _core;
    size_t _read = 0;
    int _heartbeats = 0;
};

// The "slots." requests among those sent since the last take, in order, and the uuid the join
// among them named.
struct SlotsSent {
    std::vector<std::string> paths;
    std::string joined;
};
inline SlotsSent takeSlots(FakeServer& server) {
    SlotsSent out;
    for (const auto& r : server.take()) {
        if (r.path.rfind("slots.", 0) == 0) out.paths.push_back(r.path);
        if (r.path == "slots.join") out.joined = r.envelope.slots().join().uuid();
    }
    return out;
}

}  // namespace linktest
