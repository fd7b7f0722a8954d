#pragma once
// The hall service, as far as the session needs it: rejoining a hall the server still lists.

#include <string>

#include "app/kavoria/kv_global.h"

namespace kvm {

class Hall {
public:
    // "hall.join" {uuid}; engine event EVT_HALL_JOIN with true on any reply (whatever its error
    // word), false on a time-out.
    void join(const std::string& uuid);
};

struct HallTag {
    static constexpr const char name[] = "gHall";
};
using HallGlobal = kv::Global<Hall, HallTag>;
inline Hall& gHall() { return HallGlobal::get(); }

}  // namespace kvm
