#pragma once
// Draw commands gathered by one visit of a tree. Nodes are visited in tree order; the commands are
// then issued in that order, except that nodes with a global z-order other than 0 are moved: the
// queue is stably sorted by global z-order, so lower global z draws first and equal ones keep the
// tree order. Where no node has a negative global z-order, nothing can go before what came first:
// commands are issued as they come, until one with a positive global z-order, which waits with
// every command after it for the end of the visit. The queue keeps its storage between frames; its commands observe their nodes (the
// visit that fills and flushes it defers deletes, so a draw that drops a queued node is safe).

#include <cstdint>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/scene/Node.h"

namespace engine {

class Renderer;

class RenderQueue {
public:
    // What a command asks of its node: draw itself, or a node-defined phase (clip push/pop...).
    enum Kind : uint8_t { Draw = 0, BeforeChildren = 1, AfterChildren = 2 };

    // Starts a visit that draws to `renderer`; `direct` when commands may be issued as they come.
    void start(Renderer& renderer, bool direct) {
        clear();
        _renderer = &renderer;
        _direct = direct;
    }
    void add(Node* node, const Affine& world, float globalZ, Kind kind = Draw) {
        if (_direct) {
            if (globalZ == 0) return issue(node, world, kind);
            _direct = false;
        }
        keep(node, world, globalZ, kind);
    }
    // Issues the commands to the renderer and empties the queue.
    void flush(Renderer& renderer);
    size_t size() const { return _commands.size(); }
    void clear() {
        _commands.clear();
        _sorted = true;
        _direct = false;
    }

private:
    struct Command {
        Node* node;
        Affine world;
        float globalZ;
        uint32_t seq;
        Kind kind;
    };
    void issue(Node* node, const Affine& world, Kind kind);
    // Out of line: a visit that draws as it goes should not pay for the queue's bookkeeping.
    [[gnu::noinline]] void keep(Node* node, const Affine& world, float globalZ, Kind kind);

    std::vector<Command> _commands;
    bool _sorted = true;
    bool _direct = false;
    Renderer* _renderer = nullptr;
};

}  // namespace engine
