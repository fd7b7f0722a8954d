#pragma once
// The bet-range chooser: a dialog listing the first four bet ranges (grades) of a lobby machine,
// in mode 1 with the current jackpot of each range, that enters the machine room at the chosen
// range. Built empty (the layout's own rows) and filled once by init, when the lobby has the
// grades and their jackpots. Mode 1 is the lobby's first machine (machine 1, "Lobby2.csb"), mode 2
// its second (machine 4, the pair machine, "Lobby3.csb", no jackpots).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/dialogs/BaseUI.h"

namespace kv {

class LobbySecond : public BaseUI {
public:
    static constexpr const char kName[] = "LobbySecond";
    using Jackpots = std::shared_ptr<std::vector<std::optional<int64_t>>>;

    static engine::RefPtr<LobbySecond> create(const std::string& machineId, Jackpots jackpots, int mode) {
        return engine::make<LobbySecond>(machineId, std::move(jackpots), mode);
    }
    LobbySecond(const std::string& machineId, Jackpots jackpots, int mode);

    // Fills the rows from gSlots' first four grades and the jackpot list; arguments are not used.
    void init();

    // "100-5K": each bound of four digits or more in thousands, the fraction dropped.
    static std::string formatBound(int64_t value);
    static std::string formatRange(int64_t minBet, int64_t maxBet);

    int machineId() const { return _machineId; }
    int mode() const { return _mode; }
    bool filled() const { return _filled; }
    engine::Node* row(int i) const;  // Image_bg1 .. Image_bg4
    // The grade a row's play button carries, none before init wired it.
    std::optional<uint32_t> rowGrade(int i) const;

private:
    void onPlay(engine::Widget* button, engine::Widget::TouchEventType phase);
    void onClose(engine::Widget* button, engine::Widget::TouchEventType phase);

    int _machineId = 0;
    Jackpots _jackpots;
    int _mode = 1;
    bool _filled = false;
    engine::Node* _rows = nullptr;
    std::vector<std::optional<uint32_t>> _grades = std::vector<std::optional<uint32_t>>(4);
};

}  // namespace kv
