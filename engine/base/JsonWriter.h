#pragma once
// Compact JSON text of a Value, appended straight to a string: no intermediate JSON tree, and a
// caller that reuses its string allocates nothing once it has grown. The text reads back (with
// Value::parse) as an equal Value: reals stay reals ("1.0"), integers stay integers.

#include <string>

#include "engine/base/Value.h"

namespace engine {

// False, with `out` holding a partial text, for what JSON cannot carry faithfully: an object
// handle, a non-finite real, a text (or key) that is not UTF-8.
bool appendJson(const Value& v, std::string& out);

}  // namespace engine
