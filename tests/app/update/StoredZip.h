/*
 * Builds the bytes of a zip archive in memory: a local header with name and content, one central
 * directory entry and the end record. The content is stored as it is, so both size fields hold the
 * same number.
 */
#pragma once
// A zip archive of one stored (uncompressed) entry, built by hand for launcher fixtures.

#include <cstdint>
#include <string>

namespace testutil {

inline uint32_t crc32(const std::string& data) {
    uint32_t c = 0xFFFFFFFFu;
    // Unsigned, so a byte of 0x80 or more is not sign-extended.
    for (unsigned char b : data) {
        c ^= b;
        // The bracket is all ones when the low bit is set and zero otherwise, which replaces a
        // branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline std::string storedZip(const std::string& name, const std::string& content) {
    // Low byte first: 0x1234 becomes 34 12.
    auto u16 = [](uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    auto u32 = [&](uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    const uint32_t crc = crc32(content), size = static_cast<uint32_t>(content.size());
    const uint32_t nameLen = static_cast<uint32_t>(name.size());
    std::string local = u32(0x04034b50) + u16(10) + u16(0) + u16(0) + u16(0) + u16(0) + u32(crc) + u32(size) +
                        u32(size) + u16(nameLen) + u16(0) + name + content;
    std::string central = u32(0x02014b50) + u16(20) + u16(10) + u16(0) + u16(0) + u16(0) + u16(0) + u32(crc) +
                          u32(size) + u32(size) + u16(nameLen) + u16(0) + u16(0) + u16(0) + u16(0) + u32(0) + u32(0) +
                          name;
    // The directory starts right after the local part, so its offset is local.size().
    std::string end = u32(0x06054b50) + u16(0) + u16(0) + u16(1) + u16(1) + u32(static_cast<uint32_t>(central.size())) +
                      u32(static_cast<uint32_t>(local.size())) + u16(0);
    return local + central + end;
}

}  // namespace testutil
