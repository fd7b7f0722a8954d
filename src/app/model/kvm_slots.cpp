#include "app/model/kvm_slots.h"

#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "main.pb.h"

namespace kvm {

void Slots::getInfo(const std::string& uuid, kv::ReplyCallback callback) {
    engine::Value f = engine::Value::map();
    f["uuid"] = uuid;
    kv::SocketUtil::instance().send("slots.get_info", f, std::move(callback));
}

void Slots::join(const std::string& uuid) {
    engine::Value f = engine::Value::map();
    f["uuid"] = uuid;
    kv::SocketUtil::instance().send("slots.join", f,
                                    [this](const kv::MessagePtr& reply, const std::string& error) { onJoin(reply, error); });
}

void Slots::onJoin(const kv::MessagePtr& reply, const std::string& error) {
    const auto* info = kv::replyAs<kv::pb::slots::ChannelInfo>(reply);
    if (!info || !error.empty()) {
        kv::EventCenter().sendEvent(EventType::EVT_SLOTS_JOIN_ERROR, error.empty() ? std::string(kv::SocketUtil::kTimeOut) : error);
        return;
    }
    engine::Value bets = engine::Value::list();
    for (int64_t b : info->bets()) bets.push(b);
    engine::Value rec = engine::Value::map();
    rec["grade_id"] = info->grade_id();
    rec["machine_id"] = info->machine_id();
    rec["bets"] = bets;
    rec["gotye"] = info->gotye();
    GlobalVar().g_betInfos = rec;
    if (info->grade_id() <= 0 || info->machine_id() <= 0) {
        kv::EventCenter().sendEvent(EventType::EVT_SLOTS_JOIN_ERROR);
        return;
    }
}

bool Slots::mockAllowed() {
    auto* gv = GlobalVarGlobal::find();
    return gv && gv->g_debugModel.on(&DebugModel::debug_testspin);
}

void Slots::spin(int64_t bet, int64_t power, std::optional<int64_t> mock, kv::ReplyCallback callback) {
    engine::Value f = engine::Value::map();
    f["bet"] = bet;
    f["power"] = power;
    if (mock && mockAllowed()) f["mock"] = *mock;
    kv::SocketUtil::instance().send("slots.spin", f, std::move(callback));
}

}  // namespace kvm
