#pragma once
// One reel cell: the symbol sprite and what can be drawn over it (win highlight, jackpot badge,
// frozen copy with its glow, corner mark). The sprites are children of the reel layer (`far`),
// except the badge and the corner mark, which hang on the symbol sprite.
//
// A cell's lie is its index in the column: 0 the hidden cell below the window, 1 .. rows the
// visible rows from the bottom, rows + 1 the hidden cell above.

#include <memory>
#include <string>
#include <string_view>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/sprites/SpriteFrame.h"

namespace engine {
class Node;
class Sprite;
}  // namespace engine

// Z-orders on the reel layer.
inline constexpr int kItemZ = 10;
inline constexpr int kItemTopZ = 1011;
inline constexpr int kItemHighlightZ = 1012;
inline constexpr int kItemFloatGlowZ = 1111;
inline constexpr int kItemFloatZ = 1112;

class Item {
public:
    // type 0: a random id from 1 to 12. The row gap is accepted and not used.
    Item(engine::Node* far, engine::Vec2 start, float interval, engine::Vec2 position, int type, float iconSize,
         float rowGap);
    ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    void setBeginMove() { lastMoveState = 0; }
    void setLastMove(int id) { specItemType = id; }
    // Moves down by d (up for a negative d) and wraps to the top with a new symbol.
    void setPosAdd(float d);
    void setTopZorder();
    void setNorZorder();
    // The win highlight, the symbol's "wild" loop and the jackpot badge (coins with five).
    void playAnimate(bool five);
    // The older consoles' win animation: the highlight, and the symbol's own frames when the
    // animation settings of gSlotInfo give its kind (wild, special, jackpot) some.
    void playAi();
    void stopAnimate();
    void playItemAnimationLoop(std::string_view name, bool loop);
    void showJackpotAni(bool five);
    void showZiravAzuzaJackpotAni(bool five);
    void setFloat();
    void removeFloat();
    void setCornerMarkIcon(const std::string& file, engine::Vec2 anchor, float scale, bool fromAtlas);
    engine::Vec2 getCornerMarkPos() const;
    void removeCornerMarkIcon();
    void playSpecialAnimate(int id, const std::string& base, int first, int count, float delay);
    void stopSpecialAnimate();

    // Shows the frame of the id (the frame of id 10 when the id has none) and makes it the cell's.
    void setType(int id);
    // Scales the symbol sprite so that its frame fills the icon size.
    void fitSymbol();
    // The cell shows `symbol` from here on, as a result symbol would (the dolphin's wild).
    void setSpecType(int symbol) { setType(symbol); }
    // Places the symbol (and the highlight) at (x, y).
    void setPos(float x, float y);
    float getPosY() const;
    bool isFloating() const { return static_cast<bool>(itemFloat); }

    engine::Node* far;
    engine::RefPtr<engine::Sprite> spr;
    engine::RefPtr<engine::Sprite> sprAnimate;
    int itemType = 0;
    int specItemType = -1;
    engine::Vec2 start;
    float interval = 0;
    float iconSize = 0;
    int lie = -1;
    int lastMoveState = 0;
    int _popUpState = 0;  // the older consoles set 5 on every cell as the reels start
    int wrapCells = 0;  // the column's length in cells; 0: rows + 2 x extend of gSlotInfo
    engine::RefPtr<engine::Sprite> itemFloat;
    engine::RefPtr<engine::Sprite> itemFloatBg;
    int floatType = -1;
    engine::RefPtr<engine::Sprite> sprCornerMark;

private:
    // The symbol's own frame as setType last showed it (null when it had none and another stood in),
    // so that ending an animation puts it back without looking it up again.
    engine::RefPtr<engine::SpriteFrame> _symbolFrame;
};

std::unique_ptr<Item> CreateItem(engine::Node* far, engine::Vec2 start, float interval, engine::Vec2 position, int type,
                                 float iconSize, float rowGap);
