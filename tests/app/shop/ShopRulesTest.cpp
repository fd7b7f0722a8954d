// The bonus screens' rules that need no screen: the calendar's walk, boxes and coins, the box-day
// offer and its prices, and who may be sent a Facebook gift today.
#include <gtest/gtest.h>

#include <map>

#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "app/ui/dialogs/FreeChips.h"

namespace {

using engine::Value;
using kv::FreeChips;

TEST(DailyCalendar, WalkDirectionsBoxesAndCoins) {
    const std::map<int, int> walk = {{1, 4}, {7, 4}, {8, 2}, {9, 3}, {14, 3}, {15, 2}, {16, 4}, {21, 4},
                                     {22, 2}, {23, 3}, {28, 3}, {29, 2}, {30, 4}, {31, 4}};
    for (auto [day, dir] : walk) EXPECT_EQ(kv::DailyBonusNew::walkDirection(day), dir) << day;
    for (auto [chips, coins] : std::vector<std::pair<int64_t, int>>{{4999, 0}, {5000, 1}, {249999, 49}, {250000, 50}, {9000000, 50}, {-5, 0}})
        EXPECT_EQ(kv::DailyBonusNew::coinCount(chips), coins) << chips;
    // Box days 3, 7, 14, 21 and 28 of 28: from the end 4, 3, 2, then 1 for every earlier one.
    std::vector<bool> box(28, false);
    for (int d : {3, 7, 14, 21, 28}) box[static_cast<size_t>(d - 1)] = true;
    auto frames = kv::DailyBonusNew::boxFrames(box, 0);
    EXPECT_EQ(frames[27], 4);
    EXPECT_EQ(frames[20], 3);
    EXPECT_EQ(frames[13], 2);
    EXPECT_EQ(frames[6], 1);
    EXPECT_EQ(frames[2], 1);
    EXPECT_EQ(frames[0], 0);
    // Collected box days take no box number: the count starts at the last uncollected one.
    frames = kv::DailyBonusNew::boxFrames(box, 21);
    EXPECT_EQ(frames[20], 0);
    EXPECT_EQ(frames[27], 4);
}

TEST(BoxDaySale, TheOfferIsReadOnlyWhenWhole) {
    auto item = [](Value params) {
        Value v = Value::map();
        v["params"] = std::move(params);
        return v;
    };
    auto offer = kv::DailyBonusSale::readOffer(item(Value::list({"kavoria.boxday", "499", "999", "1000000", "3600"})));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->productId, "kavoria.boxday");
    EXPECT_EQ(offer->saleCents, 499);
    EXPECT_EQ(offer->regularCents, 999);
    EXPECT_EQ(offer->chips, 1000000);
    for (auto [cents, text] : std::vector<std::pair<int64_t, const char*>>{{499, "4.99"}, {990, "9.9"}, {500, "5"}, {1000, "10"}})
        EXPECT_EQ(kv::DailyBonusSale::dollars(cents), text) << cents;
    const std::vector<Value> bad = {Value::list({"p", "499", "999"}),       Value::list({"", "1", "2", "3"}),
                                    Value::list({"p", "4.99", "999", "10"}), Value::list({"p", "-1", "999", "10"}),
                                    Value::list({"p", "499", "999", "lots"}), Value()};
    for (size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(kv::DailyBonusSale::readOffer(item(bad[i]))) << "case " << i;
}

TEST(FreeChipsSendList, TodaysListTakesOutOneFriendPerEntryByNumericUid) {
    std::vector<FacebookFriendEntry> candidates = {{"100", "Ann"}, {"200", "Bob"}, {"0300", "Cid"}, {"100", "Ann again"}};
    // The first element is the day; "300" matches "0300" by value; one "100" takes out one friend.
    auto list = FreeChips::sendList(candidates, Value::list({20261227, "100", 300}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Ann");
    EXPECT_EQ(list[1].name, "Bob");
    EXPECT_EQ(FreeChips::sendList(candidates, Value::list({20261227})).size(), 4u);
    EXPECT_EQ(FreeChips::sendList(candidates, Value::list({100})).size(), 4u) << "the day is not a uid";
}

TEST(FreeChipsSendList, SearchIsALiteralSubstringOfUidOrUpperCasedName) {
    const FacebookFriendEntry joanne{"1045", "Joanne"}, anna{"77", "ANNA"}, odd{"9", "50% [off]."};
    EXPECT_TRUE(FreeChips::matches("45", joanne));
    EXPECT_TRUE(FreeChips::matches("ann", joanne));
    EXPECT_TRUE(FreeChips::matches("ann", anna));
    EXPECT_FALSE(FreeChips::matches("45", anna));
    EXPECT_TRUE(FreeChips::matches("% [", odd));
    EXPECT_TRUE(FreeChips::matches("].", odd));
    EXPECT_FALSE(FreeChips::matches(".*", odd));
    EXPECT_TRUE(FreeChips::matches("", anna));
}

}  // namespace
