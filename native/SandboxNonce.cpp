/*
 * Draws 64-bit numbers from one generator, seeded on the first call.
 */
#include "native/SandboxNonce.h"

#include <cstdio>
#include <random>

namespace native {

std::string sandboxNonce() {
    static std::mt19937_64 rng{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
    char hex[17];
    // Zero-padded to fixed width: 255 gives 00000000000000ff.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
    return hex;
}

}  // namespace native
