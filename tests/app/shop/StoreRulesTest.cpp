// The store's rules that need no screen: price, offer, coupon and expiry texts, the buy-again
// wheel's sectors and the coupon extra in whole chips.
#include <gtest/gtest.h>

#include <map>

#include "app/ui/dialogs/SuperSale.h"
#include "app/ui/dialogs/SuperSaleWheel.h"

namespace {

using engine::Value;

TEST(StoreTexts, PricesOffersCouponsAndExpiry) {
    for (auto [cents, text] : std::vector<std::pair<int64_t, const char*>>{
             {499, "$4.99"}, {990, "$9.9"}, {1000, "$10"}, {5, "$0.05"}, {1999, "$19.99"}, {0, "$0"}})
        EXPECT_EQ(kv::SuperSale::priceText(cents), text) << cents;
    EXPECT_EQ(kv::SuperSale::offerText("MORE20%"), "20%");
    EXPECT_EQ(kv::SuperSale::offerText("MORE"), "");
    EXPECT_EQ(kv::SuperSale::couponPercent("20%"), 20);
    EXPECT_EQ(kv::SuperSale::couponPercent(""), 0);
    EXPECT_EQ(kv::SuperSale::expiryText(86400 + 3600 + 60 + 1), "EXPIRES IN 1 DAYS 1 H 1 MIN 1 S");
    EXPECT_EQ(kv::SuperSale::expiryText(59), "EXPIRES IN 0 DAYS 0 H 0 MIN 59 S");
}

TEST(BuyAgainWheel, SectorsMatchTheMultiplierPlacesAndTheExtraIsWholeChips) {
    // Each multiplier's sector centres, clockwise from the pointer.
    const std::map<long long, std::vector<double>> places = {{2, {10, 130, 230, 310}}, {3, {90, 190, 330}},
                                                             {4, {50, 170, 250}},      {5, {70, 270}},
                                                             {6, {30, 210}},           {8, {110, 290}},
                                                             {10, {150, 350}}};
    const auto values = kv::SuperSaleWheel::sectorValues();
    ASSERT_EQ(values.size(), 18u);
    std::map<long long, std::vector<double>> seen;
    for (size_t i = 0; i < values.size(); ++i) seen[values[i]].push_back(10 + 20.0 * static_cast<double>(i));
    EXPECT_EQ(seen, places);
    // The pass order: the first tick shows 10, the 19th comes round to it again.
    EXPECT_EQ(kv::SuperSaleWheel::m_wheelDouble()[0], 10);
    EXPECT_EQ(kv::SuperSaleWheel::couponExtra(20000, 15), 3000);
    EXPECT_EQ(kv::SuperSaleWheel::couponExtra(333, 15), 49);  // 49.95 booked as 49
    EXPECT_EQ(kv::SuperSaleWheel::couponExtra(20000, 0), 0);
}

}  // namespace
