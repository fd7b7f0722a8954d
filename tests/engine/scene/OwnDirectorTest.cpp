// A director of its own beside the process-wide one: the nodes of its scenes take their timers,
// actions, touch listeners, keyboard and media from it, and never from the other.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/labels/Label.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/tilemap/TileMap.h"
#include "engine/render/NullTextRasterizer.h"
#include "engine/scene/Transition.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/TextField.h"
#include "engine/support/EngineFixture.h"

using namespace engine;
using kvtest::Log;

namespace {

// Counts the labels it draws, so a test sees whose media made a label's picture.
class CountingText : public NullTextRasterizer {
public:
    // Counts the call and leaves the bitmap to the base class, so labels behave as they do with
    // the plain rasterizer.
    TextBitmap rasterize(const std::string& utf8, const TextStyle& style) override {
        ++rasterized;
        return NullTextRasterizer::rasterize(utf8, style);
    }
    int rasterized = 0;
};

// Pairs the fixture's process-wide director with a second one that has its own renderer and a
// running scene. A test steps or taps one of them and checks that the other did not react.
struct TwoDirectors : kvtest::EngineFixture {
    NullRenderer ownRenderer;
    // Declared after ownRenderer, so it is destroyed before the renderer it points to. It is
    // optional so that a test can destroy it early.
    std::optional<Director> own{std::in_place, &ownRenderer, Director::Scope::Own};
    Scene* mainScene = nullptr;
    RefPtr<Scene> ownScene = Scene::create();

    void SetUp() override {
        mainScene = runScene();
        own->runWithScene(ownScene);
        stepOwn();
    }
    void TearDown() override {
        // A test may already have destroyed the second director, hence the check.
        if (own) own->end();
        EngineFixture::TearDown();
    }
    // Calls the loop directly, because the fixture's clock drives the other director. The default
    // step is one frame at 60 per second.
    void stepOwn(float dt = 1.0f / 60) { own->mainLoop(dt); }
    void stepMain() { clock.advance(1); }
    // Both calls use touch id 1 at the same point, so together they make one complete tap.
    static void tap(Director& d, Vec2 p) {
        d.getEventDispatcher().touchBegan(1, p);
        d.getEventDispatcher().touchEnded(1, p);
    }
};

}  // namespace

TEST(OwnDirector, LivesBesideTheProcessWideOneWithoutTakingItsPlace) {
    NullRenderer r;
    Director main{&r};
    {
        Director own{&r, Director::Scope::Own};
        EXPECT_EQ(Director::instance(), &main);
        EXPECT_EQ(Director::live().size(), 2u);
        EXPECT_EQ(Director::live().front(), &main);
        EXPECT_EQ(Director::find(own.getSerial()), &own);
        EXPECT_NE(own.getSerial(), main.getSerial());
        // A director of its own scope does not use up the process-wide place, but main still holds
        // it, so a second one of the default scope is refused.
        EXPECT_THROW(Director second{&r}, std::logic_error);
    }
    EXPECT_EQ(Director::live().size(), 1u);
    // Serial 0 belongs to no director, so it can stand for "none".
    EXPECT_EQ(Director::find(0), nullptr);
}

TEST(OwnDirector, AloneItIsNoProcessWideDirector) {
    NullRenderer r;
    Director own{&r, Director::Scope::Own};
    EXPECT_EQ(Director::instance(), nullptr);
    auto scene = Scene::create();
    auto child = Node::create();
    scene->addChild(child);
    EXPECT_EQ(child->getDirector(), nullptr);  // not handed to a director yet
    own.runWithScene(scene);
    // Handing the scene over is enough to bind its nodes; no frame has run yet.
    EXPECT_EQ(child->getDirector(), &own);
    // A frame with no time in it brings the scene on, so the timer set next belongs to a running
    // node.
    own.mainLoop(0);
    int ticks = 0;
    child->schedule([&](float) { ++ticks; }, 0, "t");
    own.mainLoop(0.1f);
    EXPECT_EQ(ticks, 1);
    own.end();
}

TEST_F(TwoDirectors, NodesFindTheDirectorOfTheirScene) {
    auto inOwn = Node::create(), inMain = Node::create(), loose = Node::create();
    ownScene->addChild(inOwn);
    mainScene->addChild(inMain);
    EXPECT_EQ(ownScene->getDirector(), &*own);
    EXPECT_EQ(inOwn->getDirector(), &*own);
    EXPECT_EQ(inMain->getDirector(), &director);
    EXPECT_EQ(loose->getDirector(), &director);  // in no scene: the process-wide one
    // A transition's two scenes belong to the director that runs it.
    auto next = Scene::create();
    auto inNext = Node::create();
    next->addChild(inNext);
    // No frame follows, so the incoming scene must find its director as soon as the transition is
    // handed over.
    own->replaceScene(TransitionCrossFade::create(1, next));
    EXPECT_EQ(inNext->getDirector(), &*own);
}

TEST_F(TwoDirectors, TimersAndActionsRunOnTheNodesDirector) {
    auto node = Node::create();
    ownScene->addChild(node);
    int ticks = 0;
    node->schedule([&](float) { ++ticks; }, 0, "tick");
    node->runAction(MoveBy::create(1, {60, 0}));
    stepMain();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(node->getPosition().x, 0);
    stepOwn(0.5f);
    EXPECT_EQ(ticks, 1);
    // Half a second of a one second move by 60 gives 30.
    EXPECT_NEAR(node->getPosition().x, 30, 1e-3);
    EXPECT_TRUE(node->isScheduled("tick"));
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    // Stopping finds them wherever they run.
    node->unschedule("tick");
    node->stopAllActions();
    stepOwn(0.5f);
    EXPECT_EQ(ticks, 1);
    // Another half second would have reached 60, so staying at 30 shows that the action was really
    // stopped.
    EXPECT_NEAR(node->getPosition().x, 30, 1e-3);
}

TEST_F(TwoDirectors, ATimerHandleNamesOneTimerAcrossDirectors) {
    auto a = Node::create(), b = Node::create();
    mainScene->addChild(a);
    ownScene->addChild(b);
    int ticksA = 0, ticksB = 0;
    Scheduler::Handle ha = a->schedule([&](float) { ++ticksA; }, 0, "t");
    Scheduler::Handle hb = b->schedule([&](float) { ++ticksB; }, 0, "t");
    // Both timers have the same key and interval. If each director numbered its handles from the
    // same start, ha could equal hb and stop the wrong timer.
    EXPECT_NE(ha, hb);
    a->unschedule(ha);  // must leave b's timer alone
    stepMain();
    stepOwn();
    EXPECT_EQ(ticksA, 0);
    EXPECT_EQ(ticksB, 1);
}

TEST_F(TwoDirectors, AButtonHearsTouchesOfItsOwnDirectorOnly) {
    auto b = Button::create();
    b->ignoreContentAdaptWithSize(false);
    b->setContentSize({100, 40});
    b->setPosition({200, 200});
    int clicks = 0;
    b->addClickEventListener([&](Widget*) { ++clicks; });
    ownScene->addChild(b);
    stepOwn();
    // The tap point is the button's own position, so a miss can only mean that the wrong director
    // was tapped.
    tap(director, {200, 200});
    EXPECT_EQ(clicks, 0);
    tap(*own, {200, 200});
    EXPECT_EQ(clicks, 1);
    // Moved to the process-wide director's scene, it hears that director instead.
    b->removeFromParent();
    // No frame is run after the move: entering the other scene is enough to change whose touches
    // the button hears.
    mainScene->addChild(b);
    tap(*own, {200, 200});
    EXPECT_EQ(clicks, 1);
    tap(director, {200, 200});
    EXPECT_EQ(clicks, 2);
}

TEST_F(TwoDirectors, AListenerIsRemovedOnlyByItsOwnDispatcher) {
    int heard = 0;
    auto l = EventListenerCustom::create("ping", [&](EventCustom*) { ++heard; });
    director.getEventDispatcher().addEventListenerWithFixedPriority(l, 1);
    EXPECT_EQ(l->getDispatcher(), &director.getEventDispatcher());
    // Asking the wrong dispatcher is ignored, and the listener stays registered where it was
    // added.
    own->getEventDispatcher().removeEventListener(l.get());
    EXPECT_TRUE(l->isRegistered());
    director.getEventDispatcher().dispatchCustomEvent("ping");
    EXPECT_EQ(heard, 1);
    director.getEventDispatcher().removeEventListener(l.get());
    EXPECT_EQ(l->getDispatcher(), nullptr);
}

TEST_F(TwoDirectors, ATextFieldTakesTheKeyboardOfItsDirector) {
    auto field = TextField::create("name", "", 20);
    ownScene->addChild(field);
    stepOwn();
    field->attachWithIME();
    EXPECT_EQ(own->getTextEntry().client(), field.get());
    EXPECT_EQ(director.getTextEntry().client(), nullptr);
    // This drops the scene's reference, so the reset on the next line destroys the field.
    field->removeFromParent();
    field.reset();  // a box that goes lets go of the keyboard it took
    EXPECT_EQ(own->getTextEntry().client(), nullptr);
}

TEST_F(TwoDirectors, LabelsAndPlaceholdersAreMadeWithTheirDirectorsMedia) {
    CountingText mainText, ownText;
    director.getMedia().setTextRasterizer(&mainText);
    own->getMedia().setTextRasterizer(&ownText);
    // The missing image below causes a warning, which this handler swallows.
    own->getMedia().setWarningHandler([](const std::string&) {});
    auto label = Label::createWithSystemFont("hello", "", 20);
    ownScene->addChild(label);
    auto missing = Sprite::create();
    missing->setContentSize({64, 64});
    ownScene->addChild(missing);
    missing->setTexture("no/such.png");  // set in its scene: looked up in the own media
    stepOwn();
    EXPECT_EQ(ownText.rasterized, 2);  // the label and the placeholder's caption
    // The label was created before it was in any scene, so a count of 0 here means that its
    // picture was not made until the second director needed it.
    EXPECT_EQ(mainText.rasterized, 0);
    EXPECT_NE(own->getMedia().textures().getTextureForKey("placeholder:no/such.png"), nullptr);
    EXPECT_EQ(director.getMedia().textures().getTextureForKey("placeholder:no/such.png"), nullptr);
    // The media keep plain pointers to these two local rasterizers, and the directors outlive the
    // test body, so the pointers must be taken back first.
    director.getMedia().setTextRasterizer(nullptr);
    own->getMedia().setTextRasterizer(nullptr);
}

// A particle system looks its image up in the media of the director whose scene it is in.
TEST_F(TwoDirectors, ParticlesLookTheirImageUpInTheirDirectorsMedia) {
    std::vector<std::string> mainWarnings, ownWarnings;
    director.getMedia().setWarningHandler([&](const std::string& w) { mainWarnings.push_back(w); });
    own->getMedia().setWarningHandler([&](const std::string& w) { ownWarnings.push_back(w); });
    ParticleDesc desc;
    desc.maxParticles = 5;
    // At 60 a second and 1/60 second steps this is about one particle a frame, so the five steps
    // below give the system something to draw.
    desc.emissionRate = 60;
    desc.texture = "no/such_particle.png";
    auto burst = ParticleSystem::createWithDescription(desc);
    ownScene->addChild(burst);
    for (int i = 0; i < 5; ++i) stepOwn();
    ASSERT_GT(burst->getParticleCount(), 0u);
    // Five frames ask for the same missing image, yet it is reported once.
    EXPECT_EQ(ownWarnings, std::vector<std::string>{"image not found: no/such_particle.png"});
    EXPECT_TRUE(mainWarnings.empty());
    // The handlers refer to local vectors, so they are removed before those go out of scope.
    director.getMedia().setWarningHandler({});
    own->getMedia().setWarningHandler({});
}

// So does a tile map with the pictures of its tile set.
TEST_F(TwoDirectors, ATileMapLooksItsTilesUpInItsDirectorsMedia) {
    std::vector<std::string> mainWarnings, ownWarnings;
    director.getMedia().setWarningHandler([&](const std::string& w) { mainWarnings.push_back(w); });
    own->getMedia().setWarningHandler([&](const std::string& w) { ownWarnings.push_back(w); });
    const std::string tmx =
        "<map orientation=\"isometric\" width=\"2\" height=\"1\" tilewidth=\"64\" tileheight=\"32\">"
        "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"64\" tileheight=\"32\" tilecount=\"1\" columns=\"1\">"
        "<image source=\"no_such_tiles.png\" width=\"64\" height=\"32\"/></tileset>"
        "<layer name=\"l\" width=\"2\" height=\"1\"><data encoding=\"csv\">1,1</data></layer></map>";
    std::string error;
    // Parsing happens outside any scene and must not look for the picture yet; doing so would put
    // the warning in mainWarnings.
    auto map = TileMap::createWithXML(tmx, "", &error);
    ASSERT_TRUE(map) << error;
    ownScene->addChild(map);
    stepOwn();
    // Both cells use tile 1 of the same set, so the missing picture is reported once and not per
    // tile.
    ASSERT_EQ(ownWarnings.size(), 1u);
    EXPECT_NE(ownWarnings[0].find("no_such_tiles.png"), std::string::npos) << ownWarnings[0];
    EXPECT_TRUE(mainWarnings.empty());
    director.getMedia().setWarningHandler({});
    own->getMedia().setWarningHandler({});
}

TEST_F(TwoDirectors, ATransitionBlocksTheTouchesOfItsDirectorOnly) {
    own->replaceScene(Scene::create(), 1.0f);
    stepOwn();
    EXPECT_TRUE(own->isInTransition());
    EXPECT_TRUE(own->areTouchesBlocked());
    EXPECT_FALSE(director.areTouchesBlocked());
    // 70 steps of 1/60 second are about 1.17 s, enough to pass the 1 s transition.
    for (int i = 0; i < 70; ++i) stepOwn();
    EXPECT_FALSE(own->isInTransition());
    EXPECT_FALSE(own->areTouchesBlocked());
}

TEST_F(TwoDirectors, NodesOutliveTheirDirector) {
    // A second reference keeps the scene alive after the director and ownScene have let go of it.
    RefPtr<Scene> kept = ownScene;
    auto node = Node::create();
    kept->addChild(node);
    node->schedule([](float) {}, 1, "t");
    node->runAction(RepeatForever::create(RotateBy::create(1, 90)));
    own->end();
    own.reset();
    ownScene.reset();
    // The scene's director is gone: its nodes fall back to the process-wide one.
    EXPECT_EQ(node->getDirector(), &director);
    // The timer and the action ended with their director; falling back to the process-wide one
    // does not carry them over.
    EXPECT_FALSE(node->isScheduled("t"));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    // With nothing left to stop, the call must still work on the fallback director.
    node->stopAllActions();
    kept.reset();
    node.reset();  // nothing of the gone director is touched (the sanitizer build checks)
}
