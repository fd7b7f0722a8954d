#pragma once
// A chip package of the store's list as the shop lists reply leaves it in GlobalVar().g_chipInfos.

#include <cstdint>
#include <string>

#include "engine/base/Value.h"

namespace shoptest {

inline engine::Value package(const std::string& id, int64_t chips, int64_t usd, int64_t progress) {
    engine::Value v = engine::Value::map();
    v["item_id"] = id;
    v["old_chips"] = chips / 2;
    v["new_chips"] = chips;
    v["discount"] = "MORE20%";
    v["usd"] = usd;
    v["progress"] = progress;
    return v;
}

}  // namespace shoptest
