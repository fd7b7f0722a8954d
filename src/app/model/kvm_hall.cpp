/*
 * Sends the hall requests over the shared socket and turns the replies of both joins and the user
 * listing into engine events. Nothing is kept in the object itself; the lasting effect is the hall
 * id that a join by kind hands to the account. Leaving and picking up pass no callback, so their
 * outcome goes unseen here.
 */
#include "app/model/kvm_hall.h"

#include "app/event_type.h"
#include "app/kavoria/kvm_account.h"
#include "app/model/kvm_service.h"
#include "main.pb.h"

namespace kvm {

using kv::MessagePtr;

void Hall::joinHall(int hallType) {
    service::socket().send("hall.join_by_type", service::fields({{"hall_type", hallType}}),
                           [](const MessagePtr& reply, const std::string& error) {
                               const auto* r = service::okReply<kv::pb::hall::JoinResponse>(reply, error);
                               if (!r) return service::engineEvent(EventType::EVT_HALL_JOIN, false);
                               // Set before the event goes out, so a listener of EVT_HALL_JOIN can
                               // already read the new hall id. With no account installed the id is
                               // dropped and the event still reports true.
                               if (auto* account = AccountGlobal::find()) account->setCurHallUUID(r->hall_id());
                               service::engineEvent(EventType::EVT_HALL_JOIN, true);
                           });
}

void Hall::join(const std::string& uuid) {
    service::socket().send("hall.join", service::fields({{"uuid", uuid}}), [](const MessagePtr& reply, const std::string& error) {
        service::engineEvent(EventType::EVT_HALL_JOIN, service::okReply<kv::pb::hall::JoinResponse>(reply, error) != nullptr);
    });
}

void Hall::leave() { service::socket().send("hall.leave"); }

void Hall::listUsers() {
    service::socket().send("hall.list_users", engine::Value::nil(), [](const MessagePtr& reply, const std::string& error) {
        if (service::okReply<kv::pb::hall::ListUserResponse>(reply, error))
            service::engineEvent(EventType::EVT_HALL_LIST_USERS, service::messageValue(reply));
    });
}

void Hall::pickup(int pos) { service::socket().send("hall.pickup", service::fields({{"pos", pos}})); }

}  // namespace kvm
