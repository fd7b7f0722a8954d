/*
 * Moves one reel column through a spin, one tick per update() call. setStartSpin begins the
 * wind-up, and the column keeps turning until setOverSpin hands over the result; from there
 * update() carries it through Running, Overshoot, Settling and AtRest by itself. The cells lie in
 * `list` from bottom to top with the first and the last outside the window, so visible row r is
 * list[r + 1]. Heights are measured from startPosY, the home of the bottom cell, and placeHome
 * seats the cells on it again whenever a stopping phase ends.
 */
#include "app/game/machine/ItemVol.h"

#include <algorithm>
#include <cmath>

#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/machine/GameStatus.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Sprite.h"

using engine::Sprite;
using engine::Vec2;

namespace {
constexpr float kTopSpeed = 15;
constexpr float kStartSpeed = -2;
constexpr float kStartAcc = 0.3f;
constexpr float kBounceAcc = 3;

// The table is flat: one group of perRow entries per cell, bottom cell first, and one entry per
// column within a group. With 25 entries and 5 cells perRow is 5, so cell 2 of column 3 reads
// entry 2 * 5 + 3 = 13.
int defaultSymbol(int cell, int count, int column) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || !g->gMachineInfo || count <= 0) return 0;
    const auto& items = g->gMachineInfo->default_items;
    const size_t perRow = items.size() / static_cast<size_t>(count);
    const size_t at = static_cast<size_t>(cell) * perRow + static_cast<size_t>(column);
    // A table shorter than the reel set leaves the rest to chance.
    if (perRow == 0 || static_cast<size_t>(column) >= perRow || at >= items.size()) return 0;
    return items[at];
}

// Height of the bounce above home: half the scaled base width, so a width of 150 at scale 1 gives
// 75. update() uses it both as the limit of the rise and as the lift for placeHome, so the two
// must stay the same value.
float overshoot() {
    const SlotInfo* info = GameToolsGlobal::find() ? &GameToolsGlobal::find()->gSlotInfo : nullptr;
    return info ? info->baseWidth * info->_item_scale / 2 : 75;
}
}  // namespace

ItemVol::ItemVol(int t, engine::Node* reelLayer, Vec2 start, float step, int count, int column, float iconSize,
                 float rowGap, float barWidth, float barHeight)
    : tag(t), lie(column), layer(reelLayer), interval(step) {
    // Home lies half an icon plus one gap below the window's bottom edge, which hides cell 0. Cell
    // 1, one interval higher, is then centred half an icon above that edge.
    const Vec2 home(start.x, start.y - iconSize / 2 - rowGap);
    for (int i = 0; i < count; ++i) {
        auto cell = CreateItem(layer, home, interval, Vec2(start.x, home.y + static_cast<float>(i) * interval),
                               defaultSymbol(i, count, column), iconSize, rowGap);
        cell->lie = i;
        cell->wrapCells = count;
        list.push_back(std::move(cell));
    }
    sprItemBar = Sprite::createWithSpriteFrameName(kItemBarNormal);
    const engine::Size bar = sprItemBar->getContentSize();
    const float layerHeight = layer ? layer->getContentSize().height : 0;
    sprItemBar->setPosition(start.x, layerHeight / 2);
    // Stretches the frame from its own size to the wanted one: a frame 400 high shown at 300 gets
    // 0.75. A zero dimension keeps the scale at 1 instead of dividing by zero.
    const float sy = bar.height > 0 ? barHeight / bar.height : 1;
    const float sx = bar.width > 0 ? barWidth / bar.width : 1;
    // The slot info is shared, so each new column overwrites this and the value of the column
    // built last remains.
    if (auto* tools = GameToolsGlobal::find()) tools->gSlotInfo._itemBar_scale = sy;
    sprItemBar->setScale(sx, sy);
    if (layer) layer->addChild(sprItemBar, kItemBarZ);
    startPosY = home.y;
}

// The layer holds these sprites as children too, so dropping the column's own references would
// leave them on screen.
ItemVol::~ItemVol() {
    if (sprItemBar) sprItemBar->removeFromParent();
    if (_specSpr) _specSpr->removeFromParent();
}

std::unique_ptr<ItemVol> CreateItemVol(int tag, engine::Node* layer, Vec2 start, float interval, int count, int lie,
                                       float iconSize, float rowGap, float barWidth, float barHeight) {
    return std::make_unique<ItemVol>(tag, layer, start, interval, count, lie, iconSize, rowGap, barWidth, barHeight);
}

// A negative speed lifts the cells and a positive one lowers them. From -2 with 0.3 added per
// tick, the column rises for six ticks, turns downwards on the seventh and reaches the cap of 15
// on the 57th.
void ItemVol::setStartSpin() {
    state = Starting;
    rollingSpeed = kStartSpeed;
    rollingAcc = kStartAcc;
    // Only the name is reset here; the sprite keeps its frame. A following setItemBarNormal(false)
    // therefore swaps the frame at once instead of fading.
    _curName = kItemBarNormal;
    for (auto& cell : list) cell->setBeginMove();
}

// The symbols and heart marks are handed to the cells in any mode, but only mode 0 moves the
// column on to its stop. It may come during the wind-up: the speed then jumps straight to the top
// speed.
void ItemVol::setOverSpin(int mode, const std::vector<int>& symbols, const std::vector<int>& heartRows) {
    const int rows = static_cast<int>(list.size()) - 2;
    for (int k = 1; k <= rows; ++k) {
        const size_t at = static_cast<size_t>(k - 1);
        if (at < symbols.size()) list[static_cast<size_t>(k)]->setLastMove(symbols[at]);
    }
    for (int r : heartRows) {
        if (r < 0 || r >= rows) continue;
        list[static_cast<size_t>(r + 1)]->setCornerMarkIcon("item_heart.png", {0.5f, 0.5f}, 0.4f, true);
    }
    if (mode != 0 || list.empty()) return;
    state = Running;
    rollingSpeed = kTopSpeed;
    // Arms the bottom cell as the marker of the stop; update() waits for its state to become 2
    // before it looks for the home position.
    list.front()->lastMoveState = 1;
}

void ItemVol::setCornerMarkIcon(const std::string& file, Vec2 anchor, float scale, bool fromAtlas) {
    for (size_t k = 1; k + 1 < list.size(); ++k) list[k]->setCornerMarkIcon(file, anchor, scale, fromAtlas);
}

void ItemVol::playSpecAnimate(const std::string& base, int first, int count, float delay, float scale) {
    if (_specSpr) _specSpr->removeFromParent();
    _specSpr = Sprite::createWithSpriteFrameName(base + std::to_string(first) + ".png");
    _specSpr->setPosition(sprItemBar->getPosition());
    _specSpr->setScale(scale);
    if (layer) layer->addChild(_specSpr, kColumnOverlayZ);
    Sprite* overlay = _specSpr.get();
    // A later call may have replaced the overlay before this runs. The captured pointer is only
    // compared, never followed, so an old sequence leaves the new overlay alone.
    _specSpr->runAction(engine::Sequence::create(genAniSin(base, count, delay), engine::CallFunc::create([this, overlay] {
        if (_specSpr.get() != overlay) return;
        _specSpr->removeFromParent();
        _specSpr = nullptr;
    })));
}

void ItemVol::colPreheatStart() { playSpecAnimate("col_preheat_", 1, 8, 0.05f, 1); }

void ItemVol::setItemFloat(const std::vector<int>& symbols) {
    for (size_t k = 1; k + 1 < list.size(); ++k)
        if (std::find(symbols.begin(), symbols.end(), list[k]->itemType) != symbols.end()) list[k]->setFloat();
}

// Goes over the hidden cells as well, unlike setItemFloat, which lifts visible ones only.
void ItemVol::setFloatGone() {
    for (auto& cell : list) cell->removeFloat();
}

// Swaps at once only if the bar already bears this name and no animation is wanted; a change of
// name fades even with animate false. The opacity is restored because a fade may have been cut off
// halfway.
void ItemVol::switchBar(const char* frame, bool animate) {
    if (_curName && *_curName == frame && !animate) {
        sprItemBar->stopAllActions();
        sprItemBar->setSpriteFrame(frame);
        sprItemBar->setOpacity(255);
        return;
    }
    sprItemBar->stopAllActions();
    std::string target = frame;
    sprItemBar->runAction(engine::Sequence::create(engine::FadeOut::create(0.2f), engine::CallFunc::create([this, target] {
                                                       // The name changes together with the frame, in the
                                                       // dark middle of the fade. Until then _curName still
                                                       // tells what the bar shows.
                                                       _curName = target;
                                                       sprItemBar->setSpriteFrame(target);
                                                   }),
                                                   engine::FadeIn::create(0.2f)));
}

void ItemVol::setItemBarNormal(bool animate) { switchBar(kItemBarNormal, animate); }
void ItemVol::setItemBarFree(bool animate) { switchBar(kItemBarFree, animate); }

void ItemVol::moveAll(float d) {
    d *= speedFactor;
    for (auto& cell : list) cell->setPosAdd(d);
}

// Sets heights from the index rather than by adding to them, which removes the rounding and
// overrun gathered while moving.
void ItemVol::placeHome(float lift) {
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->setPos(list[i]->spr->getPositionX(), startPosY + static_cast<float>(i) * interval + lift);
}

void ItemVol::update() {
    if (list.empty()) return;
    Item& bottom = *list.front();
    switch (state) {
        case Starting:
            rollingSpeed = std::min(rollingSpeed + rollingAcc, kTopSpeed);
            moveAll(rollingSpeed * gRollSpeedAddition);
            break;
        case Running:
            moveAll(rollingSpeed * gRollSpeedAddition);
            if (bottom.lastMoveState == 2) {
                for (auto& cell : list)
                    if (cell->lastMoveState == 0) cell->lastMoveState = 2;
                // A tick rarely ends exactly on the home height, so passing it counts as arrival
                // and placeHome takes back the excess.
                if (bottom.getPosY() <= startPosY) {
                    state = Overshoot;
                    rollingAcc = kBounceAcc;
                    rollingSpeed = 0;
                    placeHome(0);
                    // A short pitch can bring the bottom cell home before a visible cell wrapped
                    // once more; the result is put in place then, never left out.
                    for (size_t k = 1; k + 1 < list.size(); ++k)
                        if (list[k]->specItemType != -1 && list[k]->itemType != list[k]->specItemType)
                            list[k]->setType(list[k]->specItemType);
                }
            }
            break;
        case Overshoot:
            // The speed builds up from 0 in steps of 3, so the rise after n ticks is 3, 9, 18, 30,
            // 45, 63, 84. With both speed factors at 1 and a bounce of 75, the seventh tick passes
            // the limit and the cells are set back to 75.
            rollingSpeed -= kBounceAcc;
            moveAll(rollingSpeed * gRollSpeedAddition);
            if (bottom.getPosY() >= startPosY + overshoot()) {
                state = Settling;
                rollingSpeed = 0;
                // The sound plays at the top of the bounce, before the column has settled.
                playSlotEffect(stopSound ? *stopSound : machineSound("drop"));
                placeHome(overshoot());
            }
            break;
        case Settling:
            rollingSpeed += kBounceAcc;
            moveAll(rollingSpeed * gRollSpeedAddition);
            // Rounding up lets the fall end within the last fraction of a unit above home.
            if (bottom.getPosY() <= std::ceil(startPosY)) {
                // State and positions are final before the event goes out, so a listener that asks
                // isTurning() gets false.
                state = AtRest;
                rollingSpeed = 0;
                placeHome(0);
                engine::Value data = engine::Value::map();
                data["tag"] = engine::Value(static_cast<int64_t>(tag));
                data["lie"] = engine::Value(static_cast<int64_t>(lie + 1));
                engine::Director::getInstance().getEventDispatcher().dispatchCustomEvent(EventType::EVT_MACHINE_STOP_ONE,
                                                                                         data);
            }
            break;
        default:
            break;
    }
}

void ItemVol::halt() {
    if (!isTurning()) return;
    state = AtRest;
    rollingSpeed = 0;
    placeHome(0);
    for (auto& cell : list) {
        cell->setBeginMove();
        // -1 stands for no pending result. Left in place, the old symbol would be forced onto the
        // cell at the end of the next stop.
        cell->specItemType = -1;
    }
}
