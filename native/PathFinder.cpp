#include "native/PathFinder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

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

// The search works on a copy of the grid framed by a border of blocked tiles, so that no step
// needs a bounds test. Cells of a grid without a flat form are asked for once, when first reached.
enum Cell : uint8_t { kOpen = 0, kBlocked = 1, kUnknown = 2 };

// Kept between searches (the game runs them on one thread): no allocation once they have grown.
struct Scratch {
    std::vector<uint8_t> cells;
    std::vector<int> cost;
    std::vector<int> parent;
    // The bucket queue: its entries (tile, next in its list), and the first and last entry of
    // each list. None of them is initialised: a list's head and tail count only while its bit
    // in `nonEmpty` is set.
    struct Link {
        int cell, next;
    };
    std::unique_ptr<Link[]> links;
    size_t linkCapacity = 0;
    std::unique_ptr<int[]> head, tail;
    size_t listCapacity = 0;
    std::vector<uint64_t> nonEmpty;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// The open list in the order of a heap on (f, then h, then first pushed), without a heap. With a
// consistent heuristic the f of every tile pushed lies between the smallest open f, F, and F plus
// twice the dearest step, and F only grows as tiles are taken. So the open entries sit on a few
// levels of f, used round robin, each with a first-in first-out list per h and a bit per
// non-empty list. `Levels` (a power of two) must exceed that window in steps of `Step`, the
// difference between two values of f there can be.
template <int Levels, int Step>
class BucketQueue {
public:
    // At most `maxPushes` entries; h at most `maxH`.
    BucketQueue(Scratch& s, int maxH, size_t maxPushes) : _buckets(maxH + 1), _words((maxH + 64) / 64) {
        if (s.linkCapacity < maxPushes) {
            s.links = std::make_unique_for_overwrite<Scratch::Link[]>(maxPushes);
            s.linkCapacity = maxPushes;
        }
        const size_t lists = static_cast<size_t>(Levels) * static_cast<size_t>(_buckets);
        if (s.listCapacity < lists) {
            s.head = std::make_unique_for_overwrite<int[]>(lists);
            s.tail = std::make_unique_for_overwrite<int[]>(lists);
            s.listCapacity = lists;
        }
        s.nonEmpty.assign(static_cast<size_t>(Levels) * static_cast<size_t>(_words), 0);
        _links = s.links.get();
        _head = s.head.get();
        _tail = s.tail.get();
        _bits = s.nonEmpty.data();
    }
    void push(int f, int h, int index) {
        if (!_started) _f = f, _started = true;
        const int level = (f / Step) & (Levels - 1);
        const size_t b = static_cast<size_t>(level) * _buckets + h;
        uint64_t& word = _bits[static_cast<size_t>(level) * _words + h / 64];
        const uint64_t bit = uint64_t(1) << (h % 64);
        const int e = _used++;
        _links[e] = {index, -1};
        if (!(word & bit)) {
            _head[b] = e;
            word |= bit;
        } else {
            _links[_tail[b]].next = e;
        }
        _tail[b] = e;
        ++_count;
    }
    // The tile of the smallest entry, taken off; -1 when none is left.
    int pop() {
        if (_count == 0) return -1;
        for (int tries = 0; tries < Levels; ++tries, _f += Step) {
            const int level = (_f / Step) & (Levels - 1);
            uint64_t* bits = _bits + static_cast<size_t>(level) * _words;
            for (int w = 0; w < _words; ++w) {
                if (!bits[w]) continue;
                const int h = w * 64 + std::countr_zero(bits[w]);
                const size_t b = static_cast<size_t>(level) * _buckets + h;
                const int e = _head[b];
                _head[b] = _links[e].next;
                if (_head[b] < 0) bits[w] &= ~(uint64_t(1) << (h % 64));
                --_count;
                return _links[e].cell;
            }
        }
        return -1;  // not reached: the entries are within the window
    }

private:
    Scratch::Link* _links;
    int *_head, *_tail;
    uint64_t* _bits;
    int _used = 0;
    int _buckets, _words;
    int _f = 0;  // the f last taken: the smallest open
    bool _started = false;
    size_t _count = 0;
};

// `Merged`: a four-way search on a flat map keeps blocked tiles in the cost table as closed ones
// (a blocked tile and a closed one are both never entered), so each step reads one table.
template <bool Merged, class Queue>
std::vector<Tile> search(const TileGrid& grid, Tile start, Tile dest, Connectivity mode, Queue& open, int unit) {
    const int w = grid.width();
    const int h = grid.height();
    const int pw = w + 2;  // framed width
    const size_t cells = static_cast<size_t>(pw) * static_cast<size_t>(h + 2);
    Scratch& s = scratch();
    // A closed cell has cost -1 - its final cost; unseen cells have a cost above any path's
    // (bytes of 0x7f, so that the table is filled by memset).
    constexpr int kUnseen = 0x7f7f7f7f;
    s.cost.resize(cells);
    s.parent.resize(cells);
    int* cost = s.cost.data();
    int* parent = s.parent.data();
    uint8_t* cell = nullptr;
    if constexpr (Merged) {
        const uint8_t* flat = grid.blockedCells();
        std::fill(cost, cost + pw + 1, -1);
        for (int y = 0; y < h; ++y) {
            int* row = cost + static_cast<size_t>(y + 1) * pw + 1;
            const uint8_t* src = flat + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) row[x] = src[x] ? -1 : kUnseen;
            row[w] = row[w + 1] = -1;  // the right border and the next row's left one
        }
        std::fill(cost + static_cast<size_t>(h + 1) * pw, cost + cells, -1);
    } else {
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
        std::memset(cost, 0x7f, cells * sizeof(int));
        cell = s.cells.data();
    }
    auto passable = [&](int i) {
        if constexpr (Merged) return true;  // the cost table tells
        if (cell[i] == kUnknown) cell[i] = grid.isBlocked({i % pw - 1, i / pw - 1}) ? kBlocked : kOpen;
        return cell[i] == kOpen;
    };

    // Costs in units of `unit` (a straight step is 10 / unit).
    const int straightCost = kStraight / unit, diagonalCost = kDiagonal / unit;
    const int destX = dest.x + 1, destY = dest.y + 1;
    auto heuristic = [&](int x, int y) {
        int dx = std::abs(x - destX), dy = std::abs(y - destY);
        if (mode == Connectivity::Four) return straightCost * (dx + dy);
        return straightCost * std::max(dx, dy) + (diagonalCost - straightCost) * std::min(dx, dy);
    };
    const int startIndex = (start.y + 1) * pw + start.x + 1;
    const int destIndex = destY * pw + destX;
    cost[startIndex] = 0;
    parent[startIndex] = -1;
    const int h0 = heuristic(start.x + 1, start.y + 1);
    open.push(h0, h0, startIndex);

    // The same order of neighbours as ever: +y, -y, -x, +x, then the diagonals (each with the two
    // tiles beside it that it must not cut past).
    struct Step {
        int dx, dy, offset;
    };
    const Step straight[4] = {{0, 1, pw}, {0, -1, -pw}, {-1, 0, -1}, {1, 0, 1}};
    const Step diagonal[4] = {{1, 1, pw + 1}, {1, -1, -pw + 1}, {-1, 1, pw - 1}, {-1, -1, -pw - 1}};
    // at / pw by a multiplication: the quotient it gives is exact or one too large.
    const uint64_t rowMagic = (uint64_t(1) << 32) / static_cast<uint64_t>(pw) + 1;
    bool found = false;
    for (int at = open.pop(); at >= 0; at = open.pop()) {
        if (cost[at] < 0) continue;  // closed already
        const int g0 = cost[at];
        cost[at] = -1 - g0;
        if (at == destIndex) {
            found = true;
            break;
        }
        int ay = static_cast<int>((static_cast<uint64_t>(at) * rowMagic) >> 32);
        if (ay * pw > at) --ay;
        const int ax = at - ay * pw;
        auto relax = [&](const Step& d, int stepCost) {
            const int next = at + d.offset;
            const int g = g0 + stepCost;
            if (cost[next] < 0 || g >= cost[next]) return;  // closed, or no better
            cost[next] = g;
            parent[next] = at;
            const int hh = heuristic(ax + d.dx, ay + d.dy);
            open.push(g + hh, hh, next);
        };
        if (mode == Connectivity::Four) {
            for (const Step& d : straight)
                if (passable(at + d.offset)) relax(d, straightCost);
            continue;
        }
        // The eight neighbours' passability as bits (straight ones 0-3, diagonal ones 4-7), each
        // diagonal kept only where the two tiles beside it are open too: then one branch a
        // neighbour that can be entered instead of three on a random map.
        unsigned open8 = 0;
        for (int k = 0; k < 4; ++k) open8 |= unsigned(passable(at + straight[k].offset)) << k;
        for (int k = 0; k < 4; ++k) open8 |= unsigned(passable(at + diagonal[k].offset)) << (4 + k);
        // Beside (+1, +1): +x (bit 3) and +y (bit 0); (+1, -1): +x and -y (1); (-1, +1): -x (2)
        // and +y; (-1, -1): -x and -y.
        const unsigned px = (open8 >> 3) & 1, nx = (open8 >> 2) & 1, py = open8 & 1, ny = (open8 >> 1) & 1;
        open8 &= 0x0Fu | (px & py) << 4 | (px & ny) << 5 | (nx & py) << 6 | (nx & ny) << 7;
        for (unsigned bits = open8; bits; bits &= bits - 1) {
            const int k = std::countr_zero(bits);
            if (k < 4) relax(straight[k], straightCost);
            else relax(diagonal[k - 4], diagonalCost);
        }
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
    // A tile is pushed at most once per neighbour, the start once more.
    const size_t tiles = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (mode == Connectivity::Four) {
        // Costs in tiles: f changes by 0 or 2 a step, so two levels of f, two apart.
        BucketQueue<2, 2> open(scratch(), w + h, 4 * tiles + 1);
        if (grid.blockedCells()) return search<true>(grid, start, dest, mode, open, kStraight);
        return search<false>(grid, start, dest, mode, open, kStraight);
    }
    // Costs in halves (5 a straight step, 7 a diagonal one): f grows by at most 14 a step.
    constexpr int kUnit = 2;
    BucketQueue<16, 1> open(scratch(), kDiagonal / kUnit * (w + h), 8 * tiles + 1);
    return search<false>(grid, start, dest, mode, open, kUnit);
}

}  // namespace native
