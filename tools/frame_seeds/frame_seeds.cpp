// Writes server byte streams made of real frames, each file prefixed with 4 chunk-seed bytes:
//     frame_seeds fuzz/corpus/client_frames
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/utils/SocketUtil.h"
#include "main.pb.h"

namespace {

using kv::Bytes;

// Turns one message into the bytes that SocketUtil::pack makes for `id`. The span only points into
// `body`, so the string has to stay a named local until pack has returned.
Bytes frame(uint16_t id, const kv::pb::main::Response& r) {
    std::string body = r.SerializeAsString();
    return kv::SocketUtil::pack(id, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

void write(const std::string& dir, const std::string& name, uint32_t seed, const std::vector<Bytes>& frames) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    // Shifts by 24, 16, 8 and 0, so the seed goes out most significant byte first whatever the
    // host's byte order: seed 7 becomes 00 00 00 07.
    for (int i = 3; i >= 0; --i) out.put(static_cast<char>((seed >> (8 * i)) & 0xFF));
    for (const auto& f : frames) out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    namespace pb = kv::pb;

    pb::main::Response login;
    auto* l = login.mutable_auth()->mutable_login_by_token();
    l->set_uid(100001);
    l->set_token("seed-token-0001");
    l->set_passport("p-100001");
    auto* ch = l->add_channels();
    ch->set_type("slots");
    ch->set_uuid("room-1");

    pb::main::Response dup;
    dup.mutable_system()->set_error("AUTH_DUPLICATE_LOGIN");

    pb::main::Response full;
    full.mutable_system()->set_error("SYSTEM_CHANNEL_FULL");
    // Calling mutable_join() is enough to mark the submessage as present, though none of its
    // fields is set.
    full.mutable_slots()->mutable_join();

    pb::main::Response spin;
    auto* sr = spin.mutable_slots()->mutable_spin();
    sr->set_exp(40);
    auto* res = sr->add_results();
    for (int c = 0; c < 5; ++c) {
        auto* reel = res->add_reels();
        // Numbers the cells reel by reel: reel 0 gets 1, 2, 3 and reel 4 gets 13, 14, 15, so no
        // symbol is 0 and none repeats.
        for (int r = 0; r < 3; ++r) reel->add_symbols((c * 3 + r) % 16 + 1);
    }
    auto* bonus = res->add_bonuses();
    bonus->set_type(pb::slots::BONUS_BASE_LINE);
    bonus->set_chips(2500);
    bonus->add_params(1);

    pb::main::Response move;
    auto* pm = move.mutable_hall()->mutable_push_move();
    pm->set_uid(7);
    pm->mutable_move()->mutable_from()->set_x(1);
    pm->mutable_move()->mutable_dest()->set_y(2.5);

    pb::main::Response invite;
    invite.mutable_friend_()->mutable_push_invite()->set_uid(42);

    // Written as it stands, without going through frame().
    const Bytes hb{0, 0, 0, 0};
    write(dir, "heartbeats", 1, {hb, hb, hb});
    write(dir, "login_reply", 7, {frame(1, login)});
    write(dir, "duplicate_login_push", 3, {hb, frame(0, dup)});
    write(dir, "join_full", 11, {frame(3, full), hb});
    write(dir, "spin_reply", 5, {frame(5, spin)});
    write(dir, "pushes", 9, {frame(0, move), frame(0, invite), frame(0, dup)});
    // Id 300 is 0x012C, so both bytes of the 16-bit id are non-zero here, unlike the small ids
    // before it.
    write(dir, "mixed", 13, {frame(1, login), hb, frame(0, move), frame(3, full), frame(5, spin), frame(300, login)});
    Bytes partial = frame(2, login);
    // Keeps the first half, rounded down, so the stream stops inside a frame right after a
    // complete one.
    partial.resize(partial.size() / 2);
    write(dir, "partial_tail", 17, {frame(0, invite), partial});
    return 0;
}
