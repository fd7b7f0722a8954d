#pragma once
// Digests through OpenSSL: MD5 as lower-case hexadecimal text, and HMAC-SHA-256.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// MD5 of the bytes, 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view data);
// MD5 of a file's bytes (streamed), or nullopt when it cannot be read.
std::optional<std::string> md5FileHex(const std::string& path);

// HMAC-SHA-256 of the bytes under the secret: 32 raw bytes.
std::string hmacSha256(std::string_view secret, std::string_view data);
// The MAC of the two parts joined, without joining them.
std::string hmacSha256(std::string_view secret, std::string_view first, std::string_view second);
// Compares two byte strings in time that does not depend on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string toHex(std::string_view bytes);

}  // namespace engine
