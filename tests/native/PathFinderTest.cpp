/*
 * Checks findPath against three yardsticks: hand-drawn grids with known lengths, a breadth-first
 * search for shortest lengths, and a plain A* for the exact tiles among paths of equal cost. A
 * path is a list of tiles from destination to start, and an empty list means there is none. The
 * random tests draw their grids from fixed seeds, so a reported round can be run again on the same
 * grid. The number and order of rng() draws therefore belong to each test: one more draw changes
 * what follows it.
 */
#include "native/PathFinder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <queue>
#include <random>
#include <string>
#include <tuple>

namespace {

using native::Connectivity;
using native::findPath;
using native::Tile;

// A grid drawn as text: '#' blocked, 'S' start, 'D' destination, 'X' a blocked destination,
// anything else free. Row r is y = r.
struct Drawn : native::TileGrid {
    std::vector<std::string> rows;
    // Left as constructed when the rows hold no letters; the random tests pass their own ends
    // instead.
    Tile start, dest;
    explicit Drawn(std::vector<std::string> r) : rows(std::move(r)) {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                if (rows[y][x] == 'S') start = {x, y};
                if (rows[y][x] == 'D' || rows[y][x] == 'X') dest = {x, y};
            }
    }
    // Takes the first row as the measure, so there must be at least one row and all rows must be
    // equally long.
    int width() const override { return static_cast<int>(rows[0].size()); }
    int height() const override { return static_cast<int>(rows.size()); }
    // Indexes the rows without a range check, so callers have to test contains() first.
    bool isBlocked(Tile t) const override { return rows[t.y][t.x] == '#' || rows[t.y][t.x] == 'X'; }
};

// Every step joins neighbours, enters no blocked tile, and the path runs from dest to start.
void expectWellFormed(const native::TileGrid& g, const std::vector<Tile>& path, Tile start, Tile dest,
                      Connectivity mode) {
    // Ends this helper before front() and back() would touch an empty vector; the calling test
    // carries on.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), dest);
    EXPECT_EQ(path.back(), start);
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        int dx = std::abs(path[i].x - path[i + 1].x), dy = std::abs(path[i].y - path[i + 1].y);
        // With four neighbours exactly one axis moves by one. With eight, dx + dy > 0 rejects a
        // tile that is repeated.
        if (mode == Connectivity::Four) EXPECT_EQ(dx + dy, 1) << "step " << i;
        else EXPECT_TRUE(dx <= 1 && dy <= 1 && dx + dy > 0) << "step " << i;
        // The loop stops one short of the end, so the start tile is not tested here; a start on a
        // blocked tile is allowed.
        EXPECT_FALSE(g.isBlocked(path[i])) << "tile " << i;
    }
}

// Shortest 4-neighbour step count by breadth-first search, -1 when unreachable.
int bfsSteps(const native::TileGrid& g, Tile s, Tile d) {
    if (g.isBlocked(d)) return -1;
    std::vector<int> dist(g.width() * g.height(), -1);
    std::queue<Tile> q;
    // The distances double as visited marks: -1 is unseen, and zero or more means the tile is
    // already queued or done.
    dist[s.y * g.width() + s.x] = 0;
    q.push(s);
    while (!q.empty()) {
        Tile t = q.front();
        q.pop();
        // Steps cost the same, so tiles leave the queue in order of distance and the first arrival
        // is the shortest.
        if (t == d) return dist[t.y * g.width() + t.x];
        for (Tile step : {Tile{1, 0}, Tile{-1, 0}, Tile{0, 1}, Tile{0, -1}}) {
            Tile n{t.x + step.x, t.y + step.y};
            // contains() has to come first, because isBlocked and the index into dist both need a
            // tile inside the grid.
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
    // Lengths count tiles, one more than the steps. Around the wall the way is two down, two
    // right, two up: 6 steps, 7 tiles. The maze ends lie 6 columns and 4 rows apart, 10 steps at
    // best, but the way steps left once and back again, giving 12 steps and 13 tiles.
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
        // The start has to be drawn as 'S' for the constructor to find it, and is blocked
        // afterwards. The case is picked by its name, so the text here and in the table must stay
        // equal.
        if (std::string(c.name) == "start may stand on a blocked tile") g.rows[0][0] = '#';
        auto path = findPath(g, g.start, g.dest, c.mode);
        EXPECT_EQ(static_cast<int>(path.size()), c.tiles);
        if (c.tiles > 0) expectWellFormed(g, path, g.start, g.dest, c.mode);
    }
}

TEST(PathFinder, EndsOutsideTheGridOrEqualEnds) {
    Drawn g({"....", "...."});
    // The grid is 4 wide, so x = 4 is the first column outside.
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
        // Clears the start in the grid's own copy of the rows. The destination may stay blocked,
        // which adds to the unreachable cases.
        g.rows[s.y][s.x] = '.';
        const int steps = bfsSteps(g, s, d);
        // No mode is passed, so the default is what gets compared with a four-neighbour search.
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
    // Guards the test itself: both branches above must have been taken often enough to prove
    // something.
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
        // Counts questions by tile with an unchecked index, so it relies on being asked about
        // tiles inside the grid.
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
            // The limit holds for one search, so the counts start afresh for each mode. The
            // searches on flat and g below do not touch them.
            std::fill(asks.begin(), asks.end(), 0);
            const auto viaTiles = findPath(counted, s, d, mode);
            EXPECT_EQ(findPath(flat, s, d, mode), viaTiles) << "round " << round;
            EXPECT_EQ(findPath(g, s, d, mode), viaTiles) << "round " << round;
            // The destination may be asked about twice, any other tile once.
            for (int i = 0; i < w * h; ++i)
                ASSERT_LE(asks[i], i == d.y * w + d.x ? 2 : 1) << "round " << round << " tile " << i;
        }
    }
    native::BlockedTileMap m(3, 2);
    m.setBlocked({1, 0}, true);
    m.setBlocked({5, 5}, true);  // outside: ignored
    EXPECT_TRUE(m.isBlocked({1, 0}));
    EXPECT_FALSE(m.isBlocked({5, 5}));
    // The wall at (1,0) forces one step down, two right and one up: 4 steps, 5 tiles.
    EXPECT_EQ(findPath(m, {0, 0}, {2, 0}).size(), 5u);
}

}  // namespace

namespace {

// A plain A* with the finder's order of choice: lowest f, then lowest h, then the entry pushed
// first; neighbours +y, -y, -x, +x, then the diagonals. Equal-cost paths are told apart only by
// that order, so a finder that keeps it finds these very tiles.
std::vector<Tile> referencePath(const native::TileGrid& g, Tile s, Tile d, Connectivity mode) {
    // Both ends must lie inside the grid, since cost and parent are indexed by them without a
    // check.
    const int w = g.width(), h = g.height();
    auto blocked = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h || g.isBlocked({x, y}); };
    // A straight step costs 10 and a diagonal one 14. For dx = 5 and dy = 2 the eight-way estimate
    // is 10 * 5 + 4 * 2 = 58, which is 3 straight and 2 diagonal steps.
    auto heuristic = [&](int x, int y) {
        const int dx = std::abs(x - d.x), dy = std::abs(y - d.y);
        return mode == Connectivity::Four ? 10 * (dx + dy) : 10 * std::max(dx, dy) + 4 * std::min(dx, dy);
    };
    using Key = std::tuple<int, int, uint32_t, int>;  // f, h, order, tile
    // std::greater puts the smallest key on top, compared field by field. The order number is
    // unique, so the tile index never decides.
    std::priority_queue<Key, std::vector<Key>, std::greater<>> open;
    std::vector<int> cost(w * h, INT32_MAX), parent(w * h, -1);
    std::vector<bool> closed(w * h, false);
    uint32_t order = 0;
    cost[s.y * w + s.x] = 0;
    open.push({heuristic(s.x, s.y), heuristic(s.x, s.y), order++, s.y * w + s.x});
    // The sequence of these entries is the order of pushing, and so settles ties; reordering them
    // changes the expected paths.
    const int straight[4][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    const int diagonal[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    while (!open.empty()) {
        const int at = std::get<3>(open.top());
        open.pop();
        // A tile whose cost improves is pushed again and its older entry stays in the queue; this
        // drops such leftovers.
        if (closed[at]) continue;
        closed[at] = true;
        if (at == d.y * w + d.x) {
            std::vector<Tile> path;
            for (int i = at; i != -1; i = parent[i]) path.push_back({i % w, i / w});
            return path;
        }
        const int ax = at % w, ay = at / w;
        auto relax = [&](int x, int y, int step) {
            const int next = y * w + x, c = cost[at] + step;
            // An equal cost does not replace the parent, so the tile found first keeps its claim.
            if (closed[next] || c >= cost[next]) return;
            cost[next] = c;
            parent[next] = at;
            open.push({c + heuristic(x, y), heuristic(x, y), order++, next});
        };
        for (auto& st : straight)
            if (!blocked(ax + st[0], ay + st[1])) relax(ax + st[0], ay + st[1], 10);
        // A diagonal needs both tiles beside it free: from (0,0) to (1,1), that is (1,0) and
        // (0,1).
        if (mode == Connectivity::Eight)
            for (auto& st : diagonal)
                if (!blocked(ax + st[0], ay + st[1]) && !blocked(ax + st[0], ay) && !blocked(ax, ay + st[1]))
                    relax(ax + st[0], ay + st[1], 14);
    }
    return {};
}

TEST(PathFinder, ChoosesTheSameTilesAsAPlainSearchAmongEqualPaths) {
    std::mt19937 rng(4242);
    int found = 0;
    for (int round = 0; round < 150; ++round) {
        const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 90);
        const int percent = static_cast<int>(rng() % 45);
        native::BlockedTileMap g(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) g.setBlocked({x, y}, static_cast<int>(rng() % 100) < percent);
        const Tile s{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        const Tile d{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        // Skipping happens after the draws, so later rounds see the same numbers either way.
        if (s == d) continue;
        for (Connectivity mode : {Connectivity::Four, Connectivity::Eight}) {
            const auto expected = referencePath(g, s, d, mode);
            EXPECT_EQ(findPath(g, s, d, mode), expected) << "round " << round;
            found += !expected.empty();
        }
    }
    EXPECT_GT(found, 100);
    // Eight-way costs move f by odd amounts: a queue that took two neighbouring values of f as
    // one would pick another tile now and then, seldom enough to need many medium maps.
    int differing = 0;
    for (int round = 0; round < 1500; ++round) {
        const int w = 25 + static_cast<int>(rng() % 66), h = 25 + static_cast<int>(rng() % 66);
        const int percent = 5 + static_cast<int>(rng() % 31);
        native::BlockedTileMap g(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) g.setBlocked({x, y}, static_cast<int>(rng() % 100) < percent);
        const Tile s{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        const Tile d{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
        // Counts mismatches instead of stopping, so a failure shows how rare they are.
        differing += findPath(g, s, d, Connectivity::Eight) != referencePath(g, s, d, Connectivity::Eight);
    }
    EXPECT_EQ(differing, 0);
    // Open maps are where equal-cost paths abound.
    native::BlockedTileMap open(64, 64);
    // The second pair is 38 columns and 57 rows apart, so eight-way paths mix 38 diagonal and 19
    // straight steps in many orders. Corner to corner, eight-way has a single cheapest path, while
    // four-way has a great many.
    for (Connectivity mode : {Connectivity::Four, Connectivity::Eight}) {
        EXPECT_EQ(findPath(open, {0, 0}, {63, 63}, mode), referencePath(open, {0, 0}, {63, 63}, mode));
        EXPECT_EQ(findPath(open, {40, 3}, {2, 60}, mode), referencePath(open, {40, 3}, {2, 60}, mode));
    }
}

}  // namespace
