/*
 * Builds the chooser in two steps: the constructor loads the layout for the mode and wires the
 * close button, and init later copies the grade records of gSlots into the rows. Each play button
 * carries its grade id as its tag, so a tap needs no lookup: onPlay hands the tag and the machine
 * id to enterMachineRoom. Both button handlers ask onClickercallBackFather first and do nothing
 * when it returns false. Nodes the layout lacks are skipped.
 */
#include "app/ui/dialogs/LobbySecond.h"

#include <cstdio>

#include "app/AppMacro.h"
#include "app/DialogStack.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/model/kvm_slots.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Text.h"
#include "update/LoginLayout.h"

namespace kv {

LobbySecond::LobbySecond(const std::string& machineId, Jackpots jackpots, int mode)
    : _jackpots(std::move(jackpots)), _mode(mode) {
    _NAME = kName;
    // std::stoi throws on text that doesn't start with a number or is out of range; the id then
    // becomes 0 and the dialog is still built.
    try {
        _machineId = std::stoi(machineId);
    } catch (...) {
        _machineId = 0;
    }
    auto layout = engine::LayoutLoader::createNode(mode == 1 ? "Lobby2.csb" : "Lobby3.csb");
    setRoot(layout);
    _rows = layout->getChildByPath("Panel_2/Image_19");
    if (auto* close = dynamic_cast<engine::Widget*>(layout->getChildByPath("Panel_2/Image_panel/Button_1")))
        close->addTouchEventListener([this](engine::Widget* b, engine::Widget::TouchEventType t) { onClose(b, t); });
}

// Rows count from 1, and the result is null when the layout lacks the row or its parent, so
// callers must check it.
engine::Node* LobbySecond::row(int i) const {
    char name[16];
    std::snprintf(name, sizeof name, "Image_bg%d", i);
    return _rows ? _rows->getChildByName(name) : nullptr;
}

std::optional<uint32_t> LobbySecond::rowGrade(int i) const {
    if (i < 1 || i > 4) return std::nullopt;
    return _grades[static_cast<size_t>(i - 1)];
}

// The length of the decimal text picks the form: 999 stays "999", while 25500 has five digits and
// becomes "25K" by integer division.
std::string LobbySecond::formatBound(int64_t value) {
    char buf[32];
    if (std::to_string(value).size() >= 4) std::snprintf(buf, sizeof buf, "%lldK", static_cast<long long>(value / 1000));
    else std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    return buf;
}

std::string LobbySecond::formatRange(int64_t minBet, int64_t maxBet) {
    return formatBound(minBet) + "-" + formatBound(maxBet);
}

void LobbySecond::init() {
    const auto& grades = kvm::gSlots()._gardes;
    // Stops at the shorter of the grade list and the four rows; rows beyond the last grade keep
    // what the layout shows.
    for (size_t i = 0; i < grades.size() && i < 4; ++i) {
        const kvm::GradeRecord& g = grades[i];
        engine::Node* r = row(static_cast<int>(i + 1));
        if (!r) continue;
        engine::Node* bet = r->getChildByName("bet_num");
        setLayoutText(bet, formatRange(g.min_bet, g.max_bet));
        if (_mode == 1) {
            if (auto* t = dynamic_cast<engine::Text*>(bet)) t->setFontSize(42);
            // The jackpot list may be null, shorter than the grades or hold an empty entry; in
            // each case the row's jackpot text is blanked.
            const std::optional<int64_t> jp =
                _jackpots && i < _jackpots->size() ? (*_jackpots)[i] : std::optional<int64_t>();
            setLayoutText(r->getChildByName("coin_num"), jp ? ovFormatNum1(engine::Value(*jp)) : std::string());
        }
        _grades[i] = g.grade_id;
        if (auto* play = dynamic_cast<engine::Widget*>(r->getChildByName("Button_play"))) {
            play->setTag(static_cast<int>(g.grade_id));
            play->addTouchEventListener([this](engine::Widget* b, engine::Widget::TouchEventType t) { onPlay(b, t); });
        }
    }
    // Tells that init has run, even if there was no grade to show.
    _filled = true;
}

void LobbySecond::onPlay(engine::Widget* button, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(button, phase)) return;
    // The scene change takes the dialog away.
    enterMachineRoom(button->getTag(), _machineId);
}

void LobbySecond::onClose(engine::Widget* button, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(button, phase)) return;
    EventCenter().sendEvent(EventType::EVT_UI_CLOSED);
    ovPopLayer();
}

}  // namespace kv
