/*
 * Computes MD5 digests as hexadecimal text and HMAC-SHA-256 codes as raw bytes with OpenSSL. Both
 * MD5 functions take a started context from one helper, feed it bytes and pass it to another
 * helper that closes the digest and formats it. The HMAC functions share no state with them. An
 * OpenSSL failure comes back as an empty string or nullopt, so callers must check for that before
 * using a result.
 */
#include "engine/platform/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cstdio>
#include <memory>

namespace engine {

namespace {

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// Null stands for a failed allocation as well as a failed start, so callers need one test only.
Ctx newMd5() {
    Ctx ctx(EVP_MD_CTX_new());
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) ctx.reset();
    return ctx;
}

// Ends the digest: the context takes no more data afterwards without a new init.
std::optional<std::string> finish(EVP_MD_CTX* ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, out, &len) != 1) return std::nullopt;
    return toHex(std::string_view(reinterpret_cast<const char*>(out), len));
}

}  // namespace

std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps the table index in 0 to 15: byte 0xAF gives digits[10] and
    // digits[15], "af".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string md5Hex(std::string_view data) {
    Ctx ctx = newMd5();
    // An empty string can only mean failure, since even empty data has a 32-digit digest.
    if (!ctx || EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) return {};
    return finish(ctx.get()).value_or(std::string());
}

std::optional<std::string> md5FileHex(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return std::nullopt;
    Ctx ctx = newMd5();
    if (!ctx) return std::nullopt;
    char buf[1 << 16];
    size_t n;
    // fread returns 0 at the end of the file and also on an error, so the stream's error flag has
    // to be asked after the loop.
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        if (EVP_DigestUpdate(ctx.get(), buf, n) != 1) return std::nullopt;
    if (std::ferror(f.get())) return std::nullopt;  // a folder or an unreadable file
    return finish(ctx.get());
}

std::string hmacSha256(std::string_view secret, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An empty view may hold a null pointer, and OpenSSL reads a null key as "no new key given".
    // Pointing at a real byte with length 0 avoids that.
    static const unsigned char empty = 0;
    const void* key = secret.empty() ? static_cast<const void*>(&empty) : secret.data();
    const auto* bytes = data.empty() ? &empty : reinterpret_cast<const unsigned char*>(data.data());
    if (!HMAC(EVP_sha256(), key, static_cast<int>(secret.size()), bytes, data.size(), out, &len)) return {};
    return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmacSha256(std::string_view secret, std::string_view first, std::string_view second) {
    // The MAC's implementation is looked up once; the context is made per call (it is cheap).
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) return {};
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac), EVP_MAC_CTX_free);
    if (!ctx) return {};
    char digest[] = "SHA256";
    // Length 0 makes OpenSSL measure the name itself. The parameter only points at `digest`, so
    // that array must live until the init call.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    static const unsigned char empty = 0;
    const auto* key = secret.empty() ? &empty : reinterpret_cast<const unsigned char*>(secret.data());
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t len = 0;
    // Two updates give the same MAC as one over the joined bytes, so the split point leaves no
    // trace: "ab" + "c" equals "a" + "bc".
    if (!EVP_MAC_init(ctx.get(), key, secret.size(), params) ||
        !EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(first.data()), first.size()) ||
        !EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(second.data()), second.size()) ||
        !EVP_MAC_final(ctx.get(), out, &len, sizeof out))
        return {};
    return std::string(reinterpret_cast<const char*>(out), len);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // Different lengths return at once; only the contents are compared in constant time.
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace engine
