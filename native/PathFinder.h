#pragma once
// A* path finding on a rectangular tile grid (the lobby's tile map seen through its blocked test).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace native {

struct Tile {
    int x = 0;
    int y = 0;
    bool operator==(const Tile&) const = default;
};

// What the path finder needs of a tile map: its size in tiles and which tiles cannot be entered.
class TileGrid {
public:
    virtual ~TileGrid() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual bool isBlocked(Tile t) const = 0;
    // The blocked flags as height() rows of width() bytes (non-zero: blocked), when the grid
    // keeps them so; the path finder then reads them directly instead of asking tile by tile.
    virtual const uint8_t* blockedCells() const { return nullptr; }

    bool contains(Tile t) const { return t.x >= 0 && t.y >= 0 && t.x < width() && t.y < height(); }
};

class FunctionTileGrid : public TileGrid {
public:
    FunctionTileGrid(int width, int height, std::function<bool(Tile)> blocked)
        : _width(width), _height(height), _blocked(std::move(blocked)) {}
    int width() const override { return _width; }
    int height() const override { return _height; }
    bool isBlocked(Tile t) const override { return _blocked && _blocked(t); }

private:
    int _width;
    int _height;
    std::function<bool(Tile)> _blocked;
};

// A flat map of blocked tiles, row by row.
class BlockedTileMap : public TileGrid {
public:
    BlockedTileMap(int width, int height)
        : _width(std::max(width, 0)), _height(std::max(height, 0)), _cells(static_cast<size_t>(_width) * _height, 0) {}
    // The same blocked tiles as another grid.
    explicit BlockedTileMap(const TileGrid& grid);
    int width() const override { return _width; }
    int height() const override { return _height; }
    bool isBlocked(Tile t) const override { return contains(t) && _cells[static_cast<size_t>(t.y) * _width + t.x]; }
    const uint8_t* blockedCells() const override { return _cells.data(); }
    // Tiles outside the map are ignored.
    void setBlocked(Tile t, bool blocked);

private:
    int _width;
    int _height;
    std::vector<uint8_t> _cells;
};

// Four: steps along x or y only. On the isometric lobby map every such step has the same length on
// screen, so a figure walking one tile per tick keeps an even pace. Eight adds diagonal steps
// (never cutting past a blocked corner).
enum class Connectivity { Four, Eight };

// The shortest path from start to dest, listed from dest (first) to start (last), both included;
// [start] when they are the same tile. Empty when there is none: dest blocked, either end outside
// the grid, or dest walled off. The start tile itself may be blocked (a figure can stand there).
std::vector<Tile> findPath(const TileGrid& grid, Tile start, Tile dest, Connectivity mode = Connectivity::Four);

}  // namespace native
