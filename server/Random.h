// The server's one source of chance: a 64-bit Mersenne twister with draws of our own, so that a
// seed gives the same outcomes with any standard library (the standard distributions are not
// specified bit for bit).
#pragma once

#include <cstdint>
#include <random>

namespace standin {

class Rng {
public:
    explicit Rng(uint64_t seed = 0x6b61766f726961ull) : _eng(seed) {}
    void seed(uint64_t s) { _eng.seed(s); }

    uint64_t next() { return _eng(); }
    // Uniform in [0, n); n must be above 0. Rejection keeps it unbiased.
    uint64_t below(uint64_t n) {
        const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
        for (;;) {
            const uint64_t v = _eng();
            if (v < limit) return v % n;
        }
    }
    // Uniform in [lo, hi].
    int64_t range(int64_t lo, int64_t hi) {
        return lo + static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo) + 1));
    }
    // True with the chance num / den.
    bool chance(uint64_t num, uint64_t den) { return below(den) < num; }

private:
    std::mt19937_64 _eng;
};

}  // namespace standin
