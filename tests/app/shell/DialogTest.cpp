// The dialog stack, the dialog base and the message box on a running scene.
#include <gtest/gtest.h>

#include "ShellRig.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/ui/dialogs/BaseUI.h"
#include "app/ui/dialogs/MessageUI.h"
#include "engine/ui/Text.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "update/LoginLayout.h"

namespace {

using engine::Value;
using kv::BaseUI;
using kv::MessageUI;

// A dialog without a layout file. The name tells dialogs apart for the stack: two of these with
// different names may lie on each other although they share a class. The flag marks a dialog that
// shows a figure, which decides the events sent on push and pop.
class TestDialog : public BaseUI {
public:
    static engine::RefPtr<TestDialog> create(const std::string& name, bool with3D = false) {
        return engine::make<TestDialog>(name, with3D);
    }
    TestDialog(const std::string& name, bool with3D) {
        _NAME = name;
        _has3D = with3D;
        auto root = engine::Node::create();
        root->setContentSize({400, 300});
        // With a size of 400 by 300 this puts the centre at 312 + 200 = 512 and 234 + 150 = 384,
        // the middle of the 1024 by 768 screen.
        root->setPosition(312, 234);
        setRoot(root);
    }
};

// Runs each test on a live scene and records the figure events in the order they arrive. The scene
// is kept as a plain pointer that the director owns, so it must not be used once a test has
// replaced the scene.
struct DialogTest : ::testing::Test {
    shelltest::ShellRig rig;
    engine::Scene* scene = nullptr;
    std::vector<std::string> figureEvents;

    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.boot->loadAppMacro();
        rig.searchBundle();
        // These tests do not call ovInit, so an empty map takes the place of the loaded game data.
        GlobalVar().g_gamedata = Value::map();
        auto s = engine::Scene::create();
        rig.director().runWithScene(s);
        rig.advance(1);
        scene = rig.director().getRunningScene();
        for (const char* n : {EventType::EVT_Hidden_LAST_3D_PERSON, EventType::EVT_SHOW_3D_PERSON_Hall,
                              EventType::EVT_SHOW_LAST_3D_PERSON})
            rig.director().getEventDispatcher().addCustomEventListener(
                n, [this, n](engine::EventCustom*) { figureEvents.push_back(n); });
    }
    kv::DialogStack& stack() { return *kv::DialogStackGlobal::find(); }
    // Hands over the recorded events and empties the list, so each check sees only what happened
    // since the one before.
    std::vector<std::string> takeEvents() { return std::exchange(figureEvents, {}); }
    void tap(engine::Vec2 p) {
        rig.director().getEventDispatcher().touchBegan(1, p);
        rig.director().getEventDispatcher().touchEnded(1, p);
    }
    // Presses a widget by its centre, as a finger would.
    void press(engine::Node* n) { tap(n->convertToWorldSpace({n->getContentSize().width / 2, n->getContentSize().height / 2})); }
};

TEST_F(DialogTest, PushHidesTheTopAndPopShowsItAgainOneFrameLater) {
    auto a = TestDialog::create("A");
    ovPushLayer(a);
    EXPECT_EQ(a->getParent(), scene);
    // The tag is 1800 plus the number of dialogs already on the stack: A finds none and gets 1800,
    // B finds one and gets 1801.
    EXPECT_EQ(a->getTag(), 1800);
    EXPECT_EQ(a->getLocalZOrder(), 1);
    // A dialog without a figure sends the hall event when pushed, while one with a figure, such as
    // B below, hides the last figure instead.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"EVT_SHOW_3D_PERSON_Hall"}));

    auto b = TestDialog::create("B", true);
    ovPushLayer(b);
    EXPECT_EQ(b->getTag(), 1801);
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"EVT_Hidden_LAST_3D_PERSON"}));

    ovPopLayer();
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(b->getParent(), scene);  // leaves when "close1" ends, on the next frame
    EXPECT_TRUE(a->isVisible());
    // Closing the figure dialog B sends the first two events. The third comes from showing A again
    // and is the one A sent when it was pushed.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"EVT_SHOW_LAST_3D_PERSON", "EVT_SHOW_3D_PERSON_Hall",
                                                      "EVT_SHOW_3D_PERSON_Hall"}));
    rig.advance(1);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(stack().tags(), (std::vector<int>{1800}));

    ovPopLayer();
    ovPopLayer();  // empty: nothing
    rig.advance(1);
    EXPECT_EQ(stack().size(), 0u);
    EXPECT_EQ(a->getParent(), nullptr);
}

TEST_F(DialogTest, PopOfAFigureDialogOverAnotherFigureDialog) {
    ovPushLayer(TestDialog::create("A", true));
    ovPushLayer(TestDialog::create("B", true));
    takeEvents();
    ovPopLayer();
    // The first two events are those of any closing figure dialog. The third differs from the test
    // above because the dialog shown again has a figure itself.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"EVT_SHOW_LAST_3D_PERSON", "EVT_SHOW_3D_PERSON_Hall",
                                                      "EVT_Hidden_LAST_3D_PERSON"}));
}

TEST_F(DialogTest, ADialogOfTheVisibleTopsKindIsRefusedButOneLowerDownIsNot) {
    int calls = 0;
    auto first = MessageUI::create(1, "first", [&](const Value&) { ++calls; });
    ovPushLayer(first);
    auto second = MessageUI::create(1, "second", [&](const Value&) { ++calls; });
    // The visible top is already a message box, so this push is dropped: the box gets no parent,
    // and the stack and the first box stay as they were.
    ovPushLayer(second);
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(stack().size(), 1u);
    EXPECT_TRUE(first->isVisible());

    // This dialog covers the first message box. The next push is compared with it alone, so a box
    // of the same kind further down does not matter.
    ovPushLayer(TestDialog::create("SettingNew"));
    auto third = MessageUI::create(1, "third");
    ovPushLayer(third);
    EXPECT_EQ(third->getParent(), scene);
    EXPECT_EQ(stack().tags(), (std::vector<int>{1802, 1801, 1800}));
    // Neither being refused nor being covered counts as an answer, so no callback has run.
    EXPECT_EQ(calls, 0);
}

TEST_F(DialogTest, StaleDialogsOfAReplacedSceneAreDroppedOneAtATime) {
    ovPushLayer(TestDialog::create("A"));
    ovPushLayer(TestDialog::create("B"));
    // The old scene goes, but the stack still lists both of its dialogs.
    rig.director().replaceScene(engine::Scene::create());
    rig.advance(1);
    auto c = TestDialog::create("C");
    ovPushLayer(c);
    // The push found the stale 1801 on top and dropped that one alone. One entry remained, so C
    // gets 1800 + 1.
    EXPECT_EQ(c->getTag(), 1801);
    EXPECT_EQ(stack().tags(), (std::vector<int>{1801, 1800}));
    ovPopLayer();  // closes C, then drops the stale 1800
    EXPECT_EQ(stack().size(), 0u);
}

TEST_F(DialogTest, APushInTheFrameOfAPopClosesTheRightDialogLater) {
    auto a = TestDialog::create("A");
    auto b = TestDialog::create("B");
    auto c = TestDialog::create("C");
    ovPushLayer(a);
    ovPushLayer(b);
    ovPopLayer();    // B closing, still in the scene with tag 1801
    ovPushLayer(c);  // gets tag 1801 too
    EXPECT_EQ(c->getTag(), 1801);
    ovPopLayer();  // must close C, not the closing B
    EXPECT_FALSE(c->isVisible());
    // A was shown by the first pop and hidden again by the push of C, so this pop has to show it a
    // second time.
    EXPECT_TRUE(a->isVisible());
    // One frame is enough to end both closings, so B and C leave the scene together.
    rig.advance(1);
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(stack().tags(), (std::vector<int>{1800}));
}

TEST_F(DialogTest, CloseTakesOutOnlyTheGivenDialog) {
    auto a = TestDialog::create("A");
    auto b = TestDialog::create("B");
    ovPushLayer(a);
    ovPushLayer(b);
    // A lies under B here. Taking it out must not disturb the visible top, unlike a pop, which
    // removes the top and shows the one below.
    EXPECT_TRUE(stack().close(a));
    EXPECT_TRUE(b->isVisible());
    // A dialog that is no longer on the stack gives false, even before the frame that takes it out
    // of the scene.
    EXPECT_FALSE(stack().close(a));
    rig.advance(1);
    EXPECT_EQ(a->getParent(), nullptr);
    // The remaining dialog keeps its tag; the stack does not number its entries again.
    EXPECT_EQ(stack().tags(), (std::vector<int>{1801}));
}

TEST_F(DialogTest, OpenAnimationScalesAndFadesTheRoot) {
    for (bool ipad : {false, true}) {
        GlobalVar().g_isIPad = ipad;
        GlobalVar().g_NotPad_UI_Scale = ipad ? 1 : 0.86;
        auto d = TestDialog::create(ipad ? "pad" : "phone");
        ovPushLayer(d);
        // On a phone the root ends at 0.731, which is below the general scale of 0.86. The
        // animation starts at 0.9 of the target, so at 0.6579 on a phone and at 0.9 on a tablet.
        const float target = ipad ? 1.0f : 0.731f;
        EXPECT_NEAR(d->root()->getScale(), 0.9f * target, 1e-4);
        EXPECT_EQ(d->root()->getOpacity(), 0);
        rig.advance(6);  // 0.1 s
        EXPECT_NEAR(d->root()->getScale(), target, 1e-4);
        EXPECT_EQ(d->root()->getOpacity(), 255);
        // The anchor moved to the centre without moving the drawn root.
        EXPECT_EQ(d->root()->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
        // Moving the anchor from the corner to the centre shifts the position by half the size,
        // from (312, 234) to (512, 384). The root then scales about its middle.
        EXPECT_EQ(d->root()->getPosition(), engine::Vec2(512, 384));
        // Empties the stack and lets the closing end, so the second round starts from the same
        // state as the first.
        ovPopLayer();
        rig.advance(1);
    }
    bool completed = false;
    auto d = TestDialog::create("X");
    // This dialog is never pushed. Ten frames are longer than the whole opening animation, and the
    // completion callback has still not run.
    d->runAnim("shake", [&] { completed = true; });
    rig.advance(10);
    EXPECT_FALSE(completed);
}

TEST_F(DialogTest, TheDimLayerSwallowsTouchesMeantForTheSceneBeneath) {
    shelltest::TouchesBeneath beneath(scene);
    // A first tap shows that touches at this spot do reach the scene; without it, an unchanged
    // count later would prove nothing. The point lies outside the dialog's root, so the second tap
    // meets the dim layer.
    tap({50, 50});
    EXPECT_EQ(beneath.count, 1);
    auto d = TestDialog::create("A");
    ovPushLayer(d);
    tap({50, 50});
    EXPECT_EQ(beneath.count, 1);
    EXPECT_EQ(stack().size(), 1u);  // touching the dim area closes nothing
}

TEST_F(DialogTest, StandardButtonFeedbackRestoresTheButtonExactly) {
    using T = engine::Widget::TouchEventType;
    auto d = TestDialog::create("A");
    int retimes = 0;
    kv::EventCenter().addEventListener(EventType::EVT_MACHINE_RETIME, [&](const Value&) { ++retimes; });
    auto button = engine::Widget::create();
    // Starts from a scale other than 1, so a release that simply reset the button to 1 would be
    // noticed.
    button->setScale(0.8f);
    rig.audio->clearCalls();
    EXPECT_FALSE(d->onClickercallBackFather(button, T::BEGAN));
    // The press shrinks the button to 0.9 of its own scale: 0.8 * 0.9 = 0.72.
    EXPECT_NEAR(button->getScaleX(), 0.72f, 1e-6);
    EXPECT_EQ(button->getColor(), (engine::Color3B{145, 145, 145}));
    EXPECT_EQ(rig.audio->effectsPlayed(), (std::vector<std::string>{"effect_click.mp3"}));
    EXPECT_FALSE(d->onClickercallBackFather(button, T::MOVED));
    EXPECT_FALSE(d->onClickercallBackFather(button, T::MOVED));
    // Only the end of a touch returns true, which tells the caller to act; the begin, the moves
    // and a cancel return false.
    EXPECT_TRUE(d->onClickercallBackFather(button, T::ENDED));
    EXPECT_FLOAT_EQ(button->getScaleX(), 0.8f);
    EXPECT_EQ(button->getColor(), (engine::Color3B{255, 255, 255}));
    // One begin, two moves and one end make four events.
    EXPECT_EQ(retimes, 4);  // once per touch event

    // A factor of 1 switches off the shrinking but not the darker tint, which the cancel below
    // still has to take back.
    BaseUI::setPressFactor(button, 1);
    EXPECT_FALSE(d->onClickercallBackFather(button, T::BEGAN));
    EXPECT_FLOAT_EQ(button->getScaleX(), 0.8f);
    EXPECT_EQ(button->getColor(), (engine::Color3B{145, 145, 145}));
    EXPECT_FALSE(d->onClickercallBackFather(button, T::CANCELED));
    EXPECT_EQ(button->getColor(), (engine::Color3B{255, 255, 255}));
}

TEST_F(DialogTest, MessageBoxAnswersByButtonAndClosesBeforeTheCallback) {
    struct Case {
        int kind;
        const char* button;
        Value answer;
    };
    // The one-button box answers with nil. The others answer true for the confirming button and
    // false for the one that cancels or closes.
    const Case cases[] = {
        {1, "Panel_one_buttons/Button_ok", Value()},
        {2, "Panel_two_buttons/Button_ok", true},
        {2, "Panel_two_buttons/Button_cancel", false},
        {3, "Panel_fb/Button_fb", true},
        {3, "Panel_fb/Button_close", false},
    };
    for (const Case& c : cases) {
        bool called = false;
        Value got = "unset";
        bool closedFirst = false;
        // The callback looks at the stack while it runs. A size of 0 there means the box was taken
        // off before its answer was passed on.
        auto box = MessageUI::create(c.kind, "Login failed.", [&](const Value& v) {
            called = true;
            got = v;
            closedFirst = kv::DialogStackGlobal::find()->size() == 0;
        });
        ovPushLayer(box);
        // Six frames, 0.1 s, let the opening animation finish before the button is pressed.
        rig.advance(6);
        rig.audio->clearCalls();
        press(box->node(c.button));
        EXPECT_TRUE(called) << c.button;
        EXPECT_EQ(got, c.answer) << c.button;
        // The type is compared as well as the value, so nil and false cannot pass for each other.
        EXPECT_EQ(got.type(), c.answer.type()) << c.button;
        EXPECT_TRUE(closedFirst);
        EXPECT_EQ(rig.audio->effectsPlayed(), (std::vector<std::string>{"effect_click.mp3"}));
        // The box is off the stack at once but leaves the scene a frame later; this also gives the
        // next round an empty scene.
        rig.advance(1);
        EXPECT_EQ(box->getParent(), nullptr);
    }
}

TEST_F(DialogTest, MessageBoxKindsShowTheirPanelsAndCaptions) {
    auto one = MessageUI::create(1, "text");
    EXPECT_TRUE(one->node("Panel_one_buttons")->isVisible());
    EXPECT_FALSE(one->node("Panel_two_buttons")->isVisible());
    EXPECT_FALSE(one->node("Panel_fb")->isVisible());
    EXPECT_EQ(kv::layoutText(one->node("Panel_one_buttons/Button_ok/BitmapFontLabel_name")), "OK");
    // The message may also be a number, which is shown as its digits. The last argument replaces
    // the default caption "OK".
    auto back = MessageUI::create(1, 12345, {}, "Title", std::string("BACK"));
    EXPECT_EQ(kv::layoutText(back->node("Panel_one_buttons/Button_ok/BitmapFontLabel_name")), "BACK");
    EXPECT_EQ(kv::layoutText(back->node("Text_message")), "12345");
    EXPECT_EQ(kv::layoutText(back->node("BitmapFontLabel_title")), "Title");
    EXPECT_EQ(kv::layoutText(one->node("BitmapFontLabel_title")), "");

    auto two = MessageUI::create(2, "sure?", {}, "", std::string("Yes!"), std::string("Never"));
    EXPECT_EQ(kv::layoutText(two->node("Panel_two_buttons/Button_ok/BitmapFontLabel_name")), "Yes!");
    EXPECT_EQ(kv::layoutText(two->node("Panel_two_buttons/Button_cancel/BitmapFontLabel_name")), "Never");

    auto fb = MessageUI::create(3, "Log in with Facebook");
    // The Facebook box counts as a figure dialog, so the stack sends the figure events for it; the
    // one-button box does not.
    EXPECT_TRUE(fb->dialogHas3D());
    // This kind shows its message inside its own panel, so the general message text is hidden.
    EXPECT_FALSE(fb->node("Text_message")->isVisible());
    EXPECT_EQ(kv::layoutText(fb->node("Panel_fb/Text_fb")), "Log in with Facebook");
    // Each position is in its own parent's coordinates, so it is those local values that have to
    // be equal.
    EXPECT_EQ(fb->node("BitmapFontLabel_title")->getPositionX(), fb->node("Panel_fb/Button_fb")->getPositionX());
    EXPECT_FALSE(one->dialogHas3D());
}

TEST_F(DialogTest, MessageBoxHeightGrowsTheBoxAndMovesTheTexts) {
    auto plain = MessageUI::create(2, "x");
    auto tall = MessageUI::create(2, "x", {}, "T", {}, {}, 420.0f);
    EXPECT_EQ(tall->box()->getContentSize(), (engine::Size{600, 420}));
    // The title moves up by 90 and the message by 45, half as far, compared with a box of the
    // default height.
    EXPECT_FLOAT_EQ(tall->node("BitmapFontLabel_title")->getPositionY() - plain->node("BitmapFontLabel_title")->getPositionY(), 90);
    EXPECT_FLOAT_EQ(tall->node("Text_message")->getPositionY() - plain->node("Text_message")->getPositionY(), 45);
    auto* text = dynamic_cast<engine::Text*>(tall->node("Text_message"));
    ASSERT_TRUE(text);
    // Giving a height also reduces the font from 30 to 20 and sets the text area as high as the
    // box and 100 narrower, 500 against 600.
    EXPECT_FLOAT_EQ(text->getFontSize(), 20);
    EXPECT_EQ(text->getTextAreaSize(), (engine::Size{500, 420}));
    auto* plainText = dynamic_cast<engine::Text*>(plain->node("Text_message"));
    ASSERT_TRUE(plainText);
    EXPECT_FLOAT_EQ(plainText->getFontSize(), 30);
}

TEST_F(DialogTest, ACallbackThatPushesAnotherMessageBoxOpensIt) {
    // Declared outside the callback, so the new box can still be checked after the press.
    engine::RefPtr<MessageUI> next;
    auto first = MessageUI::create(1, "first", [&](const Value&) {
        // This works only because a box leaves the stack before its callback runs. Were the first
        // still the visible top, the second would be refused as another dialog of the same kind.
        next = MessageUI::create(1, "second");
        ovPushLayer(next);
    });
    ovPushLayer(first);
    press(first->node("Panel_one_buttons/Button_ok"));
    ASSERT_TRUE(next);
    // No frame has run since the press, so the new box is in the scene as soon as the callback
    // returns.
    EXPECT_EQ(next->getParent(), scene);
    EXPECT_TRUE(next->isVisible());
}

}  // namespace
