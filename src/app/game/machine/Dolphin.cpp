/*
 * Runs a machine whose one reply can hold several results, joined by a dolphin's flight. When the
 * last column has stopped, afterLastColumn books free spins and showSpecMode either ends with the
 * dialog or calls setOff, which moves on to the next result and sends the dolphin to its cell. The
 * end of the flight comes back as an event to evtDolAniOver, which turns that cell wild and starts
 * the respin. _bound names the cell a flight is heading for, and _respinReady and _respinStarted
 * together decide when the reels may stop.
 */
#include "app/game/machine/Dolphin.h"

#include <algorithm>

#include "app/AppMacroScene.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/machine/Machine.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Node.h"
#include "engine/sprites/Sprite.h"

namespace kv {
namespace pbs = kv::pb::slots;

namespace {
constexpr int kDolphinFrames = 45;
constexpr float kDolphinDelay = 0.5f;
constexpr float kRespinAfter = 4.0f;  // seconds from the dolphin's start to the respin's stops
constexpr int kSplashZ = 3000;
constexpr int kFloatColumns[] = {1, 5};
}  // namespace

Dolphin::Dolphin() : OlderConsole(2) {
    _atlases = {{"zirav_azuza_icon.plist", "zirav_azuza_icon.png"}, {"dolphin.plist", "dolphin.png"},     {"waterfall.plist", "waterfall.png"},
                {"dolAni.plist", "dolAni.png"},       {"aurora.plist", "aurora.png"},
                {"col_preheat.plist", "col_preheat.png"}, {"freeze.plist", "freeze.png"}};
    _stopSoundKey = &SoundConfigTable::SOUND_DOLPHIN_STOP;
}

void Dolphin::init(MachineHost* scene, engine::Node* panel, engine::Node* board) {
    OlderConsole::init(scene, panel, board);
    _dolphinListener = shortCode().eventDispatcher.addCustomEventListener(
        EventType::EVT_MACHINE_DOLPHIN_ANIOVER, [this](engine::EventCustom* e) { evtDolAniOver(e->getUserData()); });
}

Dolphin::~Dolphin() {
    // The listener's callback holds this, so it must not outlive the console; the dispatcher is
    // reached only while ShortCode is still there.
    if (_dolphinListener && ShortCodeGlobal::find()) shortCode().eventDispatcher.removeEventListener(_dolphinListener);
    _dolphinListener = nullptr;
}

// Counts columns with a scatter, not scatter symbols; fewer than three give nothing.
int Dolphin::freeSpinsFor(int scatterColumns) {
    return scatterColumns >= 5 ? 10 : scatterColumns == 4 ? 7 : scatterColumns == 3 ? 3 : 0;
}

std::pair<int, int> Dolphin::landingCell(int64_t p) {
    // A cell outside the reels lands on the nearest one.
    p = std::clamp<int64_t>(p, 0, kCols * kRows - 1);
    // Cells are numbered down each reel in turn. The column counts from 1, and the row starts at 2
    // because row 1 is the hidden cell above. With three rows, cell 7 is column 3, row 3.
    return {static_cast<int>(p / kRows) + 1, static_cast<int>(p % kRows) + 2};
}

void Dolphin::symbolSettings(SlotInfo& info) {
    info.anim_wild = true;
    info.anim_wild_name = "gold_dolPhin_aniWildII_";
    info.anim_wild_frame = 6;
    info.anim_wild_duration = 0.15f;
    info.anim_spec = false;
    info.anim_jack = true;
    info.anim_jack_name = "item_jack";
    info.anim_jack_frame = 2;
    info.anim_jack_duration = 0.5f;
}

std::optional<int64_t> Dolphin::spinMock() {
    // Read and cleared together, so a picked test option shapes one spin only.
    auto mock = testOption();
    testOption().reset();
    return mock;
}

void Dolphin::checkDelphinMode() {
    // Result k's dolphin lands before result k + 1 (counted from 0 here).
    _dolphinSpecPoss.clear();
    // setOff raises _specNum before it looks a cell up, hence the key k + 1: the first result's
    // dolphin is stored under 1.
    for (std::size_t k = 0; k < _results.size(); ++k)
        if (_results[k].kinds.isBingoDolphin) _dolphinSpecPoss[static_cast<int>(k) + 1] = landingCell(_results[k].dolphinCell);
}

std::vector<int> Dolphin::stopDelays() const {
    const Result* r = current();
    // With scatters on the first two columns the third is held back ten times as long as each of
    // them, which gives the preheat begun in showEffect time to be seen.
    if (r && r->hasScatter(1) && r->hasScatter(2)) return {20, 20, 200, 10, 10};
    return OlderConsole::stopDelays();
}

void Dolphin::showEffect(int column) {
    const Result* r = current();
    if (!r || r->kinds.isBingoSpec || column < 1 || column > 4) return;
    if (!r->hasScatter(column)) return;
    // This matters for column 4 only, as a scatter on columns 1 to 3 makes it true by itself.
    // Scatters on columns 4 and 5 alone cannot reach the three that free spins need, so column 4
    // then gets no splash.
    const bool early = r->hasScatter(1) || r->hasScatter(2) || r->hasScatter(3);
    if (column != 4 || early) {
        const auto& symbols = r->reels[static_cast<std::size_t>(column - 1)];
        _machine->setItemBarFree(column, false);
        // Every scatter cell splashes with its own sound.
        for (int row = 0; row < kRows && row < static_cast<int>(symbols.size()); ++row) {
            if (symbols[static_cast<std::size_t>(row)] != KELD_BRIMSA_SYMBOL_FREE) continue;
            splash(cell(column, row + 2), {0.5f, 0.37f}, false);
            ovPlayEffect(namedSound(&SoundConfigTable::SOUND_DOLPHIN_SCATTER));
        }
    }
    // Column 2 is known to hold a scatter here, so one more column would win free spins: the reels
    // still turning heat up and speed up.
    if (column == 2 && r->hasScatter(1)) {
        _anticipating = true;
        for (int c = 3; c <= kCols; ++c) {
            ItemVol* vol = _machine->getVols()[static_cast<std::size_t>(c - 1)].get();
            vol->colPreheatStart();
            vol->speedFactor = 2;  // the speed factor 2 becomes 4
        }
        playRotationEffect(namedSound(&SoundConfigTable::SOUND_FAST_ROTATION));
    }
    if (column == 3 && r->hasScatter(1) && r->hasScatter(2)) ovPlayEffect(namedSound(&SoundConfigTable::SOUND_TIGER_3SCATTER));
}

void Dolphin::afterLastColumn() {
    _anticipating = false;
    // Free spins are booked first, because showSpecMode may go straight on to the dialog.
    showFreeSpin();
    showSpecMode();
}

void Dolphin::showFreeSpin() {
    const Result* r = current();
    if (r && r->kinds.isBingoFree) {
        for (int c = 1; c <= kCols; ++c) _machine->setItemBarFree(c, false);
        // New free spins add to those left: 2 left and scatters on four columns make 9.
        _freeSpinNum += freeSpinsFor(r->scatterColumns());
        setLabelText(_parent->freeSpinLabel(), std::to_string(_freeSpinNum));
        if (engine::Node* label = _parent->freeSpinLabel()) label->setVisible(true);
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(true);
    } else if (_freeSpinNum <= 0) {
        if (engine::Node* img = _parent->freeSpinImage()) img->setVisible(false);
        for (int c = 1; c <= kCols; ++c) _machine->setItemBarNormal(c, false);
    }
}

void Dolphin::showSpecMode() {
    const Result* r = current();
    if (!r || !r->kinds.isBingoDolphin) {
        showDialog();
        return;
    }
    ovPlayEffect(namedSound(&SoundConfigTable::SOUND_DOLPHIN_ACTIVE));
    // Worked out before setOff raises _specNum. With two results, 0 + 1 < 2 sends the dolphin to
    // the second; at 1 nothing is left and the dialog follows.
    const bool more = _specNum + 1 < static_cast<int>(_results.size());
    later(1.0f, [this, more] {
        floatEffect();
        if (more) setOff();
        else later(0.2f, [this] { showDialog(); });
    });
}

void Dolphin::floatEffect() {
    // Columns 1 and 5, each c x 0.3 s later (0.3 s and 1.5 s).
    for (int c : kFloatColumns) {
        later(0.3f * static_cast<float>(c), [this, c] {
            if (!_machine) return;
            _machine->getVols()[static_cast<std::size_t>(c - 1)]->setItemFloat({KELD_BRIMSA_SYMBOL_SPEC, KELD_BRIMSA_SYMBOL_WILD_A});
            ovPlayEffect(namedSound(&SoundConfigTable::SOUND_DOLPHIN_EFFECT));
        });
    }
}

void Dolphin::setOff() {
    ++_specNum;
    // A result with no stored cell falls back to cell 0, which is column 1, row 2.
    const auto landing = _dolphinSpecPoss.find(_specNum);
    const auto [a, b] = landing != _dolphinSpecPoss.end() ? landing->second : landingCell(0);
    _bound = {a, b};
    // Both flags are cleared before the flight starts, so that nothing left from an earlier respin
    // can stop the reels too soon.
    _respinReady = false;
    _respinStarted = false;
    Item* target = cell(a, b);
    if (!target || !_gameLayer) return;
    const engine::Size size = target->spr->getContentSize();
    const float w = size.width * target->spr->getScaleX(), h = size.height * target->spr->getScaleY();
    // The cell sits on the reel layer inside the clipping window; the dolphin swims over it.
    const engine::Vec2 at = _gameLayer->convertToNodeSpace(target->far->convertToWorldSpace(target->spr->getPosition()));
    // The path enters from the right at the cell's height, rises by one cell and drops onto the
    // target. For a cell at (500, 300) of 100 x 100 it runs (1200, 300), (700, 300), (600, 400),
    // (500, 400), (500, 300).
    const std::vector<engine::Vec2> points = {{1200, at.y}, {at.x + 2 * w, at.y}, {at.x + w, at.y + h}, {at.x, at.y + h}, at};
    ActionWithCatmullRom(_gameLayer, "dolani_", points, kDolphinDelay, kDolphinFrames, a, b);
    ovPlayEffect(namedSound(&SoundConfigTable::SOUND_DOLPHIN_ENTER));
    // The reels stop when the time is up and the respin is turning, whichever comes last; the
    // later of the two calls spinStop.
    later(kRespinAfter, [this] {
        _respinReady = true;
        if (_respinStarted) spinStop();
    });
}

void Dolphin::evtDolAniOver(const engine::Value& data) {
    if (_destroyed || !_machine || !data.isMap() || _bound.first == 0) return;
    const int a = static_cast<int>(data.get("v").asInt()), b = static_cast<int>(data.get("h").asInt());
    // Only the flight now awaited counts. Clearing _bound makes a repeated event do nothing, since
    // columns start at 1 and 0 means no flight.
    if (std::pair<int, int>{a, b} != _bound) return;
    _bound = {0, 0};
    if (Item* it = cell(a, b)) {
        it->setSpecType(KELD_BRIMSA_SYMBOL_WILD_A);
        // The cell is lifted over its neighbours for the splash and put back at its highlight
        // order when the splash ends.
        it->sprAnimate->setLocalZOrder(kSplashZ);
        splash(it, {0.5f, 0.37f}, false, [this, a, it] {
            it->sprAnimate->setLocalZOrder(kItemHighlightZ);
            if (_machine) _machine->getVols()[static_cast<std::size_t>(a - 1)]->setItemFloat({KELD_BRIMSA_SYMBOL_WILD_A});
            it->playAi();
        });
        ovPlayEffect(namedSound(&SoundConfigTable::SOUND_DOLPHIN_SCATTER));
    }
    // The respin does not wait for the splash, and it starts even when the cell was not found.
    startRespin();
}

void Dolphin::startRespin() {
    playRotationEffect(namedSound(&SoundConfigTable::SOUND_TIGER_ROTATION));
    for (auto& l : _showLines)
        if (FineLine* line = drawline(l)) line->setVis();
    // The respin sends nothing and charges nothing: the reply holds its result already.
    if (!_machine->setSpinNext({}, true, false)) return;
    _respinStarted = true;
    // A flight that ends after the 4 s, say at 4.5 s, finds the time already up, so the stop is
    // called from here.
    if (_respinReady) spinStop();
}

}  // namespace kv
