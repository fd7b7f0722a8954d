#pragma once
// What the saved-state benchmarks write: a record grown to a size, and a fresh folder for it.

#include <cstdlib>
#include <string>

#include "engine/base/Value.h"

namespace benchfill {

// Adds per-user timer records (in `users` users from `firstUser`) until the JSON reaches `bytes`.
inline void growToSize(engine::Value& s, size_t bytes, int users, int firstUser) {
    for (int i = 0; s.dump().size() < bytes; ++i) {
        engine::Value& user = s["user_" + std::to_string(firstUser + i % users)];
        engine::Value& t = user["userinfo_" + std::to_string(100000 + i)];
        t["totalTime"] = 86400;
        t["deadLine"] = 1700000000 + i;
        t["progress"] = i % 7;
    }
}

// A new folder under $TMPDIR (or /tmp), with its trailing slash.
inline std::string tempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvbench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl + "/";
}

}  // namespace benchfill
