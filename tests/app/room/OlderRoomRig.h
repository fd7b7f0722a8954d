#pragma once
// A room of machine 2 or 3 (25 lines) entered as MidLayer leaves it, over the fake server; spin
// replies of three-row stops are built by hand.

#include "RoomSceneRig.h"
#include "app/game/machine/Dolphin.h"
#include "app/game/machine/OlderConsole.h"
#include "app/game/machine/OlderPickGames.h"
#include "app/game/machine/Volcano.h"
#include "engine/ui/Widget.h"

namespace roomtest {

// A stop of 5 columns of 3 symbols (bottom first), no scatters unless placed.
inline Stop stop3() {
    Stop s;
    s.reels = std::vector<std::vector<int>>(5, std::vector<int>{2, 3, 4});
    return s;
}

// A line bonus through `rows` (0 the bottom row) hitting the first `num` columns.
inline Stop& line3(Stop& s, int64_t chips, std::vector<int> rows, int num) {
    slots::Bonus b;
    b.set_type(slots::BONUS_BASE_LINE);
    b.set_chips(chips);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        b.add_params(rows[c]);
        b.add_params(static_cast<int>(c) < num ? 1 : 0);
    }
    s.bonuses.push_back(b);
    return s;
}

// Scatters at (column from 0, row from 0).
inline Stop& scatters(Stop& s, std::vector<std::pair<int, int>> cells) {
    for (auto [c, r] : cells) s.symbol(c, r, KELD_BRIMSA_SYMBOL_FREE);
    return s;
}

template <int Machine>
struct OlderRoomRig : RoomSceneRig {
    OlderRoomRig() {
        machine = Machine;
        lineNum = 25;
    }
    kv::OlderConsole* older() { return dynamic_cast<kv::OlderConsole*>(scene->console()); }
    bool turning() { return older()->machine()->getSpinStatus(); }
    // The chain is over: reels at rest, nothing awaited, buttons back.
    bool idle() {
        return !turning() && !older()->chainRunning() && older()->awaiting() == kv::OlderConsole::Awaiting::Nothing &&
               sideEnabled();
    }
    engine::Node* popup() { return scene->getChildByTag(kv::PopupWindow::kTag); }
    // Presses the pop-up's button (Start or Collect) when one shows; true when it did.
    bool pressPopup() {
        engine::Node* p = popup();
        if (!p) return false;
        for (const char* path : {"Sprite_FreeSpin/Button_Start", "Sprite_FreeSpin/Button_Collect", "jack_pot_dlg/collectBtn"})
            if (engine::Node* b = kv::layoutNode(p, path)) {
                tap(b);
                return true;
            }
        return false;
    }
    // Answers the request and runs frames until `done`, pressing pop-ups on the way.
    bool playUntil(const linktest::Request& r, const pb::main::Response& reply, const std::function<bool()>& done,
                   int frames = 3000) {
        server->answer(r, reply);
        return until([&] {
            pressPopup();
            return done();
        }, frames);
    }
};

}  // namespace roomtest
