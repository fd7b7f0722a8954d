#pragma once
// Chip effects over any screen: a flight of 15 chips along curved paths (which can credit an
// amount to the signed-in user, one share per landing chip), a fountain of chips thrown up from
// below the screen (type 2, ends with the engine event EVT_CHIPS_ANIMATION_OVER) and fireworks
// (type 3). The node removes itself when its effect is over.
//
// Screens make it through the slot helper library (genShowAnimation_ChipsFlying), whose chip-flight
// factory is ChipsFly::show: the node added above everything.
//
// A flight's credits add up to the amount whatever happens to the screen: when the node leaves
// the scene before its last chip has landed, the shares not yet landed are credited then.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/scene/Node.h"

namespace engine {
class Sprite;
}

namespace kv {

class ChipsFly : public engine::Node {
public:
    using Callback = std::function<void()>;
    static constexpr int kChipsImageNum = 15;
    static constexpr int kChipTagBase = 100;
    static constexpr int kSparkleTagBase = 1000;
    static constexpr int kDefaultFountain = 100;
    static constexpr int kDefaultFireworks = 4;
    static constexpr int kTopZ = 9999999;

    // `type`: none spread start, 0 or 1 gathered start, 2 fountain, 3 fireworks. `timeOrCount`:
    // seconds of flight, or the fountain's chips / the fireworks' bursts.
    static engine::RefPtr<ChipsFly> create(engine::Vec2 startPos, engine::Vec2 endPos, engine::Node* endNode,
                                           std::optional<int64_t> chips, float timeOrCount,
                                           std::optional<int> type = std::nullopt, Callback callback = {});
    // Adds a new effect to `parent` (the running scene when none) at local and global z-order
    // 9999999. Returns the node, or null without a parent and a running scene.
    static ChipsFly* show(engine::Vec2 startPos, engine::Vec2 endPos, engine::Node* endNode,
                          std::optional<int64_t> chips, float timeOrCount, engine::Node* parent = nullptr,
                          std::optional<int> type = std::nullopt, Callback callback = {});
    ChipsFly(engine::Vec2 startPos, engine::Vec2 endPos, engine::Node* endNode, std::optional<int64_t> chips,
             float timeOrCount, std::optional<int> type, Callback callback);
    ~ChipsFly() override;

    std::optional<int> type() const { return _type; }
    const std::string& plistName() const { return _plistName; }
    int flyType() const { return _flyType; }
    int64_t creditedChips() const { return _credited; }
    int chipsLanded() const { return _landed; }
    int fireNum() const { return _fireNum; }
    float spriteScale() const { return _spSize; }
    // The share a landing chip (1 to 15) credits for an amount.
    static int64_t landingShare(int64_t chips, int chipNumber);

    void onExit() override;

private:
    void startFlight();
    void startFountain(int count);
    void startFireworks(int count);
    void startPath(engine::Sprite* sprite);
    void landed(engine::Sprite* sprite);
    void fountainLanded(engine::Node* chip, int count);
    void creditRemainder();
    std::string chipFrame() const;

    std::optional<int> _type;
    std::string _plistName, _pngName;
    float _spSize = 1;
    Callback _callBack;
    engine::Size _winSize;
    int64_t _chips = 0;
    int _rotateDir = 1;
    float _flyTime = 0;
    int _flyType = 0;
    engine::Vec2 _startPos, _endPos;
    std::optional<engine::Size> _endSize;
    int _fireNum = 0;
    int64_t _credited = 0;
    int _landed = 0;
    bool _done = false;
    std::array<engine::Sprite*, 3> _sparkles{};
};

}  // namespace kv
