#pragma once
// The pick games of machine 3. Neither sends anything to the server or credits chips; the console
// that opens them owns the award and waits for their end. They say what they give: the card pick
// the free games of its free-games card, the big bonus its prize as its coins light.
//
// BonusPick: six face-down cards; its three outcomes are fixed when it is made (a level above 0:
// three big-bonus cards; else none, one or two of them, each with chance one in three, then free
// games). A card takes the next outcome when it is touched, so cards touched in quick succession
// never share one. The third big-bonus card opens the big bonus of the level on the pick's parent
// and the pick goes; a free-games card leaves it on screen and tells its host.
//
// BigBonusGame: fifteen tiles; the draw order is the flags 1, 1, 2, 2, 3, 3, 4, 4, 5, 5 and the
// level (three of the level among eleven), shuffled, then the other levels' third icons, so that
// every tile has a value and the third of the level always comes by the eleventh tile. A level
// outside 1 to 5 plays as the nearest one, so that every game ends. When the third tile of the
// level shows, the result plays, EVT_MACHINE_CLOSE_POPUPWINDOW goes out on the engine channel and
// the game removes itself.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Random.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Layer.h"

namespace engine {
class Sprite;
class Widget;
}  // namespace engine

namespace kv {

class BonusPick : public engine::Layer {
public:
    static constexpr const char kLayoutFile[] = "BonusPickLayer.csb";
    static constexpr int kCards = 6;
    static constexpr float kHalfTurn = 0.15f;
    static constexpr int kBigBonusZOrder = 3001;

    static engine::RefPtr<BonusPick> create(int level);
    // The outcomes of a pick of `level`; `draw` (0 to 2) chooses among 0,0,0 / 1,0,0 / 1,1,0.
    static std::array<int, 3> outcomesFor(int level, int draw);
    explicit BonusPick(int level);

    int level() const { return _level; }
    const std::array<int, 3>& outcomes() const { return _outcomes; }
    int index() const { return _index; }  // the next outcome, 1 to 3 (4 once the third big card is out)
    bool freeGamesShown() const { return _freeGames; }
    engine::Node* layout() const { return _layout.get(); }
    // A touch that ends on card i (1 to 6).
    void pickCard(int i);
    // Called once, when the first free-games card has turned.
    void setFreeGamesCallback(std::function<void()> cb) { _onFreeGames = std::move(cb); }
    // What the pick gives, as its screens say it: the free games of a free-games card ("5 FREE
    // GAMES") and the prize of the big bonus its third big-bonus card opens.
    void setFreeGames(int games) { _freeGameCount = games; }
    void setPrize(int64_t chips) { _prize = chips; }
    static std::string freeGamesText(int games);

private:
    void build();
    void turn(engine::Node* node, std::function<void()> atEdge, std::function<void()> atEnd);

    int _level;
    std::array<int, 3> _outcomes{};
    int _index = 1;
    bool _freeGames = false;
    bool _opened = false;
    std::function<void()> _onFreeGames;
    int _freeGameCount = 0;
    int64_t _prize = 0;
    engine::RefPtr<engine::Node> _layout;
};

class BigBonusGame : public engine::Layer {
public:
    static constexpr const char kLayoutFile[] = "BigBonusGameLayer.csb";
    static constexpr int kTiles = 15;
    static constexpr float kTileFrame = 0.02f;
    static constexpr int kTileFrames = 24;

    static engine::RefPtr<BigBonusGame> create(int level);
    // The draw order for a level (already within 1 to 5), 15 flags.
    static std::vector<int> drawOrderFor(int level, engine::Random& rnd);
    explicit BigBonusGame(int level);
    ~BigBonusGame() override;

    int level() const { return _level; }
    const std::vector<int>& drawOrder() const { return _order; }
    int revealed() const { return _revealed; }
    int levelHits() const { return _levelHits; }
    int lit(int level) const;
    bool picking() const { return _picking; }
    bool over() const { return _over; }
    engine::Node* layout() const { return _layout.get(); }
    // A touch that ends on tile i (1 to 15).
    void pickTile(int i);
    // The chips the game pays: its result counts them up coin by coin as the coins light.
    void setPrize(int64_t chips) { _prize = chips; }
    int64_t prize() const { return _prize; }

private:
    void build();
    void reveal(int tile);
    void finish();

    int _level;
    std::vector<int> _order;
    int _revealed = 0;
    int _levelHits = 0;
    std::array<int, 6> _lit{};
    bool _picking = true;
    bool _over = false;
    int64_t _prize = 0;
    engine::RefPtr<engine::Node> _layout;
    engine::RefPtr<engine::Timeline> _timeline;
};

}  // namespace kv
