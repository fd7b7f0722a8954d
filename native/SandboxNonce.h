#pragma once
// Unpredictable one-use texts for sandbox receipts and tokens.

#include <string>

namespace native {

// 16 lower-case hexadecimal digits.
std::string sandboxNonce();

}  // namespace native
