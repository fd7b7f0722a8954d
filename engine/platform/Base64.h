#pragma once
// Base64 (RFC 4648, standard alphabet, with padding) over byte strings, through OpenSSL.
// Lets binary bytes, such as a ciphertext, travel inside JSON texts.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

std::string base64Encode(std::string_view bytes);
// Nothing for text that is not canonical padded base64 (no blanks or line breaks allowed).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace engine
