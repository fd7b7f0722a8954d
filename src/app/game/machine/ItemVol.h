#pragma once
// One reel column: rows + 2 cells scrolling down through the window, a background bar, and the
// per-frame motion that winds up, runs, stops on the given symbols, bounces once and announces
// the stop with the engine custom event EVT_MACHINE_STOP_ONE {tag, lie = column + 1}.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/machine/Item.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {
class Node;
class Sprite;
}  // namespace engine

inline constexpr int kItemBarZ = 5;
inline constexpr int kColumnOverlayZ = 1115;
inline constexpr const char* kItemBarNormal = "itemBarNor.png";
inline constexpr const char* kItemBarFree = "itemBarFree.png";

class ItemVol {
public:
    enum State { Built = 0, Starting = 1, Running = 2, Overshoot = 3, Settling = 4, AtRest = 5 };

    // start: (x of the column's centre, y of the window's bottom edge); interval: icon size + row gap.
    ItemVol(int tag, engine::Node* layer, engine::Vec2 start, float interval, int count, int lie, float iconSize,
            float rowGap, float barWidth, float barHeight);
    ~ItemVol();
    ItemVol(const ItemVol&) = delete;
    ItemVol& operator=(const ItemVol&) = delete;

    void setStartSpin();
    // mode 0: run to the stop on `symbols` (bottom visible row first), marking the heart rows.
    // A list shorter than the rows leaves the cells without a result their current symbol.
    void setOverSpin(int mode, const std::vector<int>& symbols, const std::vector<int>& heartRows = {});
    void setCornerMarkIcon(const std::string& file, engine::Vec2 anchor, float scale, bool fromAtlas);
    void playSpecAnimate(const std::string& base, int first, int count, float delay, float scale);
    // The anticipation effect over the column (the "col_preheat_" frames), once.
    void colPreheatStart();
    // The visible cells that show one of `symbols` float above the turning reel until
    // setFloatGone drops them (a dropped cell shows its floating symbol again).
    void setItemFloat(const std::vector<int>& symbols);
    void setFloatGone();
    void setItemBarNormal(bool animate);
    void setItemBarFree(bool animate);
    void update();
    // Brings a turning column to rest at once on the symbols it shows, without a stop event
    // (a spin that got no usable reply).
    void halt();
    bool isTurning() const { return state >= Starting && state <= Settling; }

    std::vector<std::unique_ptr<Item>> list;
    int tag = 0;
    int lie = 0;
    engine::Node* layer = nullptr;
    engine::RefPtr<engine::Sprite> sprItemBar;
    std::optional<std::string> _curName;
    int state = Built;
    float rollingSpeed = 0;
    float rollingAcc = 0.3f;
    // A factor on the column's motion (anticipation turns some columns faster).
    float speedFactor = 1;
    // The sound the column makes when it comes to rest: the machine's "drop" sound unless it
    // names a key of its own, read at every stop (the older consoles point it at the shared
    // SOUND_ROTATION_STOP key).
    const std::string* stopSound = nullptr;
    float startPosY = 0;
    float interval = 0;
    engine::RefPtr<engine::Sprite> _specSpr;

private:
    void moveAll(float d);
    void placeHome(float lift);
    void switchBar(const char* frame, bool animate);
};

std::unique_ptr<ItemVol> CreateItemVol(int tag, engine::Node* layer, engine::Vec2 start, float interval, int count,
                                       int lie, float iconSize, float rowGap, float barWidth, float barHeight);
