#pragma once
// A few worker threads that draw the bands of one frame. The caller hands over a job of n tasks
// and works on it too; run() returns when every task is done. Only drawing runs here: the game
// itself stays on its one thread.
//
// Tasks are claimed with one atomic counter, never under a lock, so that no thread sleeps on a
// contended mutex in the middle of a frame (on a busy machine every such sleep waits for the
// scheduler). A worker that has finished stays awake for a short while before it sleeps, and so
// does the caller waiting for the last band.

#include <atomic>
#include <cstdint>
#include <functional>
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
    // Claims and runs tasks of job `job` until none is left to claim.
    void drain(uint32_t job);

    std::vector<std::thread> _workers;
    // The job's number (high half) and how many of its tasks are still unclaimed (low half): a
    // claim is a compare-and-swap that counts down and needs nothing else of the job, so it
    // fails for a worker late from the last job, whatever it saw of this one.
    std::atomic<uint64_t> _claim{0};
    std::atomic<uint32_t> _job{0};  // workers wait on it
    std::atomic<int> _count{0};
    std::atomic<const std::function<void(int)>*> _task{nullptr};
    std::atomic<int> _pending{0};  // tasks of the job not yet done; the caller waits on it
    std::atomic<bool> _stop{false};
};

}  // namespace engine
