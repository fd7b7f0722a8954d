// The user-info cache (60 s rule on the injectable clock), the server time offset and the shop
// lists, with errors and time-outs.
#include "ServiceKit.h"

using namespace svctest;
using kv::InfoTools;

namespace {

// The log is declared after the kit because it is built from the kit's event centre. Members are
// built in this order and destroyed in reverse, so the log goes before the centre it listens to.
struct InfoToolsTest : ::testing::Test {
    ServiceKit kit;
    CentreLog log{kit.centre, {EventType::EVT_INFO_USER}};
    InfoTools& tools() { return *kit.services.infoTools; }
};

TEST_F(InfoToolsTest, CacheFetchesOnceAndAgainAfterSixtySeconds) {
    // A first read finds nothing, returns null at once and sends the request. The caller learns of
    // the record later, through the event.
    EXPECT_EQ(tools().getUserInfoWithUid(42), nullptr);
    Request first = kit.server.one("info.get_by_uid");
    EXPECT_EQ(askedUid(first), 42u);
    EXPECT_NE(first.id, 0);

    kit.advanceSeconds(5);
    EXPECT_EQ(tools().getUserInfoWithUid(42), nullptr);  // still pending: no second request
    EXPECT_TRUE(kit.server.take().empty());

    kit.server.answer(first, userInfoReply(userInfo("ann", 500)));
    ASSERT_EQ(log.of(EventType::EVT_INFO_USER).size(), 1u);
    // The event names only the uid, so a listener has to read the record from the cache itself.
    EXPECT_EQ(log.of(EventType::EVT_INFO_USER)[0], Value(42));
    auto rec = tools().getUserInfoWithUid(42);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->name(), "ann");
    EXPECT_TRUE(kit.server.take().empty());

    // The reply renewed the entry at second 5: 59 s later nothing, 60 s later one request while
    // the old record is still returned, and nothing more in the next minute.
    kit.advanceSeconds(59);
    EXPECT_TRUE(tools().getUserInfoWithUid(42));
    EXPECT_TRUE(kit.server.take().empty());
    // This makes exactly 60 s since the reply: the limit is inclusive, with no request at 59 and
    // one at 60.
    kit.advanceSeconds(1);
    auto old = tools().getUserInfoWithUid(42);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name(), "ann");
    Request again = kit.server.one("info.get_by_uid");
    // Every reply raises the event, also an unchanged record.
    kit.server.answer(again, userInfoReply(userInfo("ann", 500)));
    EXPECT_EQ(log.of(EventType::EVT_INFO_USER).size(), 2u);
    kit.advanceSeconds(59);
    tools().getUserInfoWithUid(42);
    // The minute is counted from the second reply, so another 59 s are still within it.
    EXPECT_TRUE(kit.server.take().empty());
}

TEST_F(InfoToolsTest, ForcedFetchDropsTheCachedRecordUntilTheReply) {
    tools().getUserInfoWithUid(7);
    kit.server.answer(kit.server.one("info.get_by_uid"), userInfoReply(userInfo("bo")));
    ASSERT_TRUE(InfoTools::cachedUserInfo(7));

    // The record is brand new, so only the force flag can cause this request. The call returns
    // null instead of the old record, unlike a refresh after 60 s, which keeps returning it.
    EXPECT_EQ(tools().getUserInfoWithUid(7, true), nullptr);
    Request r = kit.server.one("info.get_by_uid");
    EXPECT_EQ(InfoTools::cachedUserInfo(7), nullptr);
    EXPECT_EQ(tools().getUserInfoWithUid(7), nullptr);  // every reader sees none meanwhile
    kit.server.answer(r, userInfoReply(userInfo("bo2")));
    ASSERT_TRUE(InfoTools::cachedUserInfo(7));
    EXPECT_EQ(InfoTools::cachedUserInfo(7)->name(), "bo2");
}

TEST_F(InfoToolsTest, ErrorOrTimeOutStoresNothingAndWaitsTheMinute) {
    int calls = 0;
    tools().syncUserInfoWithUid(9, [&](const InfoTools::UserInfoPtr&) { ++calls; });
    Request r = kit.server.one("info.get_by_uid");
    kit.server.answer(r, errorReply("INFO_NO_USER"));
    // The callback is not called on an error. Code that waits for it needs its own way out when
    // the fetch fails.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(InfoTools::cachedUserInfo(9), nullptr);

    // Through the cache: a time-out leaves the entry with the request's time, so no new request
    // goes out before 60 s have passed.
    tools().getUserInfoWithUid(10);
    kit.server.one("info.get_by_uid");
    kit.passTimeOut();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(tools().getUserInfoWithUid(10), nullptr);
    EXPECT_TRUE(kit.server.take().empty());
    // The time-out itself has already used up part of the minute. With 35 s more, at least 60 s
    // have passed since the request, and the next read may ask again.
    kit.advanceSeconds(35);
    tools().getUserInfoWithUid(10);
    EXPECT_EQ(kit.server.take().size(), 1u);
}

TEST_F(InfoToolsTest, DealUserInfoStoresSignalsThenCallsBack) {
    std::vector<std::string> order;
    kit.centre.addEventListener(EventType::EVT_INFO_USER, [&](const Value&) { order.push_back("event"); }, this);
    auto info = std::make_shared<pb::info::UserInfo>(userInfo("cy"));
    tools().dealUserInfo(info, 5, [&](const InfoTools::UserInfoPtr& got) {
        order.push_back("callback");
        // Compares addresses, not contents: the callback and the cache both hold the very object
        // that was passed in. Changing it later would change the cached record too.
        EXPECT_EQ(got.get(), info.get());
        EXPECT_EQ(InfoTools::cachedUserInfo(5).get(), info.get());
    });
    // The record is stored before either is told, and listeners hear of it before the caller's own
    // callback runs.
    EXPECT_EQ(order, (std::vector<std::string>{"event", "callback"}));
    // The cache is keyed by the uid as text. The clock has not moved in this test, so the entry
    // has the kit's start time.
    EXPECT_EQ(kit.globals.g_userInfos["5"]["updateTime"], Value(ServiceKit::kBase));
}

TEST_F(InfoToolsTest, ServerTimeOffset) {
    kit.clock.set(1'499'999'990);
    tools().syncTime();
    pb::main::Response r;
    // The server sends milliseconds, while the local clock counts seconds. 1,500,000,000,999 ms is
    // cut to 1,500,000,000 s, and less the local 1,499,999,990 that gives 10. Rounding up would
    // give 11.
    r.mutable_info()->mutable_ntp()->set_timestamp(1'500'000'000'999);
    kit.server.answer(kit.server.one("info.ntp"), r);
    ASSERT_TRUE(kit.globals.g_time_offset);
    EXPECT_EQ(*kit.globals.g_time_offset, 10);
}

TEST_F(InfoToolsTest, TimeErrorKeepsNoOffsetAndAsksAgainASecondLater) {
    tools().syncTime();
    kit.server.answer(kit.server.one("info.ntp"), errorReply("SYSTEM_BUSY"));
    EXPECT_FALSE(kit.globals.g_time_offset);  // not "minus now"
    // After an error the repeat waits about a second. After a time-out, as the next test shows, it
    // goes out at once.
    EXPECT_TRUE(kit.server.take().empty());
    kit.advanceSeconds(1.1);
    kit.server.one("info.ntp");
}

TEST_F(InfoToolsTest, StartUpListsAreSentAgainAtOnceAfterATimeOut) {
    tools().syncTime();
    tools().syncChipInfo();
    tools().syncCouponInfo();
    EXPECT_EQ(pathsOf(kit.server.take()), (std::vector<std::string>{"info.ntp", "payment.list_items", "payment.list_coupons"}));
    kit.passTimeOut();
    auto again = kit.server.take();
    // Only the number and the paths are compared this time, so the repeats may go out in any
    // order. The first round above does fix the order.
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(countPath(again, "info.ntp"), 1u);
    EXPECT_EQ(countPath(again, "payment.list_items"), 1u);
    EXPECT_EQ(countPath(again, "payment.list_coupons"), 1u);
}

TEST_F(InfoToolsTest, ChipPackagesAndCouponsBecomeRecords) {
    tools().syncChipInfo();
    tools().syncCouponInfo();
    // The requests are in the order of the calls: chip packages first, then coupons. Each gets its
    // matching reply below.
    auto reqs = kit.server.take();
    ASSERT_EQ(reqs.size(), 2u);
    pb::main::Response items;
    auto* it = items.mutable_payment()->mutable_list_items()->add_items();
    it->set_item_id("chips.small");
    it->set_new_chips(12000);
    it->set_usd(199);
    pb::main::Response coupons;
    auto* c = coupons.mutable_payment()->mutable_list_coupons()->add_coupons();
    c->set_coupon_id(77);
    c->set_discount("20%");
    kit.server.answer(reqs[0], items);
    kit.server.answer(reqs[1], coupons);
    // The reply becomes plain records whose fields are read by name, so readers of these lists
    // need no protobuf types.
    ASSERT_EQ(kit.globals.g_chipInfos.size(), 1u);
    EXPECT_EQ(kit.globals.g_chipInfos.at(0)["item_id"], Value("chips.small"));
    EXPECT_EQ(kit.globals.g_chipInfos.at(0)["new_chips"], Value(12000));
    EXPECT_EQ(kit.globals.g_chipInfos.at(0)["old_chips"], Value(0));  // absent fields read as defaults
    ASSERT_EQ(kit.globals.g_couponInfos.size(), 1u);
    EXPECT_EQ(kit.globals.g_couponInfos.at(0)["coupon_id"], Value(77));

    // An error answer keeps what was stored.
    tools().syncChipInfo();
    kit.server.answer(kit.server.one("payment.list_items"), errorReply("PAYMENT_DOWN"));
    EXPECT_EQ(kit.globals.g_chipInfos.size(), 1u);
}

}  // namespace
