// Pins the wire form of the shared schema: field numbers, wire types and defaults that the
// client and the stand-in server must agree on. Expected bytes are worked out by hand.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>

#include <functional>
#include <string>

#include "main.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
namespace pb = kv::pb;

// Pairs hex digits into bytes and skips every other character, so the spaces in the expected
// strings are only for the reader. A space does not end a pair: "0 A" gives the same byte as "0A".
// A single digit left at the end adds no byte.
std::string bytesFromHex(const std::string& hex) {
    std::string out;
    // Holds the high digit until its partner arrives. The empty mark is -1 because 0 is itself a
    // digit.
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else continue;
        if (hi < 0) {
            hi = v;
        } else {
            // 'F' then '8' gives 15 * 16 + 8 = 248; the cast keeps that bit pattern where char is
            // signed.
            out.push_back(static_cast<char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

// Gives upper-case pairs parted by single spaces. checkWire passes both sides through it, so the
// spacing and letter case of an expected string cannot cause a mismatch, and a failure prints
// readable bytes.
std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes must be read as unsigned: as a negative char, F8 shifted right by 4 would index
    // before the digit table.
    for (unsigned char b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// One table row: a label for the failure trace, a function that fills a fresh envelope, and the
// bytes it must encode to. The template lets requests and responses share checkWire.
template <class Envelope>
struct WireCase {
    const char* path;
    std::function<void(Envelope&)> fill;
    const char* hex;
};

// Checks both directions, since an encoder and a decoder could agree with each other and still
// differ from the expected bytes. A failed ASSERT leaves only this function, so the caller's loop
// goes on to the next case.
template <class Envelope>
void checkWire(const WireCase<Envelope>& c) {
    SCOPED_TRACE(c.path);
    Envelope built;
    c.fill(built);
    std::string wire;
    ASSERT_TRUE(built.SerializeToString(&wire));
    EXPECT_EQ(hexOf(wire), hexOf(bytesFromHex(c.hex)));

    Envelope parsed;
    // Parses the hand-written bytes rather than the encoder's output, which keeps this half
    // independent of the one above.
    ASSERT_TRUE(parsed.ParseFromString(bytesFromHex(c.hex)));
    std::string diff;
    MessageDifferencer differ;
    differ.ReportDifferencesToString(&diff);
    // Compare fills diff before it is streamed. By default it tells a field set to its default
    // value from an unset one.
    EXPECT_TRUE(differ.Compare(built, parsed)) << diff;
}

// Each tag byte is the field number times 8 plus the wire type, and a nested message is followed
// by its length. In the first case 12 is field 2 as a message (2 * 8 + 2 = 18), 07 its length,
// then 0A 05 opens the operation and 0A 03 the three letters. The largest uid takes five bytes, as
// a varint holds 7 bits in each.
TEST(SchemaTest, RequestEnvelopesOfEveryPackageHaveTheirWireForm) {
    const WireCase<pb::main::Request> cases[] = {
        {"auth.login_by_token", [](auto& r) { r.mutable_auth()->mutable_login_by_token()->set_token("abc"); },
         "12 07 0A 05 0A 03 61 62 63"},
        {"facebook.accept", [](auto& r) { r.mutable_facebook()->mutable_accept()->set_request_id("r1"); },
         "1A 06 2A 04 0A 02 72 31"},
        {"info.get_by_uid (largest uid)",
         [](auto& r) { r.mutable_info()->mutable_get_by_uid()->set_uid(4294967295u); },
         "22 08 0A 06 08 FF FF FF FF 0F"},
        {"gift.send",
         [](auto& r) {
             // 2A is package field 5 and 1A is operation field 3; 08 05 is the target and 10 15
             // the item, 21 being hex 15.
             auto* s = r.mutable_gift()->mutable_send();
             s->set_target(5);
             s->set_item_id(21);
         },
         "2A 06 1A 04 08 05 10 15"},
        {"hall.move from only",
         [](auto& r) {
             // A double has wire type 1 and takes eight bytes, lowest first, so 1.5 ends in F8 3F.
             // Two tags and two values make 2 * 9 = 18 bytes, the length 12 in hex.
             auto* from = r.mutable_hall()->mutable_move()->mutable_from();
             from->set_x(1.5);
             from->set_y(2.0);
         },
         "32 16 1A 14 0A 12 09 00 00 00 00 00 00 F8 3F 11 00 00 00 00 00 00 00 40"},
        {"slots.spin",
         [](auto& r) {
             auto* s = r.mutable_slots()->mutable_spin();
             s->set_bet(100);
             s->set_power(9);
         },
         "3A 06 32 04 08 64 10 09"},
        {"payment.apple with a coupon",
         [](auto& r) {
             auto* p = r.mutable_payment()->mutable_apple();
             p->set_receipt("x");
             p->set_coupon_id(7);
         },
         "42 07 52 05 0A 01 78 10 07"},
        {"friend.delete", [](auto& r) { r.mutable_friend_()->mutable_delete_()->set_uid(42); },
         "4A 04 22 02 08 2A"},
        // Two operations with the same empty message differ only by the operation field.
        {"friend.list_requests", [](auto& r) { r.mutable_friend_()->mutable_list_requests(); }, "4A 02 2A 00"},
        {"friend.list_friends", [](auto& r) { r.mutable_friend_()->mutable_list_friends(); }, "4A 02 32 00"},
        // An operation without fields still carries the package field with an empty message in it.
        {"bonus.get_spec_bonus", [](auto& r) { r.mutable_bonus()->mutable_get_spec_bonus(); }, "52 02 0A 00"},
    };
    for (const auto& c : cases) checkWire(c);
}

// The same check for replies and pushes. Both are plain fields of a package's response, so a push
// needs no wire form of its own.
TEST(SchemaTest, ResponseEnvelopesOfEveryPackageHaveTheirWireForm) {
    const WireCase<pb::main::Response> cases[] = {
        {"system.error push",
         [](auto& r) { r.mutable_system()->set_error("AUTH_DUPLICATE_LOGIN"); },
         "0A 16 0A 14 41 55 54 48 5F 44 55 50 4C 49 43 41 54 45 5F 4C 4F 47 49 4E"},
        {"auth.login_by_token reply with a room channel",
         [](auto& r) {
             // The repeated channels are field 4, tag 22. The channel takes 7 + 4 = 11 bytes (0B),
             // and the login reply 2 + 3 + 13 = 18 (12 in hex).
             auto* l = r.mutable_auth()->mutable_login_by_token();
             l->set_uid(7);
             l->set_token("t");
             auto* ch = l->add_channels();
             ch->set_type("slots");
             ch->set_uuid("u1");
         },
         "12 14 0A 12 08 07 12 01 74 22 0B 0A 05 73 6C 6F 74 73 12 02 75 31"},
        {"facebook.bonus reply", [](auto& r) { r.mutable_facebook()->mutable_bonus()->set_chips(5000); },
         "1A 05 32 03 08 88 27"},
        {"info.push_avatar",
         [](auto& r) {
             auto* a = r.mutable_info()->mutable_push_avatar();
             a->set_uid(2);
             a->set_avatar(5);
         },
         "22 06 62 04 08 02 10 05"},
        {"gift.push_gift",
         [](auto& r) {
             // 200 needs more than 7 bits: its low seven are 48 in hex, sent as C8 with the
             // continuation bit, and then comes 01.
             auto* g = r.mutable_gift()->mutable_push_gift();
             g->set_sender(1);
             g->set_receiver(2);
             g->set_item_id(3);
             g->set_create_at(100);
             g->set_expire_at(200);
         },
         "2A 0D 1A 0B 08 01 10 02 18 03 20 64 28 C8 01"},
        {"hall.push_pickup of slot 0",
         [](auto& r) {
             auto* p = r.mutable_hall()->mutable_push_pickup();
             p->set_uid(3);
             // A field set to 0 is still written, as 10 00, so a reader can tell slot 0 from a
             // missing slot.
             p->set_pos(0);
             p->set_win(250);
         },
         "32 09 2A 07 08 03 10 00 18 FA 01"},
        {"slots.spin reply",
         [](auto& r) {
             auto* s = r.mutable_slots()->mutable_spin();
             auto* res = s->add_results();
             auto* reel = res->add_reels();
             // Repeated numbers are not packed: the symbols go out as 08 01 08 02, with a tag
             // before each one.
             reel->add_symbols(1);
             reel->add_symbols(2);
             auto* b = res->add_bonuses();
             b->set_type(pb::slots::BONUS_BASE_BIG);
             b->add_params(500);
             b->set_chips(1000);
             s->set_exp(30);
         },
         "3A 16 32 14 0A 10 0A 04 08 01 08 02 12 08 08 03 10 F4 03 18 E8 07 10 1E"},
        {"payment.list_items reply",
         [](auto& r) {
             auto* it = r.mutable_payment()->mutable_list_items()->add_items();
             it->set_item_id("p1");
             it->set_new_chips(100);
             // 499 = 3 * 128 + 115, which gives F3 03.
             it->set_usd(499);
         },
         "42 0D 0A 0B 0A 09 0A 02 70 31 18 64 28 F3 03"},
        {"friend.push_invite", [](auto& r) { r.mutable_friend_()->mutable_push_invite()->set_uid(9); },
         "4A 04 1A 02 08 09"},
        {"bonus.get_spec_bonus reply",
         [](auto& r) {
             auto* b = r.mutable_bonus()->mutable_get_spec_bonus();
             b->set_create_at(10);
             b->set_expire_at(20);
             b->set_progress(4);
         },
         "52 08 0A 06 08 0A 10 14 18 04"},
    };
    for (const auto& c : cases) checkWire(c);
}

// The push walk and the request paths address packages by these field names.
TEST(SchemaTest, EnvelopesNameEveryPackageAndCountItsOperationsAndPushes) {
    struct Package {
        const char* name;
        int requestFields;
        int replyFields;
        int pushFields;
    };
    const Package packages[] = {
        {"system", 0, 1, 0}, {"auth", 4, 3, 0},  {"facebook", 8, 6, 0}, {"info", 15, 11, 2},
        {"gift", 3, 2, 1},   {"hall", 6, 3, 4},  {"slots", 11, 8, 8},   {"payment", 5, 5, 0},
        {"friend", 7, 2, 2}, {"bonus", 7, 5, 0},
    };
    const Descriptor* req = pb::main::Request::descriptor();
    const Descriptor* resp = pb::main::Response::descriptor();
    // The table has ten distinct names, so ten fields, each looked up by name below, leave no room
    // for a package the table lacks.
    ASSERT_EQ(req->field_count(), 10);
    ASSERT_EQ(resp->field_count(), 10);
    int pushes = 0;
    for (const auto& p : packages) {
        SCOPED_TRACE(p.name);
        const auto* rf = req->FindFieldByName(p.name);
        const auto* sf = resp->FindFieldByName(p.name);
        ASSERT_NE(rf, nullptr);
        ASSERT_NE(sf, nullptr);
        // A package has one number in both envelopes: auth, for instance, starts with tag 12 in
        // requests and in responses.
        EXPECT_EQ(rf->number(), sf->number());
        ASSERT_NE(rf->message_type(), nullptr);
        ASSERT_NE(sf->message_type(), nullptr);
        EXPECT_EQ(rf->message_type()->name(), "Request");
        EXPECT_EQ(sf->message_type()->name(), "Response");
        EXPECT_EQ(rf->message_type()->field_count(), p.requestFields);
        int push = 0;
        for (int i = 0; i < sf->message_type()->field_count(); ++i) {
            const auto* f = sf->message_type()->field(i);
            // This fails for a required or a repeated field, either of which would break the rule
            // that a response may leave any operation out.
            EXPECT_TRUE(f->is_optional()) << f->name();
            // Searching back from position 0 can match only at the start, so this is a prefix
            // test.
            if (f->name().rfind("push_", 0) == 0) ++push;
        }
        EXPECT_EQ(push, p.pushFields);
        EXPECT_EQ(sf->message_type()->field_count() - push, p.replyFields);
        pushes += push;
    }
    // The table's pushes add up to 2 + 1 + 4 + 8 + 2 = 17, and the error word makes 18.
    EXPECT_EQ(pushes + 1, 18);  // with "system.error"
}

TEST(SchemaTest, AbsentFieldsReadAsTheirDefaults) {
    // A reply that carries only an error word: the join reply reads as an empty message.
    pb::main::Response only_error;
    ASSERT_TRUE(only_error.ParseFromString(bytesFromHex("0A 15 0A 13 53 59 53 54 45 4D 5F 43 48 41 4E 4E 45 4C 5F 46 55 4C 4C")));
    EXPECT_EQ(only_error.system().error(), "SYSTEM_CHANNEL_FULL");
    EXPECT_FALSE(only_error.has_slots());
    // Reading through an absent message gives its default instance and does not create the field.
    EXPECT_EQ(only_error.slots().join().machine_id(), 0);
    EXPECT_EQ(only_error.slots().join().bets_size(), 0);

    pb::system::Response sys;
    EXPECT_FALSE(sys.has_error());
    EXPECT_EQ(sys.error(), "");

    // An absent bonus kind reads as the first value, so readers that care must test has_type().
    pb::slots::Bonus bonus;
    // An enum without a stated default falls back to its first listed value, which here is 1 and
    // not 0.
    EXPECT_FALSE(bonus.has_type());
    EXPECT_EQ(bonus.type(), pb::slots::BONUS_BASE_LINE);
}

TEST(SchemaTest, FriendUidsAreRequired) {
    pb::friend_::Target target;
    // The getter gives 0 for a missing uid, so only IsInitialized or a strict parse can tell it
    // from a uid of 0.
    EXPECT_EQ(target.uid(), 0u);
    EXPECT_FALSE(target.IsInitialized());
    EXPECT_FALSE(target.ParseFromString(std::string()));  // strict parse refuses a missing uid
    EXPECT_TRUE(target.ParsePartialFromString(std::string()));
    EXPECT_EQ(target.uid(), 0u);

    pb::friend_::PushInvite invite;
    EXPECT_FALSE(invite.IsInitialized());
    // Presence counts, not the value: a uid of 0 satisfies the required field.
    invite.set_uid(0);
    EXPECT_TRUE(invite.IsInitialized());

    // An envelope holding a friend target without its uid does not parse strictly either.
    pb::main::Request env;
    // 4A 02 opens the friend package and 0A 00 an empty target in it. The check for required
    // fields goes down into nested messages.
    EXPECT_FALSE(env.ParseFromString(bytesFromHex("4A 02 0A 00")));
}

TEST(SchemaTest, BonusTypeHasItsFourteenNamedValues) {
    const char* names[] = {
        "BONUS_BASE_LINE",     "BONUS_BASE_FIVE",     "BONUS_BASE_BIG",      "BONUS_BASE_MEGA",
        "BONUS_BASE_FREE",     "BONUS_BASE_JACKPOT",  "BONUS_STICKY_RESPIN", "BONUS_DOLPHIN_FREE",
        "BONUS_DOLPHIN_STICK", "BONUS_VOLCANO_FREE",  "BONUS_VOLCANO_NORMAL", "BONUS_VOLCANO_BIG",
        "BONUS_PAIR_COLL",     "BONUS_PAIR_SCATTER",
    };
    const auto* e = pb::slots::BonusType_descriptor();
    // With exactly 14 values, finding each number from 1 to 14 also shows that there are no gaps
    // or aliases.
    ASSERT_EQ(e->value_count(), 14);
    for (int v = 1; v <= 14; ++v) {
        const auto* value = e->FindValueByNumber(v);
        ASSERT_NE(value, nullptr) << v;
        // The numbers start at 1 and the array at 0, hence v - 1.
        EXPECT_EQ(value->name(), names[v - 1]);
    }
    EXPECT_EQ(pb::slots::BONUS_PAIR_SCATTER, 14);
}

}  // namespace
