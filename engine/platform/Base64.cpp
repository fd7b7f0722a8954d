/*
 * Converts byte strings to and from padded base64 with OpenSSL's one-shot block functions.
 * Decoding filters the characters first, lets OpenSSL decode, cuts off the padding bytes and then
 * runs the encoder over the result to prove that the text was its one canonical spelling.
 */
#include "engine/platform/Base64.h"

#include <openssl/evp.h>

namespace engine {

std::string base64Encode(std::string_view bytes) {
    // Each started group of 3 bytes takes 4 characters, so 4 bytes need 4 * ((4 + 2) / 3) = 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    size_t pad = 0;
    if (text.back() == '=') ++pad;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
    // OpenSSL's decoder skips blanks and accepts "=" in odd places; only canonical text passes.
    for (size_t i = 0; i < text.size() - pad; ++i) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return std::nullopt;
    }
    std::string out(3 * text.size() / 4, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
    out.resize(static_cast<size_t>(n) - pad);  // the decoder counts the padding as zero bytes
    // "QR==" decodes to "A" just as "QQ==" does, but "A" encodes back to "QQ==", so "QR==" is
    // refused.
    if (base64Encode(out) != text) return std::nullopt;  // unused bits set: not canonical
    return out;
}

}  // namespace engine
