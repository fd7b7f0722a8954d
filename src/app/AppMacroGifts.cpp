#include "app/AppMacro.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"

namespace {

const std::string& listKey() { return GameConfig().kGameStateKeyTable.key_hasSendGiftFriends; }

// Kept per player: friends one account sent a gift today say nothing about another account's.
engine::Value storedList() {
    engine::Value list = ovGetValueWithUser(listKey());
    if (!list.isList() || list.empty()) list = engine::Value::list({0});
    return list;
}

std::string today() { return ovGetTimeWithDate(ovGetTime()); }

// A clock turned back keeps the stored day's list.
bool isNewDay(const engine::Value& list, const std::string& day) {
    return engine::Value(day).asInt() > list.at(0).asInt();
}

}  // namespace

void ov_addHasSendGiftFriendToday(const engine::Value& uid) {
    engine::Value list = storedList();
    const std::string day = today();
    if (isNewDay(list, day)) list = engine::Value::list({day});
    list.push(uid);
    ovSetValueWithUser(listKey(), list);
}

engine::Value ov_getHasSendGiftFriendToday() {
    if (GlobalVar().g_debugModel.on(&DebugModel::debug_sendGiftNotOne)) ovSetValueWithUser(listKey(), engine::Value::list({0}));
    engine::Value list = storedList();
    const std::string day = today();
    if (isNewDay(list, day)) return engine::Value::list({day});
    return list;
}
