#pragma once
// The next-level box of a room's top bar as drawn, for the rooms' tests.

#include <gtest/gtest.h>

#include <functional>

#include "support/NodeBoxes.h"

namespace boxtest {

// Under the top bar node `top`: the box rests wholly behind the experience box; once `lower` has
// pressed NEXT and let it come out, it is drawn above both halves of the bar and beneath the
// experience box, with its figure clear of the experience box.
inline void expectNextLevelBoxComesOutReadable(engine::Node* top, const std::function<void()>& lower) {
    ASSERT_TRUE(top);
    engine::Node* box = top->getChildByName("Image_Exp_Next");
    engine::Node* exp = top->getChildByName("Image_Exp_Bg");
    ASSERT_TRUE(box && exp);
    EXPECT_TRUE(within(worldBox(box), worldBox(exp))) << "at rest, behind the experience box";
    lower();
    for (const char* bar : {"Image_TopBar_Left", "Image_TopBar_Right"})
        EXPECT_TRUE(drawnBefore(top->getChildByName(bar), box)) << "the box under " << bar;
    EXPECT_TRUE(drawnBefore(box, exp));
    EXPECT_EQ(overlapArea(worldBox(box->getChildByName("BitmapFontLabel_Next")), worldBox(exp)), 0.0f)
        << "the figure under the experience box";
}

}  // namespace boxtest
