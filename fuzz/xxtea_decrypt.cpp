// Deciphering arbitrary bytes must never crash or read out of bounds, and whatever it accepts
// must encipher back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/platform/Xxtea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // The first byte picks a key length, so short, exact and over-long keys all get exercised.
    size_t keyLen = size ? data[0] % 24 : 0;
    if (keyLen > in.size()) keyLen = in.size();
    std::string_view key = in.substr(0, keyLen);
    std::string_view body = in.substr(keyLen);

    if (auto plain = engine::xxteaDecrypt(body, key)) {
        if (engine::xxteaEncrypt(*plain, key) != body) std::abort();
    }
    auto back = engine::xxteaDecrypt(engine::xxteaEncrypt(body, key), key);
    if (!back || *back != body) std::abort();
    return 0;
}
