#pragma once
// A machine room's globals as the join leaves them (MidLayer): the machine's tables, the bet list
// in g_betInfos and the grade in g_gradeInfos; and seats filled with made-up players.

#include <cstdint>
#include <string>
#include <vector>

#include "app/GlobalVar.h"
#include "app/game/MidLayer.h"
#include "app/kavoria/kvm_players.h"
#include "engine/base/Value.h"
#include "info.pb.h"

namespace roomentry {

struct Entry {
    int machine = 1;
    int lines = 30;
    int64_t gotye = 1010001;  // the voice room
    std::vector<int64_t> bets{1, 2, 3, 5, 10};
};

inline void joined(const Entry& e) {
    kv::MidLayer::setMachineTables(e.machine);
    engine::Value bets = engine::Value::list();
    for (int64_t b : e.bets) bets.push(b);
    engine::Value info = engine::Value::map();
    info["grade_id"] = 1;
    info["machine_id"] = e.machine;
    info["bets"] = bets;
    info["gotye"] = e.gotye;
    GlobalVar().g_betInfos = info;
    engine::Value grade = engine::Value::map();
    grade["grade_id"] = 1;
    grade["min_bet"] = e.bets.front();
    grade["max_bet"] = e.bets.back();
    grade["line_num"] = e.lines;
    grade["power_num"] = 1;
    GlobalVar().g_gradeInfos = grade;
}

// Seats 1..count taken by uids 100001.. ("Player N", avatar 3, chipsPerSeat times the seat).
inline void seatPlayers(int count, int64_t chipsPerSeat) {
    for (int seat = 1; seat <= count; ++seat) {
        kv::pb::info::UserInfo ui;
        ui.set_name("Player " + std::to_string(seat));
        ui.set_avatar(3);
        ui.set_chips(chipsPerSeat * seat);
        kvm::gMachinePlayers().addNewPlayer(kvm::Players::RoomUser{100000 + static_cast<uint32_t>(seat), {seat, 0}}, ui);
    }
}

}  // namespace roomentry
