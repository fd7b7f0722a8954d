/*
 * Darkens the screen except for a rectangle taken from the mask image, and points an arrow and a
 * message board at it. The constructor builds everything and reads the mask only there, so the
 * image is not kept. A touch listener claims every touch that reaches it, and the end of a touch
 * calls close, which pops the layer and then runs the callback.
 */
#include "app/ui/dialogs/GuideUI.h"

#include <algorithm>

#include "app/DialogStack.h"
#include "app/ShortCode.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"

namespace kv {

GuideUI::GuideUI(engine::ImageView* mask, const std::string& message, std::function<void()> callback)
    : _callback(std::move(callback)) {
    _NAME = kName;
    setOpacity(0);
    shortCode().media.frames().addSpriteFramesWithFile("common_ui.plist", "common_ui.png");
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    _board = layout ? layout->getChildByName("Image_4") : nullptr;
    _label = _board ? _board->getChildByName("BitmapLabel_5") : nullptr;
    if (auto* text = dynamic_cast<engine::TextBMFont*>(_label)) text->setString(message);

    buildMask(mask);

    // Without a mask the arrow points at the middle of the screen.
    const engine::Vec2 at = mask ? mask->getPosition() : engine::Vec2{kScreenWidth / 2, kScreenHeight / 2};
    auto arrow = engine::Sprite::createWithSpriteFrameName("guide_arrow.png");
    const bool above = at.y <= kScreenHeight / 2;  // a low area gets its arrow above it, pointing down
    // For an area at y 200 in the lower half, the arrow starts at 300 and is flipped; in the upper
    // half it starts 120 below the area.
    arrow->setPosition(at.x, above ? at.y + 100 : at.y - 120);
    arrow->setFlippedY(above);
    arrow->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::MoveBy::create(0.5f, {0, 50}), engine::MoveBy::create(0.5f, {0, -50}))));
    _arrow = arrow.get();
    addChild(arrow);
    const float h = arrow->getContentSize().height;
    // The board goes on the far side of the arrow from the area. With the arrow at 300 and 60
    // high, the board lands at 300 + 60 + 50 = 410.
    if (_board) _board->setPosition(arrow->getPositionX(), above ? arrow->getPositionY() + h + 50 : arrow->getPositionY() - h);

    _listener = engine::EventListenerTouchOneByOne::create();
    _listener->setSwallowTouches(true);
    // Returning true claims the touch; without it onTouchEnded would not be called. Touches inside
    // the clear rectangle are claimed as well and also close the guide.
    _listener->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    _listener->onTouchEnded = [this](engine::Touch*, engine::Event*) { close(); };
    // On the layout, which lies above the dialog base and its own swallowing listener.
    shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(_listener, root() ? root() : this);
}

// The listener's callback holds a bare this, so it must not outlive the guide. The global is
// looked up with find because it may already be gone.
GuideUI::~GuideUI() {
    if (_listener && _listener->isRegistered())
        if (auto* sc = ShortCodeGlobal::find()) sc->eventDispatcher.removeEventListener(_listener.get());
}

// The darkening is drawn as four bands around the mask's rectangle, the whole screen when there
// is no mask.
void GuideUI::buildMask(engine::ImageView* mask) {
    auto layer = engine::Node::create();
    layer->setContentSize({kScreenWidth, kScreenHeight});
    layer->setAnchorPoint({0.5f, 0.5f});
    layer->setPosition(kScreenWidth / 2, kScreenHeight / 2);
    _maskLayer = layer.get();
    addChild(layer, -1);
    if (mask) {
        const engine::Size s = mask->getContentSize();
        const engine::Vec2 a = mask->getAnchorPoint(), p = mask->getPosition();
        // The anchor turns the position into edges: a 200 wide mask with anchor 0.5 at x 300 spans
        // 200 to 400. Clamping to the screen, with x0 as the lower limit for x1, keeps sizes from
        // going negative.
        const float x0 = std::clamp(p.x - a.x * s.width, 0.0f, kScreenWidth);
        const float y0 = std::clamp(p.y - a.y * s.height, 0.0f, kScreenHeight);
        const float x1 = std::clamp(p.x + (1 - a.x) * s.width, x0, kScreenWidth);
        const float y1 = std::clamp(p.y + (1 - a.y) * s.height, y0, kScreenHeight);
        _hole = {x0, y0, x1 - x0, y1 - y0};
    } else {
        // An empty hole at the centre makes the lower and upper bands meet there and cover the
        // screen; the side bands have no height and are skipped.
        _hole = {kScreenWidth / 2, kScreenHeight / 2, 0, 0};
    }
    const float x0 = _hole.minX(), y0 = _hole.minY(), x1 = _hole.maxX(), y1 = _hole.maxY();
    // The side bands span only the height of the hole, so no two translucent bands overlap and
    // darken twice.
    const engine::Rect bands[] = {{0, 0, kScreenWidth, y0},
                                  {0, y1, kScreenWidth, kScreenHeight - y1},
                                  {0, y0, x0, y1 - y0},
                                  {x1, y0, kScreenWidth - x1, y1 - y0}};
    for (const engine::Rect& b : bands) {
        if (b.size.width <= 0 || b.size.height <= 0) continue;
        auto band = engine::LayerColor::create({0, 0, 0, kDarkAlpha}, b.size.width, b.size.height);
        band->setPosition(b.origin);
        layer->addChild(band);
    }
}

void GuideUI::close() {
    if (_closed) return;
    _closed = true;
    // Popping may release the last other reference, and _callback is still read afterwards.
    engine::RefPtr<GuideUI> self(this);
    ovPopLayer();
    if (_callback) _callback();
}

}  // namespace kv
