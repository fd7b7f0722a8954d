#pragma once
// Driving a machine room from a test as a player would: whether the room has nothing left to play,
// and pressing Start on the free-spin pop-up and Close or Collect on a celebration.

#include <optional>
#include <string>

#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/game/machine/Levelup.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/OlderConsole.h"
#include "app/game/machine/OlderPickGames.h"
#include "app/game/machine/PopupWindow.h"
#include "app/game/machine/ZiravAzuza.h"
#include "app/kavoria/kvv_awardEffect.h"
#include "update/LoginLayout.h"
#include "engine/scene/Director.h"
#include "app/utils/SocketUtil.h"
#include "engine/ui/Widget.h"
#include "main.pb.h"

namespace roomtest {

inline void tapCentre(engine::Node* n) {
    const engine::Size s = n->getContentSize();
    const engine::Vec2 at = n->convertToWorldSpace({s.width / 2, s.height / 2});
    auto& d = engine::Director::getInstance().getEventDispatcher();
    d.touchBegan(0, at);
    d.touchEnded(0, at);
}

// No reels turning, no count-up, no pop-up, nothing awaited.
inline bool roomIdle(kv::GameScene* room) {
    auto* console = room ? dynamic_cast<kv::ZiravAzuza*>(room->console()) : nullptr;
    if (!console || !console->machine()) return false;
    return !console->machine()->getSpinStatus() && console->_freeSpinStatus == -1 && console->freeSpinNum() == 0 &&
           console->awaiting() == kv::ZiravAzuza::Awaiting::Nothing && room->_schNode == 0 && liWinMoney() == 0 &&
           room->getChildByTag(kv::PopupWindow::kTag) == nullptr && !console->betInFlight();
}

// The same for the older consoles of machines 2 and 3.
inline bool olderRoomIdle(kv::GameScene* room) {
    auto* c = room ? dynamic_cast<kv::OlderConsole*>(room->console()) : nullptr;
    if (!c || !c->machine()) return false;
    return !c->machine()->getSpinStatus() && !c->chainRunning() && !c->requestInFlight() && c->betInFlight() == 0 &&
           c->awaiting() == kv::OlderConsole::Awaiting::Nothing && c->freeSpinNum() == 0 && !c->freeSpinMode() &&
           room->_schNode == 0 && liWinMoney() == 0 && room->getChildByTag(kv::PopupWindow::kTag) == nullptr;
}

// Presses Start on a free-spin pop-up when one shows; true when it did.
inline bool pressStart(kv::GameScene* room) {
    engine::Node* popup = room ? room->getChildByTag(kv::PopupWindow::kTag) : nullptr;
    engine::Node* start = popup ? kv::layoutNode(popup, "Sprite_FreeSpin/Button_Start") : nullptr;
    if (!start) return false;
    tapCentre(start);
    return true;
}

// Presses Close or Collect on an award celebration once its intro is over: the jackpot's own
// close comes only after 100 s, later than the room's idle guard.
inline void pressCollect(engine::Node* node) {
    if (!node) return;
    if (auto* award = dynamic_cast<kvv::AwardEffect*>(node)) {
        engine::Widget* b = award->closeButton();
        if (award->state() == kvv::AwardEffect::State::Showing && b && b->isVisible() && b->isEnabled()) tapCentre(b);
        return;
    }
    const auto kids = node->getChildren();
    for (const auto& c : kids) pressCollect(c.get());
}

// One step of playing out what a win brings, as a player would, under `room` (a room scene or
// the layer its pop-ups go on): Collect or Close on a celebration, the level-up's Collect, Start,
// Collect or the jackpot's collect on a machine pop-up, every card or tile of a pick game.
// What it pressed: "levelup", "popup", "pick", "big" or nothing.
inline std::string playOut(engine::Node* room) {
    pressCollect(room);
    if (auto* board = dynamic_cast<kv::Levelup*>(room->getChildByName(kv::Levelup::kName))) {
        board->touchBegan();
        board->touchEnded();
        if (engine::Widget* collect = board->collectButton(); collect && collect->isVisible()) tapCentre(collect);
        return "levelup";
    }
    if (engine::Node* p = room->getChildByTag(kv::PopupWindow::kTag)) {
        for (const char* path : {"Sprite_FreeSpin/Button_Start", "Sprite_FreeSpin/Button_Collect", "jack_pot_dlg/collectBtn"})
            if (engine::Node* b = kv::layoutNode(p, path)) {
                tapCentre(b);  // the pop-up may be gone now
                return "popup";
            }
        return {};
    }
    auto* scene = dynamic_cast<kv::GameScene*>(room);
    engine::Node* panel = scene ? scene->node("Panel_Root/Panel_Machine") : nullptr;
    if (!panel) return {};
    for (const auto& ref : panel->getChildren()) {
        if (auto* pick = dynamic_cast<kv::BonusPick*>(ref.get())) {
            for (int card = 1; card <= 6; ++card) pick->pickCard(card);
            return "pick";
        }
        if (auto* big = dynamic_cast<kv::BigBonusGame*>(ref.get())) {
            for (int t = 1; t <= 15; ++t) big->pickTile(t);
            return "big";
        }
    }
    return {};
}

// The player's chips as the server has them, asked through the game's own connection; `settle`
// runs the loopback until the reply is in.
template <class Settle>
std::optional<int64_t> serverChips(uint32_t uid, Settle&& settle) {
    std::optional<int64_t> chips;
    kv::SocketUtil::instance().send("info.get_by_uid", engine::Value(engine::Value::Map{{"uid", int64_t(uid)}}),
                                    [&](const kv::MessagePtr& reply, const std::string& e) {
                                        if (const auto* u = kv::replyAs<kv::pb::info::UserInfo>(reply); u && e.empty())
                                            chips = u->chips();
                                    });
    if (!settle()) return std::nullopt;
    return chips;
}

}  // namespace roomtest
