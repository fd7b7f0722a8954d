#pragma once
// XXTEA ("corrected block TEA") over byte strings with a text key.
//
// The byte layout (docs/formats.md): the input is padded with zero bytes to whole 32-bit
// little-endian words, followed by one word holding the input's length, with at least two
// words in all; the block is enciphered as one. Deciphering checks the length word and the
// padding, so a wrong key or damaged input is refused (nullopt) rather than handed back as
// garbage, and a ciphertext never makes it read past its end.
// The key is the first 16 bytes of the text, padded with zero bytes when shorter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Enciphers any byte string (also an empty one); the result is 4 * max(2, ceil(n / 4) + 1)
// bytes long. Throws std::length_error for inputs of 4 GiB or more.
std::string xxteaEncrypt(std::string_view data, std::string_view key);
// The same ciphertext written over out[at, at + size), growing `out` as needed; on a
// little-endian machine the block is enciphered where it lies (no copy).
void xxteaEncryptInto(std::string_view data, std::string_view key, std::string& out, size_t at);
// The original bytes, or nullopt when the input is not a ciphertext of this key.
std::optional<std::string> xxteaDecrypt(std::string_view data, std::string_view key);

// The block cipher itself, in place on n >= 2 words (n < 2 leaves v as it is).
using XxteaKey = std::array<uint32_t, 4>;
XxteaKey xxteaKey(std::string_view key);
void xxteaEncryptBlock(uint32_t* v, size_t n, const XxteaKey& k);
void xxteaDecryptBlock(uint32_t* v, size_t n, const XxteaKey& k);

}  // namespace engine
