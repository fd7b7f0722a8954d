/*
 * Checks the XXTEA block cipher and the byte-string functions on top of it against a second
 * implementation kept here. btea works on 32-bit words, and referenceEncrypt wraps it in the
 * padded layout with a length word, so library output can be compared byte for byte. The other
 * tests cover round trips and the refusal of wrong keys, changed bytes and impossible sizes. The
 * random generators have fixed seeds, so a failure repeats on the next run.
 */
#include "engine/platform/Xxtea.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace engine;

namespace {

// The reference routine as published with the corrected block TEA, transcribed literally but
// for two points: its `long` words are written as 32-bit types so that it runs the same on a
// 64-bit machine, and z is first read only when enciphering (the published line reads v[n-1]
// before n is made positive, which is out of bounds when deciphering).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#define MX ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4) ^ (sum ^ y) + (k[p & 3 ^ e] ^ z))
// Works in place: n > 1 enciphers n words, n < -1 deciphers -n words, and anything between returns
// 1 with v unchanged. v must hold at least one word even then, because v[0] is read before n is
// tested.
int32_t btea(uint32_t* v, int32_t n, const uint32_t* k) {
    uint32_t z = n > 1 ? v[n - 1] : 0, y = v[0], sum = 0, e, DELTA = 0x9e3779b9;
    int32_t p, q;
    if (n > 1) { /* Coding Part */
        // Short blocks get more rounds: n = 2 gives 6 + 26 = 32, n = 52 gives 7, and anything
        // longer gives 6.
        q = 6 + 52 / n;
        while (q-- > 0) {
            sum += DELTA;
            e = (sum >> 2) & 3;
            // MX reads y, z, p, e and sum from this scope, so the order matters: y must be the
            // next word and z the previous one, already changed, before each use. The loop leaves
            // p at n - 1, which picks the key word for the last step.
            for (p = 0; p < n - 1; p++) y = v[p + 1], z = v[p] += MX;
            y = v[0];
            z = v[n - 1] += MX;
        }
        return 0;
    } else if (n < -1) { /* Decoding Part */
        n = -n;
        q = 6 + 52 / n;
        // Starts at the sum the last enciphering round used and steps back to zero, wrapping
        // modulo 2^32, which undoes the rounds in reverse order.
        sum = q * DELTA;
        while (sum != 0) {
            e = (sum >> 2) & 3;
            // Runs from the last word down and leaves p at 0, as the step for v[0] below needs.
            for (p = n - 1; p > 0; p--) z = v[p - 1], y = v[p] -= MX;
            z = v[n - 1];
            y = v[0] -= MX;
            sum -= DELTA;
        }
        return 0;
    }
    return 1;
}
#undef MX
#pragma GCC diagnostic pop

std::string randomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// The documented layout, built by hand and enciphered with the reference routine.
std::string referenceEncrypt(const std::string& data, const std::string& key) {
    // Cuts a long key to 16 bytes, then fills a short one with zeros, giving four little-endian
    // words.
    std::string k16 = key.substr(0, 16);
    k16.resize(16, '\0');
    uint32_t k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = uint32_t(uint8_t(k16[i * 4])) | uint32_t(uint8_t(k16[i * 4 + 1])) << 8 |
               uint32_t(uint8_t(k16[i * 4 + 2])) << 16 | uint32_t(uint8_t(k16[i * 4 + 3])) << 24;
    std::string padded = data;
    // Rounds up to whole words: 5 bytes become 8, and 8 stay 8.
    padded.resize((data.size() + 3) / 4 * 4, '\0');
    // Empty data still gets one zero word, so that with the length word there are two, the fewest
    // btea will encipher.
    if (padded.empty()) padded.assign(4, '\0');
    uint32_t len = static_cast<uint32_t>(data.size());
    // The true length goes last, low byte first; it tells zero bytes of the data from padding.
    for (int i = 0; i < 4; ++i) padded.push_back(static_cast<char>(len >> (8 * i)));
    std::vector<uint32_t> v(padded.size() / 4);
    // Shifts fix the byte order, so the result does not depend on the machine's own.
    for (size_t i = 0; i < v.size(); ++i)
        for (int b = 0; b < 4; ++b) v[i] |= uint32_t(uint8_t(padded[i * 4 + b])) << (8 * b);
    btea(v.data(), static_cast<int32_t>(v.size()), k);
    std::string out;
    for (uint32_t w : v)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(w >> (8 * b)));
    return out;
}

}  // namespace

TEST(Xxtea, BlockCipherMatchesTheReferenceRoutine) {
    std::mt19937 rng(20240607);
    // Takes every n from 2 to 16, then 25, 34 and so on up to 70.
    for (size_t n = 2; n <= 70; n += (n < 16 ? 1 : 9)) {  // 52 / n changes the round count
        for (int trial = 0; trial < 4; ++trial) {
            XxteaKey key{uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())};
            std::vector<uint32_t> plain(n);
            for (auto& w : plain) w = uint32_t(rng());

            auto ours = plain, ref = plain;
            xxteaEncryptBlock(ours.data(), n, key);
            ASSERT_EQ(btea(ref.data(), int32_t(n), key.data()), 0);
            ASSERT_EQ(ours, ref) << "encipher, n=" << n;
            ASSERT_NE(ours, plain);

            xxteaDecryptBlock(ours.data(), n, key);
            // The negative count selects deciphering.
            ASSERT_EQ(btea(ref.data(), -int32_t(n), key.data()), 0);
            ASSERT_EQ(ours, plain) << "decipher, n=" << n;
            ASSERT_EQ(ref, plain);
        }
    }
    std::vector<uint32_t> one{42};
    xxteaEncryptBlock(one.data(), 1, XxteaKey{1, 2, 3, 4});
    EXPECT_EQ(one[0], 42u) << "a single word is left alone, as by the reference";
}

TEST(Xxtea, ByteLayoutAndKeyExtensionAreAsDocumented) {
    std::mt19937 rng(7);
    const std::string keys[] = {"plumVine", "", "k", "exactly16bytes!!", "a key longer than sixteen bytes"};
    for (const auto& key : keys) {
        for (size_t len : {0, 1, 3, 4, 5, 8, 13, 100}) {
            std::string data = randomBytes(rng, len);
            std::string c = xxteaEncrypt(data, key);
            EXPECT_EQ(c, referenceEncrypt(data, key)) << "key '" << key << "' len " << len;
            // Data words plus a length word, at least two: 0 bytes give 8, 5 bytes give 12.
            EXPECT_EQ(c.size(), 4 * std::max<size_t>(2, (len + 3) / 4 + 1));
        }
    }
    // Short keys are padded with zero bytes; long ones are cut at 16 bytes.
    EXPECT_EQ(xxteaEncrypt("text", "ab"), xxteaEncrypt("text", std::string("ab\0\0\0", 5)));
    EXPECT_EQ(xxteaEncrypt("text", "0123456789abcdefTAIL"), xxteaEncrypt("text", "0123456789abcdef"));
    // The keys differ only in the 16th byte, the last one that counts.
    EXPECT_NE(xxteaEncrypt("text", "0123456789abcdeX"), xxteaEncrypt("text", "0123456789abcdef"));
}

TEST(Xxtea, RoundTripsEveryShortLength) {
    std::mt19937 rng(99);
    for (size_t len = 0; len <= 40; ++len) {
        std::string data = randomBytes(rng, len);
        if (len > 2) data[len - 1] = '\0';  // trailing zero bytes must survive
        for (const char* key : {"plumVine", "", "0123456789abcdef++"}) {
            auto back = xxteaDecrypt(xxteaEncrypt(data, key), key);
            ASSERT_TRUE(back.has_value()) << len;
            ASSERT_EQ(*back, data) << len;
        }
    }
    const std::string big(100000, 'x');
    EXPECT_EQ(xxteaDecrypt(xxteaEncrypt(big, "plumVine"), "plumVine").value(), big);
}

TEST(Xxtea, WrongKeyDamageAndBadSizesAreRefused) {
    std::mt19937 rng(5);
    for (size_t len = 0; len <= 40; ++len) {
        std::string data = randomBytes(rng, len);
        std::string c = xxteaEncrypt(data, "plumVine");
        EXPECT_FALSE(xxteaDecrypt(c, "plumVinf").has_value()) << len;
        // Flips the lowest bit of each ciphertext byte in turn, whichever word it belongs to.
        for (size_t i = 0; i < c.size(); ++i) {
            std::string bad = c;
            bad[i] = static_cast<char>(bad[i] ^ 0x01);
            EXPECT_FALSE(xxteaDecrypt(bad, "plumVine").has_value()) << "len " << len << " byte " << i;
        }
        // Truncated or extended ciphertexts.
        EXPECT_FALSE(xxteaDecrypt(c.substr(0, c.size() - 4), "plumVine").has_value());
        // A whole extra word keeps the size a multiple of four, so the size alone does not rule it
        // out.
        EXPECT_FALSE(xxteaDecrypt(c + std::string(4, '\0'), "plumVine").has_value());
    }
    // Sizes below two words, or not a multiple of four.
    for (size_t len : {0, 1, 4, 7, 9, 10, 11})
        EXPECT_FALSE(xxteaDecrypt(std::string(len, 'a'), "plumVine").has_value()) << len;
}
