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
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "bonus.pb.h"
#include "info.pb.h"

namespace {

using engine::Value;
using lobbytest::LobbyRig;
using lobbytest::Request;
using lobbytest::pb::main::Response;
namespace pb = kv::pb;

struct LobbyRewards : ::testing::Test {
    LobbyRig g;
    void SetUp() override {
        kvm::gAccount().setLoginType(kv::Login::LOGIN_BY_GUEST);
        g.connect();
        ASSERT_TRUE(g.untilLobby());
        g.seconds(0.5);
    }
    void guides(int newPlayer, int head) {
        pb::info::Guide guide;
        guide.set_guide_new(newPlayer);
        guide.set_guide_head(head);
        kvm::gGuide().init(guide);
        g.seconds(0.1);
    }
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
    rec->deadLine = 0;
    rec->progress = 4;
    g.seconds(0.5);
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
    for (int i = 0; i < 6 * 60 && !wheel; ++i) {
        g.frame();
        wheel = dynamic_cast<kv::SpecialBonusNew*>(g.running());
    }
    ASSERT_NE(wheel, nullptr) << "the router's index 3";
    EXPECT_TRUE(g.sent("bonus.play_big_bonus"));
    EXPECT_DOUBLE_EQ(wheel->stopAngle(), 11.25 + 22.5 * 4) << "the one sector of 5,000";
    EXPECT_EQ(kv::layoutText(wheel->node("Image_bottom/BitmapFontLabel_total")), "5,300");
    const int64_t before = kvm::gUser().getChips();
    wheel->onTouchedCollect();
    EXPECT_EQ(kvm::gUser().getChips(), before + 5300);
    EXPECT_FALSE(g.sent("bonus.play_spec_bonus")) << "the scene sends nothing";
    ASSERT_TRUE(g.untilLobby(6)) << "back to the lobby";
}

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
