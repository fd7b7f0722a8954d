#pragma once
// One drawn win line of a spin result: coloured segments through the columns (z-order 20 on the
// reel layer) and the win animation of the cells that make the win. Built hidden; shown all
// together or one at a time by the reel set.

#include <memory>
#include <utility>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {
class Node;
class Sprite;
}  // namespace engine

class ItemVol;

inline constexpr int kLineZ = 20;

// (row from the bottom visible row, 1 when that column's symbol is part of the win).
using LinePoint = std::pair<int, int>;

class DrawLine {
public:
    // rect: (x of the first column's centre, y of the window's bottom, column pitch, row pitch).
    DrawLine(engine::Node* layer, const engine::Rect& rect, std::vector<ItemVol*> vols, std::vector<LinePoint> points,
             const engine::Color3B& colour);
    ~DrawLine();
    DrawLine(const DrawLine&) = delete;
    DrawLine& operator=(const DrawLine&) = delete;

    // Segments visible, hit cells animated (five of a kind with 5 hits); without show_all the hit
    // cells are also raised over the segments.
    void showLine(bool show_all = false);
    void hideLine();
    // Stops the cells, removes the segments and empties the line; later calls do nothing.
    void removeLine();

    // The point of column i (from 0) in layer space.
    engine::Vec2 pointAt(size_t i) const;
    size_t hitCount() const;

    engine::Node* layer;
    engine::Rect rect;
    std::vector<ItemVol*> vols;
    std::vector<LinePoint> line;
    std::vector<engine::RefPtr<engine::Sprite>> lineSections;

private:
    template <class F>
    void forHitCells(F&& f);
};

std::unique_ptr<DrawLine> CreateLine(engine::Node* layer, const engine::Rect& rect, std::vector<ItemVol*> vols,
                                     std::vector<LinePoint> points, const engine::Color3B& colour);
