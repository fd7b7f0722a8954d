// The award celebration over a room: count-up, phases, automatic close, Close/Collect with the
// chip flight, the share, the daily share counts and the close event.
#include <gtest/gtest.h>

#include <functional>

#include "CelebrationRig.h"
#include "app/AppMacro.h"
#include "app/game/ChipsFly.h"
#include "app/kavoria/kvv_awardEffect.h"
#include "app/SoundConfig.h"
#include "app/ShortCode.h"
#include "engine/events/EventListener.h"
#include "engine/platform/UserDefault.h"
#include "engine/ui/Text.h"

namespace {

using kvv::AwardEffect;
using kvv::g_AwardEffectType;

// Helpers on top of the rig. A test builds a layer with show, steps frames at 60 to the second,
// presses or touches, then compares the layer's state with what the rig recorded in closes and in
// the share log. Sums such as 20 + 540 are expected durations in frames.
struct AwardEffectTest : celebtest::CelebrationRig {
    // Returns an owning reference, so a test can still read the layer's state after the layer has
    // taken itself off the scene at the end of its outro. Without a parent the layer goes on the
    // rig's scene. The callback is separate from the close event, so tests that care count it
    // themselves.
    engine::RefPtr<AwardEffect> show(const kvv::AwardEffectType& kind, int64_t chips, bool isMe = true,
                                     bool swallow = true, engine::Node* frame = nullptr,
                                     std::function<void()> cb = {}, engine::Node* parent = nullptr) {
        auto layer = kvv::gAwardEffect().create(kind, chips, isMe, swallow, frame, std::move(cb));
        (parent ? parent : scene)->addChild(layer, 3000);
        return layer;
    }
    // Steps frames until the condition holds; the number of frames it took, or -1.
    int stepUntil(const std::function<bool()>& done, int most) {
        // The frame runs before the condition is looked at, so the smallest result is 1 even if
        // the condition already held on entry. Callers can therefore assert a result greater than
        // 0 to rule out the -1.
        for (int i = 1; i <= most; ++i) {
            rig.advance(1);
            if (done()) return i;
        }
        return -1;
    }
    // Five of a kind has no chips label; a null one becomes a readable text that a comparison can
    // report.
    std::string label(AwardEffect* l) { return l->chipsLabel() ? l->chipsLabel()->getString() : "<none>"; }
};

TEST_F(AwardEffectTest, CountUpStepsAndEnds) {
    struct Case {
        const kvv::AwardEffectType& kind;
        int64_t chips;
        // The amount divided by a tick count that belongs to the kind, rounded down and at least
        // 1: 26100 / 261 = 100, 1000 / 261 = 3, 2871000 / 2871 = 1000.
        int64_t step;
        // The first tick that shows the full amount. With 1000 chips and a step of 3, tick 333
        // shows 999 and tick 334 is cut to 1000 instead of going on to 1002.
        int ticksToAmount;
    };
    const Case cases[] = {
        {g_AwardEffectType().effect_bigwin, 26100, 100, 261},
        {g_AwardEffectType().effect_bigwin, 200, 1, 200},  // 200 / 261 rounds to 0: the step is 1
        {g_AwardEffectType().effect_megawin, 1000, 3, 334},  // no multiple of the step
        {g_AwardEffectType().effect_jackpot_ziravazuza, 2871000, 1000, 2871},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name + " " + std::to_string(c.chips));
        auto l = show(c.kind, c.chips);
        EXPECT_EQ(l->rollAddSpeed(), c.step);
        EXPECT_EQ(label(l.get()), "0");
        int64_t most = 0;
        int reached = 0;
        // Runs one tick past the amount so that the end of the count can be checked too. The
        // highest value seen on the way would give away an overshoot even if a later tick
        // corrected it.
        for (int tick = 1; tick <= c.ticksToAmount + 1; ++tick) {
            rig.advance(1);
            most = std::max(most, l->displayMoney());
            // Keeps the first tick only, since the amount stays on display afterwards.
            if (!reached && l->displayMoney() == c.chips) reached = tick;
        }
        EXPECT_EQ(reached, c.ticksToAmount);
        EXPECT_EQ(most, c.chips);
        EXPECT_EQ(label(l.get()), formatnumberthousands(engine::Value(c.chips)));
        EXPECT_FALSE(l->isCounting()) << "the tick after the amount ends the count";
        l->removeFromParent();
    }
}

TEST_F(AwardEffectTest, ASlowWindowStillCountsTheWholeWinBeforeTheAutomaticClose) {
    // One tick a frame at 12 frames a second: by 6 a tick the count would have closed near 750.
    for (const auto* kind : {&g_AwardEffectType().effect_bigwin, &g_AwardEffectType().effect_megawin}) {
        SCOPED_TRACE(kind->name);
        // 1650 / 261 gives 6 a tick, which needs 275 ticks or about 23 seconds at 12 frames a
        // second. The count has to move faster than that to finish before the layer closes.
        auto l = show(*kind, 1650);
        double seconds = 0;
        bool looked = false;
        // The limit of 30 seconds ends the loop if the layer stays open; the assertion after it
        // then reports the state.
        while (l->state() != AwardEffect::State::Closing && seconds < 30) {
            rig.director().mainLoop(1.0f / 12);
            seconds += 1.0 / 12;
            // Looks once, about one second before the automatic close. The 1e-6 makes a sum that
            // lands on that moment count as too early whichever way the repeated 1/12 rounds, so
            // the look falls on the next frame.
            if (looked || seconds < kind->autoCloseTime - 1.0 + 1e-6) continue;
            looked = true;
            EXPECT_FALSE(l->isCounting()) << "still counting at " << label(l.get()) << " after " << seconds << " s";
        }
        ASSERT_EQ(l->state(), AwardEffect::State::Closing);
        EXPECT_EQ(label(l.get()), "1,650");
        EXPECT_EQ(l->displayMoney(), 1650);
        l->removeFromParent();
    }
}

TEST_F(AwardEffectTest, JackpotLoopsItsSoundUntilTheCountEnds) {
    auto l = show(g_AwardEffectType().effect_jackpot_ziravazuza, 2871000);
    const auto& calls = rig.audio->calls();
    // 0 stands for not found. The id is kept to ask later whether this very sound is still
    // playing.
    int id = 0;
    for (auto& c : calls)
        if (c.op == engine::AudioCall::Op::PlayEffect && c.path == "Tiger_jackpot_bg.mp3" && c.loop) id = c.id;
    ASSERT_NE(id, 0);
    // Tick 2871 reaches the amount and tick 2872 ends the count, so the loop must still play at
    // 2000 and be stopped by 2873.
    rig.advance(2000);
    EXPECT_TRUE(rig.audio->effectActive(id));
    rig.advance(873);
    EXPECT_FALSE(l->isCounting());
    EXPECT_FALSE(rig.audio->effectActive(id));
}

TEST_F(AwardEffectTest, OwnBigWinClosesByItselfTenSecondsAfterTheIntroWithoutSharing) {
    loginAs(2);
    // A big win shares the texts stored under type 2. With the login and the texts both in place
    // the box starts ticked, so the missing share at the end is due to the automatic close alone.
    storeShare(2);
    int calls = 0;
    auto l = show(g_AwardEffectType().effect_bigwin, 26100, true, true, nullptr, [&] { ++calls; });
    EXPECT_TRUE(l->shareTicked());
    ASSERT_NE(l->chipRain(), nullptr);
    const int intro = stepUntil([&] { return l->state() == AwardEffect::State::Showing; }, 100);
    EXPECT_EQ(intro, 20);
    // Ten seconds are 600 frames; 599 and then 1 pin the close to its exact frame.
    rig.advance(599);
    EXPECT_EQ(l->state(), AwardEffect::State::Showing);
    rig.advance(1);
    EXPECT_EQ(l->state(), AwardEffect::State::Closing);
    EXPECT_FALSE(l->shareTicked()) << "an automatic close never shares";
    const int outro = stepUntil([&] { return !closes.empty(); }, 100);
    EXPECT_EQ(outro, 20);
    ASSERT_EQ(closes.size(), 1u);
    // Nothing here sets _player, so the event carries its starting value of 1.
    EXPECT_EQ(closes[0].asInt(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(l->getParent(), nullptr);
    EXPECT_EQ(shares(), 0u);
    EXPECT_EQ(chips(), kStartChips) << "the layer credits nothing";
}

TEST_F(AwardEffectTest, CloseFliesChipsThenCallsBackAndClosesOnce) {
    int calls = 0;
    auto l = show(g_AwardEffectType().effect_bigwin, 26100, true, true, nullptr, [&] { ++calls; });
    // The close event carries this value; 3 tells it from the starting value.
    l->_player = 3;
    // Pressed one second before the automatic close would come due.
    rig.advance(20 + 540);
    press(l->closeButton());
    EXPECT_EQ(l->state(), AwardEffect::State::Flying);
    EXPECT_EQ(label(l.get()), "26,100");
    EXPECT_EQ(played("effect_click.mp3"), 1u);
    EXPECT_FALSE(l->closeButton()->isEnabled());
    // A second press and the automatic close change nothing.
    press(l->closeButton());
    // These 60 frames reach the moment at which the automatic close would have come due. It must
    // not cut the flight short.
    rig.advance(60);
    EXPECT_EQ(l->state(), AwardEffect::State::Flying);
    // The flight lasts 0.7 s + 1.9 s; then the outro of 20 frames.
    const int done = stepUntil([&] { return !closes.empty(); }, 400);
    EXPECT_EQ(done + 60, 156 + 20) << "flight 156 frames, outro 20";
    // Twenty more seconds give a second event or callback time to show up.
    rig.advance(1200);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].asInt(), 3);
    EXPECT_EQ(calls, 1);
    // This flight leaves the balance alone, unlike a ChipsFly that is given an amount.
    EXPECT_EQ(chips(), kStartChips);
}

TEST_F(AwardEffectTest, TouchStopsTheCountAndReleaseShowsTheAmount) {
    auto l = show(g_AwardEffectType().effect_jackpot_ziravazuza, 2871000);
    int loop = 0;
    for (auto& c : rig.audio->calls())
        if (c.op == engine::AudioCall::Op::PlayEffect && c.path == "Tiger_jackpot_bg.mp3") loop = c.id;
    rig.advance(10);
    EXPECT_TRUE(l->isCounting());
    // The finger goes down and stays, because down and up act separately: down freezes the count
    // where it stands, after 10 ticks of 1000, and up jumps to the full amount.
    touch({100, 100}, false);
    EXPECT_FALSE(l->isCounting());
    EXPECT_FALSE(rig.audio->effectActive(loop)) << "the looped sound stops";
    EXPECT_EQ(label(l.get()), "10,000");
    touchEnd({100, 100});
    EXPECT_EQ(label(l.get()), "2,871,000");
    rig.advance(300);
    EXPECT_EQ(l->getParent(), scene) << "it stays until a press or the automatic close";
}

TEST_F(AwardEffectTest, OwnFiveOfAKindShowsNothingToTouchAndClosesASecondAfterItsIntro) {
    loginAs(2);
    auto l = show(g_AwardEffectType().effect_fiveofakind, 0);
    EXPECT_EQ(l->chipsLabel(), nullptr);
    EXPECT_EQ(l->chipRain(), nullptr);
    // The button and the share panel exist but are hidden, while the label and the rain are not
    // made at all, hence the null checks above.
    EXPECT_FALSE(l->closeButton()->isVisible());
    EXPECT_FALSE(l->shareTicked());
    EXPECT_FALSE(l->shareButton()->getParent()->isVisible());
    // Every touch is swallowed and does nothing.
    int below = 0;
    auto under = engine::EventListenerTouchOneByOne::create();
    // The comma counts the touch and then claims it. At fixed priority 10 this listener has its
    // turn after the layer, so below counts what the layer lets through.
    under->onTouchBegan = [&](engine::Touch*, engine::Event*) { return ++below, true; };
    rig.director().getEventDispatcher().addEventListenerWithFixedPriority(under, 10);
    touch({512, 384});
    EXPECT_EQ(below, 0);
    const int frames = stepUntil([&] { return !closes.empty(); }, 300);
    EXPECT_EQ(frames, 40 + 60 + 37) << "intro event, one second, outro";
    EXPECT_EQ(closes.at(0).asInt(), 1);
}

TEST_F(AwardEffectTest, AnotherSeatsMegaWinShowsTheAmountAtOnceFitsItsFrameAndLetsTouchesThrough) {
    auto frame = engine::Node::create();
    frame->setContentSize({400, 300});
    // With the anchor in the middle, the position (300, 400) is the frame's centre, from which the
    // expected positions below are measured.
    frame->setAnchorPoint({0.5f, 0.5f});
    frame->setPosition(300, 400);
    scene->addChild(frame);
    // The two false arguments make this another player's win that does not swallow touches, so it
    // has neither count-up nor controls.
    auto l = show(g_AwardEffectType().effect_megawin, 123456, false, false, frame.get());
    l->_player = 2;
    EXPECT_EQ(label(l.get()), "123,456");
    EXPECT_FALSE(l->isCounting());
    EXPECT_FALSE(l->closeButton()->isVisible());
    EXPECT_EQ(l->chipRain(), nullptr);
    EXPECT_FALSE(l->shareButton()->getParent()->isVisible());
    // Fitted: 0.93 x 400 wide, 0.92 x 300 high.
    EXPECT_NEAR(l->darkLayer()->getContentSize().width, 372, 1e-3);
    EXPECT_NEAR(l->darkLayer()->getContentSize().height, 276, 1e-3);
    EXPECT_NEAR(l->darkLayer()->getPositionX(), 300 - 186, 1e-3);
    // The panel is scaled by the fitted width, 372 / 640 = 0.58, and raised by a tenth of the
    // fitted height, 27.6.
    EXPECT_NEAR(l->layout()->getChildByName("Panel_public")->getScale(), 372.0f / 640, 1e-4);
    EXPECT_NEAR(l->layout()->getChildByName("Panel_public")->getPositionY(), 400 + 27.6, 1e-3);
    EXPECT_NEAR(l->rainSize().height, 0.47 * 276, 1e-3);
    int below = 0;
    auto under = engine::EventListenerTouchOneByOne::create();
    under->onTouchBegan = [&](engine::Touch*, engine::Event*) { return ++below, true; };
    rig.director().getEventDispatcher().addEventListenerWithFixedPriority(under, 10);
    touch({300, 400});
    EXPECT_EQ(below, 1);
    const int frames = stepUntil([&] { return !closes.empty(); }, 300);
    // 113 frames: an intro of 30, one second on display and an outro of 23.
    EXPECT_EQ(frames, 30 + 60 + 23);
    EXPECT_EQ(closes.at(0).asInt(), 2);
}

TEST_F(AwardEffectTest, TickedShareGoesToFacebookAndTheCloseEventDoesNotWaitForItsResult) {
    loginAs(2);
    storeShare(2);
    int calls = 0;
    auto l = show(g_AwardEffectType().effect_bigwin, 2610, true, true, nullptr, [&] { ++calls; });
    // Past the intro of 20 frames but in the middle of the count: 2610 chips at 10 a tick need 261
    // ticks.
    rig.advance(30);
    press(l->closeButton());
    ASSERT_GT(stepUntil([&] { return !closes.empty(); }, 400), 0);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(shares(), 1u);
    const auto* call = rig.doubles.fb->log().last("fbShare");
    EXPECT_EQ(call->args.at(0).asString(), "name2");
    EXPECT_EQ(call->args.at(3).asString(), "http://localhost/share");
    EXPECT_EQ(l->getParent(), nullptr) << "removed without waiting for the share";
    // The day's count waits for a good result, so it is still 0 although the share has been sent.
    EXPECT_EQ(l->getTodayShare(), 0);
    // The result arrives later: it counts the share and forgets the texts.
    shareResult(true);
    EXPECT_EQ(store().getIntegerForKey("bigwin", 0), 1);
    EXPECT_EQ(kvm::gShareInfo().getShareInfo(2), nullptr);
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(AwardEffectTest, AShareTheNativePartDropsStillLetsTheSecondLayerClose) {
    loginAs(2);
    storeShare(3);
    // No round calls shareResult, so the first share is still open when the second layer asks for
    // one. The closes add up over both rounds, hence round + 1.
    for (int round = 0; round < 2; ++round) {
        auto l = show(g_AwardEffectType().effect_megawin, 5000);
        rig.advance(40);
        press(l->closeButton());
        ASSERT_GT(stepUntil([&] { return closes.size() == size_t(round + 1); }, 400), 0) << "round " << round;
    }
    // The first share never got an answer, so the second was dropped by the native side.
    EXPECT_EQ(shares(), 1u);
    EXPECT_EQ(closes.size(), 2u);
}

TEST_F(AwardEffectTest, FailedShareCountsNothingAndGuestsAreNeverOfferedOne) {
    loginAs(2);
    storeShare(4);
    auto l = show(g_AwardEffectType().effect_jackpot_ziravazuza, 5000);
    rig.advance(40);
    press(l->closeButton());
    ASSERT_GT(stepUntil([&] { return !closes.empty(); }, 400), 0);
    // A failure leaves the day's count at 0 but removes the stored texts, just as a success does.
    shareResult(false);
    EXPECT_EQ(store().getIntegerForKey("jackpot_ziravazuza", 0), 0);
    EXPECT_EQ(kvm::gShareInfo().getShareInfo(4), nullptr);

    loginAs(1);
    // Texts for a big win are in place, so login type 1 is what keeps the share from this layer.
    storeShare(2);
    auto guest = show(g_AwardEffectType().effect_bigwin, 5000);
    EXPECT_FALSE(guest->shareTicked());
    EXPECT_FALSE(guest->shareButton()->getParent()->isVisible());
    rig.advance(40);
    press(guest->closeButton());
    ASSERT_GT(stepUntil([&] { return closes.size() == 2; }, 400), 0);
    EXPECT_EQ(shares(), 1u);
}

TEST_F(AwardEffectTest, UntickingTheBoxSharesNothing) {
    loginAs(2);
    storeShare(2);
    auto l = show(g_AwardEffectType().effect_bigwin, 5000);
    rig.advance(30);
    // The box starts ticked, so one press clears it.
    press(l->shareButton());
    EXPECT_FALSE(l->shareTicked());
    press(l->closeButton());
    EXPECT_FALSE(l->shareButton()->isTouchEnabled()) << "the choice is final once Close is pressed";
    ASSERT_GT(stepUntil([&] { return !closes.empty(); }, 400), 0);
    EXPECT_EQ(shares(), 0u);
}

TEST_F(AwardEffectTest, FirstShareOfANewDayResetsTheDailyCountsButNotTheJackpots) {
    auto& ud = store();
    // A day before today, so the next counted share has to start the daily counts afresh.
    ud.setIntegerForKey(AwardEffect::kShareDayKey, 20141228);
    ud.setIntegerForKey("bigwin", 4);
    ud.setIntegerForKey("megawin", 2);
    ud.setIntegerForKey("5ofakind", 1);
    ud.setIntegerForKey("jackpot_ziravazuza", 7);
    // Neither layer is added to the scene: addShareTimes works on the stored counts without a
    // running celebration.
    auto big = AwardEffect::create(g_AwardEffectType().effect_bigwin, 10, false, false, nullptr, {});
    auto jackpot = AwardEffect::create(g_AwardEffectType().effect_jackpot_ziravazuza, 10, false, false, nullptr, {});
    // The stored day differs, so bigwin goes from 4 to 0 and then to 1, and the other two daily
    // counts drop to 0. The jackpot keeps its 7 until its own share makes it 8.
    big->addShareTimes();
    const int64_t today = std::stoll(ovGetTimeWithDate(ovGetTime(), ""));
    EXPECT_EQ(ud.getIntegerForKey(AwardEffect::kShareDayKey, 0), today);
    EXPECT_EQ(ud.getIntegerForKey("bigwin", 0), 1);
    EXPECT_EQ(ud.getIntegerForKey("megawin", 0), 0);
    EXPECT_EQ(ud.getIntegerForKey("5ofakind", 0), 0);
    jackpot->addShareTimes();
    EXPECT_EQ(ud.getIntegerForKey("jackpot_ziravazuza", 0), 8);
    EXPECT_FALSE(big->hasShareMax());
    // One share is below the day's limit; four more make five and reach it.
    for (int i = 0; i < 4; ++i) big->addShareTimes();
    EXPECT_TRUE(big->hasShareMax());
}

TEST_F(AwardEffectTest, RoomClosingMidCountStopsTheCountAndTheSound) {
    auto l = show(g_AwardEffectType().effect_jackpot_ziravazuza, 2871000);
    rig.advance(30);
    ASSERT_EQ(rig.audio->activeEffects(), 2u) << "the loop and the rain";
    // The new scene takes over in a following frame, hence the two frames below. The reference in
    // l keeps the layer alive, so it can still be asked about its count.
    rig.director().replaceScene(engine::Scene::create());
    rig.advance(2);
    EXPECT_FALSE(l->isCounting());
    EXPECT_EQ(rig.audio->activeEffects(), 0u);
    // Ten more seconds: a layer that went with its scene sends no close event.
    rig.advance(600);
    EXPECT_TRUE(closes.empty());
}

TEST_F(AwardEffectTest, TheBootstrapHoldsTheKindsWithTheirSounds) {
    const auto& t = g_AwardEffectType();
    EXPECT_EQ(t.effect_bigwin.csbFile, "bigwin.csb");
    EXPECT_EQ(t.effect_megawin.csbFile, "magewin.csb");
    EXPECT_EQ(t.effect_megawin.sound, SoundConfig().SOUND_SLOTS_BIGWIN);
    EXPECT_EQ(t.effect_fiveofakind.autoCloseTime, 1);
    // The number is the key of the share texts, which is why the jackpot test stores its texts
    // under 4.
    EXPECT_EQ(t.effect_jackpot_ziravazuza.share_type, 4);
    EXPECT_EQ(t.effect_jackpot_ziravazuza.sound, "Tiger_jackpot_bg.mp3");
    // The lookup takes the field's name as well as the short name that also keys the daily count.
    // Comparing addresses shows that it returns the entry of the shared table and not a copy.
    EXPECT_EQ(kvv::awardEffectTypeByName("effect_megawin"), &t.effect_megawin);
    EXPECT_EQ(kvv::awardEffectTypeByName("5ofakind"), &t.effect_fiveofakind);
    EXPECT_EQ(kvv::awardEffectTypeByName("gigawin"), nullptr);
    EXPECT_TRUE(rig.boot->wasCreated("gAwardEffect"));
    for (const char* n : {"gBigWin", "gMegaWin", "g5OfaKind", "gLevelup"}) EXPECT_TRUE(rig.boot->wasCreated(n)) << n;
}

}  // namespace
