/*
 * Checks the MD5, HMAC-SHA-256 and comparison helpers against published vectors and against each
 * other. The string and file forms of MD5 run on the same inputs, so a file digest that drifts
 * from the in-memory one shows up here. Files go into a TempDir made inside the test that needs
 * them.
 */
#include "engine/platform/Digest.h"

#include <gtest/gtest.h>

#include "engine/platform/TempDir.h"

using namespace engine;
using testutil::TempDir;

TEST(Digest, Md5MatchesTheRfc1321Suite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TempDir dir;
    for (const auto& [input, hex] : cases) {
        EXPECT_EQ(md5Hex(input), hex) << input;
        // The name is reused every round, so put() has to replace the earlier content. A missing
        // digest turns into "?", which matches no hex text and so fails as a plain mismatch.
        dir.put("f", input);
        EXPECT_EQ(md5FileHex(dir.path() + "f").value_or("?"), hex) << input;
    }
}

TEST(Digest, FileDigestStreamsLargeFilesAndReportsUnreadable) {
    TempDir dir;
    std::string big(200000, '\0');  // longer than one read buffer, with NUL bytes
    // 31 is odd, so the low byte runs through all 256 values before it repeats.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    dir.put("big.bin", big);
    EXPECT_EQ(md5FileHex(dir.path() + "big.bin").value(), md5Hex(big));
    EXPECT_FALSE(md5FileHex(dir.path() + "missing").has_value());
    EXPECT_FALSE(md5FileHex(dir.path()).has_value()) << "a folder has no digest";
}

TEST(Digest, HmacSha256MatchesRfc4231) {
    // Test cases 1 and 2 of RFC 4231.
    EXPECT_EQ(toHex(hmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The result is raw bytes, 32 of them even for an empty key and message; toHex makes the
    // 64-character text.
    EXPECT_EQ(hmacSha256("", "").size(), 32u);
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    EXPECT_TRUE(constantTimeEquals("", ""));
}
