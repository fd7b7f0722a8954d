#include "app/model/kvm_hall.h"

#include "app/event_type.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/utils/SocketUtil.h"

namespace kvm {

void Hall::join(const std::string& uuid) {
    engine::Value f = engine::Value::map();
    f["uuid"] = uuid;
    kv::SocketUtil::instance().send("hall.join", f, [](const kv::MessagePtr& reply, const std::string&) {
        kv::sessionSeams().dispatchEngineEvent(EventType::EVT_HALL_JOIN, reply != nullptr);
    });
}

}  // namespace kvm
