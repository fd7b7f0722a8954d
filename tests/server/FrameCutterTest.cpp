/*
 * Checks how messages are framed on a byte stream and how requests and replies are addressed by
 * package and operation. A frame is a four-byte header, body length then id, both 16-bit
 * big-endian, followed by the body. The cutter is fed arbitrary pieces and asked for frames until
 * it has none; an incomplete rest stays pending for the next feed. The envelope tests read a
 * request's path from the fields that are set and look up the matching reply field by name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/Envelope.h"
#include "server/FrameCutter.h"

namespace {

using standin::encodeFrame;
using standin::Frame;
using standin::FrameCutter;

// Dereferences the result unchecked, so the body may be at most 65,535 bytes long.
std::string frame(uint16_t id, const std::string& body) { return *encodeFrame(id, body); }

// Delivers the stream in pieces that end at the given offsets and takes out every finished frame
// after each piece. The offsets must ascend, since the piece length is an unsigned difference. The
// number of bytes left over goes into kept.
std::vector<Frame> cutInChunks(const std::string& stream, const std::vector<std::size_t>& cuts, std::size_t& kept) {
    FrameCutter cutter;
    std::vector<Frame> out;
    std::size_t at = 0;
    auto feed = [&](std::size_t end) {
        cutter.feed(std::string_view(stream).substr(at, end - at));
        at = end;
        while (auto f = cutter.next()) out.push_back(*f);
    };
    for (std::size_t c : cuts) feed(c);
    feed(stream.size());
    kept = cutter.pending();
    return out;
}

TEST(FrameCutterTest, CutsWholeFramesWhereverTheStreamIsSplit) {
    const std::string body(300, 'x');  // a length above 255 needs both length bytes
    // The ids include both ends of the 16-bit range, and the empty bodies make frames that consist
    // of a header alone.
    const std::string stream = frame(0, "") + frame(1, "abc") + frame(300, body) + frame(65535, "");
    // An empty frame is 4 bytes and "abc" takes 4 + 3, so the third frame starts at 11. Its length
    // field is bytes 11 and 12, its id 13 and 14.
    const std::size_t third = 4 + 4 + 3;  // start of the third frame
    struct Case {
        const char* name;
        std::vector<std::size_t> cuts;
    };
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
    const Case cases[] = {
        {"one delivery", {}},
        {"every byte apart", everyByte},
        {"after a length field", {third + 2}},
        {"inside a header", {third + 1, third + 3}},
        {"two frames and three bytes of the third", {third + 3}},
        {"inside a body", {third + 4 + 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a wrong value, so the final check proves that the helper wrote it.
        std::size_t kept = 99;
        auto frames = cutInChunks(stream, c.cuts, kept);
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[0].id, 0);
        EXPECT_EQ(frames[0].body, "");
        EXPECT_EQ(frames[1].id, 1);
        EXPECT_EQ(frames[1].body, "abc");
        EXPECT_EQ(frames[2].id, 300);
        EXPECT_EQ(frames[2].body, body);
        EXPECT_EQ(frames[3].id, 65535);
        EXPECT_EQ(kept, 0u);
    }
}

TEST(FrameCutterTest, KeepsAnIncompleteFrameUntilItsRestArrives) {
    FrameCutter cutter;
    const std::string f = frame(2, "hello");
    // Three bytes are less than a header, so the cutter must wait without even knowing the body's
    // length.
    cutter.feed(f + f.substr(0, 3));
    auto first = cutter.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "hello");
    EXPECT_FALSE(cutter.next());
    EXPECT_EQ(cutter.pending(), 3u);
    cutter.feed(f.substr(3));
    auto second = cutter.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, 2);
    EXPECT_EQ(second->body, "hello");
    EXPECT_EQ(cutter.pending(), 0u);
}

TEST(FrameCutterTest, EncodesBigEndianAndRefusesBodiesBeyondTheLengthField) {
    EXPECT_EQ(frame(0, ""), std::string(4, '\0'));
    // The size is given because the text starts with a zero byte, which would otherwise end it.
    // Length 1 comes first, then the id, high byte before low.
    EXPECT_EQ(frame(0x0102, "z"), std::string("\x00\x01\x01\x02z", 5));
    auto largest = encodeFrame(300, std::string(65535, 'a'));
    ASSERT_TRUE(largest);
    // The length is 65,535, the largest that two bytes hold, and 0x012C is 300. One byte more has
    // to be refused, not cut short.
    EXPECT_EQ(largest->substr(0, 4), std::string("\xFF\xFF\x01\x2C", 4));
    EXPECT_FALSE(encodeFrame(1, std::string(65536, 'a')));
}

TEST(EnvelopeTest, ReadsThePathOfARequest) {
    kv::pb::main::Request req;
    EXPECT_EQ(standin::requestPath(req).package, "");
    EXPECT_FALSE(standin::requestPath(req).complete());

    // Setting the package without an operation gives a path that has a name but is not complete.
    req.mutable_bonus();
    auto onlyPackage = standin::requestPath(req);
    EXPECT_EQ(onlyPackage.package, "bonus");
    EXPECT_FALSE(onlyPackage.complete());

    req.mutable_bonus()->mutable_get_spec_bonus();
    auto path = standin::requestPath(req);
    EXPECT_EQ(path.text(), "bonus.get_spec_bonus");
    ASSERT_TRUE(path.complete());
    // The message type is a shared empty one, so the operation is known only by its field name.
    EXPECT_EQ(path.message->GetDescriptor()->full_name(), "kv.pb.bonus.Empty");

    // Names come from the schema, not from C++ accessor names.
    kv::pb::main::Request del;
    // Protobuf adds the underscores because friend and delete are C++ keywords.
    del.mutable_friend_()->mutable_delete_()->set_uid(3);
    EXPECT_EQ(standin::requestPath(del).text(), "friend.delete");
}

TEST(EnvelopeTest, FindsReplyFieldsOnlyWhereThePackageDeclaresThem) {
    kv::pb::main::Response resp;
    // Failed lookups return null and must leave the reply untouched, which the has_auth check
    // confirms. A successful one, as for join below, creates the field in the reply.
    EXPECT_EQ(standin::replyOperation(resp, "auth", "logout"), nullptr);
    EXPECT_EQ(standin::replyOperation(resp, "slots", "chat"), nullptr);
    EXPECT_EQ(standin::replyOperation(resp, "nosuch", "thing"), nullptr);
    EXPECT_FALSE(resp.has_auth());
    auto* join = standin::replyOperation(resp, "slots", "join");
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->GetDescriptor()->full_name(), "kv.pb.slots.ChannelInfo");
    EXPECT_TRUE(resp.slots().has_join());
}

}  // namespace
