#pragma once
// Answers a stand-in owes the game, held until the next poll so that no callback runs inside the
// call that caused it. A pass delivers only what was due when it began.

#include <deque>
#include <functional>

namespace native {

class Deferred {
public:
    void later(std::function<void()> f) { _due.push_back(std::move(f)); }
    void deliver() {
        size_t n = _due.size();
        while (n-- > 0 && !_due.empty()) {
            auto f = std::move(_due.front());
            _due.pop_front();
            f();
        }
    }
    size_t pending() const { return _due.size(); }

private:
    std::deque<std::function<void()>> _due;
};

}  // namespace native
