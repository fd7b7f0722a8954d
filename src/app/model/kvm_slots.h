#pragma once
// The slots service, as far as the session and a spin need it. The room-user listing that follows
// a successful join (slots.list_users, the room players and the gift prices) is not here yet: it
// comes with the room services.

#include <cstdint>
#include <optional>
#include <string>

#include "app/kavoria/kv_global.h"
#include "app/utils/SocketUtil.h"

namespace kvm {

class Slots {
public:
    // "slots.get_info" {uuid}; the callback gets the ChannelInfo reply and the error word.
    void getInfo(const std::string& uuid, kv::ReplyCallback callback);
    // "slots.join" {uuid}. A time-out or an error word: centre event EVT_SLOTS_JOIN_ERROR with the
    // word. Otherwise g_betInfos becomes {grade_id, machine_id, bets, gotye} of the reply; a reply
    // with grade_id or machine_id 0 (or less) gives EVT_SLOTS_JOIN_ERROR without parameter.
    void join(const std::string& uuid);
    // "slots.spin" {bet, power, mock}. A forced outcome (`mock`) is sent only while the debug
    // switches allow test spins; in a normal build it is never sent.
    void spin(int64_t bet, int64_t power, std::optional<int64_t> mock, kv::ReplyCallback callback);

    static bool mockAllowed();

private:
    void onJoin(const kv::MessagePtr& reply, const std::string& error);
};

struct SlotsTag {
    static constexpr const char name[] = "gSlots";
};
using SlotsGlobal = kv::Global<Slots, SlotsTag>;
inline Slots& gSlots() { return SlotsGlobal::get(); }

}  // namespace kvm
