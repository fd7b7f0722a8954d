#include "native/PathFinder.h"

#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <string>

namespace {

using native::Connectivity;
using native::findPath;
using native::Tile;

// A grid drawn as text: '#' blocked, 'S' start, 'D' destination, 'X' a blocked destination,
// anything else free. Row r is y = r.
struct Drawn : native::TileGrid {
    std::vector<std::string> rows;
    Tile start, dest;
    explicit Drawn(std::vector<std::string> r) : rows(std::move(r)) {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                if (rows[y][x] == 'S') start = {x, y};
                if (rows[y][x] == 'D' || rows[y][x] == 'X') dest = {x, y};
            }
    }
    int width() const override { return static_cast<int>(rows[0].size()); }
    int height() const override { return static_cast<int>(rows.size()); }
    bool isBlocked(Tile t) const override { return rows[t.y][t.x] == '#' || rows[t.y][t.x] == 'X'; }
};

// Every step joins neighbours, enters no blocked tile, and the path runs from dest to start.
void expectWellFormed(const native::TileGrid& g, const std::vector<Tile>& path, Tile start, Tile dest,
                      Connectivity mode) {
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), dest);
    EXPECT_EQ(path.back(), start);
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        int dx = std::abs(path[i].x - path[i + 1].x), dy = std::abs(path[i].y - path[i + 1].y);
        if (mode == Connectivity::Four) EXPECT_EQ(dx + dy, 1) << "step " << i;
        else EXPECT_TRUE(dx <= 1 && dy <= 1 && dx + dy > 0) << "step " << i;
        EXPECT_FALSE(g.isBlocked(path[i])) << "tile " << i;
    }
}

// Shortest 4-neighbour step count by breadth-first search, -1 when unreachable.
int bfsSteps(const native::TileGrid& g, Tile s, Tile d) {
    if (g.isBlocked(d)) return -1;
    std::vector<int> dist(g.width() * g.height(), -1);
    std::queue<Tile> q;
    dist[s.y * g.width() + s.x] = 0;
    q.push(s);
    while (!q.empty()) {
        Tile t = q.front();
        q.pop();
        if (t == d) return dist[t.y * g.width() + t.x];
        for (Tile step : {Tile{1, 0}, Tile{-1, 0}, Tile{0, 1}, Tile{0, -1}}) {
            Tile n{t.x + step.x, t.y + step.y};
            if (!g.contains(n) || g.isBlocked(n) || dist[n.y * g.width() + n.x] >= 0) continue;
            dist[n.y * g.width() + n.x] = dist[t.y * g.width() + t.x] + 1;
            q.push(n);
        }
    }
    return -1;
}

TEST(PathFinder, ShortestPathsOnDrawnGrids) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        Connectivity mode;
        int tiles;  // path length in tiles, both ends included; 0: no path
    };
    const Case cases[] = {
        {"straight line", {"S...D"}, Connectivity::Four, 5},
        {"around a wall", {"S#D", ".#.", "..."}, Connectivity::Four, 7},
        {"walled off", {"S#D", "##.", "..."}, Connectivity::Four, 0},
        {"destination blocked", {"S.X"}, Connectivity::Four, 0},
        {"diagonal with eight", {"S...", "....", "....", "...D"}, Connectivity::Eight, 4},
        {"same diagonal with four", {"S...", "....", "....", "...D"}, Connectivity::Four, 7},
        // Eight neighbours never squeeze between two blocked corners.
        {"no corner cutting", {"S#", "#D"}, Connectivity::Eight, 0},
        {"start may stand on a blocked tile", {"S.D"}, Connectivity::Four, 3},
        {"maze", {"S.#....", "#.#.##.", "..#..#.", ".###.#.", "......D"}, Connectivity::Four, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn g(c.rows);
        if (std::string(c.name) == "start may stand on a blocked tile") g.rows[0][0] = '#';
        auto path = findPath(g, g.start, g.dest, c.mode);
        EXPECT_EQ(static_cast<int>(path.size()), c.tiles);
        if (c.tiles > 0) expectWellFormed(g, path, g.start, g.dest, c.mode);
    }
}

TEST(PathFinder, EndsOutsideTheGridOrEqualEnds) {
    Drawn g({"....", "...."});
    EXPECT_TRUE(findPath(g, {0, 0}, {4, 0}).empty());
    EXPECT_TRUE(findPath(g, {-1, 0}, {1, 1}).empty());
    EXPECT_EQ(findPath(g, {2, 1}, {2, 1}), (std::vector<Tile>{Tile{2, 1}}));
}

TEST(PathFinder, MatchesBreadthFirstLengthsOnRandomGrids) {
    std::mt19937 rng(20240611);
    int reachable = 0, unreachable = 0;
    for (int round = 0; round < 200; ++round) {
        const int w = 5 + static_cast<int>(rng() % 20), h = 5 + static_cast<int>(rng() % 20);
        std::vector<std::string> rows(h, std::string(w, '.'));
        for (auto& r : rows)
            for (auto& ch : r)
                if (rng() % 100 < 30) ch = '#';
        Drawn g(rows);
        Tile s{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        Tile d{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        g.rows[s.y][s.x] = '.';
        const int steps = bfsSteps(g, s, d);
        auto path = findPath(g, s, d);
        if (steps < 0) {
            EXPECT_TRUE(path.empty()) << "round " << round;
            ++unreachable;
        } else {
            EXPECT_EQ(static_cast<int>(path.size()), steps + 1) << "round " << round;
            if (!path.empty()) expectWellFormed(g, path, s, d, Connectivity::Four);
            ++reachable;
        }
    }
    EXPECT_GT(reachable, 50);
    EXPECT_GT(unreachable, 10);
}

}  // namespace

namespace {

// A flat map gives the very paths the tile-by-tile grid gives, in both connectivities, and asks
// a tile-by-tile grid at most once per tile.
TEST(PathFinder, FlatMapFindsTheSamePathsAndEachTileIsAskedOnce) {
    std::mt19937 rng(99);
    for (int round = 0; round < 120; ++round) {
        const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 40);
        std::vector<std::string> rows(h, std::string(w, '.'));
        for (auto& r : rows)
            for (auto& ch : r)
                if (rng() % 100 < 25) ch = '#';
        Drawn g(rows);
        std::vector<int> asks(w * h, 0);
        native::FunctionTileGrid counted(w, h, [&](Tile t) {
            ++asks[t.y * w + t.x];
            return g.isBlocked(t);
        });
        const native::BlockedTileMap flat(g);
        ASSERT_EQ(flat.width(), w);
        ASSERT_NE(flat.blockedCells(), nullptr);
        Tile s{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        Tile d{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        for (Connectivity mode : {Connectivity::Four, Connectivity::Eight}) {
            std::fill(asks.begin(), asks.end(), 0);
            const auto viaTiles = findPath(counted, s, d, mode);
            EXPECT_EQ(findPath(flat, s, d, mode), viaTiles) << "round " << round;
            EXPECT_EQ(findPath(g, s, d, mode), viaTiles) << "round " << round;
            for (int i = 0; i < w * h; ++i)
                ASSERT_LE(asks[i], i == d.y * w + d.x ? 2 : 1) << "round " << round << " tile " << i;
        }
    }
    native::BlockedTileMap m(3, 2);
    m.setBlocked({1, 0}, true);
    m.setBlocked({5, 5}, true);  // outside: ignored
    EXPECT_TRUE(m.isBlocked({1, 0}));
    EXPECT_FALSE(m.isBlocked({5, 5}));
    EXPECT_EQ(findPath(m, {0, 0}, {2, 0}).size(), 5u);
}

}  // namespace
