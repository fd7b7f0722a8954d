// The frame codec from byte streams: framing and ids, field paths, frame cutting, replies, pushes
// and the time-out sweep, with a recording transport and virtual time.
#include "app/utils/SocketUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "LinkFixture.h"
#include "app/event_type.h"

using namespace linktest;
using engine::Value;
using kv::MessagePtr;
using kv::SocketUtil;

namespace {

// One entry is stored per callback call, so a vector's size shows how often a callback ran. In
// these tests a failed request gives a null message with "TIME OUT", and an answered one an empty
// error unless the server sent an error word.
struct Reply {
    MessagePtr message;
    std::string error;
};

// Members are built in the order they are declared, so the codec has to stay below the scheduler,
// dispatcher and transport it is constructed from. Building it also starts the time-out sweep's
// schedule at frame 0, which the tests on exact frames rely on.
struct Codec : ::testing::Test {
    VirtualTime time;
    kv::EventDispatcher events;
    RecordingTransport transport;
    kv::LogCapture log;
    SocketUtil codec{time.scheduler, events, transport.make()};
    // Counts MSG_HEART_BEAT events from the dispatcher, which is the only way these tests see a
    // heartbeat answer.
    int heartbeats = 0;

    void SetUp() override {
        events.addEventListener(EventType::MSG_HEART_BEAT, [this](const Value&) { ++heartbeats; });
    }
    // Sends with a callback that stores what it got; returns the request id.
    uint16_t request(const std::string& path, std::vector<Reply>& into, const Value& fields = Value::nil()) {
        // The callback keeps a reference to the vector, so the vector must stay in place until the
        // request is answered or failed. The id is read from the frame itself, not from the
        // codec's counter, so the helper suits only paths that yield a frame.
        Bytes f = codec.send(path, fields, [&into](const MessagePtr& m, const std::string& e) { into.push_back({m, e}); });
        return readFrame(f).id;
    }
    void deliver(const Bytes& b) { codec.receive(b); }
};

// ---- ids and framing -------------------------------------------------------------------------

TEST_F(Codec, IdsRunFromOneToThreeHundredAndWrapToOne) {
    std::vector<Reply> got;
    std::vector<uint16_t> ids;
    for (int i = 0; i < 300; ++i) {
        ids.push_back(request("info.ntp", got));
        deliver(frameOf(ids.back(), pb::main::Response()));  // answered, so the id is free again
    }
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids.back(), 300);
    // After 300 the counter goes back to 1 and not to 0, because id 0 marks a frame that expects
    // no reply. This last request stays unanswered, so 300 replies are stored although 301
    // requests were made.
    EXPECT_EQ(request("info.ntp", got), 1);
    EXPECT_EQ(got.size(), 300u);
}

TEST_F(Codec, RequestWithoutCallbackCarriesIdZeroAndLeavesTheCounter) {
    std::vector<Reply> got;
    // Takes id 1 and is left unanswered, so the send below has a counter value and a pending
    // record it could disturb.
    EXPECT_EQ(request("info.ntp", got), 1);
    Bytes f = codec.send("hall.leave");
    SentFrame s = readFrame(f);
    ASSERT_TRUE(s.parsed);
    EXPECT_EQ(s.id, 0);
    EXPECT_TRUE(s.request.hall().has_leave());
    // The send without a callback neither moved the counter nor left a record: the last id is
    // still 1, one request is pending, and the next request gets 2.
    EXPECT_EQ(codec.msgId(), 1);
    EXPECT_EQ(codec.pendingCount(), 1u);
    EXPECT_EQ(request("info.ntp", got), 2);
}

TEST_F(Codec, FrameHeaderIsBigEndianLengthThenIdAndTheTransportGetsTheSameBytes) {
    std::vector<Reply> got;
    for (int i = 0; i < 299; ++i) request("info.ntp", got);  // id 300 next: both id bytes non-zero
    Value fields = Value::map();
    fields["content"] = std::string(300, 'x');                 // body longer than 255: both length bytes
    Bytes f = codec.send("slots.chat", fields, [](const MessagePtr&, const std::string&) {});
    ASSERT_GE(f.size(), 4u);
    // The length field counts the body alone, so the four header bytes (two of length, two of id)
    // are taken off.
    const size_t len = f.size() - 4;
    EXPECT_GT(len, 255u);
    EXPECT_EQ(f[0], len >> 8);
    EXPECT_EQ(f[1], len & 0xFF);
    // 300 is 0x012C, so the id bytes must be 1 and 44. A swapped order would show up as 44 and 1,
    // which a small id such as 5 would also reveal, but only a value above 255 tests both halves
    // with content.
    EXPECT_EQ(f[2], 300 >> 8);
    EXPECT_EQ(f[3], 300 & 0xFF);
    ASSERT_FALSE(transport.sent.empty());
    EXPECT_EQ(transport.sent.back(), f);
    EXPECT_EQ(readFrame(f).request.slots().chat().content(), std::string(300, 'x'));
}

TEST_F(Codec, OperationWithoutFieldsStillCarriesPackageAndOperation) {
    for (const char* path : {"bonus.get_daily_bonus", "bonus.get_spec_bonus"}) {
        SentFrame s = readFrame(codec.send(path));
        ASSERT_TRUE(s.parsed) << path;
        ASSERT_TRUE(s.request.has_bonus()) << path;
        const auto& b = s.request.bonus();
        // Presence is tested instead of content, since the operation message is empty and would
        // read the same if it had been left out.
        EXPECT_TRUE(std::string(path) == "bonus.get_daily_bonus" ? b.has_get_daily_bonus() : b.has_get_spec_bonus());
    }
    // Hand-worked: bonus = field 10 (tag 0x52), length 2, holding get_daily_bonus = field 4 (tag 0x22), empty.
    EXPECT_EQ(codec.send("bonus.get_daily_bonus"), (Bytes{0, 4, 0, 0, 0x52, 0x02, 0x22, 0x00}));
}

// ---- field maps ------------------------------------------------------------------------------

TEST_F(Codec, DottedFieldPathsReachNestedMessages) {
    Value f = Value::map();
    f["from.x"] = 3;
    f["from.y"] = 4.5;
    f["dest.x"] = "7";   // numeric text into a number field
    f["dest.y"] = Value::nil();  // absent: set nothing
    SentFrame s = readFrame(codec.send("hall.move", f));
    ASSERT_TRUE(s.parsed);
    const auto& m = s.request.hall().move();
    EXPECT_EQ(m.from().x(), 3);
    EXPECT_EQ(m.from().y(), 4.5);
    EXPECT_EQ(m.dest().x(), 7);
    // dest itself exists because dest.x was set, so only the presence of y tells a skipped nil
    // from a stored zero.
    EXPECT_FALSE(m.dest().has_y());
    // A nil value counts as "not given" and is no field error, so nothing may be logged for
    // dest.y.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Codec, ValuesAreCheckedAgainstTheFieldType) {
    // Accepted means that the send logged nothing. A refused value costs only its own field; the
    // frame is sent and parses either way.
    struct Case {
        const char* path;
        const char* field;
        Value value;
        bool accepted;
    };
    // The uid cases sit on the limits of an unsigned 32-bit field: 4294967295 is the largest value
    // that fits and 4294967296 the first that does not. The bet of 9000000000 is beyond 32 bits,
    // so it passes only if 64-bit fields are checked by their own range.
    const std::vector<Case> cases = {
        {"friend.apply", "uid", 4294967295LL, true},
        {"friend.apply", "uid", 4294967296LL, false},
        {"friend.apply", "uid", -1, false},
        {"friend.apply", "uid", 2.5, false},
        {"friend.apply", "uid", "12x", false},
        {"friend.apply", "nosuch", 1, false},
        {"auth.login_by_token", "token", "abc", true},
        {"slots.spin", "bet", 9000000000LL, true},
        {"slots.spin", "bet", "a lot", false},
        {"slots.join", "uuid", Value::map(), false},
    };
    for (const auto& c : cases) {
        // The check below looks at the whole log, so a line left by the case before would count
        // against this one.
        log.clear();
        Value f = Value::map();
        f[c.field] = c.value;
        SentFrame s = readFrame(codec.send(c.path, f));
        ASSERT_TRUE(s.parsed) << c.path << " " << c.field;
        const bool hasError = !log.lines().empty();
        EXPECT_EQ(hasError, !c.accepted) << c.path << " " << c.field << " " << c.value.dump();
    }
    Value ok = Value::map();
    ok["uid"] = 4294967295LL;
    EXPECT_EQ(readFrame(codec.send("friend.apply", ok)).request.friend_().apply().uid(), 4294967295u);
    Value bad = Value::map();
    bad["uid"] = -1;
    // The refused -1 must leave the field unset. Wrapping it would send 4294967295, a valid uid
    // that belongs to someone else.
    EXPECT_FALSE(readFrame(codec.send("friend.apply", bad)).request.friend_().apply().has_uid());
}

TEST_F(Codec, FieldErrorsNeverLogTheValue) {
    Value f = Value::map();
    f["access_token"] = Value::map();  // wrong kind
    f["token"] = Value::list({Value("secret-guest-token")});
    codec.send("auth.login_by_facebook", f);
    // Finding the field name shows that the error was logged at all; without this, the next check
    // would also pass on an empty log.
    EXPECT_NE(log.text().find("access_token"), std::string::npos);
    EXPECT_EQ(log.text().find("secret-guest-token"), std::string::npos);
}

TEST_F(Codec, UnknownPathSendsNothingAndItsCallbackTimesOut) {
    std::vector<Reply> got;
    for (const char* path : {"nosuch.op", "auth.nosuch", "auth", ""}) {
        log.clear();
        // The callback is registered even though no frame is built, so the caller still hears of
        // the failure, through the sweep and not from inside send.
        Bytes f = codec.send(path, Value::nil(), [&](const MessagePtr& m, const std::string& e) { got.push_back({m, e}); });
        EXPECT_TRUE(f.empty()) << path;
        EXPECT_NE(log.text().find("[ERROR]"), std::string::npos) << path;
    }
    EXPECT_TRUE(transport.sent.empty());
    // Two sweep periods of 18 s. The first sweep fails all four requests, and the second would add
    // further entries if their records had been left behind, so exactly four replies also means
    // one failure per request.
    time.advanceSeconds(36);
    ASSERT_EQ(got.size(), 4u);
    for (const auto& r : got) {
        EXPECT_EQ(r.message, nullptr);
        EXPECT_EQ(r.error, "TIME OUT");
    }
}

// ---- cutting ---------------------------------------------------------------------------------

pb::main::Response loginReply(uint32_t uid) {
    // Only the uid is set, which lets a test tell by number which reply reached which callback.
    pb::main::Response r;
    r.mutable_auth()->mutable_login_by_token()->set_uid(uid);
    return r;
}

TEST_F(Codec, EverySplitOfATwoFrameStreamGivesTheSameReplies) {
    const Bytes stream = concat({frameOf(1, loginReply(11)), frameOf(2, loginReply(22))});
    // The two cut positions run over all pairs with a <= b, so the stream arrives in three pieces.
    // Equal positions and those at the ends give empty pieces, which must be harmless, and other
    // pairs cut inside the length, the id or the body.
    for (size_t a = 0; a <= stream.size(); ++a) {
        for (size_t b = a; b <= stream.size(); ++b) {
            // A fresh codec per split restarts the ids at 1, so the two requests below match ids 1
            // and 2 in the prepared stream, and no kept bytes carry over from the split before.
            SocketUtil c(time.scheduler, events, transport.make());
            std::vector<uint32_t> uids;
            for (int i = 0; i < 2; ++i)
                c.send("auth.login_by_token", Value::nil(), [&](const MessagePtr& m, const std::string& e) {
                    ASSERT_TRUE(e.empty());
                    uids.push_back(kv::replyAs<pb::auth::LoginResponse>(m)->uid());
                });
            c.receive(std::span(stream).subspan(0, a));
            c.receive(std::span(stream).subspan(a, b - a));
            c.receive(std::span(stream).subspan(b));
            EXPECT_EQ(uids, (std::vector<uint32_t>{11, 22})) << "split at " << a << ", " << b;
            // The right replies alone would not show bytes left over after the last frame.
            EXPECT_EQ(c.keptBytes(), 0u);
        }
    }
}

TEST_F(Codec, PartialThirdFrameIsKeptUntilTheNextDelivery) {
    std::vector<Reply> got;
    request("auth.login_by_token", got);
    request("auth.login_by_token", got);
    request("auth.login_by_token", got);
    const Bytes third = frameOf(3, loginReply(33));
    // Three bytes are less than a header: the length and the upper id byte are there, the lower id
    // byte is not. The codec can therefore not yet tell which request the frame answers.
    Bytes first = concat({frameOf(1, loginReply(11)), frameOf(2, loginReply(22)), Bytes(third.begin(), third.begin() + 3)});
    deliver(first);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(codec.keptBytes(), 3u);
    deliver(Bytes(third.begin() + 3, third.end()));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(kv::replyAs<pb::auth::LoginResponse>(got[2].message)->uid(), 33u);
    EXPECT_EQ(codec.keptBytes(), 0u);
}

TEST_F(Codec, HeartbeatAnswers) {
    deliver(heartbeat());
    EXPECT_EQ(heartbeats, 1);
    // Two answers in one delivery raise two events; they are not merged into one.
    deliver(concat({heartbeat(), heartbeat()}));
    EXPECT_EQ(heartbeats, 3);
    deliver(Bytes{0, 0});  // split after the length field
    EXPECT_EQ(heartbeats, 3);
    // Two zero bytes already state a body length of 0, but the frame is complete only once its id
    // has arrived, so the bytes wait.
    EXPECT_EQ(codec.keptBytes(), 2u);
    deliver(Bytes{0, 0});
    EXPECT_EQ(heartbeats, 4);
    // Id 0 with a body is a push, never a heartbeat.
    deliver(frameOf(0, errorPush("AUTH_DUPLICATE_LOGIN")));
    EXPECT_EQ(heartbeats, 4);
}

// ---- replies ---------------------------------------------------------------------------------

TEST_F(Codec, ReplyIsTheOperationMessageOfTheEnvelope) {
    std::vector<Reply> got;
    // An empty body: an empty operation message, no error.
    uint16_t a = request("slots.join", got);
    deliver(frameOf(a, std::string()));
    ASSERT_EQ(got.size(), 1u);
    // The operation stored with the request decides the reply type, here ChannelInfo. That is why
    // an empty body can still give a typed message with default values in place of null.
    ASSERT_NE(kv::replyAs<pb::slots::ChannelInfo>(got[0].message), nullptr);
    EXPECT_EQ(got[0].error, "");
    EXPECT_EQ(kv::replyAs<pb::slots::ChannelInfo>(got[0].message)->machine_id(), 0);

    // Only the error word: the empty reply of its type and the word.
    uint16_t b = request("slots.join", got);
    // The body is the same as in an error push; the non-zero id makes it the answer to request b.
    // The word then goes to the callback's error argument, not to push listeners.
    deliver(frameOf(b, errorPush("SYSTEM_CHANNEL_FULL")));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(kv::replyAs<pb::slots::ChannelInfo>(got[1].message), nullptr);
    EXPECT_EQ(got[1].error, "SYSTEM_CHANNEL_FULL");

    // A package without a reply field for the operation: no message, the word.
    uint16_t c = request("friend.apply", got);
    deliver(frameOf(c, errorPush("FRIEND_APPLY_NONE")));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].message, nullptr);
    EXPECT_EQ(got[2].error, "FRIEND_APPLY_NONE");

    // Data and the record gone; the same id again is dropped unread.
    uint16_t d = request("slots.get_info", got);
    pb::main::Response r;
    r.mutable_slots()->mutable_get_info()->set_machine_id(4);
    r.mutable_slots()->mutable_get_info()->add_bets(100);
    deliver(frameOf(d, r));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(kv::replyAs<pb::slots::ChannelInfo>(got[3].message)->machine_id(), 4);
    // The record goes with the first reply, so the repeat below finds no request under its id and
    // the callback does not run twice.
    EXPECT_FALSE(codec.isPending(d));
    deliver(frameOf(d, r));
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(Codec, ReplyOutlivesTheDelivery) {
    MessagePtr kept;
    codec.send("slots.get_info", Value::nil(), [&](const MessagePtr& m, const std::string&) { kept = m; });
    pb::main::Response r;
    r.mutable_slots()->mutable_get_info()->set_grade_id(9);
    // The frame is a temporary that is gone after this statement, so the checks below hold only if
    // the kept message owns its data and stays alive through the shared pointer.
    deliver(frameOf(1, r));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kv::replyAs<pb::slots::ChannelInfo>(kept)->grade_id(), 9);
}

// Replies are parsed into a kept envelope while nothing holds the last one: a reply kept by its
// callback is never overwritten, and a reused envelope carries nothing of the reply before.
TEST_F(Codec, KeptRepliesStayIntactAndRepliesCarryNothingOfTheOneBefore) {
    // Builds a reply with nested repeated fields: one reel with one symbol in each result. Content
    // left from an earlier reply would then show in the counts as well as in exp.
    auto spinReply = [](int64_t exp, int results) {
        pb::main::Response r;
        auto* spin = r.mutable_slots()->mutable_spin();
        spin->set_exp(exp);
        for (int i = 0; i < results; ++i) spin->add_results()->add_reels()->add_symbols(i + 1);
        return r;
    };
    // Held for the whole test, so the replies parsed later must go elsewhere than into the
    // envelope this one belongs to.
    MessagePtr kept;
    codec.send("slots.spin", Value::nil(), [&](const MessagePtr& m, const std::string&) { kept = m; });
    deliver(frameOf(1, spinReply(11, 3)));
    std::vector<Reply> got;
    for (int i = 0; i < 3; ++i) {
        uint16_t id = request("slots.spin", got);
        // Round 0 sends exp 20 with 2 results, round 1 an empty response, and round 2 exp 22 with
        // 2 - 2 = 0 results. The later rounds thus leave out what the earlier ones filled in, and
        // the arrays below list what must be read back.
        deliver(frameOf(id, i == 1 ? pb::main::Response() : spinReply(20 + i, 2 - i)));
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kv::replyAs<pb::slots::SpinResponse>(kept)->exp(), 11);
    EXPECT_EQ(kv::replyAs<pb::slots::SpinResponse>(kept)->results_size(), 3);
    ASSERT_EQ(got.size(), 3u);
    const int64_t exps[] = {20, 0, 22};
    const int results[] = {2, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const auto* spin = kv::replyAs<pb::slots::SpinResponse>(got[static_cast<size_t>(i)].message);
        ASSERT_NE(spin, nullptr) << i;
        EXPECT_EQ(spin->exp(), exps[i]) << i;
        // In round 1 exp must be absent, not merely 0; a stale field reset to zero would pass the
        // value check alone.
        EXPECT_EQ(spin->has_exp(), i != 1) << i;
        EXPECT_EQ(spin->results_size(), results[i]) << i;
    }
    // Dropped replies free the envelope again; the next reply reads its own content.
    got.clear();
    uint16_t id = request("slots.spin", got);
    deliver(frameOf(id, "\xff\xff\xff"));  // does not parse: stays pending
    // The request still waits under the same id, so this reply reaches its callback. Nothing the
    // failed parse may have put into the envelope can show in it.
    deliver(frameOf(id, spinReply(5, 1)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(kv::replyAs<pb::slots::SpinResponse>(got[0].message)->exp(), 5);
}

// A request envelope is reused: each frame holds only its own request's fields.
TEST_F(Codec, EachRequestCarriesOnlyItsOwnFields) {
    Value first = Value::map();
    first["from.x"] = 3;
    first["dest.y"] = 8;
    SentFrame a = readFrame(codec.send("hall.move", first));
    Value second = Value::map();
    second["dest.x"] = 1;
    SentFrame b = readFrame(codec.send("hall.move", second));
    const Bytes ntp = codec.send("info.ntp");
    SentFrame c = readFrame(ntp);
    ASSERT_TRUE(a.parsed && b.parsed && c.parsed);
    EXPECT_EQ(a.request.hall().move().from().x(), 3);
    EXPECT_EQ(a.request.hall().move().dest().y(), 8);
    // The second request names only dest.x. from and dest.y were filled by the first one, so their
    // presence here would mean that the envelope had kept them.
    EXPECT_FALSE(b.request.hall().move().has_from());
    EXPECT_FALSE(b.request.hall().move().dest().has_y());
    EXPECT_EQ(b.request.hall().move().dest().x(), 1);
    EXPECT_FALSE(c.request.has_hall());
    EXPECT_TRUE(c.request.info().has_ntp());
    // The frame of an empty request is the same bytes however many were sent before it.
    pb::main::Request alone;
    alone.mutable_info()->mutable_ntp();
    // The body after the four header bytes is compared with a message built from nothing.
    EXPECT_EQ(std::string(ntp.begin() + 4, ntp.end()), alone.SerializeAsString());
    // Back to the first operation, twice: nothing of the requests before, byte for byte.
    for (int y : {2, 4}) {
        Value third = Value::map();
        third["from.y"] = y;
        const Bytes d = codec.send("hall.move", third);
        pb::main::Request want;
        want.mutable_hall()->mutable_move()->mutable_from()->set_y(y);
        // Comparing bytes also catches an empty submessage left in the envelope, such as a dest
        // with no fields. It would read as harmless defaults but still be sent.
        EXPECT_EQ(std::string(d.begin() + 4, d.end()), want.SerializeAsString());
    }
}

// Field paths are resolved once per request path; a path that does not resolve is reported on
// every send, and resolving never mixes up two operations' fields of the same name.
TEST_F(Codec, FieldPathErrorsAreReportedOnEverySend) {
    // The first round resolves the field paths and the later ones can use the kept result. The log
    // is cleared in between, so an error reported only when a path is first resolved would be
    // missing in rounds 1 and 2.
    for (int round = 0; round < 3; ++round) {
        log.clear();
        Value f = Value::map();
        f["from.nosuch"] = 1;
        f["from.x.y"] = 2;  // x is not a message
        f["from.x"] = 5;
        SentFrame s = readFrame(codec.send("hall.move", f));
        ASSERT_TRUE(s.parsed);
        EXPECT_EQ(s.request.hall().move().from().x(), 5) << round;
        // One line for each of the two bad paths. The good from.x beside them is still set, so one
        // bad path does not stop the others.
        EXPECT_EQ(log.lines().size(), 2u) << round;
        EXPECT_NE(log.text().find("nosuch"), std::string::npos) << round;
    }
    Value bet = Value::map();
    bet["bet"] = 700;
    EXPECT_EQ(readFrame(codec.send("slots.spin", bet)).request.slots().spin().bet(), 700);
    log.clear();
    // bet was just resolved for slots.spin, but slots.chat has no such field. A lookup by field
    // name without the operation would find the wrong entry and log nothing.
    EXPECT_FALSE(readFrame(codec.send("slots.chat", bet)).request.slots().chat().has_content());
    EXPECT_NE(log.text().find("bet"), std::string::npos);
}

// Frames are cut in place; a callback that receives more bytes meanwhile sees them handled at
// once, and the rest of the first delivery still follows.
TEST_F(Codec, ReceivingFromInsideAReplyHandlesBothDeliveries) {
    std::vector<int> order;
    codec.send("info.ntp", Value::nil(), [&](const MessagePtr&, const std::string&) {
        order.push_back(1);
        // Runs while the outer delivery still has its second frame to handle, so the inner bytes
        // must not disturb the outer read position. The replies come as 3 then 2, to show that
        // matching goes by id and not by order of sending.
        codec.receive(concat({frameOf(3, pb::main::Response()), frameOf(2, pb::main::Response())}));
    });
    codec.send("info.ntp", Value::nil(), [&](const MessagePtr&, const std::string&) { order.push_back(2); });
    codec.send("info.ntp", Value::nil(), [&](const MessagePtr&, const std::string&) { order.push_back(3); });
    const Bytes first = frameOf(1, pb::main::Response());
    deliver(concat({first, first}));  // a duplicate of 1 behind it: dropped
    // Callback 1 runs first and, before it returns, its inner delivery runs 3 and 2. The outer
    // delivery then goes on to the duplicate of 1, which finds no waiting request; otherwise a
    // second 1 would end the list.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(codec.pendingCount(), 0u);
    EXPECT_EQ(codec.keptBytes(), 0u);
}

TEST_F(Codec, RepliesForIdsNotWaitingAreDroppedUnread) {
    std::vector<Reply> got;
    request("info.ntp", got);
    // Three frames in one delivery: a well-formed reply to an id not in use, an unparsable body
    // under 0x1234 (4660, above the highest id of 300), and the one awaited reply. The first two
    // must be stepped over by their length for the third to be found.
    deliver(concat({frameOf(7, loginReply(1)), frameOf(0x1234, "\xff\xff\xff"), frameOf(1, loginReply(2))}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(log.lines().empty());  // the garbage under an unknown id was never parsed
}

TEST_F(Codec, CallbacksMaySendFromInsideAReply) {
    std::vector<uint16_t> nested;
    codec.send("info.ntp", Value::nil(), [&](const MessagePtr&, const std::string&) {
        // The new request is recorded while the reply to id 1 is still being handled. Clearing up
        // id 1 must leave this record alone, and the id must be 2, not the 1 just answered.
        Bytes f = codec.send("info.ntp", Value::nil(), [](const MessagePtr&, const std::string&) {});
        nested.push_back(readFrame(f).id);
    });
    deliver(frameOf(1, pb::main::Response()));
    EXPECT_EQ(nested, (std::vector<uint16_t>{2}));
    EXPECT_TRUE(codec.isPending(2));
    EXPECT_FALSE(codec.isPending(1));
}

// ---- pushes ----------------------------------------------------------------------------------

TEST_F(Codec, PushWalkCallsListenersOnEveryLevelOfThePath) {
    std::vector<std::string> calls;
    // The returned handle is what unregisterPush takes. It identifies this one listener, so others
    // on the same path stay registered.
    auto onSystem = codec.registerPush("system", [&](const Value& v) {
        // A listener on a package path gets the package's message, while one on the text field
        // below it gets the text itself, as the next listener checks.
        auto m = kv::pushMessage<pb::system::Response>(v);
        ASSERT_NE(m, nullptr);
        calls.push_back("system:" + m->error());
    });
    codec.registerPush("system.error", [&](const Value& v) {
        ASSERT_TRUE(v.isText());
        calls.push_back("error:" + v.text());
    });
    codec.registerPush("system.error", [&](const Value& v) { calls.push_back("error2:" + v.text()); });
    codec.registerPush("friend.push_invite", [&](const Value&) { calls.push_back("invite"); });

    deliver(frameOf(0, errorPush("AUTH_DUPLICATE_LOGIN")));
    // The walk goes from the outer path to the inner one, and listeners on the same path run in
    // the order they were registered. friend.push_invite is not in this push and stays silent.
    EXPECT_EQ(calls, (std::vector<std::string>{"system:AUTH_DUPLICATE_LOGIN", "error:AUTH_DUPLICATE_LOGIN",
                                               "error2:AUTH_DUPLICATE_LOGIN"}));

    calls.clear();
    codec.unregisterPush(onSystem);
    codec.unregisterPush(onSystem);  // a second time changes nothing
    codec.unregisterPush(std::make_shared<kv::PushListener>());
    // Four were registered and one removed. Neither the repeated removal nor the listener that was
    // never registered may lower the count further.
    EXPECT_EQ(codec.pushListenerCount(), 3u);
    deliver(frameOf(0, errorPush("AUTH_DUPLICATE_LOGIN")));
    EXPECT_EQ(calls, (std::vector<std::string>{"error:AUTH_DUPLICATE_LOGIN", "error2:AUTH_DUPLICATE_LOGIN"}));
}

TEST_F(Codec, PushValuesAtPackagePushAndDeeperPaths) {
    pb::main::Response push;
    auto* mv = push.mutable_hall()->mutable_push_move();
    mv->set_uid(77);
    mv->mutable_move()->mutable_dest()->set_x(12.5);

    std::vector<std::string> calls;
    codec.registerPush("hall.push_move", [&](const Value& v) {
        auto m = kv::pushMessage<pb::hall::PushMove>(v);
        ASSERT_NE(m, nullptr);
        calls.push_back("move:" + std::to_string(m->uid()));
    });
    // The path goes on below the push message to a single number, which the listener gets as a
    // plain value and not as a message.
    codec.registerPush("hall.push_move.uid", [&](const Value& v) { calls.push_back("uid:" + v.asString()); });
    codec.registerPush("hall.push_move.move.dest", [&](const Value& v) {
        auto p = kv::pushMessage<pb::hall::Point>(v);
        ASSERT_NE(p, nullptr);
        // Multiplying by ten turns 12.5 into the whole number 125, so the expected text does not
        // depend on how a double is printed.
        calls.push_back("dest:" + std::to_string(static_cast<int>(p->x() * 10)));
    });
    codec.registerPush("hall.push_leave", [&](const Value&) { calls.push_back("leave"); });
    codec.registerPush("hall.push_move.move.from", [&](const Value&) { calls.push_back("from"); });  // not present

    deliver(frameOf(0, push));
    EXPECT_EQ(calls, (std::vector<std::string>{"move:77", "uid:77", "dest:125"}));

    // A push that matches no listener is ignored.
    calls.clear();
    pb::main::Response other;
    other.mutable_gift()->mutable_push_gift();
    deliver(frameOf(0, other));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Codec, ListenerRemovedDuringAPushIsNotCalledByIt) {
    std::vector<std::string> calls;
    // Declared ahead of the first listener, which captures it by reference and uses it only when
    // the push arrives; by then it holds the handle assigned below.
    kv::PushListenerPtr second;
    codec.registerPush("system.error", [&](const Value&) {
        calls.push_back("first");
        codec.unregisterPush(second);
        // A listener added while a push is being delivered waits for the next push. Without that
        // rule, a listener that registers on its own path could keep the walk going.
        codec.registerPush("system.error", [&](const Value&) { calls.push_back("late"); });
    });
    second = codec.registerPush("system.error", [&](const Value&) { calls.push_back("second"); });
    deliver(frameOf(0, errorPush("X")));
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    deliver(frameOf(0, errorPush("X")));
    // In the second push, "first" runs again and adds another "late", but only the one added
    // during the first push is called. Hence one "late" here, not two.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
}

// ---- time-out sweep --------------------------------------------------------------------------

TEST_F(Codec, SweepFailsRequestsOlderThanSixWholeSeconds) {
    // The first sweep runs in frame 1080 (18 s after the codec was made). The device clock shows
    // whole seconds, so the age is counted in whole seconds: 6 survives, 7 fails.
    struct Case {
        int64_t sendFrame;
        bool failedAtFirstSweep;
    };
    // Example: frame 719 is 11.98 s in, which the device clock shows as 11, so at the sweep the
    // age is 18 - 11 = 7 and the request fails. Frame 720 shows 12, giving 6, which survives. The
    // frames must rise from case to case, because the loop below only moves time forward.
    const std::vector<Case> cases = {
        {0, true},       // 18 s old
        {660, true},     // 7 s
        {719, true},     // 6.02 s real, whole-second age 7
        {720, false},    // 6 s: whole-second age 6 is not above the limit
        {726, false},    // 5.9 s
        {1079, false},   // sent in the frame before the sweep
    };
    // Sized before the first send, since every callback refers to its own inner vector; growing
    // the outer one later would move them.
    std::vector<std::vector<Reply>> got(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        while (time.frames < cases[i].sendFrame) time.frame();
        request("info.ntp", got[i]);
    }
    while (time.frames < 1080) time.frame();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i].size(), cases[i].failedAtFirstSweep ? 1u : 0u) << "sent in frame " << cases[i].sendFrame;
        if (!got[i].empty()) {
            EXPECT_EQ(got[i][0].message, nullptr);
            EXPECT_EQ(got[i][0].error, "TIME OUT");
        }
    }
    // At 36 s the survivors are 19 to 24 whole seconds old and all fail. The requests failed
    // earlier must still have a single entry.
    time.advanceSeconds(18);  // the next sweep fails the rest, each exactly once
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i].size(), 1u);
    EXPECT_EQ(codec.pendingCount(), 0u);
}

TEST_F(Codec, SweepBoundaryInWholeDeviceSeconds) {
    // Sent at whole second 100: a sweep at 106 leaves it, one at 107 or later fails it.
    struct Case {
        int64_t sweepSecond;
        bool failed;
    };
    for (const Case c : {Case{106, false}, Case{107, true}, Case{117, true}}) {
        // The clock starts at 88, 89 or 99, so second 100 is reached after 12, 11 or 1 s and the
        // first sweep finds ages of 6, 7 and 17.
        VirtualTime t(c.sweepSecond - 18);  // device second at the first sweep: sweepSecond
        kv::EventDispatcher ev;
        // Uses an empty transport, as only the callback's outcome matters here.
        SocketUtil cd(t.scheduler, ev, {});
        while (t.clock.nowSeconds() < 100) t.frame();
        bool failed = false;
        cd.send("info.ntp", Value::nil(), [&](const MessagePtr&, const std::string& e) { failed = e == "TIME OUT"; });
        while (t.frames < 1080) t.frame();
        // Confirms the start time worked out above; if the sweep period changed, this would fail
        // and point to the cause.
        EXPECT_EQ(t.clock.nowSeconds(), c.sweepSecond);
        EXPECT_EQ(failed, c.failed) << "sweep at " << c.sweepSecond;
    }
}

TEST_F(Codec, ReplyAfterTheTimeOutIsDropped) {
    std::vector<Reply> got;
    uint16_t id = request("info.ntp", got);
    // Exactly one sweep period, so the request is 18 s old when the first sweep runs.
    time.advanceSeconds(18);
    ASSERT_EQ(got.size(), 1u);
    deliver(frameOf(id, pb::main::Response()));
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(Codec, SweepCallbacksMaySendNewRequests) {
    int failures = 0;
    // Held in a named std::function so that the callback can pass itself to send again. It is
    // captured by reference and must therefore outlive the requests that use it.
    std::function<void(const MessagePtr&, const std::string&)> again = [&](const MessagePtr&, const std::string& e) {
        // The count is raised before it is compared: failures 1 and 2 each send again, failures 3
        // and 4 do not. That gives two resends in the first sweep and none in the second.
        if (e == "TIME OUT" && ++failures < 3) codec.send("info.ntp", Value::nil(), again);
    };
    codec.send("info.ntp", Value::nil(), again);
    codec.send("info.ntp", Value::nil(), again);
    time.advanceSeconds(18);
    EXPECT_EQ(failures, 2);               // both failed once...
    // The resends are added while the sweep is still running. Their age is 0, so this sweep must
    // leave them waiting and must not lose them when it removes the failed records.
    EXPECT_EQ(codec.pendingCount(), 2u);  // ...and their resends, sent just now, wait
    time.advanceSeconds(18);
    EXPECT_EQ(failures, 4);
    EXPECT_EQ(codec.pendingCount(), 0u);
}

// ---- faults guarded against --------------------------------------------------------------------

TEST_F(Codec, PartialFrameDoesNotSurviveANewConnection) {
    const Bytes start = frameOf(0, errorPush("SOME_WORD"));
    for (int how = 0; how < 3; ++how) {
        // Three bytes leave the header unfinished, so they are kept. Each pass clears them in
        // another way: connect, close, or the direct call.
        deliver(Bytes(start.begin(), start.begin() + 3));
        ASSERT_EQ(codec.keptBytes(), 3u);
        if (how == 0) codec.connect("127.0.0.1", 7400);
        if (how == 1) codec.close();
        if (how == 2) codec.dropPartialFrame();  // what the connection notices do
        EXPECT_EQ(codec.keptBytes(), 0u);
        int before = heartbeats;
        // If the three old bytes were still there, these zeros would be taken for the rest of that
        // frame's header and the start of its body, and no heartbeat would be seen.
        deliver(heartbeat());  // the new stream starts cleanly
        EXPECT_EQ(heartbeats, before + 1) << how;
    }
    // One connect and one close over all three passes: connecting does not also close the
    // transport, and dropping a partial frame touches neither.
    EXPECT_EQ(transport.connects.size(), 1u);
    EXPECT_EQ(transport.closes, 1);
}

TEST_F(Codec, IdStillWaitingIsSkipped) {
    std::vector<Reply> old, rest;
    EXPECT_EQ(request("auth.login_by_token", old), 1);
    // Uses up the ids from 2 to 300 and frees them at once, so at the wrap only id 1 is still
    // taken.
    for (int i = 2; i <= 300; ++i) {
        uint16_t id = request("info.ntp", rest);
        deliver(frameOf(id, pb::main::Response()));
    }
    std::vector<Reply> newer;
    EXPECT_EQ(request("auth.login_by_token", newer), 2);  // 1 still waits
    // The late reply must reach the request that first took id 1. Had the id been handed out
    // again, the newer callback would have got this uid.
    deliver(frameOf(1, loginReply(5)));
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(kv::replyAs<pb::auth::LoginResponse>(old[0].message)->uid(), 5u);
    EXPECT_TRUE(newer.empty());
}

TEST_F(Codec, WhenEveryIdWaitsTheOldestNextIdIsFailedNotForgotten) {
    // One vector per request and one more for the request that finds all 300 ids taken. They are
    // sized up front because the callbacks hold references to them.
    std::vector<std::vector<Reply>> got(301);
    for (int i = 0; i < 300; ++i) request("info.ntp", got[i]);
    EXPECT_EQ(codec.pendingCount(), 300u);
    // The counter wraps to 1, whose request is still waiting. That request is failed on the spot,
    // as no time passes in this test, and its id goes to the new one.
    EXPECT_EQ(request("info.ntp", got[300]), 1);
    ASSERT_EQ(got[0].size(), 1u);
    EXPECT_EQ(got[0][0].error, "TIME OUT");
    for (int i = 1; i <= 300; ++i) EXPECT_TRUE(got[i].empty());
    // Id 1 now belongs to the 301st request, so this reply goes there; the failed request must not
    // be called a second time.
    deliver(frameOf(1, pb::main::Response()));
    EXPECT_EQ(got[300].size(), 1u);
    EXPECT_EQ(got[0].size(), 1u);
}

TEST_F(Codec, BodyThatDoesNotParseIsDroppedAndTheRestOfTheDeliveryHandled) {
    std::vector<Reply> a, b;
    request("auth.login_by_token", a);
    request("auth.login_by_token", b);
    std::vector<std::string> pushes;
    codec.registerPush("system.error", [&](const Value& v) { pushes.push_back(v.text()); });
    const std::string garbage = "\x0a\xff\xff\xff\xff\x0f";  // a length running past the end
    // A bad reply and a bad push come before a good reply, a heartbeat and a good push. The
    // header's length lets the codec step over a body it cannot parse and find the next frame.
    deliver(concat({frameOf(1, garbage), frameOf(0, garbage), frameOf(2, loginReply(2)), heartbeat(),
                    frameOf(0, errorPush("W"))}));
    EXPECT_TRUE(a.empty());        // not failed by the bad frame...
    // A reply that cannot be read does not count as an answer, so the record stays and the caller
    // gets its failure from the sweep.
    EXPECT_TRUE(codec.isPending(1));
    ASSERT_EQ(b.size(), 1u);       // ...and the frames after it were handled
    EXPECT_EQ(heartbeats, 1);
    EXPECT_EQ(pushes, (std::vector<std::string>{"W"}));
    EXPECT_NE(log.text().find("[WARNING]"), std::string::npos);
    time.advanceSeconds(18);       // the sweep fails the request of the bad reply
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].error, "TIME OUT");
}

TEST_F(Codec, MissingRequiredFieldStillParses) {
    // friend.Target's uid is required; a push without it is wire-valid and reads as uid 0.
    pb::main::Response push;
    push.mutable_friend_()->mutable_push_apply();
    int calls = 0;
    codec.registerPush("friend.push_apply", [&](const Value& v) {
        auto t = kv::pushMessage<pb::friend_::Target>(v);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->uid(), 0u);
        // Counted because the checks inside the listener would prove nothing if a push with a
        // missing field were dropped and the listener not called.
        ++calls;
    });
    deliver(frameOf(0, push));
    EXPECT_EQ(calls, 1);
}

}  // namespace
