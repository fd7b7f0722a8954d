/*
 * Runs one reel cell: it moves the symbol sprite down, wraps it to the top of the column with a
 * new symbol, and draws highlights, badges and frozen copies around it. Symbol changes go through
 * setType, which swaps the frame, remembers it and rescales the sprite. The constructor also
 * writes the symbol scale into the shared gSlotInfo, which the glow and the frozen copy read
 * later. Win effects started by playAnimate or playAi run until stopAnimate, which also strips
 * everything hanging on the symbol.
 */
#include "app/game/machine/Item.h"

#include "app/AppMacro.h"
#include "app/GlobalVar.h"
#include "app/game/GameTools.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"

using engine::RefPtr;
using engine::Sprite;
using engine::Vec2;

namespace {

int randomRollingSymbol() { return static_cast<int>(engine::random().nextInt(kFirstSymbol, kLastRollingSymbol)); }


// Null when there is no machine table or no entry for the id, which callers take as no animation.
// The result points into the table and is not owned.
const SymbolAnimation* animationOf(int id) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || !g->gMachineInfo) return nullptr;
    auto it = g->gMachineInfo->ani_item.find(id);
    return it == g->gMachineInfo->ani_item.end() ? nullptr : &it->second;
}

float frameWidth(const Sprite* s) { return s ? s->getContentSize().width : 0; }

// The width of the first symbol's frame, the size the machine's symbol art is drawn at.
float referenceSymbolWidth() {
    const std::string name = getItemIconByType(kFirstSymbol);
    const engine::SpriteFrame* frame = name.empty() ? nullptr : engine::SpriteFrameCache::getInstance().getSpriteFrameByName(name);
    return frame ? frame->getOriginalSize().width : 0;
}

// The glow behind a symbol that wins: five frames over the cell, 1.2 times the symbol's width.
void startGlow(Sprite& glow, const Sprite& symbol) {
    // A glow may still be looping from an earlier call; stopping it first keeps two loops from
    // running on one sprite.
    glow.stopAllActions();
    glow.setSpriteFrame("2048_gs_bk1.png");
    glow.setOpacity(255);
    glow.setColor({255, 255, 255});
    glow.setPosition(symbol.getPosition());
    const float hw = frameWidth(&glow);
    const float itemScale = GameToolsGlobal::find() ? gSlotInfo()._item_scale : 1;
    // Content sizes ignore scale, so the symbol's scale is multiplied in. A glow frame 200 wide
    // behind a symbol frame 100 wide at scale 0.8 gets 1.2 x 0.5 x 0.8 = 0.48.
    glow.setScale(hw > 0 ? 1.2f * (frameWidth(&symbol) / hw) * itemScale : 1.2f * itemScale);
    glow.runAction(genAniRep("2048_gs_bk", 5, 0.05f));
}

// Shows the frame of symbol `id` in the current machine's table, or of id 10 when the id has none
// there or the atlas lacks it, looked up once: a turning column changes a cell's symbol every few
// frames. Returns the symbol's own frame, or null when another stood in (or nothing did).
engine::SpriteFrame* showSymbol(Sprite& sprite, int id) {
    const engine::SpriteFrameCache& frames = engine::SpriteFrameCache::getInstance();
    const std::string name = getItemIconByType(id);
    if (engine::SpriteFrame* f = name.empty() ? nullptr : frames.getSpriteFrameByName(name)) {
        sprite.setSpriteFrame(f);
        return f;
    }
    const std::string boat = getItemIconByType(KELD_BRIMSA_SYMBOL_BOAT);
    if (boat.empty()) {
        sprite.setSpriteFrame(name);
    } else if (engine::SpriteFrame* f = frames.getSpriteFrameByName(boat)) {
        sprite.setSpriteFrame(f);
    } else {
        sprite.setSpriteFrame(boat);  // not there either: the sprite shows and reports what is missing
    }
    return nullptr;
}
}  // namespace

Item::Item(engine::Node* farLayer, Vec2 startPos, float step, Vec2 position, int type, float icon, float /*rowGap*/)
    : far(farLayer), start(startPos), interval(step), iconSize(icon) {
    itemType = type == 0 ? randomRollingSymbol() : type;
    spr = Sprite::create();
    _symbolFrame = showSymbol(*spr, itemType);
    spr->setPosition(position);
    sprAnimate = Sprite::createWithSpriteFrameName("2048_gs_bk1.png");
    sprAnimate->setPosition(position);
    sprAnimate->setOpacity(0);
    // Must come before the scale is worked out below, which falls back to the sprite's own scale
    // when the reference frame is missing.
    fitSymbol();
    // The machine's symbol scale is that of its ordinary symbols, not of whichever symbol this
    // cell happens to start with (the jackpot frame is smaller than the others).
    const float reference = referenceSymbolWidth();
    const float scale = reference > 0 ? iconSize / reference : spr->getScaleX();
    // Shared by all cells: each new cell overwrites it, so the last one built decides.
    if (auto* tools = GameToolsGlobal::find()) tools->gSlotInfo._item_scale = scale;
    sprAnimate->setScale(scale);
    if (far) {
        far->addChild(spr, kItemZ);
        far->addChild(sprAnimate, kItemHighlightZ);
    }
}

Item::~Item() {
    // The corner mark is not listed because it is a child of the symbol sprite and leaves with it.
    for (auto* s : {spr.get(), sprAnimate.get(), itemFloat.get(), itemFloatBg.get()})
        if (s) s->removeFromParent();
}

std::unique_ptr<Item> CreateItem(engine::Node* far, Vec2 start, float interval, Vec2 position, int type, float iconSize,
                                 float rowGap) {
    return std::make_unique<Item>(far, start, interval, position, type, iconSize, rowGap);
}

void Item::setType(int id) {
    itemType = id;
    // The frame is changed before fitSymbol, which reads the width of the frame now shown.
    _symbolFrame = showSymbol(*spr, id);
    fitSymbol();
}

void Item::fitSymbol() {
    // Every symbol fills the icon size, whatever the size of its frame.
    const float w = frameWidth(spr.get());
    spr->setScale(w > 0 ? iconSize / w : 1);
}

void Item::setPos(float x, float y) { spr->setPosition(x, y); }

float Item::getPosY() const { return spr->getPositionY(); }

void Item::setPosAdd(float d) {
    float y = spr->getPositionY() - d;
    const float x = spr->getPositionX();
    // Past the lower edge the cell jumps up by the whole column length, which keeps its spacing to
    // the others. With start.y 0, a frame 100 wide, interval 100 and 5 cells, a step of 10 from
    // -45 gives -55, which becomes 445. There is one jump per call, so a step must stay well below
    // the column length.
    if (y <= start.y - frameWidth(spr.get()) / 2) {
        const SlotInfo* info = GameToolsGlobal::find() ? &GameToolsGlobal::find()->gSlotInfo : nullptr;
        // The column's full length in cells; the column tells its cells (wrapCells), which equals
        // rows + 2 x extend of the slot description when that is set.
        int cells = wrapCells;
        if (cells <= 0 && info) cells = info->_mode_h + 2 * info->_extend;
        y += static_cast<float>(cells) * interval;
        int id = itemType;
        // State 0 rolls random symbols. In state 1 the next wrap takes the result symbol and moves
        // to state 2, where later wraps keep it. A specItemType of -1 means no result: state 1
        // then lands on a random symbol and state 2 keeps the current one. setBeginMove resets the
        // state but not specItemType, so setLastMove has to be called before the landing wrap.
        if (lastMoveState == 2) {
            if (specItemType != -1) id = specItemType;
        } else {
            id = randomRollingSymbol();
            if (lastMoveState == 1) {
                lastMoveState = 2;
                if (specItemType != -1) id = specItemType;
            }
        }
        setType(id);
    }
    // Only the symbol moves. The highlight is brought to it when the glow next starts, and a
    // frozen copy stays where it was made.
    spr->setPosition(x, y);
}

void Item::setTopZorder() {
    // A cell built without a layer has no parent and is left alone. The raised symbol passes the
    // win lines at 20 but stays under the highlight at 1012.
    if (spr->getParent()) spr->getParent()->reorderChild(spr.get(), kItemTopZ);
}

void Item::setNorZorder() {
    if (spr->getParent()) spr->getParent()->reorderChild(spr.get(), kItemZ);
}

void Item::playAnimate(bool five) {
    startGlow(*sprAnimate, *spr);
    // At most one of these two has an effect: the loop skips symbols flagged jackpotBadge, and the
    // badge is shown for no others.
    playItemAnimationLoop("wild", true);
    showJackpotAni(five);
}

void Item::playAi() {
    startGlow(*sprAnimate, *spr);
    const SlotInfo* info = GameToolsGlobal::find() ? &gSlotInfo() : nullptr;
    if (!info) return;
    const std::string* base = nullptr;
    int frames = 0;
    float duration = 0;
    if (itemType == KELD_BRIMSA_SYMBOL_WILD_A && info->anim_wild) {
        base = &info->anim_wild_name;
        frames = info->anim_wild_frame;
        duration = info->anim_wild_duration;
    } else if (itemType == KELD_BRIMSA_SYMBOL_JACKPOT && info->anim_jack) {
        base = &info->anim_jack_name;
        frames = info->anim_jack_frame;
        duration = info->anim_jack_duration;
    } else if (itemType == KELD_BRIMSA_SYMBOL_SPEC && info->anim_spec) {
        // The special symbol has no frames of its own: its machine's loop, when it has one.
        playItemAnimationLoop("special", true);
        return;
    }
    // Incomplete settings leave just the glow.
    if (!base || base->empty() || frames <= 0 || duration <= 0) return;
    spr->stopAllActions();
    spr->runAction(genAniRep(*base, frames, duration));
}

void Item::stopAnimate() {
    sprAnimate->stopAllActions();
    sprAnimate->setOpacity(0);
    spr->stopAllActions();
    // Takes off the jackpot badge with its coins, and the corner mark too, so the pointer to it is
    // dropped below. A mark that should stay has to be set again afterwards.
    spr->removeAllChildren();
    sprCornerMark = nullptr;
}

void Item::playItemAnimationLoop(std::string_view name, bool loop) {
    const SymbolAnimation* a = animationOf(itemType);
    // The name acts as a filter: a symbol whose table entry has another ani_name does nothing, so
    // callers can ask without checking the kind first.
    if (!a || a->jackpotBadge || a->ani_name != name) return;
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (lie == 0 || (g && g->gMachineInfo && lie == g->gMachineInfo->row - 1)) return;
    auto frames = genAniSinInterval(a->ani_BaseName, a->ani_Begin, a->ani_End, static_cast<float>(a->ani_Delay));
    // The delay is the pause after the last frame, so a looping symbol rests for ani_LoopTime
    // before each repeat.
    auto once = engine::Sequence::create(frames, engine::DelayTime::create(static_cast<float>(a->ani_LoopTime)));
    if (loop)
        spr->runAction(engine::RepeatForever::create(once));
    else
        spr->runAction(once);
}

void Item::showJackpotAni(bool five) {
    const SymbolAnimation* a = animationOf(itemType);
    if (a && a->jackpotBadge) showZiravAzuzaJackpotAni(five);
}

void Item::showZiravAzuzaJackpotAni(bool five) {
    const engine::Size s = spr->getContentSize();
    auto back = Sprite::createWithSpriteFrameName("item_jack2.png");
    back->setPosition(s.width / 2, s.height / 2);
    back->setScale(0.5f);
    spr->addChild(back);
    const engine::Size b = back->getContentSize();
    // The parts below are children of back and use its coordinates. They also inherit its scale of
    // 0.5, so a coin at 1.5 shows at 0.75 relative to the symbol.
    const Vec2 centre(b.width / 2, b.height / 2);

    auto ring = Sprite::createWithSpriteFrameName("item_jack3.png");
    ring->setPosition(centre);
    ring->runAction(engine::RepeatForever::create(engine::RotateBy::create(1.5f, 360)));
    back->addChild(ring);

    auto caption = Sprite::createWithSpriteFrameName("jackpot_0001.png");
    caption->setPosition(centre);
    caption->runAction(genAniRep("jackpot_000", 14, 0.15f));
    back->addChild(caption);

    auto frame = Sprite::createWithSpriteFrameName("item_jack4.png");
    frame->setPosition(centre);
    back->addChild(frame);

    if (!five) return;
    auto coin = Sprite::createWithSpriteFrameName("coin_0001.png");
    coin->setPosition(centre);
    coin->setScale(1.5f);
    back->addChild(coin);
    // A raw pointer on purpose: back holds the coin and the coin's action holds the callback, so
    // an owning pointer here would close a cycle.
    engine::Node* backing = back.get();
    coin->runAction(engine::Sequence::create(genAniSin("coin_000", 15, 0.1f), engine::CallFunc::create([backing, centre] {
        auto loopCoin = Sprite::createWithSpriteFrameName("coin_loop0001.png");
        loopCoin->setPosition(centre);
        loopCoin->setScale(1.5f);
        loopCoin->runAction(genAniRep("coin_loop000", 15, 0.1f));
        backing->addChild(loopCoin);
    })));
}

void Item::setFloat() {
    // A second call keeps the first copy, even if the cell's symbol has changed since; removeFloat
    // has to come first.
    if (itemFloat) return;
    const float itemScale = GameToolsGlobal::find() ? gSlotInfo()._item_scale : 1;
    itemFloat = Sprite::create();
    showSymbol(*itemFloat, itemType);
    itemFloat->setPosition(spr->getPosition());
    itemFloat->setScale(itemScale);
    // Remembered because the cell under the copy may go on turning and change its itemType.
    floatType = itemType;
    itemFloatBg = Sprite::createWithSpriteFrameName("aurora_1.png");
    itemFloatBg->setPosition(spr->getPosition());
    itemFloatBg->setScale(1.5f);
    itemFloatBg->runAction(genAniRep("aurora_", 19, 0.1f));
    if (far) {
        far->addChild(itemFloat, kItemFloatZ);
        far->addChild(itemFloatBg, kItemFloatGlowZ);
    }
}

void Item::removeFloat() {
    if (itemFloat) {
        itemFloat->removeFromParent();
        itemFloat = nullptr;
        // The cell takes the frozen symbol as the copy goes, replacing whatever it had turned to
        // meanwhile.
        setType(floatType);
        floatType = -1;
    }
    if (itemFloatBg) {
        itemFloatBg->stopAllActions();
        itemFloatBg->removeFromParent();
        itemFloatBg = nullptr;
    }
}

void Item::setCornerMarkIcon(const std::string& file, Vec2 anchor, float scale, bool fromAtlas) {
    removeCornerMarkIcon();
    sprCornerMark = fromAtlas ? Sprite::createWithSpriteFrameName(file) : Sprite::create(file);
    sprCornerMark->setAnchorPoint(anchor);
    sprCornerMark->setScale(scale);
    const engine::Size m = sprCornerMark->getContentSize();
    // Puts a mark with a centred anchor flush in the lower right corner. For a symbol frame 100
    // wide and a 40 by 40 mark at scale 0.5, the position is (90, 10).
    sprCornerMark->setPosition(frameWidth(spr.get()) - m.width * scale / 2, m.height * scale / 2);
    spr->addChild(sprCornerMark);
}

Vec2 Item::getCornerMarkPos() const {
    // Without a mark the symbol's own anchor point is returned, so callers always get a usable
    // position.
    if (!sprCornerMark) return spr->convertToWorldSpaceAR({0, 0});
    return spr->convertToWorldSpace(sprCornerMark->getPosition());
}

void Item::removeCornerMarkIcon() {
    if (!sprCornerMark) return;
    sprCornerMark->removeFromParent();
    sprCornerMark = nullptr;
}

void Item::playSpecialAnimate(int id, const std::string& base, int /*first*/, int count, float delay) {
    // Lets a caller address a whole column: cells showing another symbol ignore the call.
    if (itemType != id) return;
    spr->runAction(genAniRep(base, count, delay));
}

void Item::stopSpecialAnimate() {
    spr->stopAllActions();
    if (_symbolFrame && spr->getSpriteFrame() != _symbolFrame) spr->setSpriteFrame(_symbolFrame.get());
}
