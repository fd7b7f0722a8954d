/*
 * Packs bytes into 32-bit words, runs the block cipher over all of them as one block and unpacks
 * the result. Both encrypting functions must produce identical bytes: one goes through fresh
 * buffers, the other writes into the caller's string and keeps its word buffer per thread.
 * Decrypting runs the rounds backwards, then accepts only a length and padding that encrypting
 * could have produced. Bytes are read and written in a fixed order, so the result does not depend
 * on the machine.
 */
#include "engine/platform/Xxtea.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace engine {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

// y is the word after position p and z the one before it, with the block taken as a ring. The key
// index stays within 0 to 3: p = 5 and e = 2 give (5 & 3) ^ 2 = 3.
inline uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, size_t p, uint32_t e, const XxteaKey& k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

inline uint32_t loadLE(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline void storeLE(unsigned char* b, uint32_t w) {
    b[0] = static_cast<unsigned char>(w);
    b[1] = static_cast<unsigned char>(w >> 8);
    b[2] = static_cast<unsigned char>(w >> 16);
    b[3] = static_cast<unsigned char>(w >> 24);
}

// Words needed for `len` bytes of data plus the length word.
inline size_t wordsFor(size_t len) {
    // Lengths 0 to 4 need 2 words and length 5 needs 3. The minimum is 2 because the cipher leaves
    // a single word unchanged.
    size_t data = (len + 3) / 4;
    return data < 1 ? 2 : data + 1;
}

}  // namespace

XxteaKey xxteaKey(std::string_view key) {
    unsigned char bytes[16] = {};
    for (size_t i = 0; i < 16 && i < key.size(); ++i) bytes[i] = static_cast<unsigned char>(key[i]);
    return {loadLE(bytes), loadLE(bytes + 4), loadLE(bytes + 8), loadLE(bytes + 12)};
}

void xxteaEncryptBlock(uint32_t* v, size_t n, const XxteaKey& k) {
    if (n < 2) return;
    // Short blocks get more rounds: 32 for n = 2, 11 for n = 10, and 6 once n exceeds 52.
    uint32_t rounds = static_cast<uint32_t>(6 + 52 / n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    while (rounds-- > 0) {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        // Order matters: each word is mixed with its already changed predecessor and its not yet
        // changed successor. The last word wraps round to the new v[0].
        for (size_t p = 0; p + 1 < n; ++p) {
            v[p] += mix(v[p + 1], z, sum, p, e, k);
            z = v[p];
        }
        v[n - 1] += mix(v[0], z, sum, n - 1, e, k);
        z = v[n - 1];
    }
}

void xxteaDecryptBlock(uint32_t* v, size_t n, const XxteaKey& k) {
    if (n < 2) return;
    uint32_t rounds = static_cast<uint32_t>(6 + 52 / n);
    // Starts from the sum encryption ended with; wrapping modulo 2^32 is intended.
    uint32_t sum = rounds * kDelta;
    uint32_t y = v[0];
    while (rounds-- > 0) {
        uint32_t e = (sum >> 2) & 3;
        // Goes from last word to first, so each step sees the same neighbours as the encryption
        // step it undoes.
        for (size_t p = n; p-- > 0;) {
            uint32_t z = v[p == 0 ? n - 1 : p - 1];
            v[p] -= mix(y, z, sum, p, e, k);
            y = v[p];
        }
        sum -= kDelta;
    }
}

std::string xxteaEncrypt(std::string_view data, std::string_view key) {
    // The length must fit in one 32-bit word, and the margin keeps the padded total, length word
    // included, below 2^32.
    if (data.size() >= 0xFFFFFFFFu - 8) throw std::length_error("xxtea: input too long");
    const size_t n = wordsFor(data.size());
    std::vector<unsigned char> buf(n * 4, 0);
    std::copy(data.begin(), data.end(), buf.begin());
    storeLE(buf.data() + (n - 1) * 4, static_cast<uint32_t>(data.size()));

    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = loadLE(buf.data() + i * 4);
    xxteaEncryptBlock(v.data(), n, xxteaKey(key));

    std::string out(n * 4, '\0');
    for (size_t i = 0; i < n; ++i) storeLE(reinterpret_cast<unsigned char*>(out.data()) + i * 4, v[i]);
    return out;
}

void xxteaEncryptInto(std::string_view data, std::string_view key, std::string& out, size_t at) {
    if (data.size() >= 0xFFFFFFFFu - 8) throw std::length_error("xxtea: input too long");
    const size_t n = wordsFor(data.size());
    // Never shrinks `out`, so bytes behind the region survive. `data` must not point into `out`,
    // as growing may move its storage.
    out.resize(std::max(out.size(), at + n * 4));
    auto* bytes = reinterpret_cast<unsigned char*>(out.data()) + at;
    thread_local std::vector<uint32_t> words;  // reused: no allocation once grown
    // Clears what the previous call left, which also supplies the zero padding after a partly
    // filled last data word.
    words.assign(n, 0);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words.data(), data.data(), data.size());
    } else {
        std::memcpy(bytes, data.data(), data.size());
        std::memset(bytes + data.size(), 0, n * 4 - data.size());
        for (size_t i = 0; i + 1 < n; ++i) words[i] = loadLE(bytes + i * 4);
    }
    words[n - 1] = static_cast<uint32_t>(data.size());
    xxteaEncryptBlock(words.data(), n, xxteaKey(key));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, words.data(), n * 4);
    } else {
        for (size_t i = 0; i < n; ++i) storeLE(bytes + i * 4, words[i]);
    }
}

std::optional<std::string> xxteaDecrypt(std::string_view data, std::string_view key) {
    if (data.size() < 8 || data.size() % 4 != 0) return std::nullopt;
    const size_t n = data.size() / 4;
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = loadLE(in + i * 4);
    xxteaDecryptBlock(v.data(), n, xxteaKey(key));

    const uint32_t len = v[n - 1];
    // For n = 3 only lengths 5 to 8 pass: 9 exceeds the data words, and 4 would have been
    // encrypted into 2 words.
    if (len > (n - 1) * 4 || wordsFor(len) != n) return std::nullopt;
    std::string out((n - 1) * 4, '\0');
    for (size_t i = 0; i + 1 < n; ++i) storeLE(reinterpret_cast<unsigned char*>(out.data()) + i * 4, v[i]);
    for (size_t i = len; i < out.size(); ++i)
        if (out[i] != '\0') return std::nullopt;  // padding must be zero
    out.resize(len);
    return out;
}

}  // namespace engine
