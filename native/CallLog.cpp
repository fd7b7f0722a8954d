/*
 * Appends each received call to one vector in arrival order and answers queries by scanning it for
 * an exact, case-sensitive name.
 */
#include "native/CallLog.h"

namespace native {

void CallLog::record(std::string name, engine::Value::List args) {
    _calls.push_back({std::move(name), std::move(args)});
}

std::vector<std::string> CallLog::names() const {
    std::vector<std::string> out;
    out.reserve(_calls.size());
    for (const auto& c : _calls) out.push_back(c.name);
    return out;
}

size_t CallLog::count(std::string_view name) const {
    size_t n = 0;
    for (const auto& c : _calls) n += c.name == name;
    return n;
}

const NativeCall* CallLog::last(std::string_view name) const {
    // Searches from the newest end; a later record or clear can invalidate the returned pointer.
    for (auto it = _calls.rbegin(); it != _calls.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

}  // namespace native
