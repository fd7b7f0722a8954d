// The client's frame codec and the stand-in server cut and write the same frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/utils/SocketUtil.h"
#include "server/FrameCutter.h"

namespace {

// Each case goes both ways: the client packs a frame that must equal the server's encoding byte
// for byte, then each side's cutter takes the other's frame apart and must return the same id and
// body.
TEST(FrameLayout, ClientAndServerWriteTheSameBytesAndCutEachOthersFrames) {
    // Ids 300 (0x012C) and 0x1234 have two unequal bytes, so a byte order swapped on one side
    // would show.
    struct Case {
        uint16_t id;
        std::string body;
    } cases[] = {{0, ""}, {1, "a"}, {300, std::string(258, 'x')}, {0x1234, std::string(65535, 'z')}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> body(c.body.begin(), c.body.end());
        const kv::Bytes client = kv::SocketUtil::pack(c.id, body);
        const auto server = standin::encodeFrame(c.id, c.body);
        ASSERT_TRUE(server);
        EXPECT_EQ(std::string(client.begin(), client.end()), *server) << c.id;

        standin::FrameCutter serverSide;
        serverSide.feed(std::string(client.begin(), client.end()));
        auto f = serverSide.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->id, c.id);
        EXPECT_EQ(f->body, c.body);

        kv::FrameCutter clientSide;
        std::vector<kv::Frame> frames;
        clientSide.feed(std::vector<uint8_t>(server->begin(), server->end()), frames);
        // ASSERT rather than EXPECT, because frames[0] is read next.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].id, c.id);
        EXPECT_EQ(std::string(frames[0].body.begin(), frames[0].body.end()), c.body);
    }
}

}  // namespace
