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
        // Nothing of the job is read before a claim succeeds: a worker late from the last job
        // may see this one's count and function, but its claim on the last job's word fails.
        const uint32_t left = static_cast<uint32_t>(c);
        if (static_cast<uint32_t>(c >> 32) != job || left == 0) return;
        if (!_claim.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        // The claim holds the job open: its count and function stay until this task is done.
        const int i = _count.load(std::memory_order_relaxed) - static_cast<int>(left);
        (*_task.load(std::memory_order_relaxed))(i);
        if (_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) _pending.notify_all();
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
    _pending.store(n, std::memory_order_relaxed);
    _claim.store(uint64_t{job} << 32 | static_cast<uint32_t>(n), std::memory_order_release);
    _job.store(job, std::memory_order_release);
    _job.notify_all();
    drain(job);
    for (int left = _pending.load(std::memory_order_acquire); left != 0;) left = awaitChange(_pending, left);
    _task.store(nullptr, std::memory_order_relaxed);
}

}  // namespace engine
