#include "engine/render/sdl/BandPool.h"

namespace engine {

BandPool::BandPool(int threads) {
    for (int i = 1; i < threads; ++i) _workers.emplace_back([this] { work(); });
}

BandPool::~BandPool() {
    {
        std::lock_guard lock(_m);
        _stop = true;
    }
    _wake.notify_all();
    for (auto& w : _workers) w.join();
}

void BandPool::drain(std::unique_lock<std::mutex>& lock) {
    while (_next < _count) {
        int i = _next++;
        const auto* task = _task;
        lock.unlock();
        (*task)(i);
        lock.lock();
        if (++_finished == _count) _done.notify_all();
    }
}

void BandPool::work() {
    uint64_t seen = 0;
    std::unique_lock lock(_m);
    for (;;) {
        _wake.wait(lock, [&] { return _stop || _generation != seen; });
        if (_stop) return;
        seen = _generation;
        drain(lock);
    }
}

void BandPool::run(int n, const std::function<void(int)>& task) {
    if (n <= 0) return;
    if (_workers.empty()) {
        for (int i = 0; i < n; ++i) task(i);
        return;
    }
    std::unique_lock lock(_m);
    _task = &task;
    _count = n;
    _next = 0;
    _finished = 0;
    ++_generation;
    _wake.notify_all();
    drain(lock);
    _done.wait(lock, [&] { return _finished == _count; });
    _task = nullptr;
    _count = 0;
}

}  // namespace engine
