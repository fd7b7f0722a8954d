// Package "facebook" through the in-process server: binding, friends who play, request limits,
// Facebook gifts accepted and sent, share texts and the e-mail invitation bonus.
#include <gtest/gtest.h>

#include "server/FacebookService.h"
#include "server/support/ServiceFixture.h"

namespace {

namespace pb = kv::pb;
using standin::testing::Player;
using standin::testing::ServiceTest;

// Creates the named operation's message by reflection and lets fn fill it in. The callback
// receives the general message type and casts it, so the cast must match the field's type in the
// schema; nothing checks this at run time. An unknown name yields a null descriptor.
template <class Fn>
pb::main::Request fbReq(const char* op, Fn fn) {
    pb::main::Request r;
    auto* pkg = r.mutable_facebook();
    fn(*pkg->GetReflection()->MutableMessage(pkg, pkg->GetDescriptor()->FindFieldByName(op)));
    return r;
}
pb::main::Request accept(const std::string& id) {
    return fbReq("accept", [&](auto& m) { static_cast<kv::pb::facebook::Accept&>(m).set_request_id(id); });
}
pb::main::Request confirm(const std::string& id) {
    return fbReq("confirm", [&](auto& m) { static_cast<kv::pb::facebook::Confirm&>(m).set_request_id(id); });
}
// The message type is not named after the operation: share takes a ShareType, and bonus below
// takes a ShareKey.
pb::main::Request share(int32_t type) {
    return fbReq("share", [&](auto& m) { static_cast<kv::pb::facebook::ShareType&>(m).set_type(type); });
}
pb::main::Request bonus(const std::string& key) {
    return fbReq("bonus", [&](auto& m) { static_cast<kv::pb::facebook::ShareKey&>(m).set_key(key); });
}
// Two token shapes are used here: "sandbox-fb:", a numeric identity and a nonce of 16 lower-case
// hex digits, or "desktop-fb-" followed by the identity.
pb::main::Request bind(const std::string& token) {
    return fbReq("bind", [&](auto& m) { static_cast<kv::pb::facebook::Bind&>(m).set_access_token(token); });
}
pb::main::Request limit(int32_t type) {
    return fbReq("get_request_limit", [&](auto& m) { static_cast<kv::pb::facebook::GetRequestLimit&>(m).set_type(type); });
}

using FacebookTest = ServiceTest;

// An identity belongs to at most one account and an account keeps the one it has. The nonce plays
// no part in the identity, so binding again with another nonce succeeds.
TEST_F(FacebookTest, BindingAndSandboxSignInsKeepOneIdentityPerAccount) {
    Player a = signIn(), b = signIn();
    EXPECT_EQ(a.c->error(bind("nonsense")), "FACEBOOK_BIND_INVALID");
    EXPECT_EQ(a.c->error(bind("sandbox-fb:1234:0123456789abcdef")), "");
    EXPECT_EQ(acc(a).fbId, "1234");
    EXPECT_EQ(a.c->error(bind("sandbox-fb:1234:fedcba9876543210")), "") << "the same identity, another nonce";
    // The same word covers two cases: here the identity belongs to another account, and on the
    // next check the account already has a different identity.
    EXPECT_EQ(b.c->error(bind("sandbox-fb:1234:0123456789abcdef")), "FACEBOOK_BIND_USED");
    EXPECT_EQ(a.c->error(bind("desktop-fb-other")), "FACEBOOK_BIND_USED");
    // In turn: an empty identity, a letter in the identity, a nonce that is too short and
    // upper-case hex digits. Player b is still unbound, so only the token's form can be the
    // reason.
    for (const char* bad : {"sandbox-fb::0123456789abcdef", "sandbox-fb:12a:0123456789abcdef", "sandbox-fb:12:0123",
                            "sandbox-fb:12:0123456789ABCDEF"})
        EXPECT_EQ(b.c->error(bind(bad)), "FACEBOOK_BIND_INVALID") << bad;

    // The native sandbox's sign-in reaches the bound account, whatever its nonce.
    Player c = signIn();
    // Built by hand because fbReq fills only the facebook package. The reply must carry a's uid
    // although another player's connection asks.
    pb::main::Request login;
    login.mutable_auth()->mutable_login_by_facebook()->set_access_token("sandbox-fb:1234:00000000000000ff");
    EXPECT_EQ(c.c->call(login).auth().login_by_facebook().uid(), a.uid);

    // Friends who play and signed in with Facebook.
    acc(b).profile.friends = {a.uid};
    // The friendship is written into both profiles, yet only one direction shows a result: a is
    // bound, while b's attempts to bind were all refused.
    acc(a).profile.friends = {b.uid};
    const auto synced = b.c->call(fbReq("sync_friend", [](auto&) {})).facebook().sync_friend();
    ASSERT_EQ(synced.uids_size(), 1);
    EXPECT_EQ(synced.uids(0), a.uid);
    EXPECT_EQ(c.c->call(fbReq("sync_friend", [](auto&) {})).facebook().sync_friend().uids_size(), 0);
    EXPECT_EQ(b.c->error(fbReq("sync_info", [](auto&) {})), "");
}

// A gift pays its receiver only when its sender's confirmation recorded it for them, once; a
// confirmation pays only a player with a Facebook identity, for a gift to another player's one.
TEST_F(FacebookTest, GiftsAcceptedAndSentAreBookedOnceWithinTheDaysLimit) {
    // Player p sends as 777, friendOf and other receive as 778 and 779, and guest has no Facebook
    // identity. A confirmation names its gift as request id, underscore, receiver's identity.
    Player p = signIn(), friendOf = signIn(), other = signIn(), guest = signIn();
    ASSERT_EQ(p.c->error(bind("desktop-fb-777")), "");
    ASSERT_EQ(friendOf.c->error(bind("desktop-fb-778")), "");
    ASSERT_EQ(other.c->error(bind("desktop-fb-779")), "");

    // Ids nobody sent are worth nothing, to a guest or to a Facebook player.
    for (Player* who : {&friendOf, &guest}) {
        // Both spellings are tried, the bare request id and the one with the receiver's identity;
        // neither was ever confirmed by a sender.
        EXPECT_EQ(who->c->error(accept("made-up-1")), "FACEBOOK_ACCEPT_INVALID");
        EXPECT_EQ(who->c->error(accept("made-up-1_778")), "FACEBOOK_ACCEPT_INVALID");
    }
    // Accounts start with 50,000 chips, so an unchanged balance shows that a refusal books
    // nothing.
    EXPECT_EQ(acc(friendOf).chips, 50000);
    EXPECT_EQ(guest.c->error(confirm("r1_778")), "FACEBOOK_CONFIRM_INVALID") << "a guest sends no Facebook gifts";
    EXPECT_EQ(acc(guest).chips, 50000);
    // In turn: no receiver, no request id, an empty receiver, p's own identity and an identity
    // that nobody bound.
    for (const char* bad : {"nofriend", "_778", "r1_", "r1_777", "r1_999"})
        EXPECT_EQ(p.c->error(confirm(bad)), "FACEBOOK_CONFIRM_INVALID") << bad << ": no such other player";

    // The full allowance is still there, so the five refused confirmations above did not count
    // against it.
    EXPECT_EQ(p.c->call(limit(1)).facebook().get_request_limit().num(), standin::kFbDailyRequests);
    // One request may go to several friends. Request r2 pays once for each receiver, and only the
    // same pair again is refused.
    EXPECT_EQ(p.c->call(confirm("r2_778")).facebook().confirm().bonus(), standin::kFbConfirmChips);
    EXPECT_EQ(p.c->call(confirm("r2_779")).facebook().confirm().bonus(), standin::kFbConfirmChips);
    EXPECT_EQ(p.c->error(confirm("r2_778")), "FACEBOOK_CONFIRM_DONE");
    EXPECT_EQ(acc(p).chips, 50000 + 2 * standin::kFbConfirmChips);
    // Only the two paid confirmations count, not the duplicate. Type 2 reports the same allowance
    // as type 1; type 3 does not exist.
    EXPECT_EQ(p.c->call(limit(2)).facebook().get_request_limit().num(), standin::kFbDailyRequests - 2);
    EXPECT_EQ(p.c->error(limit(3)), "FACEBOOK_LIMIT_INVALID");

    // The receiver collects by the request id, with or without its own Facebook id; once.
    EXPECT_EQ(other.c->error(accept("r2_778")), "FACEBOOK_ACCEPT_INVALID") << "sent to another player";
    // The bare id is enough because the server knows who is asking. Both spellings lead to the
    // same gift, so after this call each of them answers that it is done.
    const auto got = friendOf.c->call(accept("r2"));
    ASSERT_EQ(got.system().error(), "");
    EXPECT_EQ(got.facebook().accept().bonus(), standin::kFbGiftChips);
    EXPECT_EQ(acc(friendOf).chips, 50000 + standin::kFbGiftChips);
    EXPECT_EQ(friendOf.c->error(accept("r2")), "FACEBOOK_ACCEPT_DONE");
    EXPECT_EQ(friendOf.c->error(accept("r2_778")), "FACEBOOK_ACCEPT_DONE");
    EXPECT_EQ(acc(friendOf).chips, 50000 + standin::kFbGiftChips);
    EXPECT_EQ(other.c->call(accept("r2_779")).facebook().accept().bonus(), standin::kFbGiftChips);
    // An empty id and one with a space are refused as invalid.
    EXPECT_EQ(friendOf.c->error(accept("")), "FACEBOOK_ACCEPT_INVALID");
    EXPECT_EQ(friendOf.c->error(accept("has space")), "FACEBOOK_ACCEPT_INVALID");

    // Starts at 2 because two confirmations are already spent, which leaves exactly enough passes
    // to use up the day. The x keeps the first id, r2x, apart from r2, which was confirmed above.
    for (int i = 2; i < standin::kFbDailyRequests; ++i) p.c->call(confirm("r" + std::to_string(i) + "x_778"));
    EXPECT_EQ(p.c->call(limit(1)).facebook().get_request_limit().num(), 0);
    // The refusal for the limit must not record the gift: the same id is accepted on the next day.
    EXPECT_EQ(p.c->error(confirm("over_778")), "FACEBOOK_CONFIRM_LIMIT");
    advance(86400);
    EXPECT_EQ(p.c->error(confirm("over_778")), "") << "a new day";
}

// Kinds 2 to 10 have texts, and the values next to either end are refused. Kind 10 carries the
// invitation key in its link.
TEST_F(FacebookTest, ShareTextsForEveryKindAndTheInvitationKey) {
    Player p = signIn();
    for (int32_t type = 2; type <= 10; ++type) {
        const auto r = p.c->call(share(type));
        ASSERT_EQ(r.system().error(), "") << type;
        EXPECT_FALSE(r.facebook().share().name().empty());
        EXPECT_FALSE(r.facebook().share().caption().empty());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(r.facebook().share().link().rfind("https://", 0), 0u);
    }
    EXPECT_EQ(p.c->error(share(1)), "FACEBOOK_SHARE_INVALID");
    EXPECT_EQ(p.c->error(share(11)), "FACEBOOK_SHARE_INVALID");
    // Kind 10 was already requested in the loop, so this second link must carry the key that is
    // stored in the profile.
    const std::string link = p.c->call(share(10)).facebook().share().link();
    const auto at = link.find("key=");
    ASSERT_NE(at, std::string::npos);
    // The key runs to the end of the link, so it has to remain the last parameter.
    EXPECT_EQ(link.substr(at + 4), acc(p).profile.shareKey) << "one key a day";
}

// A key pays five different players, once each, and never its own sender. A collector may use
// three keys a day, and a key stops working after seven days.
TEST_F(FacebookTest, TheInvitationBonusAnswersEachOfItsErrorWords) {
    Player sender = signIn();
    const std::string link = sender.c->call(share(10)).facebook().share().link();
    const std::string key = link.substr(link.find("key=") + 4);
    EXPECT_EQ(sender.c->error(bonus(key)), "FACEBOOK_BONUS_SELF");
    EXPECT_EQ(sender.c->error(bonus("fbk-1-00000000")), "FACEBOOK_BONUS_INVALID");

    // Six friends for five places: the last one finds the key used up.
    std::vector<Player> friends;
    for (int i = 0; i < 6; ++i) friends.push_back(signIn());
    for (int i = 0; i < 5; ++i) {
        const auto r = friends[static_cast<std::size_t>(i)].c->call(bonus(key));
        ASSERT_EQ(r.system().error(), "") << i;
        EXPECT_EQ(r.facebook().bonus().chips(), standin::kShareBonusChips);
    }
    EXPECT_EQ(acc(friends[0]).chips, 50000 + standin::kShareBonusChips);
    // The key is used up by now, yet a player who already collected hears that it is done; that
    // check comes before the one for an empty key.
    EXPECT_EQ(friends[0].c->error(bonus(key)), "FACEBOOK_BONUS_DONE");
    EXPECT_EQ(friends[5].c->error(bonus(key)), "FACEBOOK_BONUS_EMPTY");

    // Three a day per collector; a key lasts a week.
    auto keyOf = [&](Player& s) {
        const std::string l = s.c->call(share(10)).facebook().share().link();
        return l.substr(l.find("key=") + 4);
    };
    std::vector<Player> senders;
    for (int i = 0; i < 4; ++i) senders.push_back(signIn());
    // This is the friend who came too late. The refusal did not count against the daily three, or
    // the loop below would fail on its last pass.
    Player& collector = friends[5];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(collector.c->error(bonus(keyOf(senders[static_cast<std::size_t>(i)]))), "") << i;
    // Kept in a variable because the same key is needed again after the clock has moved; asking
    // again would return a newer one.
    const std::string fourth = keyOf(senders[3]);
    EXPECT_EQ(collector.c->error(bonus(fourth)), "FACEBOOK_BONUS_LIMIT");
    advance(86400);
    // Yesterday's refusal for the limit left the key unspent for this collector.
    EXPECT_EQ(collector.c->error(bonus(fourth)), "");
    // Together with the day above, the fourth key is now seven days old. The first sender's key is
    // asked for afresh, so a collector who used the earlier one may collect again.
    advance(6 * 86400);
    EXPECT_EQ(friends[5].c->error(bonus(keyOf(senders[0]))), "") << "a new key on a new day";
    // A new player has collected nothing, so only the key's age can cause the refusal.
    EXPECT_EQ(signIn().c->error(bonus(fourth)), "FACEBOOK_BONUS_TIMEOUT");
}

}  // namespace
