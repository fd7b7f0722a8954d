// Dialog buttons driven by real touches on a dialog of the stack: the standard press feedback
// while held, acting only at the end of a touch inside the button; the message box's heights;
// the title-and-content notice.
#include <gtest/gtest.h>

#include <optional>

#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/GameConfig.h"
#include "app/event_type.h"
#include "app/kavoria/kvm_user.h"
#include "engine/events/EventListener.h"
#include "engine/figure/Figure.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/BaseUI.h"
#include "app/ui/dialogs/Message2UI.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/MessageUI.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/platform/FileUtils.h"
#include "engine/sprites/Media.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "update/LoginLayout.h"

namespace {

using engine::Value;
using engine::Vec2;
using T = engine::Widget::TouchEventType;

// A dialog with one button wired as every dialog wires its buttons.
class ButtonDialog : public kv::BaseUI {
public:
    static engine::RefPtr<ButtonDialog> create() { return engine::make<ButtonDialog>(); }
    ButtonDialog() {
        _NAME = "ButtonDialog";
        auto root = engine::Node::create();
        root->setContentSize({400, 300});
        // The root's origin at (312, 234) plus the button's place at (200, 150) puts the button's
        // centre at (512, 384), the point the replaced-scene test taps by number.
        root->setPosition(312, 234);
        setRoot(root);
        auto b = engine::Button::create("#button_green.png");
        b->setName("Button_go");
        b->setPosition({200, 150});
        // A scale other than 1 shows whether the press feedback multiplies the button's own scale
        // and gives exactly that scale back, rather than setting fixed values.
        b->setScale(0.8f);
        root->addChild(b);
        // A plain pointer: the root holds the button, so it may be used only while the dialog is
        // alive.
        button = b.get();
        // Each phase is recorded before the shared handler is asked, so `phases` also holds those
        // that led to no action. The handler runs the press feedback and answers true for a touch
        // that ends on the button, and only that answer raises `acts`.
        b->addTouchEventListener([this](engine::Widget* sender, T t) {
            phases.push_back(t);
            if (onClickercallBackFather(sender, t)) ++acts;
        });
    }
    engine::Button* button = nullptr;
    std::vector<T> phases;
    int acts = 0;
};

// Starts every test with fresh game data and an empty running scene on its own rig. A test then
// pushes a dialog, steps frames by hand and sends touches straight to the director's dispatcher.
struct DialogButtonsTest : ::testing::Test {
    shelltest::ShellRig rig;
    engine::Scene* scene = nullptr;
    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.boot->loadAppMacro();
        rig.searchBundle();
        GlobalVar().g_gamedata = Value::map();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without the atlas.
        ASSERT_TRUE(rig.director().getMedia().frames().addSpriteFramesWithFile("common_ui.plist"));
        rig.director().runWithScene(engine::Scene::create());
        // One frame is stepped before the running scene is read back. `scene` is kept as a plain
        // pointer, to be compared with the running scene after a replacement.
        rig.advance(1);
        scene = rig.director().getRunningScene();
    }
    // The result of find() is dereferenced unchecked, so this may be called only while a dialog
    // stack is installed.
    kv::DialogStack& stack() { return *kv::DialogStackGlobal::find(); }
    // Half the content size is a point in the node's own space, so the conversion takes in its
    // anchor, its scale and its parents. Call it once the open animation is over, or the point may
    // no longer lie on the button when it is touched.
    static Vec2 centre(engine::Node* n) {
        return n->convertToWorldSpace({n->getContentSize().width / 2, n->getContentSize().height / 2});
    }
    engine::EventDispatcher& touches() { return rig.director().getEventDispatcher(); }
    // Begin and end share touch id 1 and the same point, with no move and no frame between them,
    // so whatever a tap causes must have happened by the time this returns.
    void tap(Vec2 p) {
        touches().touchBegan(1, p);
        touches().touchEnded(1, p);
    }
    // Counts direct children only. A child that is no sprite, or a sprite without a frame, is
    // passed over, and rfind with position 0 tests whether the frame's name starts with the
    // prefix.
    static size_t sparkles(engine::Node* n) {
        size_t k = 0;
        for (auto& c : n->getChildren())
            if (auto* s = dynamic_cast<engine::Sprite*>(c.get()); s && s->getSpriteFrame() &&
                s->getSpriteFrame()->getName().rfind("click_star_", 0) == 0)
                ++k;
        return k;
    }
};

TEST_F(DialogButtonsTest, HeldButtonShowsTheFeedbackAndActsOnlyWhenReleasedInside) {
    auto d = ButtonDialog::create();
    ovPushLayer(d);
    rig.advance(10);  // the open animation is over
    engine::Button* b = d->button;
    const Vec2 at = centre(b);

    // Forgets the sounds played so far, so that the list compared below belongs to this press
    // alone.
    rig.audio->clearCalls();
    touches().touchBegan(1, at);
    // The factor applies to the button's own scale: 0.8 * 0.9 = 0.72.
    EXPECT_NEAR(b->getScaleX(), 0.8f * 0.9f, 1e-6);
    EXPECT_NEAR(b->getScaleY(), 0.8f * 0.9f, 1e-6);
    EXPECT_EQ(b->getColor(), (engine::Color3B{145, 145, 145}));
    EXPECT_EQ(rig.audio->effectsPlayed(), (std::vector<std::string>{"effect_click.mp3"}));
    EXPECT_EQ(sparkles(b), 1u);
    EXPECT_EQ(d->acts, 0);

    // Dragged off the button and lifted there: no action, the button exactly as before.
    touches().touchMoved(1, at + Vec2{300, 0});
    // The button sits in the middle of a root 400 wide, so 300 to the right is 100 past the root's
    // edge and well off the button.
    touches().touchEnded(1, at + Vec2{300, 0});
    // A touch lifted outside reaches the listener as CANCELED and not as ENDED, which is why the
    // handler never answers true here.
    EXPECT_EQ(d->phases, (std::vector<T>{T::BEGAN, T::MOVED, T::CANCELED}));
    EXPECT_EQ(d->acts, 0);
    EXPECT_FLOAT_EQ(b->getScaleX(), 0.8f);
    EXPECT_FLOAT_EQ(b->getScaleY(), 0.8f);
    EXPECT_EQ(b->getColor(), (engine::Color3B{255, 255, 255}));
    EXPECT_EQ(stack().top(), d.get());

    // The sparkle goes by itself after its five pictures.
    rig.advance(20);
    EXPECT_EQ(sparkles(b), 0u);

    // A tap that ends inside acts once and leaves the button as it was.
    tap(at);
    EXPECT_EQ(d->acts, 1);
    EXPECT_FLOAT_EQ(b->getScaleX(), 0.8f);
    EXPECT_EQ(b->getColor(), (engine::Color3B{255, 255, 255}));
}

TEST_F(DialogButtonsTest, MessageBoxAnswersOnlyATouchThatEndsOnItsButton) {
    int calls = 0;
    // Starts as a text, so the comparison with true below cannot pass unless the callback has
    // stored its answer.
    Value got = "unset";
    // Kind 2 is the box with two buttons. The callback writes to locals by reference, so it must
    // not run after the test body has ended.
    auto box = kv::MessageUI::create(2, "Leave the room?", [&](const Value& v) {
        ++calls;
        got = v;
    });
    ovPushLayer(box);
    rig.advance(10);
    // The path starts inside the box: in the layout file this button lies under
    // Panel_public/Image_bg, which is left out here.
    engine::Node* yes = box->node("Panel_two_buttons/Button_ok");
    ASSERT_NE(yes, nullptr);
    const Vec2 at = centre(yes);

    rig.audio->clearCalls();
    touches().touchBegan(1, at);
    // The point (5, 5) is near the corner of the screen, away from the button, so the touch begins
    // on the button but does not end there.
    touches().touchMoved(1, {5, 5});
    touches().touchEnded(1, {5, 5});
    EXPECT_EQ(calls, 0);
    // Unlike the ButtonDialog's button, which clicks when the press begins, this one makes no
    // sound for a press that is lifted elsewhere.
    EXPECT_TRUE(rig.audio->effectsPlayed().empty());
    EXPECT_EQ(stack().top(), box.get());

    tap(at);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, Value(true));
    // The answer and the closing both happen within the touch; no frame is stepped between the tap
    // and this check.
    EXPECT_EQ(stack().size(), 0u);
}

TEST_F(DialogButtonsTest, MessageBoxHeightsTable) {
    struct Case {
        std::optional<float> height;
        engine::Size box;
        // The moves are measured against a box without a height. The title rises by the height
        // less 330 and the message by half of that: 420 gives 90 and 45, while 250 gives -80 and
        // -40, so both sink. Any given height, even 330, also changes the font size from 30 to 20
        // and makes the message area as tall as the box.
        float titleUp, messageUp, fontSize;
        engine::Size area;
    };
    // No height keeps the layout's box, texts and message area.
    const Case cases[] = {
        {std::nullopt, {600, 330}, 0, 0, 30, {500, 170}},
        {330.0f, {600, 330}, 0, 0, 20, {500, 330}},
        {420.0f, {600, 420}, 90, 45, 20, {500, 420}},
        {600.0f, {600, 600}, 270, 135, 20, {500, 600}},
        {250.0f, {600, 250}, -80, -40, 20, {500, 250}},
    };
    // This box has no height given, so its two positions are the ones the layout sets and serve as
    // the zero for the moves in the table.
    auto plain = kv::MessageUI::create(1, "x");
    const float titleY = plain->node("BitmapFontLabel_title")->getPositionY();
    const float messageY = plain->node("Text_message")->getPositionY();
    for (const Case& c : cases) {
        // The trace shows -1 for the case without a height.
        SCOPED_TRACE(c.height ? *c.height : -1);
        auto box = kv::MessageUI::create(1, "a long text", {}, "Title", {}, {}, c.height);
        EXPECT_EQ(box->box()->getContentSize(), c.box);
        EXPECT_FLOAT_EQ(box->node("BitmapFontLabel_title")->getPositionY() - titleY, c.titleUp);
        EXPECT_FLOAT_EQ(box->node("Text_message")->getPositionY() - messageY, c.messageUp);
        auto* text = dynamic_cast<engine::Text*>(box->node("Text_message"));
        ASSERT_NE(text, nullptr);
        EXPECT_FLOAT_EQ(text->getFontSize(), c.fontSize);
        EXPECT_EQ(text->getTextAreaSize(), c.area);
        EXPECT_EQ(text->getString(), "a long text");
    }
}

TEST_F(DialogButtonsTest, MessageBoxWithoutItsLayoutFileStillClosesAndCallsNothingMissing) {
    // A box whose layout cannot be read is the loader's placeholder: building it must not fail.
    engine::FileUtils& files = kv::shortCode().fileUtils;
    // Both calls are needed: the cache may still hold files found earlier, which would be served
    // even with no folder left to search.
    files.setSearchPaths({});
    files.purgeCachedEntries();
    std::vector<std::string> lines;
    // The handler is global and writes to a local vector, so it has to be taken off again before
    // this test returns.
    engine::LayoutLoader::setMessageHandler([&](const std::string& m) { lines.push_back(m); });
    for (int kind : {1, 2, 3}) {
        // Both button texts, a title and a height are passed, so that the code which would set
        // them runs against nodes that are not there.
        auto box = kv::MessageUI::create(kind, "text", {}, "T", std::string("Y"), std::string("N"), 420.0f);
        EXPECT_EQ(box->box(), nullptr);
        ovPushLayer(box);
        EXPECT_EQ(stack().top(), box.get());
        ovPopLayer();
        // Popping takes the dialog off the stack, but its node is looked for under the parent only
        // after one more frame. The RefPtr keeps the box alive for that check.
        rig.advance(1);
        EXPECT_EQ(box->getParent(), nullptr);
    }
    engine::LayoutLoader::setMessageHandler(nullptr);
    EXPECT_FALSE(lines.empty());
}

TEST_F(DialogButtonsTest, NoticeShowsTitleAndCentredContentAndClosesByItsButton) {
    auto n = kv::Message2UI::create("News", "Double chips tonight");
    EXPECT_EQ(n->dialogName(), "Message2UI");
    EXPECT_EQ(kv::layoutText(n->node("BitmapLabel_4")), "News");
    engine::Node* content = n->node("BitmapLabel_5");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(kv::layoutText(content), "Double chips tonight");
    EXPECT_FLOAT_EQ(content->getScaleX(), 0.9f);
    EXPECT_FLOAT_EQ(content->getScaleY(), 0.9f);
    const engine::Size box = n->box()->getContentSize();
    // The content is centred on the box whatever place the layout gave it, so the expected point
    // is taken from the box's size and not written as numbers.
    EXPECT_EQ(content->getPosition(), (Vec2{box.width / 2, box.height / 2}));

    ovPushLayer(n);
    rig.advance(10);
    rig.audio->clearCalls();
    tap(centre(n->node("Button_3")));
    EXPECT_EQ(rig.audio->effectsPlayed(), (std::vector<std::string>{"effect_click.mp3"}));
    // Closing has two stages: in the touch itself the notice leaves the stack and is hidden, and
    // after the next frame it is also gone from its parent.
    EXPECT_EQ(stack().size(), 0u);
    EXPECT_FALSE(n->isVisible());
    rig.advance(1);
    EXPECT_EQ(n->getParent(), nullptr);
}

}  // namespace

namespace {

TEST_F(DialogButtonsTest, ChipStoreOpensOnlyOnceThePackagesHaveArrived) {
    int syncs = 0;
    std::vector<bool> opened;
    auto& seams = kv::sessionSeams();
    // Both seams are replaced by recorders, so neither a request nor a store comes into play, and
    // the test sees how often each is called and with which flag.
    seams.syncShopLists = [&] { ++syncs; };
    seams.openChipStore = [&](bool guide) { opened.push_back(guide); };
    // An empty list stands for packages that have not arrived. In this state each call asks for
    // the lists and shows the message box in place of the store.
    GlobalVar().g_chipInfos = Value::list({});

    kv::BaseUI::showIapPurchase(true);
    EXPECT_EQ(syncs, 1);
    auto* box = dynamic_cast<kv::MessageUI*>(stack().top());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(kv::layoutText(box->node("Text_message")), "正在下载iap信息");
    EXPECT_TRUE(box->node("Panel_one_buttons")->isVisible());
    // Asked again while the box is up: the lists are asked for again, the box stays the only one.
    kv::BaseUI::showIapPurchase(true);
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(stack().size(), 1u);

    rig.advance(10);
    // `box` is a plain pointer that keeps nothing alive, so it is not read again after the tap
    // that closes it.
    tap(centre(box->node("Panel_one_buttons/Button_ok")));
    EXPECT_EQ(stack().size(), 0u);
    // With the first box closed, a new request may put up a new one; only a box still on the stack
    // holds back a second.
    kv::BaseUI::showIapPurchase(false);
    EXPECT_EQ(syncs, 3);
    EXPECT_EQ(stack().size(), 1u);
    ovPopLayer();
    EXPECT_TRUE(opened.empty());

    // One empty map is enough: what counts is that the list has an entry, not what the entry says.
    GlobalVar().g_chipInfos = Value::list({Value::map()});
    kv::BaseUI::showIapPurchase(true);
    kv::BaseUI::showIapPurchase(false);
    // The guide flag is handed to the store unchanged, and `syncs` stays at 3 because no lists are
    // asked for once packages are there.
    EXPECT_EQ(opened, (std::vector<bool>{true, false}));
    EXPECT_EQ(syncs, 3);
    EXPECT_EQ(stack().size(), 0u);
}

// Never calls setRoot, so the stack has to open, cover and close a dialog that has no root node to
// animate.
class Bare : public kv::BaseUI {
public:
    static engine::RefPtr<Bare> create() { return engine::make<Bare>(); }
    Bare() { _NAME = "Bare"; }
};

TEST_F(DialogButtonsTest, ADialogWithoutLayoutStillGoesAndAPushedDialogIsNotAddedTwice) {
    auto bare = Bare::create();
    ovPushLayer(bare);
    EXPECT_EQ(bare->getOpacity(), 128);  // the dim layer is not faded as a root would be
    auto other = Bare::create();
    // Renamed after construction so that the two dialogs on the stack do not share a name.
    other->_NAME = "Other";
    ovPushLayer(other);
    // Pushed again while it lies beneath: refused, nothing changes.
    ovPushLayer(bare);
    // The tags are listed from the top down. The first dialog gets 1800 and the next 1801, so
    // `other` is still on top and the refused push has added no third entry.
    EXPECT_EQ(stack().tags(), (std::vector<int>{1801, 1800}));
    EXPECT_FALSE(bare->isVisible());

    // Two pops without a frame between them; the single frame after them must be enough to take
    // both nodes out.
    ovPopLayer();
    ovPopLayer();
    rig.advance(1);
    EXPECT_EQ(other->getParent(), nullptr);
    EXPECT_EQ(bare->getParent(), nullptr);
    EXPECT_EQ(stack().size(), 0u);
}

}  // namespace

namespace {

// The sync seam is not replaced here, so the requests reach the core double, which records two
// messages: one for the packages and one for the coupons.
TEST_F(DialogButtonsTest, ChipStoreWithoutPackagesAsksTheServerForPackagesAndCoupons) {
    GlobalVar().g_chipInfos = Value::list({});
    const size_t before = rig.doubles.core->sentMessages().size();
    kv::BaseUI::showIapPurchase(false);
    EXPECT_EQ(rig.doubles.core->sentMessages().size(), before + 2);
    EXPECT_NE(dynamic_cast<kv::MessageUI*>(stack().top()), nullptr);
}

}  // namespace

namespace {

TEST_F(DialogButtonsTest, FacebookPromptShowsThePlayersOwnAvatarInItsPoseAndHidesTheLobbyFigures) {
    std::vector<std::string> events;
    // The listeners share one list, so it shows the order of the events as well as their number.
    // `n` is captured by value because it changes with each turn of the loop.
    for (const char* n : {EventType::EVT_Hidden_LAST_3D_PERSON, EventType::EVT_SHOW_3D_PERSON_Hall,
                          EventType::EVT_SHOW_LAST_3D_PERSON})
        touches().addCustomEventListener(n, [&events, n](engine::EventCustom*) { events.push_back(n); });
    const int avatar = kvm::gUser().getAvatar();
    const AvatarRecord* record = GameConfig().avatar(avatar);
    ASSERT_NE(record, nullptr);

    auto box = kv::MessageUI::create(3, "Log in with Facebook for free chips");
    // The player figure, and its model inside it.
    auto* person = dynamic_cast<kv::PlayerPerson*>(box->box()->getChildByName("person3D"));
    ASSERT_NE(person, nullptr);
    EXPECT_FLOAT_EQ(person->getScaleX(), 2.5f);
    // Each position is relative to its own parent, the box for the figure and Panel_fb for the
    // picture; it is the plain numbers that must agree.
    EXPECT_EQ(person->getPosition(), box->node("Panel_fb/Image_fb_3d")->getPosition());
    engine::Figure* figure = person->_sprite3d;
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->getCurrentClip(), "pose");
    EXPECT_FALSE(figure->isPlaceholder());
    const engine::FigureClip* pose = figure->getClip("pose");
    ASSERT_NE(pose, nullptr);
    // The expected clip is built from the start and duration in the avatar's own record, so the
    // check holds for whichever avatar the user has.
    EXPECT_EQ(*pose, engine::FigureClip::fromSeconds(record->clipStart(*record->clip("pose")),
                                                     record->clipDuration(*record->clip("pose"))));

    ovPushLayer(box);
    EXPECT_EQ(events, (std::vector<std::string>{EventType::EVT_Hidden_LAST_3D_PERSON}));
    rig.advance(10);
    tap(centre(box->node("Panel_fb/Button_close")));
    // Closing undoes the hiding with two events, and their order is part of the check: the last
    // figure first, then the hall's.
    EXPECT_EQ(events, (std::vector<std::string>{EventType::EVT_Hidden_LAST_3D_PERSON, EventType::EVT_SHOW_LAST_3D_PERSON,
                                                EventType::EVT_SHOW_3D_PERSON_Hall}));
}

}  // namespace

namespace {

TEST_F(DialogButtonsTest, ADialogLeftOnAReplacedSceneNoLongerTakesTouches) {
    auto d = ButtonDialog::create();
    ovPushLayer(d);
    rig.director().replaceScene(engine::Scene::create());
    rig.advance(30);  // past the cross-fade
    engine::Scene* fresh = rig.director().getRunningScene();
    ASSERT_NE(fresh, scene);
    // Counts the touches that get through to the new scene, which tells a touch swallowed by the
    // stale dialog from one that passes it.
    shelltest::TouchesBeneath beneath(fresh);
    // The stale dialog is still listed until a push or pop meets it.
    EXPECT_EQ(stack().size(), 1u);
    // This is where the stale dialog's button has its centre, so a dialog that still listened
    // would raise `acts`.
    tap({512, 384});
    EXPECT_EQ(beneath.count, 1);
    EXPECT_EQ(d->acts, 0);

    auto next = ButtonDialog::create();
    ovPushLayer(next);
    // The push drops the stale dialog first, so the new one gets the first tag, 1800, and not
    // 1801.
    EXPECT_EQ(stack().tags(), (std::vector<int>{1800}));
    EXPECT_EQ(next->getParent(), fresh);
}

}  // namespace

namespace {

TEST_F(DialogButtonsTest, SecondPressFeedbackClicksAtTheReleaseAndRestoresTheButton) {
    // `result` is what buttonAni returns for the phase. `clicks` is the running total since the
    // start, so it stays at 1 through the second press, which is cancelled.
    struct Step {
        T phase;
        bool result;
        float scale;
        engine::Color3B colour;
        size_t clicks;
    };
    // Began grows by 1.05 and greys; only the end clicks and answers true.
    const Step press[] = {
        {T::BEGAN, false, 0.8f * 1.05f, {145, 145, 145}, 0},
        {T::MOVED, false, 0.8f * 1.05f, {145, 145, 145}, 0},
        {T::ENDED, true, 0.8f, {255, 255, 255}, 1},
        {T::BEGAN, false, 0.8f * 1.05f, {145, 145, 145}, 1},
        {T::CANCELED, false, 0.8f, {255, 255, 255}, 1},
    };
    // The dialog is never pushed: buttonAni is called directly with each phase, without touches or
    // the stack.
    auto d = ButtonDialog::create();
    engine::Button* b = d->button;
    rig.audio->clearCalls();
    // The steps run on one button without a reset. The second BEGAN must give 0.8 * 1.05 = 0.84
    // again, which fails if the first press left any scale behind.
    for (const Step& s : press) {
        SCOPED_TRACE(static_cast<int>(s.phase));
        EXPECT_EQ(d->buttonAni(b, s.phase), s.result);
        EXPECT_NEAR(b->getScaleX(), s.scale, 1e-6);
        EXPECT_NEAR(b->getScaleY(), s.scale, 1e-6);
        EXPECT_EQ(b->getColor(), s.colour);
        EXPECT_EQ(rig.audio->effectsPlayed().size(), s.clicks);
    }
    EXPECT_EQ(rig.audio->effectsPlayed(), (std::vector<std::string>{"effect_click.mp3"}));
}

}  // namespace
