/*
 * One seed is spread over four state words, and each draw scrambles them into 64 new bits from
 * which the integer and real draws are made.
 */
#include "engine/base/Random.h"

namespace engine {

namespace {
uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::seed(uint64_t s) {
    // Each call advances s by reference, so the four words come from successive steps.
    for (auto& w : _s) w = splitmix(s);
}

uint64_t Random::next() {
    const uint64_t result = rotl(_s[1] * 5, 7) * 9;
    const uint64_t t = _s[1] << 17;
    _s[2] ^= _s[0];
    _s[3] ^= _s[1];
    _s[1] ^= _s[2];
    _s[0] ^= _s[3];
    _s[2] ^= t;
    _s[3] = rotl(_s[3], 45);
    return result;
}

int64_t Random::nextInt(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    // Unsigned subtraction cannot overflow: -5 to 5 gives 10.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    // The full 64-bit range must leave here, since span + 1 would wrap to 0 and divide by zero
    // below.
    if (span == UINT64_MAX) return static_cast<int64_t>(next());
    const uint64_t n = span + 1;
    // Rejection keeps every value equally likely.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t r;
    do r = next();
    while (r >= limit);
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + r % n);
}

// Keeps the top 53 bits, which a double holds exactly; the largest result is 1 - 2^-53.
double Random::nextReal() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

Random& random() {
    static Random source;
    return source;
}

}  // namespace engine
