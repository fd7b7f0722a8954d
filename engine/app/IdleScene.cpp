/*
 * Builds a test picture in the constructor, with positions derived from the design size, so it
 * fits whatever that size is. The bars, ramp and wheel are stacked downwards from the top edge,
 * and one endless action then turns the wheel.
 */
#include "engine/app/IdleScene.h"

#include <cmath>

#include "engine/actions/Action.h"
#include "engine/actions/ActionInterval.h"
#include "engine/render/Viewport.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/DrawNode.h"

namespace engine {

IdleScene::IdleScene() {
    const float w = kDesignSize.width, h = kDesignSize.height;
    addChild(LayerColor::create({24, 26, 34, 255}));

    // Eight bars of the classic test colours across the top third, a grey ramp below them.
    const Color4B bars[] = {{235, 235, 235, 255}, {235, 235, 16, 255}, {16, 235, 235, 255}, {16, 235, 16, 255},
                            {235, 16, 235, 255},  {235, 16, 16, 255},  {16, 16, 235, 255},  {16, 16, 16, 255}};
    const float barW = w / 8;
    for (int i = 0; i < 8; ++i) {
        auto bar = LayerColor::create(bars[i], barW, h / 3);
        bar->setPosition(i * barW, h * 2 / 3);
        addChild(bar);
    }
    const int steps = 16;
    for (int i = 0; i < steps; ++i) {
        // Dividing by steps - 1 makes the ramp reach both ends: 255 / 15 is 17, giving 0, 17, 34
        // and so on up to 255.
        auto v = static_cast<uint8_t>(i * 255 / (steps - 1));
        auto step = LayerColor::create({v, v, v, 255}, w / steps, 48);
        step->setPosition(i * w / steps, h * 2 / 3 - 48);
        addChild(step);
    }

    // A wheel of six coloured spokes; its angle shows how many frames ran.
    auto wheel = DrawNode::create();
    const float r = 150;
    for (int i = 0; i < 6; ++i) {
        // Spokes begin 60 degrees apart and are 40 wide, which leaves gaps of 20; spoke 1 spans 60
        // to 100.
        float a0 = static_cast<float>(i) * 60 * 3.14159265f / 180, a1 = a0 + 40 * 3.14159265f / 180;
        // The offset of 1 skips the near-white first bar and, with six spokes, never reaches the
        // near-black last one.
        Color4B c = bars[i + 1];
        wheel->drawPolygon({{0, 0}, {r * std::cos(a0), r * std::sin(a0)}, {r * std::cos(a1), r * std::sin(a1)}}, c);
    }
    wheel->drawCircle({0, 0}, r + 6, 48, {200, 200, 200, 255}, 3);
    wheel->drawDot({0, 0}, 18, {250, 250, 250, 255});
    // Half the height of the ramp's lower edge, so the wheel is centred in the space below it.
    wheel->setPosition(w / 2, (h * 2 / 3 - 48) / 2);
    addChild(wheel);
    // 4 seconds at 90 degrees per second is one full turn, so each repeat begins at the angle
    // where the last ended.
    wheel->runAction(RepeatForever::create(RotateBy::create(4, 4 * kTurnRate)));
}

}  // namespace engine
