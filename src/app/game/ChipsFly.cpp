/*
 * Plays one of three chip effects on a node that removes itself at the end: a flight of chips to a
 * target, a fountain from below the screen, or fireworks. The constructor picks the effect from
 * the optional type and starts it at once; show also attaches the node to a parent. In a flight,
 * landing chips add their shares of the sum to the user's chips, and _credited and _done record
 * how far that has got, for onExit to settle the rest. Sprite tags carry the number that tells a
 * finished sprite whether it ends the effect.
 */
#include "app/game/ChipsFly.h"

#include <cmath>

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/kavoria/kvm_user.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionPath.h"
#include "engine/base/Random.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/BlendFunc.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"

namespace kv {
namespace {

using engine::Vec2;

std::string sharedSound(std::string_view key) {
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? s->sound(999, key) : std::string();
}

// One of the listed factors, drawn from the shared source.
double pick(std::initializer_list<double> values) {
    const auto i = engine::random().nextInt(0, static_cast<int64_t>(values.size()) - 1);
    return *(values.begin() + i);
}

double spreadFactor() { return pick({0.8, 0.9, 1.0, 1.1, 1.2}); }

struct Burst {
    const char* prefix;
    int frames;
};
// Cycles through four colours by number: 1 is purple, 2 red, 3 yellow, 4 blue, and 5 purple again.
Burst burstFor(int i) {
    switch (i % 4) {
        case 1: return {"iap_fire_purple_", 11};
        case 2: return {"iap_fire_red_", 16};
        case 3: return {"iap_fire_yellow_", 11};
        default: return {"iap_fire_blue_", 18};
    }
}

}  // namespace

engine::RefPtr<ChipsFly> ChipsFly::create(Vec2 startPos, Vec2 endPos, engine::Node* endNode, std::optional<int64_t> chips,
                                          float timeOrCount, std::optional<int> type, Callback callback) {
    return engine::make<ChipsFly>(startPos, endPos, endNode, chips, timeOrCount, type, std::move(callback));
}

// Splits the sum evenly and gives the remainder of the division to the last chip, so the shares
// add up to exactly the sum. Were kChipsImageNum 10, a sum of 1003 would give 100 to each of chips
// 1 to 9 and 103 to chip 10, and a sum of 7 would come whole with chip 10. A sum of zero or less
// gives 0.
int64_t ChipsFly::landingShare(int64_t chips, int chipNumber) {
    if (chips <= 0) return 0;
    const int64_t share = chips / kChipsImageNum;
    return chipNumber == kChipsImageNum ? share + chips % kChipsImageNum : share;
}

// timeOrCount is seconds for a flight but a number of sprites for types 2 and 3, where the
// fraction is cut off and a result of zero or less takes the default: 2.9 means 2, and 0.5 means
// the default. Any other type, or none, starts a flight.
ChipsFly::ChipsFly(Vec2 startPos, Vec2 endPos, engine::Node* endNode, std::optional<int64_t> chips, float timeOrCount,
                   std::optional<int> type, Callback callback)
    : _type(type), _callBack(std::move(callback)), _chips(chips.value_or(0)), _flyTime(timeOrCount),
      _flyType(type ? 1 : 0), _startPos(startPos), _endPos(endPos) {
    const bool fireworks = type && *type == 3;
    _plistName = fireworks ? "iap_fire_flower.plist" : "iap_wheel_ani.plist";
    _pngName = fireworks ? "iap_fire_flower.png" : "iap_wheel_ani.png";
    auto& frames = shortCode().media.frames();
    frames.addSpriteFramesWithFile(_plistName, _pngName);
    // The flight's stars are frames of the shared atlas.
    frames.addSpriteFramesWithFile("common_ui.plist");
    const auto* vars = GlobalVarGlobal::find();
    _spSize = vars && !vars->g_isIPad ? static_cast<float>(vars->g_NotPad_UI_Scale) : 1.0f;
    _winSize = ovGetVisiableSize();
    if (endNode) _endSize = endNode->getBoundingBox().size;
    if (type && *type == 2) {
        const int count = static_cast<int>(timeOrCount);
        startFountain(count <= 0 ? kDefaultFountain : count);
    } else if (fireworks) {
        const int count = static_cast<int>(timeOrCount);
        _fireNum = count <= 0 ? kDefaultFireworks : count;
        startFireworks(_fireNum);
    } else {
        startFlight();
    }
}

ChipsFly::~ChipsFly() = default;

std::string ChipsFly::chipFrame() const {
    return "iap_chips_kind_" + std::to_string(engine::random().nextInt(1, 9)) + ".png";
}

void ChipsFly::startFlight() {
    ovPlayEffect(sharedSound("special_fly"));
    // With a type given, sprites start exactly at _startPos. Without one, each draws its own
    // height factor, so a y of 100 becomes 80 to 120, while a y of 0 stays 0.
    auto place = [this](engine::Sprite* s) {
        if (_flyType == 1)
            s->setPosition(_startPos);
        else
            s->setPosition(_startPos.x, static_cast<float>(_startPos.y * spreadFactor()));
    };
    for (int i = 1; i <= kChipsImageNum; ++i) {
        auto chip = engine::Sprite::createWithSpriteFrameName(chipFrame());
        place(chip.get());
        chip->setScale(_spSize * (1 - 0.04f * (i - 1)));
        chip->setTag(kChipTagBase + i);
        chip->setVisible(false);
        addChild(chip);
        engine::Sprite* raw = chip.get();
        // Chips leave 0.05 s apart and fly equally long, so the one with the highest number lands
        // last, which landed relies on to finish.
        chip->runAction(engine::Sequence::create(engine::DelayTime::create((i - 1) * 0.05f),
                                                 engine::CallFunc::create([this, raw] { startPath(raw); })));
        if (i == 1) continue;
        auto star = engine::Sprite::createWithSpriteFrameName("fly_star.png");
        place(star.get());
        star->setScale(_spSize * (1.2f - 0.03f * (i - 1)));
        // Not a chip number, so a landing star pays nothing and can't end the effect.
        star->setTag(0);
        star->setVisible(false);
        star->setBlendFunc(engine::BlendFunc::additive());
        addChild(star);
        engine::Sprite* rawStar = star.get();
        star->runAction(engine::Sequence::create(engine::DelayTime::create((i - 1) * 0.07f),
                                                 engine::CallFunc::create([this, rawStar] { startPath(rawStar); })));
    }
}

// Bends the path with two control points: the first mirrors the start's x, the second lies at
// about twice the target's x. From (100, 200) to (300, 600), with a = 0.8, c = 2 and both height
// factors 1, they are (-80, 280) and (600, 480). The factors are drawn anew for each sprite, so
// the sprites spread out.
void ChipsFly::startPath(engine::Sprite* sprite) {
    sprite->setVisible(true);
    const Vec2 start = sprite->getPosition();
    const float dy = _endPos.y - start.y;
    const double a = pick({0.8, 0.9});
    const double c = pick({1.8, 1.9, 2.0});
    const double b = spreadFactor();
    const double b2 = spreadFactor();
    engine::BezierConfig cfg;
    cfg.controlPoint1 = {static_cast<float>(-start.x * a), static_cast<float>((start.y + 0.2f * dy) * b)};
    cfg.controlPoint2 = {static_cast<float>(_endPos.x * c), static_cast<float>((start.y + 0.7f * dy) * b2)};
    cfg.endPosition = _endPos;
    auto path = engine::Spawn::create(engine::BezierTo::create(_flyTime, cfg),
                                      engine::RotateBy::create(_flyTime, 360.0f * _rotateDir));
    _rotateDir = -_rotateDir;
    sprite->runAction(engine::Sequence::create(
        engine::EaseSineInOut::create(path),
        engine::CallFuncN::create([this](engine::Node* n) { landed(static_cast<engine::Sprite*>(n)); })));
}

void ChipsFly::landed(engine::Sprite* sprite) {
    const int tag = sprite->getTag();
    // The callback and removeFromParent below may drop the last outside reference to this node;
    // self keeps it alive to the end of the method.
    engine::RefPtr<ChipsFly> self(this);
    sprite->removeFromParent();
    if (tag <= kChipTagBase) return;
    const int number = tag - kChipTagBase;
    ++_landed;
    if (const int64_t share = landingShare(_chips, number); share > 0) {
        // Counted even when there is no user to pay, so creditRemainder doesn't take this share as
        // still open.
        _credited += share;
        if (auto* user = kvm::UserGlobal::find()) user->addChips(share);
    }
    if (_endSize) {
        for (int k = 0; k < 3; ++k) {
            if (!_sparkles[k]) {
                auto s = engine::Sprite::createWithSpriteFrameName("fly_star.png");
                s->setScale(1.5f);
                s->setTag(kSparkleTagBase + 1 + k);
                s->setBlendFunc(engine::BlendFunc::additive());
                _sparkles[k] = s.get();
                addChild(s);
            }
            // The offset factor runs from -0.5 to 0.5, so with a width of 80 a sparkle lies at
            // most 40 to either side of _endPos.
            const double r = engine::random().nextReal(), r2 = engine::random().nextReal();
            _sparkles[k]->setPosition(_endPos.x + static_cast<float>((r - 0.5) * _endSize->width),
                                      _endPos.y + static_cast<float>((r2 - 0.5) * _endSize->height));
        }
    }
    if (number == kChipsImageNum) {
        // Set before the callback and the removal, so that creditRemainder, reached through
        // onExit, pays nothing more.
        _done = true;
        if (_callBack) {
            Callback cb = _callBack;
            cb();
        }
        removeFromParent();
    }
}

void ChipsFly::startFountain(int count) {
    ovPlayEffect(sharedSound("special_jump"));
    auto holder = engine::Node::create();
    addChild(holder, 1);
    const Vec2 from{ovGetVisiablePositionX(0.5f), ovGetVisiablePositionY(-0.1f)};
    const float height = ovGetVisiablePositionY(0.99f);
    for (int i = 1; i <= count; ++i) {
        auto chip = engine::Sprite::createWithSpriteFrameName(chipFrame());
        chip->setScale(_spSize);
        chip->setTag(i);
        chip->setPosition(from);
        // Odd chips come down right of the centre and even ones left: at width 1000 and r = 0.5,
        // chip 1 goes to x 750 and chip 2 to x 250.
        const float d = (i % 2 == 1) ? 1.0f : -1.0f;
        const double r = engine::random().nextReal();
        const Vec2 to{static_cast<float>(_winSize.width * (0.5 + 0.5 * d * r)), from.y};
        holder->addChild(chip);
        chip->runAction(engine::Sequence::create(
            engine::DelayTime::create(0.02f * (i - 1)), engine::JumpTo::create(1.0f, to, height, 1),
            engine::CallFuncN::create([this, count](engine::Node* n) { fountainLanded(n, count); })));
    }
}

void ChipsFly::fountainLanded(engine::Node* chip, int count) {
    const int tag = chip->getTag();
    engine::RefPtr<ChipsFly> self(this);
    chip->removeFromParent();
    // Chips start 0.02 s apart and each jump lasts 1 s, so the chip tagged count comes down last.
    if (tag < count) return;
    _done = true;
    if (_callBack) {
        Callback cb = _callBack;
        cb();
    }
    ovEvtDispatcher(EventType::EVT_CHIPS_ANIMATION_OVER);
    removeFromParent();
}

void ChipsFly::startFireworks(int count) {
    for (int i = 1; i <= count; ++i) {
        const Burst burst = burstFor(i);
        auto fire = engine::Sprite::createWithSpriteFrameName(std::string(burst.prefix) + "1.png");
        fire->setScale(_spSize * 3);
        fire->setBlendFunc(engine::BlendFunc::additive());
        fire->setTag(i);
        fire->setVisible(false);
        const auto k = engine::random().nextInt(1, 9);
        const auto m = engine::random().nextInt(1, 6);
        // With k from 1 to 9 and m from 1 to 6, bursts lie at 10 to 90 percent of the width and 40
        // to 90 percent of the height.
        fire->setPosition(static_cast<float>(_winSize.width * k * 0.1), static_cast<float>(_winSize.height * (0.3 + m * 0.1)));
        addChild(fire, 2);
        auto anim = engine::Animation::createWithFrameSequence(burst.prefix, 1, burst.frames, 0.05f);
        anim->setRestoreOriginalFrame(true);
        const float delay = static_cast<float>(engine::random().nextReal() + 0.5);
        fire->runAction(engine::Sequence::create(
            engine::DelayTime::create(delay), engine::Show::create(), engine::Animate::create(anim),
            engine::CallFuncN::create([this, count](engine::Node* n) {
                const int tag = n->getTag();
                engine::RefPtr<ChipsFly> self(this);
                n->removeFromParent();
                if (tag == count) {
                    _done = true;
                    removeFromParent();
                }
            })));
    }
}

// Pays the gap between the sum and the shares already credited: a sum of 100 with 30 credited
// gives 70. Raising _credited to the sum makes a second call do nothing.
void ChipsFly::creditRemainder() {
    if (_done || _chips <= 0 || _credited >= _chips) return;
    const int64_t rest = _chips - _credited;
    _credited = _chips;
    if (auto* user = kvm::UserGlobal::find()) user->addChips(rest);
}

void ChipsFly::onExit() {
    engine::Node::onExit();
    // A screen that closes before the last chip lands still gets the whole amount.
    creditRemainder();
    if (auto* sc = ShortCodeGlobal::find()) sc->media.frames().removeSpriteFramesFromFile(_plistName);
}

// Without a parent the running scene takes the node. With no scene either, the result is null and
// the new node goes with fly, its local holder. The returned pointer doesn't own the node: it is
// good only while the node stays attached, and the effect detaches itself when it ends.
ChipsFly* ChipsFly::show(Vec2 startPos, Vec2 endPos, engine::Node* endNode, std::optional<int64_t> chips,
                         float timeOrCount, engine::Node* parent, std::optional<int> type, Callback callback) {
    auto fly = create(startPos, endPos, endNode, chips, timeOrCount, type, std::move(callback));
    if (!parent) parent = shortCode().director.getRunningScene();
    if (!parent) return nullptr;
    parent->addChild(fly, kTopZ);
    fly->setGlobalZOrder(static_cast<float>(kTopZ));
    return fly.get();
}

}  // namespace kv
