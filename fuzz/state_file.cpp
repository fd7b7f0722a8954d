// The saved-state loader on arbitrary bytes: as a whole file, as a ciphertext inside a file
// with a valid checksum, and as the plain text inside a valid file. It must never crash, and
// whatever it accepts must save and load back as the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/platform/Digest.h"
#include "engine/platform/SavedStateStore.h"
#include "engine/platform/Xxtea.h"

using engine::SavedStateStore;

namespace {

const std::string kKey = "fuzz-cipher-key";
const std::string kSecret = "fuzz-checksum-secret";

// A file around any payload, with the checksum the store expects (docs/formats.md).
std::string wrap(std::string_view payload) {
    std::string head("KVSS\x01\x00\x00\x00", 8);  // magic, version 1, reserved
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
    return head + engine::hmacSha256(kSecret, head + std::string(payload)) + std::string(payload);
}

void check(std::string_view file) {
    auto r = SavedStateStore::decode(file, kKey, kSecret);
    if (!r.ok()) {
        if (!r.record.isNil()) std::abort();
        return;
    }
    auto again = SavedStateStore::encode(r.record, kKey, kSecret);
    if (!again) std::abort();
    auto back = SavedStateStore::decode(*again, kKey, kSecret);
    if (!back.ok() || back.record != r.record) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    check(in);
    check(wrap(in));
    check(wrap(engine::xxteaEncrypt(in, kKey)));
    return 0;
}
