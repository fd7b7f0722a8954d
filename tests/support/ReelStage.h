#pragma once
// What machine 1's reel set needs without the whole game: an event centre and the global and
// slot tables installed, the item pictures of its sixteen symbols and its 4 rows by 5 columns.

#include "app/GlobalVar.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_event_dispatcher.h"

namespace reelstage {

struct ReelStage {
    kv::EventDispatcher centre;
    kv::EventCenterGlobal::Install centreInstall{centre};
    GlobalVarTable globals;
    GlobalVarGlobal::Install globalsInstall{globals};
    GameToolsTable tools;
    GameToolsGlobal::Install toolsInstall{tools};

    ReelStage() {
        const char* frames[] = {"item_spec1.png", "item1.png",      "item2.png",      "item5.png",
                                "item4.png",      "item3.png",      "item6.png",      "item7.png",
                                "item8.png",      "item9.png",      "item10.png",     "item_wild1.png",
                                "item_free1.png", "item_jackpot.png", "triton_spec.png", "2048_bigs2.png"};
        for (int id = 1; id <= 16; ++id) globals.gItemTable[id] = frames[id - 1];
        tools.gSlotInfo._mode_h = 4;
        tools.gSlotInfo._mode_l = 5;
    }
};

}  // namespace reelstage
