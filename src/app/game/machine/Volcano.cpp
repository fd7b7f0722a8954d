/*
 * Adds machine 3's own art, splashes and pick games to the shared console. After the last column
 * showFreeSpin opens the big bonus or the card pick, or goes on to showSpecMode when the result
 * asks for neither. An open game is held in _pick while _awaiting is Pick; onCloseExtra pays its
 * prize and lets it go. _bonusPaid, reset at each opening, limits that to one payment.
 */
#include "app/game/machine/Volcano.h"

#include <algorithm>

#include "app/ShortCode.h"
#include "app/game/GameTools.h"
#include "app/game/machine/Levelup.h"
#include "app/game/machine/Machine.h"
#include "app/game/machine/OlderPickGames.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Sprite.h"

namespace kv {
namespace pbs = kv::pb::slots;

Volcano::Volcano() : OlderConsole(3) {
    _atlases = {{"zirav_azuza_icon.plist", "zirav_azuza_icon.png"}, {"king_mc.plist", "king_mc.png"},     {"voc_yj.plist", "voc_yj.png"},
                {"waterfall.plist", "waterfall.png"}, {"aurora.plist", "aurora.png"},
                {"col_preheat.plist", "col_preheat.png"}, {"freeze.plist", "freeze.png"}};
    _stopSoundKey = &SoundConfigTable::SOUND_VOLCANO_STOP;
}

// The card pick's callback captures this console, so a game still open is taken off its layer
// here.
Volcano::~Volcano() {
    if (_pick) _pick->removeFromParent();
}

// Clamped before the narrowing, so a huge value can't wrap: 0 gives 1 and 9 gives 5.
int Volcano::bigBonusLevel(int64_t param) { return static_cast<int>(std::clamp<int64_t>(param, 1, 5)); }

// A column without splashes gives a shared empty list, and the lookup adds no entry to the map.
const std::vector<int>& Volcano::splashed(int column) const {
    static const std::vector<int> none;
    auto it = _splashed.find(column);
    return it == _splashed.end() ? none : it->second;
}

void Volcano::symbolSettings(SlotInfo& info) {
    // Named, but switched off: machine 3's symbols keep still when they win.
    info.anim_wild = false;
    info.anim_wild_name = "item_wild";
    info.anim_wild_frame = 8;
    info.anim_wild_duration = 0.15f;
    info.anim_spec = false;
    info.anim_jack = false;
}

void Volcano::openLevelUp(int level, int64_t chips, std::function<void()> closed) {
    auto board = Levelup::create(_parent->hostNode(), _parent->expBar(), level, chips);
    board->setCollectedCallback(std::move(closed));
}

void Volcano::showEffect(int column) {
    const Result* r = current();
    if (!r || (column != 1 && column != 3)) return;
    // Column 1 starts a new record, so it has to be handled before column 3, which reads both.
    if (column == 1) _splashed.clear();
    const auto& symbols = r->reels[static_cast<std::size_t>(column - 1)];
    for (int row = 0; row < kRows && row < static_cast<int>(symbols.size()); ++row) {
        if (symbols[static_cast<std::size_t>(row)] != KELD_BRIMSA_SYMBOL_FREE) continue;
        // Cells are numbered from row + 2: row 0 is cell 2, row 1 is cell 3.
        _splashed[column].push_back(row + 2);
        splash(cell(column, row + 2), {0.5f, 0.35f}, false);
    }
    if (column == 3 && !splashed(1).empty() && !splashed(3).empty()) {
        for (int c : {1, 3})
            for (int cellIndex : splashed(c)) splash(cell(c, cellIndex), {0.5f, 0.35f}, true);
    }
}

void Volcano::afterLastColumn() { showFreeSpin(); }

void Volcano::showFreeSpin() {
    const Result* r = current();
    // Tested first, so a result with both flags opens the big bonus and no card pick.
    if (r && r->kinds.isBingoBigBonus) {
        auto game = BigBonusGame::create(bigBonusLevel(r->bigBonusParam));
        game->setPrize(r->bonusWin);
        _bonusPaid = false;
        _pick = game;
        _awaiting = Awaiting::Pick;
        _gameLayer->addChild(game, kBigBonusZOrder);
        return;
    }
    if (r && r->kinds.isBingoNormal) {
        _bigBonusBet = r->normalParam;
        // Level 0 is kept here, unlike in bigBonusLevel: for the card pick it means that the
        // outcomes are drawn.
        auto pick = BonusPick::create(static_cast<int>(std::clamp<int64_t>(_bigBonusBet, 0, 5)));
        pick->setFreeGames(r->freeGames);
        pick->setPrize(r->bonusWin);
        _bonusPaid = false;
        _pick = pick;
        _awaiting = Awaiting::Pick;
        BonusPick* raw = pick.get();
        pick->setFreeGamesCallback([this, raw] {
            // Free games end the pick: it goes away and they start.
            later(kFreeGamesLinger, [this, raw] {
                // By the time the delay ends the pick may have closed or another game may have
                // taken its place. The raw pointer is compared, not followed, so a pick that is
                // gone does no harm.
                if (_awaiting != Awaiting::Pick || _pick.get() != raw) return;
                startPickFreeGames();
            });
        });
        _gameLayer->addChild(pick, kPickZOrder);
        return;
    }
    showSpecMode();
}

void Volcano::startPickFreeGames() {
    _awaiting = Awaiting::Nothing;
    // Comes before _freeMode is set: a prize won on an ordinary spin is thus left out of the
    // free-game total.
    onCloseExtra(Awaiting::Pick);
    const Result* r = current();
    const int games = r ? r->freeGames : 0;
    if (games > 0) {
        _freeSpinNum += games;
        // During free games just the count grows, 2 left and 5 won giving 7; the status and the
        // running total carry on. Outside them the total starts again from 0.
        if (!_freeMode) {
            _freeMode = true;
            _pickFreeGames = true;
            _freeSpinStatus = 2;
            _freeSpinTotal = 0;
        }
        setLabelText(_parent->freeSpinLabel(), std::to_string(_freeSpinNum));
        if (engine::Node* label = _parent->freeSpinLabel()) label->setVisible(true);
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(true);
        for (int c = 1; c <= kCols; ++c) _machine->setItemBarFree(c, false);
    }
    // The line display and the end of the spin, which starts the first free game.
    showLinesEffect();
}

void Volcano::onFreeSpinsOver() {
    _pickFreeGames = false;
    if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(false);
    for (int c = 1; c <= kCols; ++c) _machine->setItemBarNormal(c, false);
}

void Volcano::showSpecMode() {
    dropFloats();
    // Without a result there is no award to show, but the line display still has to run to end the
    // spin.
    if (const Result* r = current()) showAwardOf(*r);
    else showLinesEffect();
}

void Volcano::onCloseExtra(Awaiting what) {
    if (what != Awaiting::Pick) return;
    // The big bonus has shown its prize: it counts up on LAST WIN and is credited, once.
    const Result* r = current();
    if (r && r->bonusWin > 0 && !_bonusPaid) {
        _bonusPaid = true;
        countUp(r->bonusWin);
        if (_freeMode) _freeSpinTotal += r->bonusWin;
    }
    if (!_pick) return;
    // The big bonus removes itself; a card pick that ended on free games is taken away here.
    engine::RefPtr<engine::Node> pick = std::move(_pick);
    // The local reference now owns the game and keeps it alive until the delayed removal; with
    // _pick empty, a repeated close stops at the check above.
    _pick = nullptr;
    // Not from inside the game's own callback: on the next frame.
    later(0, [pick] {
        // The big bonus may already have removed itself by then, so the parent is checked first.
        if (pick->getParent()) pick->removeFromParent();
    });
}

}  // namespace kv
