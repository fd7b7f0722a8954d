#pragma once
// The one random source of the program (xoshiro256**, seeded through splitmix64). Results are the
// same on every platform for a given seed, so tests seed it and expect fixed sequences.

#include <cstdint>

namespace engine {

class Random {
public:
    explicit Random(uint64_t seed = 0x9E3779B97F4A7C15ull) { this->seed(seed); }
    void seed(uint64_t s);

    uint64_t next();
    // Uniform in [lo, hi], both ends included; lo when hi < lo.
    int64_t nextInt(int64_t lo, int64_t hi);
    // Uniform in [0, 1).
    double nextReal();
    // Uniform in [lo, hi).
    double nextReal(double lo, double hi) { return lo + (hi - lo) * nextReal(); }

private:
    uint64_t _s[4];
};

// The shared source. Seed it once at start-up (or in a test) with random().seed(n).
Random& random();

}  // namespace engine
