// The reward screens on the real bootstrap over the native doubles: the special bonus's big wheel
// from SPIN to the lobby, the daily calendar's panels, collect, walk and box-day sale, the box-day
// sale's purchase and its failures, and the free-chips dialog's collect and send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/ReceiptBook.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "app/room/RoomRig.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "app/ui/dialogs/FreeChips.h"
#include "app/ui/dialogs/SuperSale.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "app/utils/FacebookTools.h"
#include "bonus.pb.h"
#include "engine/ui/Button.h"
#include "engine/ui/CheckBox.h"
#include "facebook.pb.h"
#include "native/FbHelperDouble.h"
#include "native/PurchaseHelperDouble.h"
#include "support/NodeBoxes.h"

namespace {

using engine::Value;
using kv::DailyBonusNew;
using kv::DailyBonusSale;
using kv::FreeChips;
using kv::SpecialBonusNew;
using S = kv::SpecialBonus_Status;
namespace pb = kv::pb;

// Shared base of the reward fixtures, giving short access to the player's chips and to the
// Facebook and store doubles. Through the doubles a test both fires native callbacks and reads
// which native calls the app made.
struct Rewards : roomtest::RoomRig {
    int64_t chips() { return kvm::gUser().getChips(); }
    native::FbHelperDouble& fb() { return *shell.doubles.fb; }
    native::PurchaseHelperDouble& store() { return *shell.doubles.purchase; }
    // Used for checks that something was not sent: after request() has picked up the expected
    // request, a path still found here belongs to a further one.
    bool sent(const std::string& path) {
        for (const auto& p : paths())
            if (p == path) return true;
        return false;
    }
};

// ---------------------------------------------------------------- the big wheel

pb::bonus::BigBonusResponse bigReply(const std::vector<int64_t>& sectors, int64_t spin, int64_t num = 123456) {
    // The total is set apart from the amounts that lead to it: 20,000 + 7 * 100 + 11 * 3 makes
    // 20,733, not the default 123,456. A screen that added up the lines itself instead of showing
    // num would be noticed.
    pb::bonus::BigBonusResponse r;
    for (int64_t s : sectors) r.add_sectors(s);
    r.set_spin_bonus(spin);
    r.set_level(7);
    r.set_level_factor(100);
    r.set_friend_num(11);
    r.set_friend_factor(3);
    r.set_num(num);
    return r;
}

// 16 sectors; 20,000 on sectors 3 and 11.
std::vector<int64_t> sixteen() {
    return {2000, 5000, 20000, 10000, 2500, 7000, 4000, 7500, 3500, 50000, 20000, 15000, 2600, 6000, 4100, 3600};
}

struct BigWheel : Rewards {
    // Not an owner: the director holds the scene. Once the lobby has replaced it, this pointer may
    // only be compared, not followed.
    SpecialBonusNew* wheel = nullptr;
    // The frame after replaceScene lets the director make the switch before running() is checked.
    // Tests use the wheel, spin() and collect() only after this call.
    void enter(const pb::bonus::BigBonusResponse& reply) {
        auto scene = SpecialBonusNew::create(reply);
        wheel = scene.get();
        shell.director().replaceScene(scene);
        shell.frame();
        ASSERT_EQ(running(), wheel);
    }
    engine::Widget* spin() { return wheel->widget("Image_bg_wheel/Button_spin_center"); }
    engine::Widget* collect() { return wheel->widget("Image_bottom/Button_collect"); }
    std::string text(const char* path) { return kv::layoutText(wheel->node(path)); }
};

// The sixteen amounts on the disc, the longest ones included, stand apart from each other and
// stay on the disc.
TEST_F(BigWheel, TheSectorAmountsStandApartOnTheDisc) {
    signIn();
    std::vector<int64_t> sectors = sixteen();
    // Indexes 0, 2, 4 and so on are the odd sectors, so each pair of neighbours has one of the
    // widest texts in it.
    for (size_t i = 0; i < sectors.size(); i += 2) sectors[i] = 100000;  // "100,000": the widest texts
    enter(bigReply(sectors, 100000));
    engine::Node* disc = wheel->node("Image_bg_wheel/Image_bg_color");
    ASSERT_TRUE(disc);
    for (int i = 1; i <= 16; ++i) {
        engine::Node* a = wheel->node("Image_bg_wheel/Image_bg_color/BitmapFontLabel_" + std::to_string(i));
        // The remainder wraps the ring: sector 15 is paired with 16, and 16 with 1, so the seam is
        // checked too.
        engine::Node* b = wheel->node("Image_bg_wheel/Image_bg_color/BitmapFontLabel_" + std::to_string(i % 16 + 1));
        ASSERT_TRUE(a && b);
        // An empty label would overlap nothing and let the next check pass without proving
        // anything.
        ASSERT_GT(a->getContentSize().width, 0);
        // Texts round a disc lie at an angle, and their upright boxes can meet although the texts
        // do not. The turned quads are compared for that reason.
        EXPECT_FALSE(boxtest::quadsOverlap(boxtest::worldQuad(a), boxtest::worldQuad(b)))
            << kv::layoutText(a) << " (sector " << i << ") runs into " << kv::layoutText(b);
        EXPECT_TRUE(boxtest::within(boxtest::worldBox(a), boxtest::worldBox(disc))) << "sector " << i;
    }
}

// The screen as drawn once the prize lines are out: the wheel with its title and stand light on
// the screen, centred across it and clear of the bottom bar; Collect and the four lines on the bar.
TEST_F(BigWheel, TheWheelStandsWholeAboveTheBottomBar) {
    using boxtest::drawnBox;
    using boxtest::within;
    signIn();
    enter(bigReply(sixteen(), 20000, 1234567));
    tap(spin());
    // The turn, the stop flash, the burst and the reveal take a little over 13 seconds together,
    // so 14 brings the screen to its last step.
    pass(14);
    ASSERT_EQ(wheel->revealStep(), 5);
    const engine::Rect screen{ovGetVisiablePosition(0, 0), ovGetVisiableSize()};
    // The board, its title and its stand light (the turning disc's upright box is no measure of it).
    const engine::Rect board = boxtest::worldBox(wheel->node("Image_bg_wheel"));
    const engine::Rect title = drawnBox(wheel->node("Image_bg_wheel/Sprite_title_bg"));
    const engine::Rect stand = drawnBox(wheel->node("Image_bg_wheel/Sprite_bottom_light"));
    const engine::Rect bar = boxtest::worldBox(wheel->node("Image_bottom"));
    for (const engine::Rect& box : {board, title, stand, drawnBox(wheel->node("Image_bottom"))})
        EXPECT_TRUE(within(box, screen)) << "off the screen: " << box.minX() << ", " << box.minY() << " to " << box.maxX() << ", "
                                         << box.maxY();
    EXPECT_NEAR(board.midX(), screen.midX(), 1);
    // The gap above the title must equal the gap between stand light and bar. With the screen's
    // top at 768, a title ending at 748 and a bar ending at 100, the stand light would begin at
    // 120.
    EXPECT_NEAR(screen.maxY() - title.maxY(), stand.minY() - bar.maxY(), 2) << "the wheel not halfway between the bar and the top";
    // Either the board or its stand light may reach lowest, so the lower of the two is measured.
    EXPECT_GE(std::min(board.minY(), stand.minY()), bar.maxY()) << "the wheel over the bottom bar";
    EXPECT_TRUE(within(drawnBox(wheel->node("Image_bottom/Button_collect")), bar)) << "Collect off its bar";
    std::vector<engine::Rect> lines;
    for (const char* n : {"Label_spin", "BitmapFontLabel_spin", "Label_level", "BitmapFontLabel_level", "Panel_friends/Label_friends",
                          "Panel_friends/BitmapFontLabel_friends_num", "Panel_friends/BitmapFontLabel_friendfactor", "Label_total",
                          "BitmapFontLabel_total"}) {
        lines.push_back(boxtest::worldBox(wheel->node(std::string("Image_bottom/") + n)));
        EXPECT_TRUE(within(lines.back(), bar)) << n;
    }
    // Starting j after i takes each pair once, 36 for the nine texts, and never compares a text
    // with itself.
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j) EXPECT_EQ(boxtest::overlapArea(lines[i], lines[j]), 0.0f) << i << " and " << j;
}

// Walks the whole visit in order: texts from the reply, the spin, the stop, the reveal, the single
// credit and the lobby. Each pass() continues from the one before, so changing one wait shifts
// every later check.
TEST_F(BigWheel, OneSpinStopsOnASectorOfThePrizeRevealsTheLinesAndCollectCreditsOnceThenTheLobby) {
    signIn();
    kvm::gUser().setChips(1000);
    enter(bigReply(sixteen(), 20000));
    EXPECT_EQ(text("Image_bottom/BitmapFontLabel_spin"), "20,000");
    // Level 7 times the level factor of 100.
    EXPECT_EQ(text("Image_bottom/BitmapFontLabel_level"), "700");
    EXPECT_EQ(text("Image_bottom/BitmapFontLabel_total"), "123,456");
    EXPECT_EQ(text("Image_bottom/Panel_friends/BitmapFontLabel_friends_num"), "11");
    EXPECT_EQ(text("Image_bottom/Panel_friends/BitmapFontLabel_friendfactor"), "x3");
    EXPECT_EQ(text("Image_bg_wheel/Image_bg_color/BitmapFontLabel_10"), "50,000");
    // Sixteen sectors are 22.5 degrees wide, and sector n has its centre at (n - 1) * 22.5 +
    // 11.25. Sector 3 gives 56.25 and sector 11 gives 236.25. Both hold the prize, so either is
    // right. These values are exact in binary, which allows the plain comparison.
    EXPECT_TRUE(wheel->stopAngle() == 56.25 || wheel->stopAngle() == 236.25) << wheel->stopAngle();
    // A guest never shares: the box and its texts are hidden.
    EXPECT_FALSE(wheel->node("Image_bottom/CheckBox_share")->isVisible());
    EXPECT_FALSE(wheel->node("Image_bottom/BitmapFontLabel_share")->isVisible());
    EXPECT_FALSE(collect()->isEnabled());

    tap(spin());
    EXPECT_EQ(wheel->status(), S::Status_runwheel);
    EXPECT_FALSE(spin()->isEnabled());
    pass(1);
    EXPECT_GT(wheel->spinner().tickCount(), 0);
    pass(8.1);
    // At rest the drawn sector's centre is under the pointer.
    const double rest = wheel->node("Image_bg_wheel/Image_bg_color")->getRotation();
    // Seven full turns less the stop angle: for sector 3 that is 2520 - 56.25 = 2463.75.
    EXPECT_NEAR(rest, 360.0 * 7 - wheel->stopAngle(), 1e-3);
    // Status_normal comes back between the turn and the burst and again after the reveal. It does
    // not by itself mean that Collect is ready; the reveal step and the button's state tell that.
    EXPECT_EQ(wheel->status(), S::Status_normal) << "the stop flash";
    pass(1.0);
    EXPECT_EQ(wheel->status(), S::Status_over) << "the particle burst";
    EXPECT_TRUE(wheel->node("Image_bg_wheel/Image_zhezhao")->isVisible());
    // This tap falls in the burst, while the button is still disabled, and must leave the chips
    // alone.
    tap(collect());
    EXPECT_EQ(chips(), 1000) << "Collect waits for the reveal";
    pass(3.2);
    EXPECT_EQ(wheel->status(), S::Status_normal);
    // At step 5 all the prize lines are out, and only now is Collect enabled.
    EXPECT_EQ(wheel->revealStep(), 5);
    EXPECT_TRUE(collect()->isEnabled());
    EXPECT_EQ(wheel->node("Image_bottom/BitmapFontLabel_total")->getOpacity(), 255);

    tap(collect());
    EXPECT_EQ(chips(), 1000 + 123456) << "credited at the tap";
    EXPECT_FALSE(collect()->isEnabled());
    tap(collect());
    EXPECT_EQ(chips(), 1000 + 123456) << "and once";
    EXPECT_FALSE((fb().log().count("fbShare") > 0));
    // Stops half a second short of the 3 seconds, and the next wait goes half a second past them,
    // so the change to the lobby is pinned from both sides.
    pass(2.5);
    EXPECT_EQ(running(), wheel) << "the lobby comes 3 s after the flight starts";
    pass(1);
    EXPECT_NE(running(), wheel);
    EXPECT_EQ(chips(), 1000 + 123456) << "the flight adds nothing";
}

TEST_F(BigWheel, TheLampRingsStepAsTheTablesSay) {
    enter(bigReply(sixteen(), 20000));
    // The light steps are called directly, so each check follows exactly one step of the ring.
    wheel->runCircleLight();
    EXPECT_EQ(wheel->litLamps(false), (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28}));
    wheel->runCircleLight();
    // The ring alternates: the even lamps of 28 first, then a set beginning at lamp 1, with 14 lit
    // both times.
    EXPECT_EQ(wheel->litLamps(false).front(), 1);
    EXPECT_EQ(wheel->litLamps(false).size(), 14u);
    // Each step moves every lit lamp on by one and lamp 9 goes round to 1, with the numbers listed
    // in ascending order. So 3, 5, 7, 9 becomes 1, 4, 6, 8. After nine steps the pattern is back
    // at the start, and the tenth row proves that wrap.
    const std::vector<std::vector<int>> centre = {{1, 3, 5, 7}, {2, 4, 6, 8}, {3, 5, 7, 9}, {1, 4, 6, 8}, {2, 5, 7, 9},
                                                  {1, 3, 6, 8}, {2, 4, 7, 9}, {1, 3, 5, 8}, {2, 4, 6, 9}, {1, 3, 5, 7}};
    for (size_t step = 0; step < centre.size(); ++step) {
        wheel->runCenterLight();
        EXPECT_EQ(wheel->litLamps(true), centre[step]) << "step " << step + 1;
    }
}

TEST_F(BigWheel, ACancelledTouchStartsNothingAndAPrizeOnNoSectorStopsOnTheFirst) {
    enter(bigReply(sixteen(), 99999));
    // No sector pays 99,999, so the wheel falls back to the centre of sector 1, which is half of
    // 22.5 degrees.
    EXPECT_DOUBLE_EQ(wheel->stopAngle(), 11.25);
    // The finger goes down and the touch is cancelled instead of lifted. The wheel must not start,
    // and the button must not stay stuck as pressed or disabled.
    down(spin());
    shell.frame();
    shell.director().getEventDispatcher().touchCancelled(0, centreOf(spin()));
    shell.frame();
    EXPECT_EQ(wheel->status(), S::Status_normal);
    EXPECT_TRUE(spin()->isEnabled());
    // A proper tap afterwards shows that the button still works, and that the fallback angle is
    // where the disc really comes to rest: 2520 - 11.25 = 2508.75.
    tap(spin());
    pass(9.2);
    EXPECT_NEAR(wheel->node("Image_bg_wheel/Image_bg_color")->getRotation(), 360.0 * 7 - 11.25, 1e-3);
}

TEST_F(BigWheel, AShareWhoseCompletionNeverComesDoesNotHoldThePlayer) {
    signIn();
    // A guest sees no share box. This login type, together with the share record stored below, is
    // the case where the box is offered.
    kvm::gAccount().setLoginType(2);
    auto record = std::make_shared<pb::facebook::ShareInfo>();
    record->set_name("Big wheel");
    record->set_link("https://example.invalid/s");
    kvm::gShareInfo().setShareInfo(9, record);
    kvm::gUser().setChips(0);
    enter(bigReply(sixteen(), 20000, 5000));
    auto* box = dynamic_cast<engine::CheckBox*>(wheel->node("Image_bottom/CheckBox_share"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    box->setSelected(true);
    // Called directly, without a spin, so the test needs no wait for the reveal and goes straight
    // to credit and share.
    wheel->onTouchedCollect();
    EXPECT_EQ(chips(), 5000) << "credited before the share";
    // The double only logs the share. No completion is fired in this test, so the scene can leave
    // by its own time-out alone.
    ASSERT_TRUE((fb().log().count("fbShare") > 0));
    pass(SpecialBonusNew::kShareTimeOut - 1);
    EXPECT_EQ(running(), wheel) << "waiting for the share";
    // One second finishes the time-out, and the remaining 3.2 cover the 3-second flight that has
    // to end before the lobby.
    pass(1 + 3.2);
    EXPECT_NE(running(), wheel) << "the wait ran out: the flight, then the lobby";
    // The share record is used up even though no completion came, and the chips below show that
    // the time-out path does not credit a second time.
    EXPECT_EQ(kvm::gShareInfo().getShareInfo(9), nullptr);
    EXPECT_EQ(chips(), 5000);
}

// ---------------------------------------------------------------- the daily calendar

pb::bonus::DailyBonus season(int days, int progress, int64_t cooldown, std::vector<int> boxDays = {}) {
    // Builds a season in which day d pays 1000 * d, so the amount credited tells which day was
    // collected. Days in boxDays count from 1 and get type 1 with the sale's parameters: the
    // product id, the sale price and old price in cents, and the chips, followed by one more
    // value.
    pb::bonus::DailyBonus r;
    for (int d = 1; d <= days; ++d) {
        auto* item = r.add_items();
        item->set_chips(1000 * d);
        const bool box = std::find(boxDays.begin(), boxDays.end(), d) != boxDays.end();
        item->set_type(box ? 1 : 0);
        if (box)
            for (const char* p : {"kavoria.chips.boxday", "499", "999", "1000000", "86400"}) item->add_params(p);
    }
    r.set_progress(progress);
    r.set_cooldown(cooldown);
    // Three whole days and 100 seconds. The spare seconds keep the days-left text at 3 while the
    // test runs.
    r.set_season_expire(ovGetTime() + 3 * 86400 + 100);
    return r;
}

// The answer names the day reached, not the chips; those come from the calendar's own item for
// that day. A bonusExpire of 0 means that no sale goes with it.
pb::main::Response dailyAnswer(int progress, int64_t cooldown, int64_t bonusExpire) {
    pb::main::Response r;
    auto* d = r.mutable_bonus()->mutable_play_daily_bonus();
    d->set_progress(progress);
    d->set_cooldown(cooldown);
    d->set_bonus_expire(bonusExpire);
    return r;
}

struct Calendar : Rewards {
    DailyBonusNew* cal = nullptr;
    // Thirty frames let the opening finish before anything is tapped. The dialog stack keeps the
    // dialog alive after the local reference ends, so cal is valid until the layer is popped.
    void open(const pb::bonus::DailyBonus& reply) {
        auto d = DailyBonusNew::create(reply);
        cal = d.get();
        ovPushLayer(d);
        shell.advance(30);
    }
    engine::Node* top() { return kv::DialogStackGlobal::get().top(); }
};

TEST_F(Calendar, TheDayPanelFollowsTheSeasonLength) {
    struct Case {
        int days;
        const char* panel;
        std::vector<int> shown;
        std::vector<const char*> ways;
    };
    // Only a 28-day season has a panel of its own. 29, 30 and 31 days share the larger one, which
    // shows or drops its last buttons and the pictures of the way to them.
    for (const Case& c : std::vector<Case>{{28, "Panel_days_28", {28}, {}},
                                           {29, "Panel_days_30", {28, 29}, {}},
                                           {30, "Panel_days_30", {28, 29, 30}, {"Image_way_to_30"}},
                                           {31, "Panel_days_30", {28, 29, 30, 31}, {"Image_way_to_30", "Image_way_to_31"}}}) {
        open(season(c.days, 0, ovGetTime()));
        ASSERT_NE(cal->dayPanel(), nullptr) << c.days;
        EXPECT_EQ(cal->dayPanel()->getName(), c.panel) << c.days;
        // The panel not in use must be gone from the dialog, not just hidden.
        EXPECT_EQ(cal->node(c.days == 28 ? "Panel_days_30" : "Panel_days_28"), nullptr) << c.days;
        for (int d = 28; d <= 31; ++d) {
            const bool listed = std::find(c.shown.begin(), c.shown.end(), d) != c.shown.end();
            const engine::Node* b = cal->dayPanel()->getChildByName("Button_day_" + std::to_string(d));
            // A missing button and a hidden one both count as not shown, so the check does not
            // depend on which of the two the calendar does.
            EXPECT_EQ(b != nullptr && b->isVisible(), listed) << c.days << " days, day " << d;
        }
        for (const char* way : {"Image_way_to_30", "Image_way_to_31"}) {
            // Compared as strings, because comparing the const char pointers would compare
            // addresses.
            const bool kept = std::find_if(c.ways.begin(), c.ways.end(), [&](const char* w) { return std::string(w) == way; }) != c.ways.end();
            if (c.days > 28) {
                EXPECT_EQ(cal->dayPanel()->getChildByName(way) != nullptr, kept) << c.days << " " << way;
            }
        }
        EXPECT_EQ(kv::layoutText(cal->node("BitmapFontLabel_mid")), "3");
        // Each case has to leave the stack empty for the next, since open() pushes a new calendar
        // on top of whatever is there.
        ovPopLayer();
        shell.advance(30);
    }
}

TEST_F(Calendar, ACooldownInTheFutureOrZeroLeavesOnlyBackAndOneThatIsDueIsCollectable) {
    const int64_t now = ovGetTime();
    // A time equal to now is already due. Zero is not read as a time long past but as nothing to
    // collect, so it behaves like a cooldown in the future.
    for (auto [cooldown, collectable] : std::vector<std::pair<int64_t, bool>>{{now + 60, false}, {0, false}, {now, true}, {now - 5, true}}) {
        open(season(28, 3, cooldown));
        EXPECT_EQ(cal->hasGetAward(), !collectable) << cooldown - now;
        EXPECT_EQ(cal->_btnCollect->isVisible(), collectable) << cooldown - now;
        EXPECT_EQ(cal->node("Button_backtogame")->isVisible(), !collectable) << cooldown - now;
        // Progress 3 means that days 1 to 3 are collected. Day 4 is next, and it takes touches
        // only while it is due.
        EXPECT_EQ(cal->dayButton(4)->isTouchEnabled(), collectable) << cooldown - now;
        EXPECT_TRUE(cal->dayButton(3)->getChildByName("Image_gou")->isVisible());
        EXPECT_FALSE(cal->dayButton(4)->getChildByName("Image_gou")->isVisible());
        // Day 4 pays 4,000 chips, shown in short form.
        EXPECT_EQ(kv::layoutText(cal->dayButton(4)->getChildByName("BitmapFontLabel_chips")), "4K");
        ovPopLayer();
        shell.advance(30);
    }
    // Every day collected: Back only, however due.
    open(season(28, 40, now));
    // A progress of 40 is held at the season's 28 days, so no button past the last day is looked
    // for.
    EXPECT_EQ(cal->progress(), 28);
    EXPECT_FALSE(cal->_btnCollect->isVisible());
}

TEST_F(Calendar, CollectingTheFirstDayWalksTheFigureRightAndCreditsTheDaysChipsOnArrival) {
    signIn();
    kvm::gUser().setChips(0);
    const int64_t now = ovGetTime();
    open(season(28, 0, now));
    // A button's position is relative to its own panel, while the figure's is measured on the
    // board. Going through world space brings both into the board's coordinates.
    auto onBoard = [&](int day) {
        engine::Node* b = cal->dayButton(day);
        return cal->_imgBg->convertToNodeSpace(b->getParent()->convertToWorldSpace(b->getPosition()));
    };
    // One button width left of day 1.
    EXPECT_NEAR(cal->figure()->getPositionX(), onBoard(1).x - cal->dayButton(1)->getContentSize().width, 0.5);
    tap(cal->_btnCollect);
    auto r = request("bonus.play_daily_bonus");
    EXPECT_FALSE(cal->_btnCollect->isEnabled());
    tap(cal->_btnCollect);
    // request() has already picked up the first collect, so a path found here would come from the
    // second tap.
    EXPECT_FALSE(sent("bonus.play_daily_bonus")) << "one collect at a time";
    server->answer(r, dailyAnswer(1, now + 86400, 0));
    // The walk is still under way after 1.2 seconds and over after 2.2. Between these two checks
    // the progress moves on and the chips are credited together.
    pass(1.2);
    EXPECT_EQ(chips(), 0) << "credited on arrival";
    pass(1.0);
    EXPECT_EQ(cal->progress(), 1);
    EXPECT_EQ(chips(), 1000);
    EXPECT_NEAR(cal->figure()->getPositionX(), onBoard(1).x, 0.5) << "on day 1";
    EXPECT_TRUE(cal->dayButton(1)->getChildByName("Image_gou")->isVisible());
    EXPECT_TRUE(cal->node("Button_backtogame")->isVisible());
    EXPECT_FALSE(cal->node("Button_sale")->isVisible());
    EXPECT_EQ(top(), cal) << "no sale without a bonus_expire";
    // Waiting on shows that nothing left over from the walk brings Collect back or credits the day
    // again.
    pass(3.1);
    EXPECT_FALSE(cal->_btnCollect->isVisible());
    EXPECT_EQ(chips(), 1000);
}

TEST_F(Calendar, AReplyNamingADayOutsideTheSeasonCreditsNothingAndKeepsTheProgress) {
    signIn();
    kvm::gUser().setChips(0);
    const int64_t now = ovGetTime();
    // Zero and -3 lie below the first day, and 29 is one past the last of this 28-day season.
    for (int bad : {0, 29, -3}) {
        open(season(28, 5, now));
        tap(cal->_btnCollect);
        // The answer also carries a sale time in the future. The calendar staying on top shows
        // that the reply is dropped as a whole, sale included.
        server->answer(request("bonus.play_daily_bonus"), dailyAnswer(bad, now + 86400, now + 9999));
        pass(3);
        EXPECT_EQ(cal->progress(), 5) << bad;
        EXPECT_EQ(chips(), 0) << bad;
        EXPECT_EQ(top(), cal) << bad;
        ovPopLayer();
        shell.advance(30);
    }
}

TEST_F(Calendar, ABoxDayOpensTheSaleAtOnceAndTheSaleButtonCountsDownAfterIt) {
    signIn();
    const int64_t now = ovGetTime();
    // With six days collected, the next one is day 7, the first box day.
    open(season(28, 6, now, {7, 14, 21, 28}));
    tap(cal->_btnCollect);
    const int64_t expire = now + 26 * 3600 + 5 * 60 + 9 + 3;
    server->answer(request("bonus.play_daily_bonus"), dailyAnswer(7, now + 86400, expire));
    pass(2.1);
    // The walk to day 7 is over after 2.1 seconds, and the sale then lies over the calendar
    // without a tap.
    auto* sale = dynamic_cast<DailyBonusSale*>(top());
    ASSERT_NE(sale, nullptr) << "the sale over the calendar";
    shell.advance(30);
    ASSERT_TRUE(sale->offer());
    EXPECT_EQ(sale->offer()->chips, 1000000);
    // The expiry is kept as text in the shared record, which both the sale and the calendar's
    // countdown read.
    EXPECT_EQ(GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"].asString(), std::to_string(expire));
    EXPECT_TRUE(cal->saleCountdownRunning());
    tap(sale->node("Button_later"));
    shell.advance(30);
    EXPECT_EQ(top(), cal);
    ASSERT_TRUE(cal->node("Button_sale")->isVisible());
    // Seconds have gone by since expire was worked out, so the expected text is made from the time
    // left at this moment.
    EXPECT_EQ(kv::layoutText(cal->node("Button_sale/BitmapFontLabel_left_time")),
              ovFormatNum3(static_cast<double>(expire - ovGetTime()), ":"));
    // A bought sale hides the button at the next frame.
    GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"] = "0";
    // The calendar looks at the shared record again each frame. Writing "0", as the sale itself
    // does after a purchase, is enough to end the countdown without any call between the two
    // dialogs.
    shell.frame();
    EXPECT_FALSE(cal->node("Button_sale")->isVisible());
    EXPECT_FALSE(cal->saleCountdownRunning());
}

TEST_F(Calendar, TheSaleCountdownReadsHoursMinutesSeconds) {
    const int64_t now = ovGetTime();
    auto reply = season(28, 7, now + 3600, {7});
    auto& box = GlobalVar().g_dailyBonusBoxInfo;
    // 93,909 seconds. The hours run past 24 instead of turning into days, which gives 26:05:09.
    // The record is written before open(), so the button shows without a collect.
    box["_bonus_expire"] = std::to_string(now + 26 * 3600 + 5 * 60 + 9);
    open(reply);
    ASSERT_TRUE(cal->node("Button_sale")->isVisible());
    const std::string shown = kv::layoutText(cal->node("Button_sale/BitmapFontLabel_left_time"));
    // The clock may move on by a second during the frames that open the calendar, so two readings
    // are accepted.
    EXPECT_TRUE(shown == "26:05:09" || shown == "26:05:08") << shown;
}

// ---------------------------------------------------------------- the box-day sale

struct BoxSale : Rewards {
    DailyBonusSale* sale = nullptr;
    // Fills the two shared entries that DailyBonusSale reads, since its create() takes no
    // arguments; call it before open(). The item's own 7,000 chips differ from the fourth
    // parameter on purpose, so crediting the wrong one would show.
    void record(std::vector<std::string> params, int64_t expireIn) {
        pb::bonus::DailyItem item;
        item.set_chips(7000);
        item.set_type(1);
        for (const auto& p : params) item.add_params(p);
        auto& box = GlobalVar().g_dailyBonusBoxInfo;
        box["_boxInfo"] = Value::object(std::make_shared<pb::bonus::DailyItem>(item));
        box["_bonus_expire"] = std::to_string(ovGetTime() + expireIn);
    }
    void open() {
        auto d = DailyBonusSale::create();
        sale = d.get();
        ovPushLayer(d);
        shell.advance(30);
    }
    std::string text(const char* path) { return kv::layoutText(sale->node(path)); }
    engine::Widget* buy() { return sale->buyButton(); }
};

TEST_F(BoxSale, TheOfferTextsReadAsOneLineEach) {
    record({"kavoria.chips.boxday", "499", "999", "1000000", "86400"}, 3600);
    open();
    EXPECT_EQ(text("BitmapFontLabel_chips"), " x 1,000,000 = ");
    EXPECT_EQ(text("Image_price_bg/BitmapFontLabel_price_old_1"), "$9.99");
    EXPECT_EQ(text("Image_price_bg/BitmapFontLabel_price_new_1"), "4.99");
    EXPECT_EQ(text("BitmapFontLabel_price_old_2"), "Get $9.99 worth of chips for only ");
    EXPECT_EQ(text("BitmapFontLabel_price_new_2"), "$4.99 ");
    EXPECT_TRUE(buy()->isEnabled());
    // The sale price follows the sentence and the exclamation follows the price, without gaps.
    auto right = [](engine::Node* n) { return n->getBoundingBox().maxX(); };
    auto left = [](engine::Node* n) { return n->getBoundingBox().minX(); };
    // The width of the sentence changes with the prices in it, so the parts are compared edge to
    // edge instead of with fixed positions.
    EXPECT_NEAR(left(sale->node("BitmapFontLabel_price_new_2")), right(sale->node("BitmapFontLabel_price_old_2")), 0.5);
    EXPECT_NEAR(left(sale->node("BitmapFontLabel_tanhao")), right(sale->node("BitmapFontLabel_price_new_2")), 0.5);
    EXPECT_NEAR(right(sale->node("Image_price_bg/BitmapFontLabel_price_new_1_fuhao")),
                left(sale->node("Image_price_bg/BitmapFontLabel_price_new_1")), 0.5);
    // 1,000 cents show as $10, 990 as $9.9.
    record({"p.q", "990", "1000", "5"}, 3600);
    // The open dialog was built from the earlier record, so it is closed and a new one opened to
    // read the new prices.
    ovPopLayer();
    shell.advance(30);
    open();
    EXPECT_EQ(text("Image_price_bg/BitmapFontLabel_price_old_1"), "$10");
    EXPECT_EQ(text("BitmapFontLabel_price_new_2"), "$9.9 ");
}

TEST_F(BoxSale, ABoughtSaleCreditsTheChipsOnceEndsTheSaleAndDisablesBuy) {
    signIn();
    kvm::gUser().setChips(100);
    record({"kavoria.chips.boxday", "499", "999", "1000000"}, 3600);
    open();
    tap(buy());
    ASSERT_EQ(store().log().calls().size(), 1u);
    // The store is asked with the last part of the product id only: "kavoria.chips.boxday" becomes
    // "boxday".
    EXPECT_EQ(store().log().calls()[0].args, (Value::List{"boxday"}));
    // The store's receipt alone credits nothing. It goes to the server as bonus.apple first, and
    // the chips follow the server's answer.
    store().fireReceipt("sandbox:boxday:0000000000000001");
    shell.frame();
    auto r = request("bonus.apple");
    EXPECT_EQ(r.envelope.bonus().apple().receipt(), "sandbox:boxday:0000000000000001");
    // An empty response without an error counts as confirmed.
    server->answer(r, pb::main::Response());
    shell.advance(30);
    EXPECT_EQ(chips(), 100 + 1000000);
    EXPECT_TRUE(sale->bought());
    EXPECT_EQ(GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"].asString(), "0");
    EXPECT_FALSE(buy()->isEnabled());
    // Once confirmed, the receipt must leave the book, or the next sign-in would send it again.
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
    EXPECT_EQ(boxTitle(topBox()), "Yipee!");
    EXPECT_EQ(boxText(topBox()), "You just bought 1000000 chips successfully! ");
    pressOk(topBox());
    tap(buy());
    EXPECT_EQ(store().log().calls().size(), 1u) << "no second purchase";
}

TEST_F(BoxSale, ALostConfirmationKeepsTheReceiptForTheNextSignInAndARefusalIsSaidApart) {
    signIn();
    kvm::gUser().setChips(0);
    record({"kavoria.chips.boxday", "499", "999", "30000"}, 3600);
    open();
    tap(buy());
    store().fireReceipt("sandbox:boxday:0000000000000002");
    shell.frame();
    request("bonus.apple");
    // No answer is given, and 25 seconds outlast the request's time-out. The purchase is paid but
    // unconfirmed at this point.
    pass(25);
    ASSERT_EQ(kv::ReceiptBook::kept().size(), 1u) << "the paid receipt is kept";
    EXPECT_EQ(kv::ReceiptBook::kept()[0].receipt, "sandbox:boxday:0000000000000002");
    ASSERT_NE(topBox(), nullptr);
    // Declining in the box must not drop the receipt, because the player has already paid.
    topBox()->press(topBox()->node("Panel_two_buttons/Button_cancel"));
    shell.advance(30);
    EXPECT_EQ(kv::ReceiptBook::kept().size(), 1u) << "No keeps it too";
    EXPECT_TRUE(buy()->isEnabled());
    EXPECT_EQ(chips(), 0);
    // The next sign-in confirms it on the sale's own path.
    kv::EventCenter().sendEvent(EventType::EVT_LOGIN_SUCCESS, 1);
    shell.frame();  // once the login screen has taken over the player
    // The sign-in event alone brings the kept receipt back to the server, with the same path and
    // the same text. The answer then clears the book.
    auto again = request("bonus.apple");
    EXPECT_EQ(again.envelope.bonus().apple().receipt(), "sandbox:boxday:0000000000000002");
    server->answer(again, pb::main::Response());
    shell.advance(10);
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());

    // A refusal is not a time-out: it is said once and nothing is retried.
    tap(buy());
    store().fireReceipt("sandbox:boxday:0000000000000003");
    shell.frame();
    // An error answer is final, unlike silence: the player gets the refusal text, the sale is not
    // marked as bought and Buy stays usable.
    server->answer(request("bonus.apple"), roomtest::errorReply("PAYMENT_RECEIPT_USED"));
    shell.advance(30);
    EXPECT_EQ(boxText(topBox()), kv::SuperSale::kRefused);
    EXPECT_FALSE(sale->bought());
    EXPECT_TRUE(buy()->isEnabled());
    // Waits as long as the time-out case above, so a retry would have had time to go out.
    pass(25);
    EXPECT_FALSE(sent("bonus.apple"));
}

TEST_F(BoxSale, AStoreFailureLeavesBuyUsableAndAnEndedOrBrokenOfferCannotBeBought) {
    signIn();
    // Only two seconds are left, enough for both purchase attempts but not for the three-second
    // wait further down.
    record({"kavoria.chips.boxday", "499", "999", "30000"}, 2);
    open();
    tap(buy());
    store().fireFailed();
    shell.frame();
    EXPECT_TRUE(buy()->isEnabled());
    tap(buy());
    // The first failure must end the purchase in progress, otherwise this second tap would not
    // reach the store.
    EXPECT_EQ(store().log().calls().size(), 2u) << "Buy again after a failure";
    store().fireFailed();
    pass(3);
    EXPECT_FALSE(buy()->isEnabled()) << "the sale ended while open";
    tap(buy());
    EXPECT_EQ(store().log().calls().size(), 2u);
    ovPopLayer();
    shell.advance(30);
    // The first record is cut off after the sale price and the second has a price that is not a
    // number. Neither yields an offer, and without an offer Buy stays disabled.
    for (auto params : std::vector<std::vector<std::string>>{{"kavoria.chips.boxday", "499"}, {"kavoria.chips.boxday", "x", "999", "1"}}) {
        record(params, 3600);
        open();
        EXPECT_FALSE(sale->offer());
        EXPECT_FALSE(buy()->isEnabled());
        ovPopLayer();
        shell.advance(30);
    }
}

// ---------------------------------------------------------------- free chips

struct Free : Rewards {
    FreeChips* dialog = nullptr;
    // Asks for the friends first and then fires the double's callback with the list, so the names
    // arrive on the same path as the platform's answer. Call it before the send tab is shown.
    void friends(std::vector<FacebookFriendEntry> list) {
        kv::FacebookTools::instance().prepareAllFriends();
        fb().fire()->getAllFriendsCallback(true, list);
    }
    void open() {
        auto d = FreeChips::create();
        dialog = d.get();
        ovPushLayer(d);
        shell.advance(30);
    }
    // A reference to the list FacebookTools holds. Assigning to it sets up what the dialog will
    // show, and reading it shows what the dialog removed.
    std::vector<FacebookGiftEntry>& gifts() { return kv::FacebookTools::instance().getGifts(); }
    static pb::main::Response accepted(int64_t bonus) {
        pb::main::Response r;
        r.mutable_facebook()->mutable_accept()->set_bonus(bonus);
        return r;
    }
};

TEST_F(Free, ACollectedGiftLeavesOnlyWhenTheServerBookedIt) {
    signIn();
    kvm::gUser().setChips(0);
    gifts() = {{"r1", "11", "Ann", "sent you 5000 coins."}, {"r2", "12", "Bob", "sent you 5000 coins."},
               {"r3", "13", "Cid", "sent you 5000 coins."}, {"r4", "14", "Dee", "sent you 5000 coins."}};
    open();
    EXPECT_TRUE(dialog->onCollectTab());
    // An error answer keeps the gift, a lost answer too; a booked one leaves and credits.
    dialog->collectOne(0);
    // A gift that was refused or never answered stays at index 0, so the next two calls with 0 are
    // for the same gift.
    server->answer(request("facebook.accept"), roomtest::errorReply("FACEBOOK_ACCEPT_LIMIT"));
    shell.frame();
    EXPECT_EQ(gifts().size(), 4u);
    EXPECT_EQ(chips(), 0);
    dialog->collectOne(0);
    request("facebook.accept");
    pass(25);
    EXPECT_EQ(gifts().size(), 4u);
    dialog->collectOne(0);
    auto r = request("facebook.accept");
    // The third attempt still names r1, which shows that neither failure lost or reordered the
    // gift.
    EXPECT_EQ(r.envelope.facebook().accept().request_id(), "r1");
    server->answer(r, accepted(5000));
    shell.frame();
    ASSERT_EQ(gifts().size(), 3u);
    EXPECT_EQ(gifts()[0].requestId, "r2");
    EXPECT_EQ(chips(), 5000);
    // One booked before (its answer was lost) leaves with nothing credited.
    dialog->collectOne(0);
    // This error means the gift was credited earlier, so keeping it would leave a row that can
    // never be collected. It is removed, and the chips stay at 5,000.
    server->answer(request("facebook.accept"), roomtest::errorReply(FreeChips::kAlreadyCollected));
    shell.frame();
    EXPECT_EQ(gifts().size(), 2u);
    EXPECT_EQ(chips(), 5000);

    // Collect All: one request per gift; only good answers credit; then the list is read again.
    dialog->collectAll();
    // All waiting requests are taken at once, and other paths are left out, so the count is one
    // accept for each of the two gifts left, r3 and r4.
    std::vector<linktest::Request> all;
    for (auto& q : server->take())
        if (q.path == "facebook.accept") all.push_back(q);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].envelope.facebook().accept().request_id(), "r4");
    server->answer(all[0], accepted(5000));
    EXPECT_TRUE(dialog->gifts().size() == 2u) << "waits for every answer";
    // The second gift is refused, so only 5,000 is added to the 5,000 already there. The last
    // answer also triggers the new read, and since the double returns no gifts, the empty panel
    // shows.
    server->answer(all[1], roomtest::errorReply("FACEBOOK_ACCEPT_LIMIT"));
    shell.frame();
    EXPECT_EQ(chips(), 10000);
    EXPECT_TRUE(dialog->gifts().empty());
    EXPECT_TRUE((fb().log().count("getFbReceiveGifts") > 0));
    EXPECT_TRUE(dialog->node("Panel_CollectChips/Panel_None")->isVisible());
}

TEST_F(Free, SendingLeavesTodaysFriendsOutForThatPlayerOnly) {
    signIn();
    friends({{"1045", "Joanne"}, {"77", "ANNA"}, {"300", "Cid"}, {"9", "Dee"}});
    open();
    dialog->showSendTab();
    EXPECT_EQ(dialog->allFriends().size(), 4u);
    EXPECT_EQ(dialog->selected().size(), 4u);
    EXPECT_TRUE(dialog->selectAllState());
    // Search "ann": Joanne and ANNA, both selected.
    dialog->search("ann");
    // The search ignores case and matches inside a name: "Joanne" contains "ann", and so does
    // "ANNA".
    ASSERT_EQ(dialog->allFriends().size(), 2u);
    // Each entry pairs the row, counted from 1 in the filtered list, with the friend's id.
    EXPECT_EQ(dialog->selected(), (std::vector<FreeChips::Selected>{{1, "1045"}, {2, "77"}}));
    // With ANNA's row cleared, only Joanne is left for the gift.
    dialog->rowBox(2, false);
    EXPECT_FALSE(dialog->selectAllState());
    dialog->send();
    ASSERT_TRUE((fb().log().count("fbGiftFriends") > 0));
    fb().fire()->fbGiftFriendsCallback(true, "req9", {"1045"});
    shell.frame();
    // A fresh list already has one entry, as the second player's shows below, so one friend sent
    // makes two.
    EXPECT_EQ(ov_getHasSendGiftFriendToday().size(), 2u);
    // The search is still active, so of its two matches only ANNA remains.
    EXPECT_EQ(dialog->allFriends().size(), 1u) << "Joanne was sent a gift";
    EXPECT_EQ(dialog->allFriends()[0].name, "ANNA");
    // Her 60-second cool-down runs out; she stays out for the rest of the day.
    pass(61);
    // Clearing the search brings back everyone except Joanne, although the short cool-down is over
    // by now.
    dialog->search("");
    ASSERT_EQ(dialog->allFriends().size(), 3u);
    for (const auto& f : dialog->allFriends()) EXPECT_NE(f.uid, "1045");
    EXPECT_EQ(dialog->selected().size(), 3u) << "a new list starts all selected";
    // Nothing selected: the box asks for a friend.
    dialog->selectAll(false);
    dialog->send();
    shell.advance(30);
    EXPECT_EQ(boxText(topBox()), FreeChips::kSelectAFriend);
    pressOk(topBox());
    ovPopLayer();
    shell.advance(30);

    // Another player on this device: his own list for today.
    GlobalVar().g_userId = "100002";
    // The global id and the user's own uid are changed together, so that both name the same
    // player.
    kvm::gUser().setUid(100002);
    // Nothing the first player sent is in this list, and Joanne is offered again, which makes four
    // friends once more.
    EXPECT_EQ(ov_getHasSendGiftFriendToday().size(), 1u);
    open();
    dialog->showSendTab();
    EXPECT_EQ(dialog->allFriends().size(), 4u);
}

// ---------------------------------------------------------------- where the dialogs stand

// The world rectangle a node covers.
engine::Rect worldBox(engine::Node* n) {
    // Converts two opposite corners to world space. Taking the minimum and the absolute difference
    // keeps the size positive if an axis is flipped. Two corners are enough only for a node that
    // is not turned.
    const auto s = n->getContentSize();
    const auto a = n->convertToWorldSpace({0, 0}), b = n->convertToWorldSpace({s.width, s.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// Opened dialogs shrink to their opened scale about the middle of the screen, so their boards
// stay in the middle: a layout root without the design size would shrink them towards the
// bottom-left corner instead.
TEST_F(Rewards, OpenedRewardDialogsStandInTheMiddleOfTheScreen) {
    // SuperSale and the box-day sale read their offers from shared records, so these are filled
    // before any dialog is made. One package with an id, chips and a price is enough here.
    GlobalVar().g_chipInfos = Value::list({Value::map()});
    GlobalVar().g_chipInfos.items()[0]["item_id"] = "kavoria.chips.pack1";
    GlobalVar().g_chipInfos.items()[0]["new_chips"] = 20000;
    GlobalVar().g_chipInfos.items()[0]["usd"] = 199;
    pb::bonus::DailyItem item;
    item.set_type(1);
    for (const char* p : {"kavoria.chips.boxday", "99", "299", "30000"}) item.add_params(p);
    GlobalVar().g_dailyBonusBoxInfo["_boxInfo"] = Value::object(std::make_shared<pb::bonus::DailyItem>(item));
    GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"] = std::to_string(ovGetTime() + 3600);
    struct Case {
        const char* name;
        std::function<engine::RefPtr<engine::Node>()> make;
        const char* board;  // below the dialog's layout root
    };
    // Each dialog is made by a function, so it is created only when its turn comes, after the one
    // before has been popped.
    const std::vector<Case> cases = {
        {"SuperSale", [] { return engine::RefPtr<engine::Node>(kv::SuperSale::create()); }, "Panel_super_public/Image_board"},
        {"FreeChips", [] { return engine::RefPtr<engine::Node>(FreeChips::create()); }, "Panel_Bg"},
        {"DailyBonusNew", [] { return engine::RefPtr<engine::Node>(DailyBonusNew::create(season(28, 0, ovGetTime()))); },
         "Panel_public/Image_daily_bg"},
        {"DailyBonusSale", [] { return engine::RefPtr<engine::Node>(DailyBonusSale::create()); },
         "Panel_public/Image_big_sale_bg"},
    };
    const auto& director = engine::Director::getInstance();
    const auto origin = director.getVisibleOrigin();
    const auto size = director.getVisibleSize();
    for (const auto& c : cases) {
        // Adds the dialog's name to any failure below, since all four cases share the same lines.
        SCOPED_TRACE(c.name);
        auto dialog = c.make();
        ovPushLayer(dialog);
        shell.advance(30);
        auto* base = dynamic_cast<kv::BaseUI*>(dialog.get());
        ASSERT_TRUE(base && base->root());
        engine::Node* board = base->root()->getChildByPath(c.board);
        ASSERT_TRUE(board);
        const auto box = worldBox(board);
        // The smaller scale has to be in effect, because at full size a wrong centre of scaling
        // would move nothing and the next two checks would prove nothing.
        EXPECT_LT(box.size.width, board->getContentSize().width) << "opened at its smaller scale";
        // The visible area need not begin at zero, so its origin is added to half its size.
        EXPECT_NEAR(box.midX(), origin.x + size.width / 2, 1.0);
        EXPECT_NEAR(box.midY(), origin.y + size.height / 2, 1.0);
        ovPopLayer();
        shell.advance(30);
    }
}

}  // namespace
