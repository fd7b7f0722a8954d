// The chip store and the special bonus's big wheel headless against kavoria-server (test mode, so
// its clock can be moved) on 127.0.0.1, by taps from the lobby: a package bought with a coupon,
// the buy-again wheel spun with a second purchase and collected, the special bonus collected four
// times and its big wheel spun and collected; after each the client's balance equals the server's.
//
// Frames run on virtual time; before each frame the harness waits (bounded in real time) until
// the requests the codec waits on are answered, so the virtual clock never outruns the loopback.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <optional>

#include "Entry.h"
#include "GameHarness.h"
#include "RoomDriver.h"
#include "TestModeServer.h"
#include "app/AppMacro.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ReceiptBook.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvm_guide.h"
#include "app/model/kvm_bonus.h"
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "app/ui/dialogs/PurchaseSheet.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SuperSale.h"
#include "app/ui/dialogs/SuperSaleWheel.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/platform/TempDir.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Widget.h"
#include "info.pb.h"
#include "main.pb.h"
#include "native/DesktopCoreHelper.h"
#include "update/LoginLayout.h"

namespace {

using engine::Value;
namespace pb = kv::pb;

// The whole game; its device clock can jump as the server's does, so the server-corrected time
// stays right.
class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) { kv::runEntry(*boot); }
    void skip(int64_t seconds) { frames += seconds * 60; }
    static void tap(engine::Node* n) {
        GameHarness::tap(n);
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
    std::optional<int64_t> serverChips() {
        return roomtest::serverChips(kvm::gUser().getUid(), [this] { return settle(); });
    }
};

struct Shop : ::testing::Test {
    testutil::TempDir dir;
    linktest::TestModeServer server;
    void SetUp() override {
        ASSERT_TRUE(server.start(dir / "state.json", {"--seed", "19"})) << "kavoria-server did not start";
        ASSERT_EQ(server.command("time freeze " + std::to_string(Game::kClockBase * 1000)).rfind("ok", 0), 0u);
    }
    kv::MainLayer* signIn(Game& game) {
        EXPECT_TRUE(game.tapGuestIntoLobby());
        game.run(1);
        return Game::find<kv::MainLayer>(Game::running());
    }
    // The store's purchase sheet that the last purchase put up, once it has opened.
    static kv::PurchaseSheet* sheet(Game& game) {
        kv::PurchaseSheet* s = nullptr;
        game.runUntil([&] { return (s = Game::find<kv::PurchaseSheet>(Game::running())) != nullptr; }, 5);
        game.run(0.3);
        return s;
    }
    // Buy or Cancel on the sheet, tapped.
    static void answer(Game& game, bool buy) {
        kv::PurchaseSheet* s = sheet(game);
        ASSERT_TRUE(s) << "no purchase sheet";
        Game::tap(s->button(buy));
        game.run(0.3);
        EXPECT_EQ(Game::find<kv::PurchaseSheet>(Game::running()), nullptr);
    }
    // The server's clock and the device's move on together.
    void skip(Game& game, int64_t seconds) {
        ASSERT_EQ(server.command("time +" + std::to_string(seconds)).rfind("ok", 0), 0u);
        game.skip(seconds);
    }
};

TEST_F(Shop, APackageWithACouponAndTheBuyAgainWheelKeepTheBalanceEqualToTheServers) {
    Game game(server.port(), dir / "data");
    kv::MainLayer* lobby = signIn(game);
    ASSERT_TRUE(lobby);
    const int64_t before = kvm::gUser().getChips();
    ASSERT_EQ(game.serverChips(), before);

    Game::tap(lobby->node("Image_Coin_Bg/Button_Buy"));
    // Held: the store and the wheel are freed by the game when they close.
    engine::RefPtr<kv::SuperSale> sale;
    ASSERT_TRUE(game.runUntil([&] {
        sale = dynamic_cast<kv::SuperSale*>(kv::DialogStackGlobal::get().top());
        return sale && GlobalVar().g_chipInfos.size() >= 1 && GlobalVar().g_couponInfos.size() >= 1 &&
               sale->packageButton(1)->isVisible() && sale->couponSlot(4, false)->isEnabled();
    }, 10));
    game.run(1);
    // The coupon page: the last slot's coupon, back to the packages, buy the first one.
    Game::tap(sale->node("Button_mark_blue"));
    game.run(0.5);
    Game::tap(sale->couponSlot(4, false));
    game.run(0.5);
    ASSERT_EQ(sale->selectedCouponSlot(), "Button_coupons_4");
    Game::tap(sale->node("Button_mark_yellow"));
    game.run(0.5);
    // A tap on a package asks first: the sheet names the package's chips and price. Cancel buys
    // nothing; the package is tapped again and bought.
    Game::tap(sale->packageButton(1));
    kv::PurchaseSheet* asking = sheet(game);
    ASSERT_TRUE(asking);
    const Value& package = GlobalVar().g_chipInfos.items().at(0);
    EXPECT_EQ(kv::layoutText(asking->node("Text_message")),
              "Buy " + ovFormatNum1(package.get("new_chips")) + " chips for " +
                  kv::SuperSale::priceText(package.get("usd").asInt(0)) + "?");
    answer(game, false);
    game.run(1);
    EXPECT_EQ(Game::running()->getChildByTag(999), nullptr) << "a cancelled purchase opened the wheel";
    EXPECT_EQ(game.serverChips(), before);
    Game::tap(sale->packageButton(1));
    answer(game, true);
    engine::RefPtr<kv::SuperSaleWheel> wheel;
    ASSERT_TRUE(game.runUntil([&] {
        wheel = dynamic_cast<kv::SuperSaleWheel*>(Game::running()->getChildByTag(999));
        return wheel != nullptr;
    }, 10)) << "the buy-again wheel after the confirmed purchase";
    EXPECT_GT(sale->lastCouponPercent(), 0);
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
    game.run(2);

    // The second purchase spins the wheel to the server's multiplier; Collect credits it.
    Game::tap(wheel->button("Image_bg_right/Panel_spin/Button_spin"));
    answer(game, true);  // the buy-again spin is a purchase: the sheet asks for it too
    ASSERT_TRUE(game.runUntil([&] { return wheel->panelState() == kv::Iap_wheel_Status::StatusCollect; }, 10))
        << "the confirmed buy-again purchase starts the spin";
    const int factor = wheel->factor();
    EXPECT_GT(factor, 1);
    // Collect lights up once the disc has stopped, the chips have counted up and the big
    // multiplier has gone.
    engine::Button* collect = wheel->button("Image_bg_right/Panel_collect/Button_collect");
    EXPECT_FALSE(collect->isEnabled()) << "not while the disc turns";
    ASSERT_TRUE(game.runUntil([&] { return collect->isEnabled() && collect->isVisible(); }, 30));
    EXPECT_EQ(wheel->aniState(), kv::Iap_wheel_AniKavoria_Status::AniKavoriaNone);
    game.run(0.5);
    Game::tap(collect);
    ASSERT_TRUE(game.runUntil([&] { return wheel->credited(); }, 10));
    game.run(1);
    // OK tapped twice: the second tap lands on the leaving result, never on the store beneath.
    engine::Node* ok = wheel->button("Image_bg_result/Button_ok");
    const engine::Vec2 okAt = ok->convertToWorldSpace({ok->getContentSize().width / 2, ok->getContentSize().height / 2});
    Game::tap(ok);
    game.run(0.2);
    for (int i = 0; i < 3; ++i) {
        engine::Director::getInstance().getEventDispatcher().touchBegan(1, okAt);
        engine::Director::getInstance().getEventDispatcher().touchEnded(1, okAt);
        game.run(0.2);
        EXPECT_EQ(Game::find<kv::PurchaseSheet>(Game::running()), nullptr) << "a tap on the leaving wheel bought";
    }
    game.run(4);
    EXPECT_TRUE(kv::ReceiptBook::kept().empty());
    const auto server = game.serverChips();
    ASSERT_TRUE(server);
    EXPECT_GT(*server, before);
    EXPECT_EQ(kvm::gUser().getChips(), *server) << "after a purchase with coupon and a wheel of factor " << factor;
    std::printf("shop: factor %d, %lld chips after the purchases\n", factor, static_cast<long long>(*server));
}

// The free ninth package claimed from the store against the server: granted (the server's
// count at 9), refused (the server's count gone back to 1 after the store listed 9) and without
// an answer (the server books it but its reply is dropped). After each the client's balance is
// the server's; after the lost answer the store shows the server's count again.
TEST_F(Shop, TheFreeNinthPackageGrantedRefusedOrUnansweredLeavesTheBalanceEqualToTheServers) {
    uint32_t uid = 0;
    {
        Game game(server.port(), dir / "data");
        ASSERT_TRUE(signIn(game));
        uid = kvm::gUser().getUid();
    }
    ASSERT_NE(uid, 0u);
    enum class Answer { Granted, Refused, Lost };
    for (Answer a : {Answer::Granted, Answer::Refused, Answer::Lost}) {
        SCOPED_TRACE(static_cast<int>(a));
        const std::string progress = "progress " + std::to_string(uid) + " kavoria.chips.pack1 ";
        ASSERT_TRUE(server.ok(progress + "9"));
        // The next start (the same guest on the same data folder) lists the free package due.
        Game game(server.port(), dir / "data");
        kv::MainLayer* lobby = signIn(game);
        ASSERT_TRUE(lobby);
        ASSERT_EQ(kvm::gUser().getUid(), uid);
        const int64_t before = kvm::gUser().getChips();
        ASSERT_EQ(game.serverChips(), before);
        Game::tap(lobby->node("Image_Coin_Bg/Button_Buy"));
        engine::RefPtr<kv::SuperSale> sale;
        ASSERT_TRUE(game.runUntil([&] {
            sale = dynamic_cast<kv::SuperSale*>(kv::DialogStackGlobal::get().top());
            return sale && sale->packageButton(1)->isVisible();
        }, 10));
        game.run(1);
        ASSERT_TRUE(sale->packageButton(1)->getChildByName("BitmapFontLabel_reward")->isVisible());
        if (a == Answer::Refused) ASSERT_TRUE(server.ok(progress + "1"));
        if (a == Answer::Lost) ASSERT_TRUE(server.ok("drop payment.bonus"));
        Game::tap(sale->packageButton(1));
        auto topText = [] {
            auto* box = dynamic_cast<kv::MessageUI*>(kv::DialogStackGlobal::get().top());
            return box ? kv::layoutText(box->node("Text_message")) : std::string();
        };
        if (a == Answer::Granted) {
            ASSERT_TRUE(game.runUntil([&] { return kvm::gUser().getChips() == before + 20000; }, 5));
            ASSERT_TRUE(game.runUntil([&] { return !topText().empty(); }, 5));
            EXPECT_EQ(topText(), "You just made your 8th purchase. Here's a bonus 20000  chips! ");
        } else {
            ASSERT_TRUE(game.runLoose([&] { return !topText().empty(); }, 30, 2));
            EXPECT_EQ(topText(), kv::SuperSale::kConnectError);
            game.run(2);
        }
        const auto serverChips = game.serverChips();
        ASSERT_TRUE(serverChips);
        EXPECT_EQ(kvm::gUser().getChips(), *serverChips);
        EXPECT_EQ(*serverChips, before + (a == Answer::Refused ? 0 : 20000));
        if (a != Answer::Refused)
            EXPECT_TRUE(sale->packageButton(1)->getChildByName("BitmapFontLabel_price")->isVisible())
                << "the count is the server's: eight purchases off";
    }
}

TEST_F(Shop, TheFourthSpecialBonusOpensTheBigWheelWhoseCollectKeepsTheBalanceEqual) {
    Game game(server.port(), dir / "data");
    kv::MainLayer* lobby = signIn(game);
    ASSERT_TRUE(lobby);
    // Four small special bonuses, each when its count-down has run out.
    for (int i = 1; i <= 4; ++i) {
        skip(game, 901);
        kvm::gBonus().playSpecBonus();
        ASSERT_TRUE(game.settle());
        game.run(2);
    }
    skip(game, 901);
    ASSERT_EQ(game.serverChips(), kvm::gUser().getChips());
    const int64_t before = kvm::gUser().getChips();
    kvm::gBonus().playBigBonus();
    engine::RefPtr<kv::SpecialBonusNew> wheel;  // held: the scene is freed when the lobby comes back
    ASSERT_TRUE(game.runUntil([&] {
        wheel = dynamic_cast<kv::SpecialBonusNew*>(Game::running());
        return wheel != nullptr;
    }, 10)) << "the router enters the big wheel";
    game.run(1);
    Game::tap(wheel->widget("Image_bg_wheel/Button_spin_center"));
    ASSERT_TRUE(game.runUntil([&] { return wheel->widget("Image_bottom/Button_collect")->isEnabled(); }, 20));
    const double rest = std::fmod(wheel->node("Image_bg_wheel/Image_bg_color")->getRotation(), 360.0);
    EXPECT_NEAR(rest, 360 - wheel->stopAngle(), 1e-3);
    Game::tap(wheel->widget("Image_bottom/Button_collect"));
    game.run(0.5);
    EXPECT_GT(kvm::gUser().getChips(), before);
    ASSERT_TRUE(game.runUntil([] { return Game::find<kv::MainLayer>(Game::running()) != nullptr; }, 10))
        << "back to the lobby";
    game.run(1);
    const auto server = game.serverChips();
    ASSERT_TRUE(server);
    EXPECT_EQ(kvm::gUser().getChips(), *server);
}

// The daily calendar and the box-day sale through the lobby's daily-bonus handler, which the
// shipped lobby never triggers (it does not ask for the day's bonus): here the test asks. Three
// days are collected, a day apart; the third is a box day, whose sale opens over the calendar
// and is bought; the balance then equals the server's.
TEST_F(Shop, TheLobbysDailyHandlerOpensTheCalendarWhoseBoxDayOpensASaleThatIsBooked) {
    Game game(server.port(), dir / "data");
    kv::MainLayer* lobby = signIn(game);
    ASSERT_TRUE(lobby);
    // The calendar waits for the new-player and profile guides; its own guide is done.
    kvm::gGuide().set_guide_new(5);
    kvm::gGuide().set_guide_head(2);
    kvm::gGuide().set_guide_daily(1);
    ASSERT_TRUE(game.settle());
    for (int day = 1; day <= 3; ++day) {
        SCOPED_TRACE(day);
        kvm::gBonus().getDailyBonus();
        engine::RefPtr<kv::DailyBonusNew> calendar;
        ASSERT_TRUE(game.runUntil([&] {
            calendar = dynamic_cast<kv::DailyBonusNew*>(kv::DialogStackGlobal::get().top());
            return calendar != nullptr;
        }, 10)) << "the lobby opens the calendar when a day is due";
        EXPECT_EQ(calendar->progress(), day - 1);
        game.run(1);
        Game::tap(calendar->node("Button_collect"));
        ASSERT_TRUE(game.runUntil([&] { return calendar->progress() == day; }, 10));
        game.run(4);
        if (day < 3) {
            EXPECT_EQ(kv::DialogStackGlobal::get().top(), calendar.get()) << "no sale on an ordinary day";
            Game::tap(calendar->node("Button_backtogame"));
            game.run(1);
            skip(game, 86400);
            continue;
        }
        engine::RefPtr<kv::DailyBonusSale> sale = dynamic_cast<kv::DailyBonusSale*>(kv::DialogStackGlobal::get().top());
        ASSERT_TRUE(sale) << "a box day opens its sale at once";
        ASSERT_TRUE(sale->offer());
        EXPECT_EQ(sale->offer()->chips, 30000);
        ASSERT_EQ(game.serverChips(), kvm::gUser().getChips());
        const int64_t before = kvm::gUser().getChips();
        Game::tap(sale->buyButton());
        answer(game, true);
        ASSERT_TRUE(game.runUntil([&] { return sale->bought(); }, 10));
        game.run(1);
        EXPECT_EQ(kvm::gUser().getChips(), before + 30000);
        EXPECT_TRUE(kv::ReceiptBook::kept().empty());
        EXPECT_EQ(game.serverChips(), kvm::gUser().getChips());
    }
}

}  // namespace
