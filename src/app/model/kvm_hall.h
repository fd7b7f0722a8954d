#pragma once
// The hall service: joining a lobby hall by its kind or by uuid, leaving it, listing its users and
// picking up treasures.

#include <string>

#include "app/kavoria/kv_global.h"

namespace kvm {

class Hall {
public:
    // "hall.join_by_type" {hall_type}. A good reply makes its hall_id the account's current hall
    // and sends the engine event EVT_HALL_JOIN with true; a time-out or an error word: false.
    void joinHall(int hallType);
    // "hall.join" {uuid}; EVT_HALL_JOIN with true on a good reply, false on an error word or a
    // time-out.
    void join(const std::string& uuid);
    // "hall.leave"; no reply awaited.
    void leave();
    // "hall.list_users": a reply gives the engine event EVT_HALL_LIST_USERS with the reply
    // (users, each with uid and point {x, y}); a time-out or an error word: nothing.
    void listUsers();
    // "hall.pickup" {pos} (treasure slot from 0); no reply awaited.
    void pickup(int pos);
};

struct HallTag {
    static constexpr const char name[] = "gHall";
};
using HallGlobal = kv::Global<Hall, HallTag>;
inline Hall& gHall() { return HallGlobal::get(); }

}  // namespace kvm
