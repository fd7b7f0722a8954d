/*
 * Reads and writes single values inside one saved record per user, found through the session seams
 * under a key built from the current user id. Without seams, reads give an empty value and writes
 * are dropped.
 */
#include "app/utils/UserValues.h"

#include <string>

#include "app/GlobalVar.h"
#include "app/kavoria/kv_session_seams.h"

namespace kv {

namespace {
std::string userKey() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return "user_" + (g ? g->g_userId : std::string());
}
}  // namespace

engine::Value userValue(std::string_view key) {
    auto* seams = SessionSeamsGlobal::find();
    if (!seams) return {};
    return seams->get(userKey())[key];
}

void setUserValue(std::string_view key, const engine::Value& value) {
    auto* seams = SessionSeamsGlobal::find();
    if (!seams) return;
    const std::string k = userKey();
    // The whole record is read, changed and written back, so the user's other values survive.
    engine::Value record = seams->get(k);
    // Anything that is not a map is replaced by an empty one.
    if (!record.isMap()) record = engine::Value::map();
    // Storing nil removes the key.
    if (value.isNil()) record.erase(key);
    else record[key] = value;
    seams->set(k, record);
}

}  // namespace kv
