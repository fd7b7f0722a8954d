#pragma once
// The slot helper library: symbol ids, the slot globals shared by the room, its console and the
// reels, frame-animation builders, count-ups, chip flights, small effects and the guide gate.
//
// The globals live in one GameToolsTable that the bootstrap creates (tests install their own);
// the accessors below keep the names the rest of the game uses (gSlotInfo(), liWinMoney() ...).
// The effect nodes of other screens (chip flights, chip rain, the guide overlay) are reached
// through factories that their modules register in `factories`, so this library does not
// depend on them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game/SlotHelper.h"
#include "app/kavoria/kv_global.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"

namespace engine {
class Action;
class ActionInterval;
class Node;
class Sprite;
}  // namespace engine

namespace kvm {
class Player;
}

// ---- Symbol ids of the reels (the `symbols` of a spin reply's reels)
inline constexpr int KELD_BRIMSA_SYMBOL_SPEC = 1;
inline constexpr int KELD_BRIMSA_SYMBOL_COIN = 2;
inline constexpr int KELD_BRIMSA_SYMBOL_RUNE = 3;
inline constexpr int KELD_BRIMSA_SYMBOL_PIGEON = 4;
inline constexpr int KELD_BRIMSA_SYMBOL_STEAN = 5;
inline constexpr int KELD_BRIMSA_SYMBOL_HARP = 6;
inline constexpr int KELD_BRIMSA_SYMBOL_BOKEN = 7;
inline constexpr int KELD_BRIMSA_SYMBOL_SANDGLASS = 8;
inline constexpr int KELD_BRIMSA_SYMBOL_HELMET = 9;
inline constexpr int KELD_BRIMSA_SYMBOL_BOAT = 10;  // its frame stands in for a missing one
inline constexpr int KELD_BRIMSA_SYMBOL_UNICORN = 11;
inline constexpr int KELD_BRIMSA_SYMBOL_WILD_A = 12;
inline constexpr int KELD_BRIMSA_SYMBOL_FREE = 13;     // scatter that starts free spins
inline constexpr int KELD_BRIMSA_SYMBOL_JACKPOT = 14;
inline constexpr int KELD_BRIMSA_SYMBOL_TRITONSPEC = 15;
inline constexpr int KELD_BRIMSA_SYMBOL_SPACE = 16;
inline constexpr int kFirstSymbol = KELD_BRIMSA_SYMBOL_SPEC;
inline constexpr int kLastSymbol = KELD_BRIMSA_SYMBOL_SPACE;
inline constexpr int kLastRollingSymbol = KELD_BRIMSA_SYMBOL_WILD_A;  // a rolling reel shows 1 to 12

// The frame of the older symbol set; "item1.png" for any id outside the table.
std::string getFileNameByType(int symbolId);

// The symbol frames machine `machineId` draws its reels with, symbol id to frame name, as its
// console (or the pair scene) puts them in `gItemTable`; empty for an unknown machine.
std::map<int, std::string> symbolFrames(int machineId);

// ---- Slot globals

// The reel set of the machine being played, written by the console's init (or the pair scene).
struct SlotInfo {
    int _mode_h = 0;  // visible rows
    int _mode_l = 0;  // columns
    int _extend = 1;  // hidden cells above and below the window
    float baseWidth = 150;
    // Older layout measures; only the older consoles read them.
    float baseHigh = 0;
    float BarHigh = 0;
    float baseLong = 0;
    float baseStart = 0;
    float correct = 0;
    float _item_scale = 1;     // icon size / symbol frame width; every new cell writes it
    float _itemBar_scale = 1;  // bar height / bar frame height; every new column writes it
    // The older consoles' symbol animations of a winning cell (Item::playAi): frames base + 1 to
    // frame, duration seconds each, for the wild, the special and the jackpot symbol.
    bool anim_wild = false;
    std::string anim_wild_name;
    int anim_wild_frame = 0;
    float anim_wild_duration = 0;
    bool anim_spec = false;
    bool anim_jack = false;
    std::string anim_jack_name;
    int anim_jack_frame = 0;
    float anim_jack_duration = 0;
};

// A point of a chip flight, or none ("no points": the fountain and the fireworks).
using OptionalPoint = std::optional<engine::Vec2>;

struct ChipsFlyArgs {
    OptionalPoint start;
    OptionalPoint end;
    engine::Node* endNode = nullptr;
    int64_t chips = 0;
    double time = 0;  // seconds of a flight, or the count of the fountain and fireworks
    std::optional<int> type;  // none or 0 or 1 a flight (none starts spread), 2 fountain, 3 fireworks
    std::function<void()> callback;
};

// The guide kinds of the tutorial: a text key and the number of steps.
struct GuideKind {
    std::string_view name;
    int step = 0;
};
namespace g_GuideType {
inline constexpr GuideKind type_new_player{"type_new_player", 4};
inline constexpr GuideKind type_head{"type_head", 2};
inline constexpr GuideKind type_friend{"type_friend", 1};
inline constexpr GuideKind type_bonus_wheel{"type_bonus_wheel", 1};
inline constexpr GuideKind type_hot{"type_hot", 1};
inline constexpr GuideKind type_daily{"type_daily", 1};
inline constexpr GuideKind type_iap{"type_iap", 1};
}  // namespace g_GuideType

// Factories of effect nodes that other modules build; unset ones make nothing (logged once).
struct GameToolsFactories {
    // `new` of ChipsFly: a node that plays and removes itself.
    std::function<engine::RefPtr<engine::Node>(const ChipsFlyArgs&)> chipsFly;
    // `new` of kvv_winChipsEffect (container size, position, full-screen flag, chip scale, type, callback).
    std::function<engine::RefPtr<engine::Node>(engine::Size, engine::Vec2, bool, float, int, std::function<void()>)>
        winChipsEffect;
    // `new` of kvv_Guide (kind name, step from 1, host layer or null, callback).
    std::function<engine::RefPtr<engine::Node>(std::string_view, int, engine::Node*, std::function<void()>)> guide;
    // `new` of RollChipsNode (label, start chips, amount, seconds, parent node, callback), and its stopRollChips.
    std::function<engine::RefPtr<engine::Node>(engine::Node*, int64_t, int64_t, double, engine::Node*, std::function<void()>)>
        rollChipsNode;
    std::function<void(engine::Node*)> stopRollChips;
};

struct GameToolsTable {
    SlotInfo gSlotInfo;
    int64_t liWinMoney = 0;  // win counting up into LAST WIN, not yet credited
    int64_t betValue = 1;    // bet per line
    int64_t rollMoneyAcc = 3;
    std::optional<int64_t> testOption;  // forced outcome of the next spin request only
    double sc_bigDisplayFactor = 1;
    engine::Size visibleSize;  // set when the table is made (the director's visible size)
    int64_t moneyNu = 400000;  // the older consoles' balance
    float _rollSpeedAddition = 2;
    GameToolsFactories factories;

    GameToolsTable();
};

struct GameToolsTag {
    static constexpr const char name[] = "GameTools";
};
using GameToolsGlobal = kv::Global<GameToolsTable, GameToolsTag>;
inline GameToolsTable& GameTools() { return GameToolsGlobal::get(); }

inline SlotInfo& gSlotInfo() { return GameTools().gSlotInfo; }
inline int64_t& liWinMoney() { return GameTools().liWinMoney; }
inline int64_t& betValue() { return GameTools().betValue; }
inline int64_t& rollMoneyAcc() { return GameTools().rollMoneyAcc; }
inline std::optional<int64_t>& testOption() { return GameTools().testOption; }
inline double& sc_bigDisplayFactor() { return GameTools().sc_bigDisplayFactor; }
inline engine::Size& visibleSize() { return GameTools().visibleSize; }

// The file of a key of the current machine's sound table (gSound); empty when there is none.
const std::string& machineSound(std::string_view key);
// ovPlayEffect, when the engine's audio exists (0 otherwise, and for an empty name).
int playSlotEffect(const std::string& file);

// ---- Frame animations over atlas frames base + n + ".png"
// Once, frames 1..count; the sprite's former frame comes back at the end.
engine::RefPtr<engine::ActionInterval> genAniSin(const std::string& base, int count, float delay);
// Once, frames first..last; former frame restored.
engine::RefPtr<engine::ActionInterval> genAniSinInterval(const std::string& base, int first, int last, float delay);
// Frames 1..count repeated forever (each cycle restores the former frame before the next).
engine::RefPtr<engine::Action> genAniRep(const std::string& base, int count, float delay);
// Once, the listed frames in list order; former frame restored.
engine::RefPtr<engine::ActionInterval> genAniSinIntervalWithTable(const std::string& base, const std::vector<int>& numbers,
                                                                  float delay);

// ---- Count-up
// Shows `start` on the label and adds floor(add / (times x 29)) (at least 1) every frame until the
// value passes start + add; then shows the end, stops and calls back. An add of 0 or less calls
// back at once and returns 0 (no timer). The timer belongs to the label: cancel it with
// genStopRollMoney (a cancelled count-up never calls back); it also ends with the label's cleanup.
// The label is any text node (LabelBMFont, Label, ui::Text, ui::TextBMFont).
engine::Scheduler::Handle genRollMoney(engine::Node* label, int64_t start, int64_t add, double times,
                                       std::function<void()> callback = {});
// Cancels a count-up started on the label (0 or an ended handle: nothing) and clears the handle.
void genStopRollMoney(engine::Node* label, engine::Scheduler::Handle& handle);
// Shows text on any text node (as the count-up does).
void setLabelText(engine::Node* label, const std::string& text);
// The speeding count-up: the shown amount starts at 0 and each frame, while it is at most `win`,
// grows by rollMoneyAcc x speed, the speed starting at 1 and growing by 1 (by 3 when the win is
// above 1000); the label shows old + the shown amount. In the first frame after the shown amount
// has passed the win the label shows old + win, the timer stops and the callback runs. The timer
// belongs to the label; the record keeps its handle and callback while it runs.
struct SpeedingRollMoney {
    struct State;
    std::shared_ptr<State> state;
    bool running() const;
    // The callback still to run, or none (cleared when the count-up ends or is stopped).
    const std::function<void()>* callback() const;
};
void genSpeedingRollMoney(SpeedingRollMoney& roll, engine::Node* label, int64_t old, int64_t win,
                          std::function<void()> callback = {});
// Cancels a running speeding count-up without calling its callback and clears the record.
void genStopSpeedingRollMoney(SpeedingRollMoney& roll);

// ---- Chip effects
// A chip effect node (the ChipsFly factory) added to the parent, or the running scene, at local
// and global z-order 9999999.
void genShowAnimation_ChipsFlying(OptionalPoint start, OptionalPoint end, engine::Node* endNode, int64_t chips,
                                  double time, engine::Node* parent, std::optional<int> type,
                                  std::function<void()> callback = {});
// A new chip-rain node (the kvv_winChipsEffect factory) for the caller to add; null without one.
engine::RefPtr<engine::Node> genShowAwardChipsAni(engine::Size size, engine::Vec2 position, bool fullScreen,
                                                  float chipScale, int type, std::function<void()> callback = {});

// The roll-up node (the RollChipsNode factory); nothing calls them today.
engine::RefPtr<engine::Node> genRollMoneyNode(engine::Node* label, int64_t start, int64_t amount, double seconds,
                                              engine::Node* parent, std::function<void()> callback = {});
void genStopRollMoneyNode(engine::Node* node);

// ---- Small effects
inline constexpr int kAutoSpinAniTag = 9798;
// true: the autospin sound and a looping additive glow (tag 9798) at the node's centre; false:
// removes that glow when there is one.
void genShowAutoSpinAni(engine::Node* node, bool show);
// A "zibian_fnt.fnt" label of the text at the node's centre rising by height x rise (0.6 when
// none) in 2 s while fading out in 3 s, then removed.
void genShowLabelFlyAndHidden(const std::string& text, engine::Node* node, float scale, std::optional<float> rise = {});
// A black strip with the message sliding down from the top of the screen, staying 1 s and going;
// the strip is a child of the running scene named kTipsBanner.
inline constexpr const char kTipsBanner[] = "tipsBanner";
void showTips(const std::string& message);
// A sprite of the frame moves from start to end in 2 s (scale 0.5, z-order 4000) and goes; then
// the callback gets a player record with _uid, _gift_id and _gift_sender.
void ActionSendGift(engine::Node* parent, const std::string& frameName, engine::Vec2 start, engine::Vec2 end,
                    std::function<void(std::shared_ptr<kvm::Player>)> callback, uint32_t playerUid, int itemId,
                    uint32_t senderUid);

// ---- Older effects, kept beside the live ones
// The experience bar's flourish: a burst at 90 % of its width, a star and a tail flying to its
// child "Image_Star", which pulses; then the callback.
void genShowLevelUpProgressAni(engine::Node* expBar, std::function<void()> callback = {});
// A sprite of the image along a Bezier path (control points start and middle, end point end), then removed.
void ActionBezier(engine::Node* parent, const std::string& image, engine::Vec2 start, engine::Vec2 middle,
                  engine::Vec2 end, float duration);
// A sprite (scale 0.5) moves from start to end in 2 s and goes; with eventFlag 1 an engine event
// of that name carries the data.
void ActionMove(engine::Node* parent, const std::string& image, engine::Vec2 start, engine::Vec2 end, float duration,
                int eventFlag, const std::string& eventName, const engine::Value& eventData);
// A sprite of base + "1.png" plays frames 1..count at the delay each, then goes.
void genSprWithAni(engine::Node* parent, const std::string& base, engine::Vec2 position, float delay, int count);
// A sprite follows a Bezier path while playing its frames, then raises EVT_MACHINE_DOLPHIN_ANIOVER {v, h}.
void ActionBezierWithAni(engine::Node* parent, const std::string& base, engine::Vec2 start, engine::Vec2 middle,
                         engine::Vec2 end, float duration, int count, int v, int h);
// The same along a Catmull-Rom path through the points.
void ActionWithCatmullRom(engine::Node* parent, const std::string& base, const std::vector<engine::Vec2>& points,
                          float duration, int count, int v, int h);

// ---- Guide gate
// Places: "city", "hall", "slots", "uinfo" or "". true when a guide step was shown.
bool genShowGuideWithType(const GuideKind& kind, engine::Node* layer, std::string_view place,
                          std::function<void()> callback = {});
bool genJudgeGuideIsCompleted(const GuideKind& kind);
