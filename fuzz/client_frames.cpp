// Server byte streams in arbitrary chunks: the frame cutter must give the same frames however the
// stream is cut, and the codec must survive any body (replies to waiting requests of many paths,
// pushes to listeners at every depth) without crashing or calling a callback twice.
//
// Input: 4 bytes that seed the chunk sizes, then the stream. Seeds are real frames written by
// tools/frame_seeds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Scheduler.h"
#include "main.pb.h"

namespace {

struct Quiet {
    Quiet() { kv::setLogSink([](std::string_view) {}); }
};

uint32_t nextRandom(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

const char* const kPaths[] = {"auth.login_by_token", "auth.logout", "slots.join", "slots.get_info", "slots.spin",
                              "hall.list_users", "friend.apply", "info.get_by_uid", "bonus.get_daily_bonus",
                              "payment.list_items", "gift.send", "facebook.bonus"};
const char* const kPushPaths[] = {"system", "system.error", "slots.push_bet_detail", "hall.push_move",
                                  "hall.push_move.move.dest", "friend.push_invite", "friend.push_apply.uid",
                                  "info.push_avatar", "slots", "gift.push_gift"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    uint32_t seed = 0x9E3779B9u;
    for (size_t i = 0; i < 4 && i < size; ++i) seed = (seed << 8) ^ data[i] ^ (seed >> 24);
    if (seed == 0) seed = 1;
    std::span<const uint8_t> stream(data, size);
    stream = stream.subspan(size < 4 ? size : 4);

    // Cutter: whole stream at once against random chunks.
    kv::FrameCutter whole, chunked;
    std::vector<kv::Frame> a, b;
    whole.feed(stream, a);
    std::vector<size_t> cuts;
    for (size_t pos = 0; pos < stream.size();) {
        size_t n = 1 + nextRandom(seed) % 64;
        if (n > stream.size() - pos) n = stream.size() - pos;
        cuts.push_back(n);
        chunked.feed(stream.subspan(pos, n), b);
        pos += n;
    }
    if (a.size() != b.size() || whole.keptBytes() != chunked.keptBytes()) std::abort();
    size_t total = whole.keptBytes();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].body != b[i].body) std::abort();
        total += 4 + a[i].body.size();
    }
    if (total != stream.size()) std::abort();

    // Codec: the same chunks into receive, with requests of many paths waiting.
    engine::Scheduler scheduler;
    kv::EventDispatcher events;
    kv::SocketUtil codec(scheduler, events, {});
    // Ids 1..24 wait (a frame with another id is dropped unread, which the cutter check covers).
    constexpr int kWaiting = 24;
    std::vector<int> calls(kWaiting + 1, 0);
    for (int i = 0; i < kWaiting; ++i) {
        const char* path = kPaths[i % (sizeof kPaths / sizeof kPaths[0])];
        int id = i + 1;
        codec.send(path, engine::Value::nil(), [&calls, id](const kv::MessagePtr& reply, const std::string& err) {
            if (++calls[id] > 1) std::abort();
            if (reply) (void)reply->ByteSizeLong();
            (void)err.size();
        });
    }
    size_t pushes = 0;
    for (const char* p : kPushPaths)
        codec.registerPush(p, [&pushes](const engine::Value& v) {
            ++pushes;
            (void)v.dump();
        });
    size_t pos = 0;
    for (size_t n : cuts) {
        codec.receive(stream.subspan(pos, n));
        pos += n;
    }
    if (codec.keptBytes() != whole.keptBytes()) std::abort();
    return 0;
}
