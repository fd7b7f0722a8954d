#include "native/PathFinder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <queue>

namespace native {

namespace {

constexpr int kStraight = 10;
constexpr int kDiagonal = 14;

int heuristic(Tile a, Tile b, Connectivity mode) {
    int dx = std::abs(a.x - b.x);
    int dy = std::abs(a.y - b.y);
    if (mode == Connectivity::Four) return kStraight * (dx + dy);
    return kStraight * std::max(dx, dy) + (kDiagonal - kStraight) * std::min(dx, dy);
}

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

}  // namespace

std::vector<Tile> findPath(const TileGrid& grid, Tile start, Tile dest, Connectivity mode) {
    const int w = grid.width();
    const int h = grid.height();
    if (w <= 0 || h <= 0 || !grid.contains(start) || !grid.contains(dest)) return {};
    if (start == dest) return {start};
    if (grid.isBlocked(dest)) return {};

    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    auto indexOf = [w](Tile t) { return t.y * w + t.x; };
    auto tileOf = [w](int i) { return Tile{i % w, i / w}; };

    constexpr int kUnseen = std::numeric_limits<int>::max();
    std::vector<int> cost(cells, kUnseen);
    std::vector<int> parent(cells, -1);
    std::vector<char> closed(cells, 0);
    std::priority_queue<OpenEntry, std::vector<OpenEntry>, std::greater<>> open;
    uint32_t order = 0;

    const int startIndex = indexOf(start);
    const int destIndex = indexOf(dest);
    cost[startIndex] = 0;
    open.push({heuristic(start, dest, mode), heuristic(start, dest, mode), order++, startIndex});

    static constexpr Tile kStraightSteps[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    static constexpr Tile kDiagonalSteps[] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

    auto passable = [&](Tile t) { return grid.contains(t) && !grid.isBlocked(t); };

    while (!open.empty()) {
        const OpenEntry top = open.top();
        open.pop();
        if (closed[top.index]) continue;
        closed[top.index] = 1;
        if (top.index == destIndex) break;

        const Tile at = tileOf(top.index);
        auto relax = [&](Tile next, int stepCost) {
            const int ni = indexOf(next);
            if (closed[ni]) return;
            const int g = cost[top.index] + stepCost;
            if (g >= cost[ni]) return;
            cost[ni] = g;
            parent[ni] = top.index;
            const int hh = heuristic(next, dest, mode);
            open.push({g + hh, hh, order++, ni});
        };
        for (Tile s : kStraightSteps) {
            Tile next{at.x + s.x, at.y + s.y};
            if (passable(next)) relax(next, kStraight);
        }
        if (mode == Connectivity::Eight) {
            for (Tile s : kDiagonalSteps) {
                Tile next{at.x + s.x, at.y + s.y};
                if (passable(next) && passable({at.x + s.x, at.y}) && passable({at.x, at.y + s.y}))
                    relax(next, kDiagonal);
            }
        }
    }

    if (!closed[destIndex]) return {};
    std::vector<Tile> path;
    for (int i = destIndex; i != -1; i = parent[i]) path.push_back(tileOf(i));
    return path;  // dest first, start last
}

}  // namespace native
