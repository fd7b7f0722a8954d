// The press looks that the lobby's dialogs, the wheels and the guide share: what each touch phase
// does to a button's colour (and, for pressLook, its scale), and which phase is the release.
#include <gtest/gtest.h>

#include "app/kavoria/kvv_effectSupport.h"
#include "engine/ui/Widget.h"

namespace {

using T = engine::Widget::TouchEventType;
constexpr engine::Color3B kGrey{145, 145, 145}, kWhite{255, 255, 255}, kRed{200, 0, 0};

TEST(PressLook, GreyWhileHeldWhiteAfterAndOnlyAReleaseActs) {
    struct Case {
        T phase;
        engine::Color3B after;
        bool acts;
    };
    for (const Case& c : {Case{T::BEGAN, kGrey, false}, Case{T::MOVED, kRed, false}, Case{T::ENDED, kWhite, true},
                          Case{T::CANCELED, kWhite, false}}) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        auto b = engine::Widget::create();
        b->setColor(kRed);
        EXPECT_EQ(kvv::effect::greyLook(b.get(), static_cast<int>(c.phase)), c.acts);
        EXPECT_EQ(b->getColor(), c.after);
    }
    EXPECT_FALSE(kvv::effect::greyLook(nullptr, static_cast<int>(T::ENDED)));
}

TEST(PressLook, APressGrowsAndGreysAndTheReleaseGivesTheScaleBack) {
    for (const T end : {T::ENDED, T::CANCELED}) {
        auto b = engine::Widget::create();
        b->setScale(0.8f);
        EXPECT_FALSE(kvv::effect::pressLook(b.get(), static_cast<int>(T::BEGAN)));
        EXPECT_FLOAT_EQ(b->getScale(), 0.8f * 1.05f);
        EXPECT_EQ(b->getColor(), kGrey);
        EXPECT_FALSE(kvv::effect::pressLook(b.get(), static_cast<int>(T::MOVED)));
        EXPECT_EQ(kvv::effect::pressLook(b.get(), static_cast<int>(end)), end == T::ENDED);
        EXPECT_FLOAT_EQ(b->getScale(), 0.8f);
        EXPECT_EQ(b->getColor(), kWhite);
    }
}

}  // namespace
