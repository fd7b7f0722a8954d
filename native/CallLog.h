#pragma once
// The calls a test double received, in order, with their arguments as a list of values.

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Value.h"

namespace native {

struct NativeCall {
    std::string name;
    engine::Value::List args;
};

class CallLog {
public:
    void record(std::string name, engine::Value::List args = {});

    const std::vector<NativeCall>& calls() const { return _calls; }
    std::vector<std::string> names() const;
    size_t count(std::string_view name) const;
    // The latest call of that name, or null.
    const NativeCall* last(std::string_view name) const;
    void clear() { _calls.clear(); }

private:
    std::vector<NativeCall> _calls;
};

}  // namespace native
