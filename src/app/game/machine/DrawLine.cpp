/*
 * Draws one win line as stretched sprites between neighbouring columns and drives the win
 * animation of the cells it hits. The constructor builds the segments transparent on the layer;
 * showLine and hideLine then only switch their opacity and start or stop the cells. The cells
 * belong to the columns in vols, which must outlive any call that reaches them.
 */
#include "app/game/machine/DrawLine.h"

#include <cmath>

#include "app/game/machine/ItemVol.h"
#include "engine/sprites/Sprite.h"

using engine::Vec2;

DrawLine::DrawLine(engine::Node* reelLayer, const engine::Rect& r, std::vector<ItemVol*> columns,
                   std::vector<LinePoint> points, const engine::Color3B& colour)
    : layer(reelLayer), rect(r), vols(std::move(columns)), line(std::move(points)) {
    // n points give n - 1 segments; writing i + 1 < size keeps an empty line from underflowing.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec2 a = pointAt(i), b = pointAt(i + 1);
        const float dx = b.x - a.x, dy = b.y - a.y;
        auto seg = engine::Sprite::createWithSpriteFrameName("line_type1.png");
        seg->setAnchorPoint({0, 0.5f});
        seg->setPosition(a);
        seg->setRotation(static_cast<float>(-std::atan2(dy, dx) * 180 / 3.1415926));
        const float fw = seg->getContentSize().width;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Stretched along its length only: a step of (300, 400) is 500 long, so a frame 100 wide
        // gets scale 5.
        seg->setScale(fw > 0 ? length / fw : 1, 2);
        seg->setColor(colour);
        seg->setOpacity(0);
        if (layer) layer->addChild(seg, kLineZ);
        lineSections.push_back(std::move(seg));
    }
}

DrawLine::~DrawLine() {
    for (auto& s : lineSections) s->removeFromParent();
}

std::unique_ptr<DrawLine> CreateLine(engine::Node* layer, const engine::Rect& rect, std::vector<ItemVol*> vols,
                                     std::vector<LinePoint> points, const engine::Color3B& colour) {
    return std::make_unique<DrawLine>(layer, rect, std::move(vols), std::move(points), colour);
}

Vec2 DrawLine::pointAt(size_t i) const {
    const float row = i < line.size() ? static_cast<float>(line[i].first) : 0;
    // With origin (100, 50) and pitches 120 by 80, column 2 on row 1 lies at (340, 170).
    return {rect.origin.x + static_cast<float>(i) * rect.size.width,
            rect.origin.y + rect.size.height / 2 + row * rect.size.height};
}

size_t DrawLine::hitCount() const {
    size_t n = 0;
    for (const auto& p : line) n += p.second == 1 ? 1 : 0;
    return n;
}

template <class F>
void DrawLine::forHitCells(F&& f) {
    for (size_t i = 0; i < line.size() && i < vols.size(); ++i) {
        if (line[i].second != 1 || !vols[i]) continue;
        const auto& cells = vols[i]->list;
        // Row 0 is cell 1, above the hidden cell. In a column of 5 cells row 3 gives at = 4 and is
        // skipped as the hidden top cell.
        const size_t at = static_cast<size_t>(line[i].first) + 1;
        // Only the visible rows of the column.
        if (line[i].first < 0 || at + 1 >= cells.size()) continue;
        f(*cells[at]);
    }
}

void DrawLine::showLine(bool show_all) {
    for (auto& s : lineSections) s->setOpacity(255);
    const bool five = hitCount() >= 5;
    forHitCells([&](Item& cell) {
        cell.playAnimate(five);
        if (!show_all) cell.setTopZorder();
    });
}

void DrawLine::hideLine() {
    for (auto& s : lineSections) s->setOpacity(0);
    forHitCells([](Item& cell) {
        cell.stopAnimate();
        cell.setNorZorder();
    });
}

void DrawLine::removeLine() {
    // The cells go first, because forHitCells finds them through line, which is emptied below.
    forHitCells([](Item& cell) {
        cell.stopAnimate();
        cell.setNorZorder();
    });
    for (auto& s : lineSections) s->removeFromParent();
    lineSections.clear();
    line.clear();
}
