// Where the lobby opens the reward screens: the fourth special bonus enters the big wheel through
// the router, a daily-bonus state that is due opens the calendar once the guides are done, and
// the box-sale button opens the recorded sale.
#include <gtest/gtest.h>

#include "LobbyRig.h"
#include "app/AppMacro.h"
#include "app/event_type.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_guide.h"
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "engine/ui/Button.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "bonus.pb.h"
#include "info.pb.h"

namespace {

using engine::Value;
using lobbytest::LobbyRig;
using lobbytest::Request;
using lobbytest::pb::main::Response;
namespace pb = kv::pb;

// Each test drives a signed-in guest's lobby by changing the guide model, the bonus timer or the
// scripted server, then lets frames run and looks at which scene or dialog came up. SetUp must
// reach the lobby first: a failed ASSERT there keeps the test body from running, so the bodies may
// use lobby() without a null check.
struct LobbyRewards : ::testing::Test {
    LobbyRig g;
    void SetUp() override {
        ASSERT_TRUE(g.guestInLobby());
    }
    // Replaces the whole guide model, so every field but these two is back at its default,
    // including those the rig's start-up reply had set. Six frames follow before the caller goes
    // on.
    void guides(int newPlayer, int head) {
        pb::info::Guide guide;
        guide.set_guide_new(newPlayer);
        guide.set_guide_head(head);
        kvm::gGuide().init(guide);
        g.seconds(0.1);
    }
    // Builds a 28-day calendar in which day d is worth 1000 * d chips and days 7, 14, 21 and 28
    // are box days of type 1. A box day's last parameter repeats its chips, so day 7 carries
    // "7000". The cooldown is an absolute time: the tests treat now as due and now + 60 as not
    // yet.
    static Value daily(int progress, int64_t cooldown, int64_t bonusExpire) {
        auto r = std::make_shared<pb::bonus::DailyBonus>();
        for (int d = 1; d <= 28; ++d) {
            auto* item = r->add_items();
            item->set_chips(1000 * d);
            item->set_type(d % 7 == 0 ? 1 : 0);
            if (d % 7 == 0)
                for (const std::string& p : {std::string("kavoria.chips.boxday"), std::string("99"), std::string("299"),
                                             std::to_string(d * 1000)})
                    item->add_params(p);
        }
        r->set_progress(progress);
        r->set_cooldown(cooldown);
        r->set_season_expire(ovGetTime() + 86400 * 10);
        r->set_bonus_expire(bonusExpire);
        return Value::object(r);
    }
};

TEST_F(LobbyRewards, TheFourthSpecialBonusEntersTheBigWheelAndItsCollectLeadsBack) {
    auto rec = ovGetTimerTab("special_bonus");
    // A deadline of 0 is long past, which makes the bonus ready, and progress 4 makes it the big
    // one. Both are set before the half second runs, so the lobby has seen them when the button is
    // tapped.
    rec->deadLine = 0;
    rec->progress = 4;
    g.seconds(0.5);
    // An entry in answers replaces the rig's standard reply entirely, so it has to fill the
    // envelope itself. The spin bonus of 5,000 and the total of 5,300 differ on purpose: the first
    // picks the sector, the second is what is shown and credited.
    g.answers["bonus.play_big_bonus"] = [](const Request&, Response& out) {
        out = lobbytest::emptyReply("bonus.play_big_bonus");
        auto* b = out.mutable_bonus()->mutable_play_big_bonus();
        for (int i = 1; i <= 16; ++i) b->add_sectors(i * 1000);
        b->set_spin_bonus(5000);
        b->set_num(5300);
        b->mutable_info()->set_progress(0);
        return true;
    };
    g.tap(g.lobby()->node("Panel_special_bonus/Button_Collect"));
    kv::SpecialBonusNew* wheel = nullptr;
    // The wheel is itself the running scene, so the cast is tried on running() after each frame,
    // for 360 frames or six seconds at most.
    for (int i = 0; i < 6 * 60 && !wheel; ++i) {
        g.frame();
        wheel = dynamic_cast<kv::SpecialBonusNew*>(g.running());
    }
    ASSERT_NE(wheel, nullptr) << "the router's index 3";
    EXPECT_TRUE(g.sent("bonus.play_big_bonus"));
    // Sixteen sectors of 22.5 degrees each: 5,000 is the fifth, index 4, so the stop is its
    // middle, 11.25 + 90 = 101.25.
    EXPECT_DOUBLE_EQ(wheel->stopAngle(), 11.25 + 22.5 * 4) << "the one sector of 5,000";
    EXPECT_EQ(kv::layoutText(wheel->node("Image_bottom/BitmapFontLabel_total")), "5,300");
    const int64_t before = kvm::gUser().getChips();
    wheel->onTouchedCollect();
    // The credit is there as soon as the collect call returns, with no frame and no server answer
    // in between.
    EXPECT_EQ(kvm::gUser().getChips(), before + 5300);
    EXPECT_FALSE(g.sent("bonus.play_spec_bonus")) << "the scene sends nothing";
    ASSERT_TRUE(g.untilLobby(6)) << "back to the lobby";
}

// Changes one condition at a time: first the new-player guide is short, then the avatar guide,
// then the cooldown, and only the last round has all three met. The event is sent anew each round
// because a change of the guides alone is not what opens the calendar here.
TEST_F(LobbyRewards, ADueDailyBonusOpensTheCalendarOnlyOnceTheGuidesAreDone) {
    auto& centre = g.director().getEventDispatcher();
    guides(3, 2);
    centre.dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(2, ovGetTime(), 0));
    g.seconds(0.5);
    EXPECT_EQ(g.top<kv::DailyBonusNew>(), nullptr) << "the new-player guide is not done";
    guides(5, 1);
    centre.dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(2, ovGetTime(), 0));
    g.seconds(0.5);
    EXPECT_EQ(g.top<kv::DailyBonusNew>(), nullptr) << "the avatar guide is not done";
    guides(5, 2);
    centre.dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(2, ovGetTime() + 60, 0));
    g.seconds(0.5);
    EXPECT_EQ(g.top<kv::DailyBonusNew>(), nullptr) << "not due yet";
    centre.dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(2, ovGetTime(), 0));
    g.seconds(0.5);
    ASSERT_NE(g.top<kv::DailyBonusNew>(), nullptr);
    EXPECT_EQ(g.top<kv::DailyBonusNew>()->progress(), 2);
}

// The daily hint over a calendar that is due: its COLLECT copy stands on the dialog's own button
// 0.4 s after the dialog opens; tapping it saves the hint, collects as the dialog's own button
// would, and the overlay goes without showing the lobby's figures again.
TEST_F(LobbyRewards, TheDailyHintCopiesTheCollectButtonAfterFourTenthsAndCollectsThroughTheDialog) {
    pb::info::Guide guide;
    guide.set_guide_new(5);
    guide.set_guide_head(2);
    kvm::gGuide().init(guide);  // the daily hint not seen yet
    g.seconds(0.1);
    int shows = 0;
    auto listener = engine::EventListenerCustom::create(EventType::EVT_SHOW_3D_PERSON_Hall, [&](engine::EventCustom*) { ++shows; });
    g.director().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);
    g.director().getEventDispatcher().dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(2, ovGetTime(), 0));
    g.frame();
    // Held by RefPtr, like the hint below, because both are still read after the tap has started
    // to close things; the hint's missing parent could not be checked on a freed node.
    engine::RefPtr<kv::DailyBonusNew> dialog(g.top<kv::DailyBonusNew>());
    ASSERT_TRUE(dialog);
    engine::RefPtr<kv::kvv_Guide> hint(g.find<kv::kvv_Guide>(dialog.get()));
    ASSERT_TRUE(hint) << "the daily hint over the calendar";
    EXPECT_EQ(hint->_typeName, "type_daily");
    EXPECT_FALSE(hint->_panelPublic->isVisible());
    EXPECT_FALSE(hint->_stepButton);
    // With the frame above this makes 19 frames, about 0.32 s; the next 9 bring it to 28 frames,
    // about 0.47 s, so the two checks stand on either side of 0.4 s.
    g.seconds(0.3);
    EXPECT_FALSE(hint->_stepButton) << "not before 0.4 s";
    g.seconds(0.15);
    ASSERT_TRUE(hint->_stepButton);
    EXPECT_TRUE(hint->_panelPublic->isVisible());
    // The button and its copy have different parents, so their positions compare only after each
    // is converted to world space through its own parent.
    const engine::Vec2 real = dialog->_imgBg->convertToWorldSpace(dialog->_btnCollect->getPosition());
    const engine::Vec2 copy = hint->_stepButton->getParent()->convertToWorldSpace(hint->_stepButton->getPosition());
    EXPECT_NEAR(copy.x, real.x, 0.5f);
    EXPECT_NEAR(copy.y, real.y, 0.5f);
    EXPECT_FLOAT_EQ(hint->_stepButton->getScaleX(), dialog->_rootNode->getScaleX());
    EXPECT_EQ(hint->_stepButton->getContentSize().width, 300);

    // Under the hint the dialog takes no touch: not the day that could be collected either.
    ASSERT_TRUE(dialog->dayButton(3) && dialog->dayButton(3)->isTouchEnabled());
    // Progress 2 makes day 3 the next to collect; its button is enabled, so only the hint above it
    // can keep the tap from sending a request.
    g.tap(dialog->dayButton(3));
    g.frame();
    EXPECT_FALSE(g.sent("bonus.play_daily_bonus"));
    shows = 0;
    g.tap(hint->_stepButton);
    g.frame();
    EXPECT_EQ(kvm::gGuide().get_guide_type("type_daily"), 1);
    const auto saved = g.last("info.set_guide");
    EXPECT_EQ(saved.envelope.info().set_guide().name(), 6);
    EXPECT_EQ(saved.envelope.info().set_guide().step(), 1);
    // No such request had gone out before the tap on the copy, so this one comes from that tap,
    // and it was not sent twice.
    EXPECT_EQ(g.count("bonus.play_daily_bonus"), 1u) << "collected as the dialog's own tap does";
    EXPECT_FALSE(hint->_panelPublic->isVisible());
    g.seconds(0.4);
    EXPECT_FALSE(hint->getParent()) << "removed after 0.3 s";
    EXPECT_EQ(shows, 0) << "the daily hint leaves the lobby's figures alone";
    // The listener writes to a local counter, so it is taken off before that local goes out of
    // scope.
    g.director().getEventDispatcher().removeEventListener(listener.get());
}

// Progress 7 means day 7 was collected last, and the offer must come from that day: 7,000 chips.
// Read as an index from 0, the 7 would land on day 8 and 8,000. The bonus expiry an hour ahead
// keeps the sale open, so its button shows and buying is enabled.
TEST_F(LobbyRewards, ARecordedSaleIsTheLastCollectedBoxDayAndItsButtonOpensIt) {
    guides(3, 0);  // no calendar: only the record
    const int64_t expire = ovGetTime() + 3600;
    g.director().getEventDispatcher().dispatchCustomEvent(EventType::EVT_BONUS_GET_DAILY_BONUS, daily(7, ovGetTime(), expire));
    g.seconds(0.5);
    const auto offer = kv::DailyBonusSale::readOffer(GlobalVar().g_dailyBonusBoxInfo["_boxInfo"]);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->chips, 7000) << "day 7, counted from 1";
    ASSERT_TRUE(g.lobby()->node("Button_daily_box_sale")->isVisible());
    g.tap(g.lobby()->node("Button_daily_box_sale"));
    g.seconds(0.5);
    auto* sale = g.top<kv::DailyBonusSale>();
    ASSERT_NE(sale, nullptr);
    EXPECT_TRUE(sale->buyButton()->isEnabled());
}

}  // namespace
