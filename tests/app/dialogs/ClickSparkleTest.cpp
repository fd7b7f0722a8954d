// The click sparkle plays the five star frames on the button's centre and then goes.

#include <gtest/gtest.h>

#include "DialogRig.h"
#include "app/game/SlotHelper.h"
#include "engine/sprites/Sprite.h"

using namespace engine;

namespace {

using ClickSparkleTest = kvtest::ResourceRig;

TEST_F(ClickSparkleTest, PlaysTheStarFramesOnTheCentreAndIsRemovedAfterThem) {
    auto scene = Scene::create();
    director.runWithScene(scene);
    auto button = Node::create();
    button->setContentSize({200, 72});
    button->setPosition(300, 200);
    scene->addChild(button);
    clock.advance(1);

    Sprite* star = genShowClickAni(button.get());
    ASSERT_NE(star, nullptr);
    // Keeps the sprite alive once the button lets go of it, so its parent can still be read after
    // the removal.
    RefPtr<Sprite> keep(star);
    EXPECT_EQ(star->getParent(), button.get());
    EXPECT_EQ(star->getLocalZOrder(), 10);
    // Half of 200 by 72 in the button's own coordinates; where the button stands in the scene
    // plays no part.
    EXPECT_EQ(star->getPosition(), Vec2(100, 36));

    std::vector<std::string> shown;
    int frames = 0;
    // Each picture is read before the clock moves, so the first one is seen too. The limit of 30
    // frames stops the loop if the star is never removed.
    for (; frames < 30 && star->getParent(); ++frames) {
        const std::string name = star->getSpriteFrame() ? star->getSpriteFrame()->getName() : "";
        if (shown.empty() || shown.back() != name) shown.push_back(name);
        clock.advance(1);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"click_star_1.png", "click_star_2.png", "click_star_3.png",
                                               "click_star_4.png", "click_star_5.png"}));
    EXPECT_EQ(star->getParent(), nullptr);
    // Five pictures of 0.05 s: 15 frames at 60 Hz, then the removal.
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 16);
    EXPECT_EQ(genShowClickAni(nullptr), nullptr);
    // Anything the rig collected in messages fails the test, even when all the checks above
    // passed.
    for (const auto& m : messages) ADD_FAILURE() << m;
}

}  // namespace
