#pragma once
// Shared pieces of the link tests: a scheduler driven in 60 Hz frames with the device clock moving
// along in whole seconds, a transport that records frames, and builders of server frames.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Clock.h"
#include "engine/base/Scheduler.h"
#include "main.pb.h"

namespace linktest {

namespace pb = kv::pb;
using kv::Bytes;

// Virtual time: frames of 1/60 s on the scheduler; the device clock shows base + whole seconds.
struct VirtualTime {
    engine::Scheduler scheduler;
    engine::ManualClock clock;
    engine::ScopedDeviceClock scoped{clock};
    int64_t base = 1000;
    int64_t frames = 0;

    explicit VirtualTime(int64_t baseSeconds = 1000) : clock(baseSeconds), base(baseSeconds) {}
    void frame() {
        ++frames;
        clock.set(base + frames / 60);
        scheduler.update(1.0f / 60.0f);
    }
    void advanceFrames(int64_t n) {
        for (int64_t i = 0; i < n; ++i) frame();
    }
    void advanceSeconds(double s) { advanceFrames(static_cast<int64_t>(std::llround(s * 60))); }
    double seconds() const { return static_cast<double>(frames) / 60.0; }
};

struct RecordingTransport {
    std::vector<Bytes> sent;
    std::vector<std::pair<std::string, int>> connects;
    int closes = 0;
    kv::SocketTransport make() {
        return kv::SocketTransport{
            [this](const std::string& h, int p) { connects.emplace_back(h, p); },
            [this](std::span<const uint8_t> b) { sent.emplace_back(b.begin(), b.end()); },
            [this] { ++closes; },
        };
    }
};

inline Bytes frameOf(uint16_t id, const std::string& body) {
    return kv::SocketUtil::pack(id, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}
inline Bytes frameOf(uint16_t id, const pb::main::Response& r) { return frameOf(id, r.SerializePartialAsString()); }
inline Bytes heartbeat() { return Bytes{0, 0, 0, 0}; }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct SentFrame {
    size_t length = 0;
    uint16_t id = 0;
    pb::main::Request request;
    bool parsed = false;
};
// Reads one client frame: header, and the body as an envelope request.
inline SentFrame readFrame(const Bytes& f) {
    SentFrame s;
    if (f.size() < 4) return s;
    s.length = (size_t(f[0]) << 8) | f[1];
    s.id = static_cast<uint16_t>((f[2] << 8) | f[3]);
    s.parsed = f.size() == 4 + s.length && s.request.ParsePartialFromArray(f.data() + 4, static_cast<int>(s.length));
    return s;
}

inline pb::main::Response errorPush(const std::string& word) {
    pb::main::Response r;
    r.mutable_system()->set_error(word);
    return r;
}

}  // namespace linktest
