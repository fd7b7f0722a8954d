#pragma once
// A double-ended queue of values: the lobby's way back and the pair mode's waiting spin results.
// A pop from an empty queue gives nil; a stored nil is an element like any other.

#include <cstdint>
#include <deque>

#include "engine/base/Value.h"

namespace kv {

class Queue {
public:
    void pushleft(engine::Value v) {
        --_first;
        _items.push_front(std::move(v));
    }
    void pushright(engine::Value v) {
        ++_last;
        _items.push_back(std::move(v));
    }
    engine::Value popleft() {
        if (empty()) return {};
        engine::Value v = std::move(_items.front());
        _items.pop_front();
        ++_first;
        return v;
    }
    engine::Value popright() {
        if (empty()) return {};
        engine::Value v = std::move(_items.back());
        _items.pop_back();
        --_last;
        return v;
    }
    bool empty() const { return _first > _last; }
    // Positions of the two ends; they keep moving for the queue's whole life.
    int64_t first() const { return _first; }
    int64_t last() const { return _last; }

private:
    int64_t _first = 0;
    int64_t _last = -1;
    std::deque<engine::Value> _items;
};

}  // namespace kv
