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

struct OpenEntry {
    int f;
    int h;
    uint32_t order;  // insertion order keeps equal-cost choices deterministic
    int index;
    bool operator>(const OpenEntry& o) const {
        if (f != o.f) return f > o.f;
        if (h != o.h) return h > o.h;
        return order > o.order;
    }
};

// The search works on a copy of the grid framed by a border of blocked tiles, so that no step
// needs a bounds test. Cells of a grid without a flat form are asked for once, when first reached.
enum Cell : uint8_t { kOpen = 0, kBlocked = 1, kUnknown = 2 };

// Kept between searches (the game runs them on one thread): no allocation once they have grown.
struct Scratch {
    std::vector<uint8_t> cells;
    std::vector<int> cost;
    std::vector<int> parent;
    std::vector<OpenEntry> open;  // a binary heap, smallest first
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

}  // namespace

std::vector<Tile> findPath(const TileGrid& grid, Tile start, Tile dest, Connectivity mode) {
    const int w = grid.width();
    const int h = grid.height();
    if (w <= 0 || h <= 0 || !grid.contains(start) || !grid.contains(dest)) return {};
    if (start == dest) return {start};
    if (grid.isBlocked(dest)) return {};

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
    s.open.clear();
    uint8_t* cell = s.cells.data();
    int* cost = s.cost.data();
    int* parent = s.parent.data();
    auto passable = [&](int i) {
        if (cell[i] == kUnknown) cell[i] = grid.isBlocked({i % pw - 1, i / pw - 1}) ? kBlocked : kOpen;
        return cell[i] == kOpen;
    };

    const int destX = dest.x + 1, destY = dest.y + 1;
    auto heuristic = [&](int i) {
        int dx = std::abs(i % pw - destX), dy = std::abs(i / pw - destY);
        if (mode == Connectivity::Four) return kStraight * (dx + dy);
        return kStraight * std::max(dx, dy) + (kDiagonal - kStraight) * std::min(dx, dy);
    };
    auto push = [&](OpenEntry e) {
        s.open.push_back(e);
        std::push_heap(s.open.begin(), s.open.end(), std::greater<>());
    };
    uint32_t order = 0;
    const int startIndex = (start.y + 1) * pw + start.x + 1;
    const int destIndex = destY * pw + destX;
    cost[startIndex] = 0;
    parent[startIndex] = -1;
    push({heuristic(startIndex), heuristic(startIndex), order++, startIndex});

    // The same order of neighbours as ever: +y, -y, -x, +x, then the diagonals.
    const int straight[4] = {pw, -pw, -1, 1};
    const int diagonal[4][3] = {{pw + 1, 1, pw}, {-pw + 1, 1, -pw}, {pw - 1, -1, pw}, {-pw - 1, -1, -pw}};
    bool found = false;
    while (!s.open.empty()) {
        std::pop_heap(s.open.begin(), s.open.end(), std::greater<>());
        const OpenEntry top = s.open.back();
        s.open.pop_back();
        const int at = top.index;
        if (cost[at] < 0) continue;  // closed already
        const int g0 = cost[at];
        cost[at] = -1 - g0;
        if (at == destIndex) {
            found = true;
            break;
        }
        auto relax = [&](int next, int stepCost) {
            const int g = g0 + stepCost;
            if (cost[next] < 0 || g >= cost[next]) return;  // closed, or no better
            cost[next] = g;
            parent[next] = at;
            const int hh = heuristic(next);
            push({g + hh, hh, order++, next});
        };
        for (int d : straight)
            if (passable(at + d)) relax(at + d, kStraight);
        if (mode == Connectivity::Eight)
            for (const auto& d : diagonal)
                if (passable(at + d[0]) && passable(at + d[1]) && passable(at + d[2])) relax(at + d[0], kDiagonal);
    }

    if (!found) return {};
    std::vector<Tile> path;
    for (int i = destIndex; i != -1; i = parent[i]) path.push_back({i % pw - 1, i / pw - 1});
    return path;  // dest first, start last
}

}  // namespace native
