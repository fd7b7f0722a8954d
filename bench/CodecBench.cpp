// The frame codec's round trip against bare protobuf on the same messages: a "slots.spin" request
// with two fields, and its reply (one result of five reels of three symbols and two bonuses).
//   BM_CodecRoundTrip: send (field paths through reflection, serialise, frame) + receive (cut,
//                      parse the envelope, find the reply by path, call the callback).
//   BM_BareRoundTrip:  generated setters + SerializeToString, ParseFromArray + the reply field.
//   BM_BareReusedRoundTrip: the same with the request, the reply and the output kept from one
//                      call to the next and the reply parsed without the required-field check, as
//                      the codec does: the like-for-like reference. A parse clears the message
//                      first, so the reply is not cleared again (the codec does not either).
// BM_CodecSend / BM_BareSerialise split off the request half; the reply half of the codec is
// the round trip less its send, against BM_BareParse.
#include <benchmark/benchmark.h>

#include <array>

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Scheduler.h"
#include "main.pb.h"

namespace {

namespace pb = kv::pb;

std::string spinReplyBody() {
    pb::main::Response r;
    auto* spin = r.mutable_slots()->mutable_spin();
    spin->set_exp(120);
    auto* res = spin->add_results();
    for (int c = 0; c < 5; ++c) {
        auto* reel = res->add_reels();
        for (int row = 0; row < 3; ++row) reel->add_symbols((c * 7 + row * 3) % 16 + 1);
    }
    auto* line = res->add_bonuses();
    line->set_type(pb::slots::BONUS_BASE_LINE);
    line->set_chips(2500);
    line->add_params(3);
    line->add_params(1);
    auto* big = res->add_bonuses();
    big->set_type(pb::slots::BONUS_BASE_BIG);
    big->set_chips(40000);
    return r.SerializeAsString();
}

struct Codec {
    engine::Scheduler scheduler;
    kv::EventDispatcher events;
    kv::SocketUtil codec{scheduler, events, kv::SocketTransport{{}, [](std::span<const uint8_t>) {}, {}}};
    std::array<kv::Bytes, kv::SocketUtil::MSG_ID_MAX + 1> replies;
    engine::Value fields = engine::Value::map();
    Codec() {
        const std::string body = spinReplyBody();
        for (uint16_t id = 1; id <= kv::SocketUtil::MSG_ID_MAX; ++id)
            replies[id] = kv::SocketUtil::pack(id, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
        fields["bet"] = 500;
        fields["power"] = 20;
    }
};

void BM_CodecRoundTrip(benchmark::State& state) {
    Codec c;
    int64_t chips = 0;
    for (auto _ : state) {
        kv::Bytes frame = c.codec.send("slots.spin", c.fields, [&chips](const kv::MessagePtr& reply, const std::string&) {
            chips += kv::replyAs<pb::slots::SpinResponse>(reply)->results(0).bonuses(1).chips();
        });
        const uint16_t id = static_cast<uint16_t>((frame[2] << 8) | frame[3]);
        c.codec.receive(c.replies[id]);
    }
    benchmark::DoNotOptimize(chips);
    if (c.codec.pendingCount() != 0) state.SkipWithError("a reply was not matched");
}
BENCHMARK(BM_CodecRoundTrip);

// The spin request made with the generated setters and serialised into `out`.
void bareSpinRequest(std::string& out) {
    pb::main::Request req;
    auto* spin = req.mutable_slots()->mutable_spin();
    spin->set_bet(500);
    spin->set_power(20);
    out.clear();
    req.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
}

void BM_BareRoundTrip(benchmark::State& state) {
    const std::string replyBody = spinReplyBody();
    int64_t chips = 0;
    std::string out;
    for (auto _ : state) {
        bareSpinRequest(out);
        pb::main::Response resp;
        resp.ParseFromArray(replyBody.data(), static_cast<int>(replyBody.size()));
        chips += resp.slots().spin().results(0).bonuses(1).chips();
    }
    benchmark::DoNotOptimize(chips);
}
BENCHMARK(BM_BareRoundTrip);

void BM_BareReusedRoundTrip(benchmark::State& state) {
    const std::string replyBody = spinReplyBody();
    int64_t chips = 0;
    std::string out;
    pb::main::Request req;
    pb::main::Response resp;
    for (auto _ : state) {
        req.Clear();
        auto* spin = req.mutable_slots()->mutable_spin();
        spin->set_bet(500);
        spin->set_power(20);
        out.clear();
        req.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
        resp.ParsePartialFromArray(replyBody.data(), static_cast<int>(replyBody.size()));
        chips += resp.slots().spin().results(0).bonuses(1).chips();
    }
    benchmark::DoNotOptimize(chips);
}
BENCHMARK(BM_BareReusedRoundTrip);

// The request half: the codec's send against setters + serialise.
void BM_CodecSend(benchmark::State& state) {
    Codec c;
    for (auto _ : state) {
        kv::Bytes frame = c.codec.send("slots.spin", c.fields);  // id 0: nothing waits
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_CodecSend);

void BM_BareSerialise(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        bareSpinRequest(out);
    }
}
BENCHMARK(BM_BareSerialise);

// The reply half, for comparison with BM_CodecRoundTrip - BM_CodecSend.
void BM_BareParse(benchmark::State& state) {
    const std::string replyBody = spinReplyBody();
    int64_t chips = 0;
    for (auto _ : state) {
        pb::main::Response resp;
        resp.ParseFromArray(replyBody.data(), static_cast<int>(replyBody.size()));
        chips += resp.slots().spin().exp();
    }
    benchmark::DoNotOptimize(chips);
}
BENCHMARK(BM_BareParse);

}  // namespace
