#include "engine/render/sdl/BandPool.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// How long a thread keeps looking before it sleeps: long enough to bridge the hand-offs inside
// a frame, far shorter than the time between frames.
constexpr auto kSpin = std::chrono::microseconds(50);

// Waits until value differs from `old`: a short spin, then a sleep in the kernel.
template <class T>
T awaitChange(const std::atomic<T>& value, T old) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0;; ++i) {
        T v = value.load(std::memory_order_acquire);
        if (v != old) return v;
        relax();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) break;
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        T v = value.load(std::memory_order_acquire);
        if (v != old) return v;
    }
}

}  // namespace

BandPool::BandPool(int threads) {
    for (int i = 1; i < threads; ++i) _workers.emplace_back([this] { work(); });
}

BandPool::~BandPool() {
    _stop.store(true, std::memory_order_release);
    _job.fetch_add(1, std::memory_order_acq_rel);
    _job.notify_all();
    for (auto& w : _workers) w.join();
}

void BandPool::drain(uint32_t job) {
    uint64_t c = _claim.load(std::memory_order_acquire);
    for (;;) {
        if (static_cast<uint32_t>(c >> 32) != job) return;
        const int n = _count.load(std::memory_order_relaxed);
        const int i = static_cast<int>(static_cast<uint32_t>(c));
        if (i >= n) return;
        // A successful claim holds the job open: its count and function stay until this task
        // is counted as finished.
        if (!_claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        (*_task.load(std::memory_order_relaxed))(i);
        if (_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == n) _finished.notify_all();
        c = _claim.load(std::memory_order_acquire);
    }
}

void BandPool::work() {
    uint32_t seen = 0;
    for (;;) {
        seen = awaitChange(_job, seen);
        if (_stop.load(std::memory_order_acquire)) return;
        drain(seen);
    }
}

void BandPool::run(int n, const std::function<void(int)>& task) {
    if (n <= 0) return;
    if (_workers.empty()) {
        for (int i = 0; i < n; ++i) task(i);
        return;
    }
    const uint32_t job = _job.load(std::memory_order_relaxed) + 1;
    _task.store(&task, std::memory_order_relaxed);
    _count.store(n, std::memory_order_relaxed);
    _finished.store(0, std::memory_order_relaxed);
    _claim.store(uint64_t{job} << 32, std::memory_order_release);
    _job.store(job, std::memory_order_release);
    _job.notify_all();
    drain(job);
    for (int done = _finished.load(std::memory_order_acquire); done != n;) done = awaitChange(_finished, done);
    _task.store(nullptr, std::memory_order_relaxed);
}

}  // namespace engine
