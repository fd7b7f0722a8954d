/*
 * Turns symbol ids and sound keys into file names, builds frame animations, counts money up on
 * labels, plays short sprite effects and decides whether a guide step is shown. Shared settings
 * come from the GameToolsTable global, and nodes built by other modules come from its factories;
 * an unset factory leaves its effect out. Both count-ups are per-frame timers scheduled on the
 * label: one is cancelled through its handle, the other through a SpeedingRollMoney record. Most
 * small effects add a node to a parent and end its action sequence by removing it, so the caller
 * has nothing to clean up; the autospin glow stays until it is switched off.
 */
#include "app/game/GameTools.h"

#include <cmath>
#include <map>
#include <utility>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionPath.h"
#include "engine/events/EventDispatcher.h"
#include "app/event_type.h"
#include "engine/audio/AudioEngine.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/BlendFunc.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Text.h"

using engine::RefPtr;
using engine::Vec2;

GameToolsTable::GameToolsTable() {
    // The size is read once, here. Without a director at this moment it keeps its default, and a
    // later change of the view does not reach it.
    if (auto* d = engine::Director::instance()) visibleSize = d->getVisibleSize();
}

std::string getFileNameByType(int id) {
    // Ids and file numbers do not run in step: id 2 (coin) is item1.png, id 4 (pigeon) is
    // item5.png and id 6 (harp) is item3.png. Do not replace the table with "item" + id;
    // symbolFrames does that for machines 1 and 4, whose art is numbered by id.
    static const std::map<int, const char*> frames{
        {KELD_BRIMSA_SYMBOL_SPEC, "item_spec1.png"},       {KELD_BRIMSA_SYMBOL_COIN, "item1.png"},
        {KELD_BRIMSA_SYMBOL_RUNE, "item2.png"},            {KELD_BRIMSA_SYMBOL_PIGEON, "item5.png"},
        {KELD_BRIMSA_SYMBOL_STEAN, "item4.png"},           {KELD_BRIMSA_SYMBOL_HARP, "item3.png"},
        {KELD_BRIMSA_SYMBOL_BOKEN, "item6.png"},           {KELD_BRIMSA_SYMBOL_SANDGLASS, "item7.png"},
        {KELD_BRIMSA_SYMBOL_HELMET, "item8.png"},          {KELD_BRIMSA_SYMBOL_BOAT, "item9.png"},
        {KELD_BRIMSA_SYMBOL_UNICORN, "item10.png"},        {KELD_BRIMSA_SYMBOL_WILD_A, "item_wild1.png"},
        {KELD_BRIMSA_SYMBOL_FREE, "item_free1.png"},       {KELD_BRIMSA_SYMBOL_JACKPOT, "item1.png"},
        {KELD_BRIMSA_SYMBOL_TRITONSPEC, "triton_spec.png"}, {KELD_BRIMSA_SYMBOL_SPACE, "2048_bigs2.png"},
    };
    auto it = frames.find(id);
    // The jackpot, the coin and an unknown id all give item1.png, so the result alone does not
    // tell a missing entry from a real one.
    return it == frames.end() ? "item1.png" : it->second;
}

std::map<int, std::string> symbolFrames(int machineId) {
    std::map<int, std::string> table;
    // For these two machines the file number is the id itself, so id 2 is item2.png here but
    // item1.png on machines 2 and 3.
    if (machineId == 1 || machineId == 4)
        for (int id = 1; id <= 11; ++id) table[id] = "item" + std::to_string(id) + ".png";
    // Machine 1 gets ids 1 to 14; ids 15 and 16 have no entry, so a lookup must allow for a miss.
    if (machineId == 1) {
        table[KELD_BRIMSA_SYMBOL_WILD_A] = "item_wild.png";
        table[KELD_BRIMSA_SYMBOL_FREE] = "item_scatter.png";
        table[KELD_BRIMSA_SYMBOL_JACKPOT] = "item_jack1.png";
    } else if (machineId == 2 || machineId == 3) {
        // Covers all ids 1 to 16. The jackpot line has to come after this loop, which would
        // otherwise write item1.png over it.
        for (int id = kFirstSymbol; id <= kLastSymbol; ++id) table[id] = getFileNameByType(id);
        // The older set draws the jackpot as a coin; these machines pay it, so it shows as itself.
        table[KELD_BRIMSA_SYMBOL_JACKPOT] = "item_jack1.png";
    } else if (machineId == 4) {
        // Machine 4 ends at id 13: it has no jackpot entry.
        table[KELD_BRIMSA_SYMBOL_WILD_A] = "item_wild1.png";
        table[KELD_BRIMSA_SYMBOL_FREE] = "item_free1.png";
    }
    return table;
}

// Returns a reference into the current machine's table, or to one static empty string when the
// globals, the table or the key are missing. Copy the result if it has to outlive a change of that
// table.
const std::string& machineSound(std::string_view key) {
    static const std::string none;
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || !g->gSound) return none;
    auto it = g->gSound->find(key);
    return it == g->gSound->end() ? none : it->second;
}

int playSlotEffect(const std::string& file) {
    // An empty name is accepted, so the result of machineSound can be passed straight in without a
    // check for a missing key.
    if (file.empty() || !kv::ShortCodeGlobal::find()) return 0;
    return ovPlayEffect(file);
}

// ---- Frame animations

namespace {
// Common last step of the one-shot builders: it sets the time per frame and asks for the former
// frame back, so a symbol that played its animation does not stay on the last picture.
RefPtr<engine::ActionInterval> once(RefPtr<engine::Animation> a, float delay) {
    a->setDelayPerUnit(delay);
    a->setRestoreOriginalFrame(true);
    return engine::Animate::create(std::move(a));
}
}  // namespace

RefPtr<engine::ActionInterval> genAniSin(const std::string& base, int count, float delay) {
    return once(engine::Animation::createWithFrameSequence(base, 1, count, delay), delay);
}

RefPtr<engine::ActionInterval> genAniSinInterval(const std::string& base, int first, int last, float delay) {
    return once(engine::Animation::createWithFrameSequence(base, first, last, delay), delay);
}

RefPtr<engine::Action> genAniRep(const std::string& base, int count, float delay) {
    // Wraps the one-shot action, so the loop has no end of its own: it runs until the action is
    // stopped or the node goes away.
    return engine::RepeatForever::create(genAniSin(base, count, delay));
}

RefPtr<engine::ActionInterval> genAniSinIntervalWithTable(const std::string& base, const std::vector<int>& numbers,
                                                          float delay) {
    return once(engine::Animation::createWithFrameNumbers(base, numbers, delay), delay);
}

// ---- Count-up

void setLabelText(engine::Node* label, const std::string& text) {
    // Tries the text classes one after another, since setString is called on the concrete type. A
    // null pointer or a node of another kind matches none of them and is left alone.
    if (auto* b = dynamic_cast<engine::LabelBMFont*>(label))
        b->setString(text);
    else if (auto* l = dynamic_cast<engine::Label*>(label))
        l->setString(text);
    else if (auto* t = dynamic_cast<engine::TextBMFont*>(label))
        t->setString(text);
    else if (auto* x = dynamic_cast<engine::Text*>(label))
        x->setString(text);
}

engine::Scheduler::Handle genRollMoney(engine::Node* label, int64_t start, int64_t add, double times,
                                       std::function<void()> callback) {
    // With nothing to add, the callback runs inside this call, before the caller has received a
    // handle, and the label text is not touched.
    if (add <= 0 || !label) {
        if (callback) callback();
        return 0;
    }
    // Caps the end at INT64_MAX instead of letting start + add overflow. The subtraction in the
    // test cannot overflow, because add is positive here.
    const int64_t end = start > INT64_MAX - add ? INT64_MAX : start + add;
    const double divisor = times * 29;
    // Example: add 1000 and times 1 give a divisor of 29 and 34.48 rounded down, a step of 34.
    // From 0 the value reaches 986 after 29 frames; that is above 1000 - 34, so the 30th frame
    // shows exactly 1000. A times of 0 or less makes the step the whole add.
    int64_t step = divisor > 0 ? static_cast<int64_t>(std::floor(static_cast<double>(add) / divisor)) : add;
    // A step that rounds to 0 would never reach the end.
    if (step < 1) step = 1;
    setLabelText(label, ovFormatNum1(engine::Value(start)));
    // The running value lives on the heap so that it carries over from frame to frame. Its address
    // also makes the timer key, which keeps two count-ups running on the same label apart.
    auto value = std::make_shared<int64_t>(start);
    // The handle is known only once schedule has returned, after the closure is built. The closure
    // therefore holds this shared slot and reads it when it has to unschedule itself.
    auto handle = std::make_shared<engine::Scheduler::Handle>(0);
    engine::Node* target = label;
    *handle = label->schedule(
        [target, value, handle, end, step, callback = std::move(callback)](float) {
            // The running value passes the end on this frame.
            if (*value > end - step) {
                target->unschedule(*handle);
                setLabelText(target, ovFormatNum1(engine::Value(end)));
                if (callback) callback();
                return;
            }
            *value += step;
            // The test above leaves at least one full step of room, so the value shown here does
            // not go past the end.
            setLabelText(target, ovFormatNum1(engine::Value(*value)));
        },
        0, "genRollMoney_" + std::to_string(reinterpret_cast<uintptr_t>(value.get())));
    return *handle;
}

void genStopRollMoney(engine::Node* label, engine::Scheduler::Handle& handle) {
    if (label && handle) label->unschedule(handle);
    // The caller's variable is cleared through the reference, so a second stop does nothing.
    handle = 0;
}

// One run of the speeding count-up. A handle of 0 means that it is not running; `shown` counts
// from 0 and leaves out `old`, which is added only for display.
struct SpeedingRollMoney::State {
    engine::RefPtr<engine::Node> label;
    engine::Scheduler::Handle handle = 0;
    std::function<void()> callback;
    int64_t old = 0, win = 0, shown = 0, speed = 1, step = 1;
};

// The record keeps its state after a natural end, so a non-null state alone does not mean running;
// the handle has to be checked too.
bool SpeedingRollMoney::running() const { return state && state->handle != 0; }

// The pointer leads into the state, so use it at once: the end of the count-up, a stop or a
// restart makes it stale.
const std::function<void()>* SpeedingRollMoney::callback() const {
    return state && state->callback ? &state->callback : nullptr;
}

void genSpeedingRollMoney(SpeedingRollMoney& roll, engine::Node* label, int64_t old, int64_t win,
                          std::function<void()> callback) {
    // A record holds one run. Starting again cancels the earlier one without its callback, and
    // this happens even when the new label is null.
    genStopSpeedingRollMoney(roll);
    if (!label) return;
    auto st = std::make_shared<SpeedingRollMoney::State>();
    st->label = label;
    st->old = old;
    st->win = win;
    st->step = win > 1000 ? 3 : 1;
    st->callback = std::move(callback);
    // The closure holds the state weakly because the state owns the label and the label owns the
    // timer; a strong reference would close that circle. It also means that dropping the record
    // ends the counting.
    std::weak_ptr<SpeedingRollMoney::State> weak = st;
    st->handle = label->schedule(
        [weak](float) {
            // The local strong reference keeps the state alive to the end of this call, even if
            // the callback below stops or restarts the same record.
            auto s = weak.lock();
            if (!s || !s->handle) return;
            if (s->shown <= s->win) {
                // Example with rollMoneyAcc 3, a win of 10 and a step of 1: the shown amount goes
                // 3, 9, 18 as the speed goes 1, 2, 3. 18 is above the win, so the next frame takes
                // the closing branch and puts old + 10 on the label.
                s->shown += rollMoneyAcc() * s->speed;
                s->speed += s->step;
                setLabelText(s->label.get(), ovFormatNum1(engine::Value(s->old + s->shown)));
                return;
            }
            s->label->unschedule(s->handle);
            // Cleared before the callback runs, so that running() is already false there and the
            // callback may start a new count-up on the same record.
            s->handle = 0;
            setLabelText(s->label.get(), ovFormatNum1(engine::Value(s->old + s->win)));
            // The callback is moved out of the state first: callback() then reports none, and a
            // restart from inside it cannot destroy the function while it is running.
            if (auto cb = std::exchange(s->callback, nullptr)) cb();
        },
        0, "genSpeedingRollMoney_" + std::to_string(reinterpret_cast<uintptr_t>(st.get())));
    roll.state = std::move(st);
}

void genStopSpeedingRollMoney(SpeedingRollMoney& roll) {
    // The state is taken out of the record before it is changed, and its callback is dropped, so a
    // cancelled run does not report an end.
    if (auto st = std::move(roll.state)) {
        if (st->handle && st->label) st->label->unschedule(st->handle);
        st->handle = 0;
        st->callback = nullptr;
    }
    roll.state = nullptr;
}

// ---- Chip effects

namespace {
void warnMissing(const char* what) {
    static std::map<std::string, bool> said;
    // The lookup creates the entry as false on first use, so each distinct text is logged once per
    // program run, however often the effect is asked for.
    if (said[what]) return;
    said[what] = true;
    logWARNING(std::string(what) + " is not available: nothing is shown");
}

engine::Node* runningScene() {
    auto* d = engine::Director::instance();
    return d ? d->getRunningScene() : nullptr;
}
}  // namespace

void genShowAnimation_ChipsFlying(OptionalPoint start, OptionalPoint end, engine::Node* endNode, int64_t chips,
                                  double time, engine::Node* parent, std::optional<int> type, std::function<void()> callback) {
    if (!parent) parent = runningScene();
    auto* tools = GameToolsGlobal::find();
    if (!parent || !tools || !tools->factories.chipsFly) {
        warnMissing("the chip flight");
        // The callback is not run on this path; it is only handed to the factory. A caller must
        // not count on it to continue its own flow.
        return;
    }
    ChipsFlyArgs args{start, end, endNode, chips, time, type, std::move(callback)};
    RefPtr<engine::Node> node = tools->factories.chipsFly(args);
    if (!node) return;
    parent->addChild(node, 9999999);
    node->setGlobalZOrder(9999999);
}

RefPtr<engine::Node> genShowAwardChipsAni(engine::Size size, engine::Vec2 position, bool fullScreen, float chipScale,
                                          int type, std::function<void()> callback) {
    auto* tools = GameToolsGlobal::find();
    if (!tools || !tools->factories.winChipsEffect) {
        warnMissing("the chip rain");
        return nullptr;
    }
    // Unlike the chip flight, the node is not added to any parent here: the caller owns it and
    // must add it for it to be seen.
    return tools->factories.winChipsEffect(size, position, fullScreen, chipScale, type, std::move(callback));
}

RefPtr<engine::Node> genRollMoneyNode(engine::Node* label, int64_t start, int64_t amount, double seconds,
                                      engine::Node* parent, std::function<void()> callback) {
    auto* tools = GameToolsGlobal::find();
    if (!tools || !tools->factories.rollChipsNode) {
        warnMissing("the roll-up node");
        return nullptr;
    }
    return tools->factories.rollChipsNode(label, start, amount, seconds, parent, std::move(callback));
}

void genStopRollMoneyNode(engine::Node* node) {
    auto* tools = GameToolsGlobal::find();
    // Stops quietly when the node or the factory is missing, without the warning that the creating
    // call logs.
    if (node && tools && tools->factories.stopRollChips) tools->factories.stopRollChips(node);
}

// ---- Small effects

void genShowAutoSpinAni(engine::Node* node, bool show) {
    if (!node) return;
    if (!show) {
        if (engine::Node* glow = node->getChildByTag(kAutoSpinAniTag)) {
            glow->stopAllActions();
            glow->removeFromParent();
        }
        return;
    }
    if (const SoundConfigTable* s = SoundConfigGlobal::find()) playSlotEffect(s->sound(999, "autospin"));
    auto glow = engine::Sprite::createWithSpriteFrameName("game_autospin_ani_1.png");
    const engine::Size sz = node->getContentSize();
    glow->setPosition(sz.width / 2, sz.height / 2);
    // The tag is how the call with show false finds this glow again; no pointer to it is kept.
    glow->setTag(kAutoSpinAniTag);
    glow->setScale(2);
    glow->setBlendFunc(engine::BlendFunc::additive());
    glow->runAction(genAniRep("game_autospin_ani_", 24, 0.05f));
    node->addChild(glow);
}

void genShowLabelFlyAndHidden(const std::string& text, engine::Node* node, float scale, std::optional<float> rise) {
    if (!node) return;
    auto label = engine::LabelBMFont::create(text, "zibian_fnt.fnt");
    const engine::Size sz = node->getContentSize();
    label->setScale(scale);
    label->setPosition(sz.width / 2, sz.height / 2);
    node->addChild(label);
    // The rise scales with the node: a height of 100 and no rise given move the label up by 60.
    // The spawn lasts as long as its longer part, so the label stands still for the last of its 3
    // seconds while it finishes fading.
    const float up = sz.height * rise.value_or(0.6f);
    label->runAction(engine::Sequence::create(
        engine::Spawn::create(engine::MoveBy::create(2, Vec2(0, up)), engine::FadeOut::create(3)),
        engine::RemoveSelf::create()));
}

void showTips(const std::string& message) {
    engine::Node* scene = runningScene();
    if (!scene) return;
    const engine::Size vs = ovGetVisiableSize();
    auto strip = engine::LayerColor::create({0, 0, 0, 200}, vs.width, 100);
    // The strip is 100 high and is moved by 100 down and back up, so its height and both moves
    // have to change together. It lives 0.5 + 1 + 0.5 = 2 seconds.
    strip->setPosition(0, ovGetVisiablePositionY(1));
    strip->setName(kTipsBanner);
    auto label = engine::Label::createWithSystemFont(message, "Arial", 30);
    label->setPosition(vs.width / 2, 50);
    strip->addChild(label);
    scene->addChild(strip, 99999);
    strip->runAction(engine::Sequence::create(engine::MoveBy::create(0.5f, Vec2(0, -100)), engine::DelayTime::create(1),
                                              engine::MoveBy::create(0.5f, Vec2(0, 100)), engine::RemoveSelf::create()));
}

void ActionSendGift(engine::Node* parent, const std::string& frameName, Vec2 start, Vec2 end,
                    std::function<void(std::shared_ptr<kvm::Player>)> callback, uint32_t playerUid, int itemId,
                    uint32_t senderUid) {
    if (!parent) return;
    auto gift = engine::Sprite::createWithSpriteFrameName(frameName);
    gift->setPosition(start);
    gift->setScale(0.5f);
    gift->setAnchorPoint({0.5f, 0.5f});
    parent->addChild(gift, 4000);
    // The end of the flight is handled in one function: it holds a reference to the sprite,
    // because leaving the parent may release the last one, then removes it and only then reports.
    // Without a callback no player record is made.
    gift->runAction(engine::Sequence::create(
        engine::MoveTo::create(2, end), engine::CallFuncN::create([callback = std::move(callback), playerUid, itemId,
                                                                    senderUid](engine::Node* n) {
            RefPtr<engine::Node> keep(n);
            n->removeFromParent();
            if (!callback) return;
            auto player = std::make_shared<kvm::Player>();
            player->setUid(playerUid);
            player->_gift_id = itemId;
            player->_gift_sender = senderUid;
            callback(player);
        })));
}

// ---- Older effects

namespace {
void engineEvent(std::string_view name, const engine::Value& data) {
    if (auto* d = engine::Director::instance()) d->getEventDispatcher().dispatchCustomEvent(name, data);
}

// Packs the two numbers under the keys "v" and "h", so that a listener can tell which of several
// running animations has ended.
engine::Value columnCell(int v, int h) {
    engine::Value data = engine::Value::map();
    data["v"] = engine::Value(static_cast<int64_t>(v));
    data["h"] = engine::Value(static_cast<int64_t>(h));
    return data;
}
}  // namespace

void genShowLevelUpProgressAni(engine::Node* expBar, std::function<void()> callback) {
    if (!expBar) return;
    const engine::Size sz = expBar->getContentSize();
    const Vec2 from(sz.width * 0.9f, sz.height / 2);
    engine::Node* star = expBar->getChildByName("Image_Star");
    // Without an Image_Star child the target is the starting point: the sprites play in place, the
    // pulse is left out and the callback still runs.
    const Vec2 to = star ? star->getPosition() : from;

    auto burst = engine::Sprite::createWithSpriteFrameName("levelup_star_bomb_1.png");
    burst->setPosition(from);
    burst->setBlendFunc(engine::BlendFunc::additive());
    expBar->addChild(burst, 5);
    burst->runAction(engine::Sequence::create(genAniSinInterval("levelup_star_bomb_", 1, 2, 0.1f), engine::RemoveSelf::create()));

    auto flyer = engine::Sprite::createWithSpriteFrameName("levelup_star.png");
    flyer->setPosition(from);
    expBar->addChild(flyer, 4);
    engine::Node* target = star;
    flyer->runAction(engine::Sequence::create(
        engine::Spawn::create(engine::MoveTo::create(0.4f, to), engine::ScaleTo::create(0.4f, 0.7f),
                              engine::RotateBy::create(0.4f, -120)),
        engine::CallFunc::create([target] {
            // The pulse starts when the flyer arrives, 0.4 s in, and takes another 0.2 s.
            if (target)
                target->runAction(engine::Sequence::create(engine::ScaleTo::create(0.1f, 1.1f), engine::ScaleTo::create(0.1f, 1)));
        }),
        engine::RemoveSelf::create()));

    auto tail = engine::Sprite::createWithSpriteFrameName("levelup_star_tail_1.png");
    tail->setPosition(from);
    tail->setBlendFunc(engine::BlendFunc::additive());
    // The looping frames and the move below are two separate actions on the tail. The loop has no
    // end, so it is the removal after the move that finishes it.
    tail->runAction(genAniRep("levelup_star_tail_", 3, 0.3f));
    expBar->addChild(tail, 4);
    // This move also takes 0.4 s, so the callback comes at about the time the star begins to
    // pulse, not after the pulse. Keep the two durations equal if the flight time changes.
    tail->runAction(engine::Sequence::create(engine::MoveTo::create(0.4f, to),
                                             engine::CallFuncN::create([callback = std::move(callback)](engine::Node* n) {
                                                 RefPtr<engine::Node> keep(n);
                                                 n->removeFromParent();
                                                 if (callback) callback();
                                             })));
}

void ActionBezier(engine::Node* parent, const std::string& image, Vec2 start, Vec2 middle, Vec2 end, float duration) {
    if (!parent) return;
    auto s = engine::Sprite::create(image);
    s->setPosition(start);
    parent->addChild(s, 3000);
    s->runAction(engine::Sequence::create(engine::BezierTo::create(duration, {start, middle, end}), engine::RemoveSelf::create()));
}

void ActionMove(engine::Node* parent, const std::string& image, Vec2 start, Vec2 end, float /*duration*/, int eventFlag,
                const std::string& eventName, const engine::Value& eventData) {
    if (!parent) return;
    auto s = engine::Sprite::create(image);
    s->setPosition(start);
    s->setScale(0.5f);
    parent->addChild(s, 3000);
    s->runAction(engine::Sequence::create(engine::MoveTo::create(2, end),
                                          engine::CallFuncN::create([eventFlag, eventName, eventData](engine::Node* n) {
                                              RefPtr<engine::Node> keep(n);
                                              n->removeFromParent();
                                              // Any flag other than 1 makes the flight end without
                                              // an event.
                                              if (eventFlag == 1) engineEvent(eventName, eventData);
                                          })));
}

void genSprWithAni(engine::Node* parent, const std::string& base, Vec2 position, float delay, int count) {
    if (!parent) return;
    auto s = engine::Sprite::createWithSpriteFrameName(base + "1.png");
    s->setPosition(position);
    s->setScale(0.24f);
    s->setAnchorPoint({0.5f, 0.4f});
    parent->addChild(s, 3000);
    // The sprite's lifetime is that of the animation, count x delay: 10 frames at 0.1 s remove it
    // after 1 second.
    s->runAction(engine::Sequence::create(genAniSin(base, count, delay), engine::RemoveSelf::create()));
}

namespace {
// Runs the path and the frames side by side on one sprite. The frames decide the end: they last
// `duration` in total, and then the sprite is removed and the event raised, so a path must not
// take longer than `duration` or it is cut off.
void pathWithFrames(engine::Node* parent, const std::string& base, Vec2 start, RefPtr<engine::ActionInterval> path,
                    float duration, int count, int v, int h) {
    // A count of 0 must stop here, since the time per frame is the duration divided by it. In that
    // case no event is raised, so a listener must not wait for one.
    if (!parent || count <= 0) return;
    auto s = engine::Sprite::createWithSpriteFrameName(base + "1.png");
    s->setPosition(start);
    s->setAnchorPoint({0.4f, 0.2f});
    parent->addChild(s, 3000);
    s->runAction(path);
    s->runAction(engine::Sequence::create(genAniSin(base, count, duration / static_cast<float>(count)),
                                          engine::CallFuncN::create([v, h](engine::Node* n) {
                                              RefPtr<engine::Node> keep(n);
                                              n->removeFromParent();
                                              engineEvent(EventType::EVT_MACHINE_DOLPHIN_ANIOVER, columnCell(v, h));
                                          })));
}
}  // namespace

void ActionBezierWithAni(engine::Node* parent, const std::string& base, Vec2 start, Vec2 middle, Vec2 end,
                         float duration, int count, int v, int h) {
    // Staggers the endings by v: with a duration of 1, v = 3 gives 1.2 s and v = 5 leaves it at 1
    // s. The path takes 0.7 of the result, here 0.84 s, and the sprite plays its remaining frames
    // at the end point.
    duration += static_cast<float>(5 - v) * 0.1f;
    pathWithFrames(parent, base, start, engine::BezierTo::create(0.7f * duration, {start, middle, end}), duration, count, v, h);
}

void ActionWithCatmullRom(engine::Node* parent, const std::string& base, const std::vector<Vec2>& points,
                          float duration, int count, int v, int h) {
    // Both tests belong before the code below: it divides by count and takes the first point as
    // the starting position.
    if (points.empty() || count <= 0) return;
    // The stagger is a full second per unit of v here, ten times that of the Bezier variant.
    duration += static_cast<float>(5 - v);
    // The path ends nine frames before the animation does. With a duration of 3 after the stagger
    // and 30 frames, a frame takes 0.1 s and the path 3 - 0.9 = 2.1 s. With nine frames or fewer
    // the result would be 0 or negative, so it is held at 0.
    const float pathTime = std::max(0.0f, duration - 9 * duration / static_cast<float>(count));
    pathWithFrames(parent, base, points.front(), engine::CatmullRomTo::create(pathTime, points), duration, count, v, h);
}

// ---- Guide gate

namespace {
// Gives the number of steps already done; no guide data and no stored entry both count as 0, which
// means not started.
int storedStep(const GuideKind& kind) {
    auto* guide = kvm::GuideGlobal::find();
    if (!guide) return 0;
    return guide->get_guide_type(kind.name).value_or(0);
}
}  // namespace

// Looks only at the stored progress: the debug switch that hides the guides does not make a kind
// count as completed.
bool genJudgeGuideIsCompleted(const GuideKind& kind) { return storedStep(kind) >= kind.step; }

bool genShowGuideWithType(const GuideKind& kind, engine::Node* layer, std::string_view place,
                          std::function<void()> callback) {
    // Comes first, so that with guides switched off the stored progress is not changed either.
    if (const GlobalVarTable* g = GlobalVarGlobal::find();
        g && g->g_debugModel.on(&DebugModel::debug_closeGuide))
        return false;
    int done = storedStep(kind);
    if (done >= kind.step) return false;
    // Kinds are told apart by name. A finished tutorial has already returned above, so the
    // adjustment below cannot reopen it.
    const bool newPlayer = kind.name == g_GuideType::type_new_player.name;
    // A tutorial that has begun follows the place the player is in: with 3 steps stored, entering
    // "city" sets done back to 1 and step 2 is shown. Progress of 0 is left alone, so the first
    // step comes up in any place. Another place writes the stored number back unchanged.
    if (newPlayer && done > 0) {
        if (place == "city") done = 1;
        else if (place == "hall") done = 2;
        else if (place == "slots") done = 3;
        if (auto* guide = kvm::GuideGlobal::find()) guide->set_guide_new(done);
    }
    // The other kinds wait until all 4 tutorial steps are done, so two guides do not compete.
    if (!newPlayer && storedStep(g_GuideType::type_new_player) < g_GuideType::type_new_player.step) return false;
    if (kind.name == g_GuideType::type_head.name) {
        // The head guide is split over two places: step 1 in the city or the hall, step 2 in
        // "uinfo" and only after step 1.
        if (place == "city" || place == "hall") {
            if (done >= 1) return false;
        } else if (place == "uinfo") {
            if (done == 0) return false;
        } else {
            return false;
        }
    }
    auto* tools = GameToolsGlobal::find();
    if (!tools || !tools->factories.guide) {
        warnMissing("the guide overlay");
        return false;
    }
    engine::Node* host = layer ? layer : runningScene();
    if (!host) return false;
    // Steps are numbered from 1, so done + 1 is the next one. The factory gets the layer as
    // passed, possibly null, while the overlay is added to the host, which falls back to the
    // running scene. The callback goes with the overlay; the paths that return false before this
    // do not run it.
    RefPtr<engine::Node> overlay = tools->factories.guide(kind.name, done + 1, layer, std::move(callback));
    if (!overlay) return false;
    host->addChild(overlay, 999999);
    return true;
}
