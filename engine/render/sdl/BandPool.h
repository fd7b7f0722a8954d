#pragma once
// A few worker threads that draw the bands of one frame. The caller hands over a job of n tasks
// and works on it too; run() returns when every task is done. Only drawing runs here: the game
// itself stays on its one thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class BandPool {
public:
    // `threads` counts the caller: 1 makes no worker.
    explicit BandPool(int threads);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int threads() const { return static_cast<int>(_workers.size()) + 1; }
    // Calls task(i) once for every i in [0, n), on the workers and the calling thread.
    void run(int n, const std::function<void(int)>& task);

private:
    void work();
    void drain(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> _workers;
    std::mutex _m;
    std::condition_variable _wake, _done;
    const std::function<void(int)>* _task = nullptr;
    int _count = 0, _next = 0, _finished = 0;
    uint64_t _generation = 0;
    bool _stop = false;
};

}  // namespace engine
