#pragma once
// Saved values of the signed-in user: the sub-record "user_<g_userId>" of the saved state.

#include <string_view>

#include "engine/base/Value.h"

namespace kv {

// Nil when nothing is stored.
engine::Value userValue(std::string_view key);
void setUserValue(std::string_view key, const engine::Value& value);

}  // namespace kv
