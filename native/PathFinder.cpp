#include "native/PathFinder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace native {

BlockedTileMap::BlockedTileMap(const TileGrid& grid) : BlockedTileMap(grid.width(), grid.height()) {
    for (int y = 0; y < _height; ++y)
        for (int x = 0; x < _width; ++x) _cells[static_cast<size_t>(y) * _width + x] = grid.isBlocked({x, y});
}

void BlockedTileMap::setBlocked(Tile t, bool blocked) {
    if (contains(t)) _cells[static_cast<size_t>(t.y) * _width + t.x] = blocked;
}

namespace {

constexpr int kStraight = 10;
constexpr int kDiagonal = 14;

// Open entries are ordered by f, then h, then insertion order (which keeps equal-cost choices
// deterministic). On grids small enough the three are packed into one number compared at once.
struct PackedEntry {
    uint64_t key;
    int index;
    bool operator>(const PackedEntry& o) const { return key > o.key; }
};

struct WideEntry {
    int f, h;
    uint32_t order;
    int index;
    bool operator>(const WideEntry& o) const {
        if (f != o.f) return f > o.f;
        if (h != o.h) return h > o.h;
        return order > o.order;
    }
};

int bitsFor(uint64_t maxValue) {
    int b = 1;
    while (b < 64 && (maxValue >> b)) ++b;
    return b;
}

// The search works on a copy of the grid framed by a border of blocked tiles, so that no step
// needs a bounds test. Cells of a grid without a flat form are asked for once, when first reached.
enum Cell : uint8_t { kOpen = 0, kBlocked = 1, kUnknown = 2 };

// Kept between searches (the game runs them on one thread): no allocation once they have grown.
struct Scratch {
    std::vector<uint8_t> cells;
    std::vector<int> cost;
    std::vector<int> parent;
    std::vector<PackedEntry> packed;  // binary heaps, smallest first
    std::vector<WideEntry> wide;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// `make(f, h, order, index)` gives the open entry.
template <class Entry, class Make>
std::vector<Tile> search(const TileGrid& grid, Tile start, Tile dest, Connectivity mode, std::vector<Entry>& open,
                         Make make) {
    const int w = grid.width();
    const int h = grid.height();
    const int pw = w + 2;  // framed width
    const size_t cells = static_cast<size_t>(pw) * static_cast<size_t>(h + 2);
    Scratch& s = scratch();
    s.cells.assign(cells, kBlocked);
    if (const uint8_t* flat = grid.blockedCells()) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = s.cells.data() + static_cast<size_t>(y + 1) * pw + 1;
            const uint8_t* src = flat + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) row[x] = src[x] ? kBlocked : kOpen;
        }
    } else {
        for (int y = 0; y < h; ++y) std::memset(s.cells.data() + static_cast<size_t>(y + 1) * pw + 1, kUnknown, w);
    }
    // A closed cell has cost -1 - its final cost; unseen cells have the largest cost.
    constexpr int kUnseen = std::numeric_limits<int>::max();
    s.cost.assign(cells, kUnseen);
    s.parent.resize(cells);
    open.clear();
    uint8_t* cell = s.cells.data();
    int* cost = s.cost.data();
    int* parent = s.parent.data();
    auto passable = [&](int i) {
        if (cell[i] == kUnknown) cell[i] = grid.isBlocked({i % pw - 1, i / pw - 1}) ? kBlocked : kOpen;
        return cell[i] == kOpen;
    };

    const int destX = dest.x + 1, destY = dest.y + 1;
    auto heuristic = [&](int x, int y) {
        int dx = std::abs(x - destX), dy = std::abs(y - destY);
        if (mode == Connectivity::Four) return kStraight * (dx + dy);
        return kStraight * std::max(dx, dy) + (kDiagonal - kStraight) * std::min(dx, dy);
    };
    auto push = [&](Entry e) {
        open.push_back(e);
        std::push_heap(open.begin(), open.end(), std::greater<>());
    };
    uint32_t order = 0;
    const int startIndex = (start.y + 1) * pw + start.x + 1;
    const int destIndex = destY * pw + destX;
    cost[startIndex] = 0;
    parent[startIndex] = -1;
    const int h0 = heuristic(start.x + 1, start.y + 1);
    push(make(h0, h0, order++, startIndex));

    // The same order of neighbours as ever: +y, -y, -x, +x, then the diagonals (each with the two
    // tiles beside it that it must not cut past).
    struct Step {
        int dx, dy, offset;
    };
    const Step straight[4] = {{0, 1, pw}, {0, -1, -pw}, {-1, 0, -1}, {1, 0, 1}};
    const Step diagonal[4] = {{1, 1, pw + 1}, {1, -1, -pw + 1}, {-1, 1, pw - 1}, {-1, -1, -pw - 1}};
    bool found = false;
    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), std::greater<>());
        const int at = open.back().index;
        open.pop_back();
        if (cost[at] < 0) continue;  // closed already
        const int g0 = cost[at];
        cost[at] = -1 - g0;
        if (at == destIndex) {
            found = true;
            break;
        }
        const int ax = at % pw, ay = at / pw;
        auto relax = [&](const Step& d, int stepCost) {
            const int next = at + d.offset;
            const int g = g0 + stepCost;
            if (cost[next] < 0 || g >= cost[next]) return;  // closed, or no better
            cost[next] = g;
            parent[next] = at;
            const int hh = heuristic(ax + d.dx, ay + d.dy);
            push(make(g + hh, hh, order++, next));
        };
        for (const Step& d : straight)
            if (passable(at + d.offset)) relax(d, kStraight);
        if (mode == Connectivity::Eight)
            for (const Step& d : diagonal)
                if (passable(at + d.offset) && passable(at + d.dx) && passable(at + d.dy * pw)) relax(d, kDiagonal);
    }

    if (!found) return {};
    std::vector<Tile> path;
    for (int i = destIndex; i != -1; i = parent[i]) path.push_back({i % pw - 1, i / pw - 1});
    return path;  // dest first, start last
}

}  // namespace

std::vector<Tile> findPath(const TileGrid& grid, Tile start, Tile dest, Connectivity mode) {
    const int w = grid.width();
    const int h = grid.height();
    if (w <= 0 || h <= 0 || !grid.contains(start) || !grid.contains(dest)) return {};
    if (start == dest) return {start};
    if (grid.isBlocked(dest)) return {};
    // Bounds: a path's cost is below 14 per tile; a tile is pushed at most once per neighbour.
    const uint64_t tiles = uint64_t(w) * uint64_t(h);
    const int costBits = bitsFor(uint64_t(kDiagonal) * tiles), orderBits = bitsFor(8 * tiles + 1);
    if (2 * costBits + orderBits <= 64) {
        const int hShift = orderBits, fShift = orderBits + costBits;
        return search(grid, start, dest, mode, scratch().packed, [=](int f, int hh, uint32_t order, int index) {
            return PackedEntry{uint64_t(f) << fShift | uint64_t(hh) << hShift | order, index};
        });
    }
    return search(grid, start, dest, mode, scratch().wide,
                  [](int f, int hh, uint32_t order, int index) { return WideEntry{f, hh, order, index}; });
}

}  // namespace native
