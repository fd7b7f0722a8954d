/*
 * Draws slot outcomes from a machine's reel strips and works out what they win. The core is play:
 * it scores a grid, adds respins while sticky wilds or the dolphin ask for them, then reads
 * scatters, jackpot and hearts on the last stop. spin gives it a random grid, while forced tries
 * random or chosen grids until one fits the wanted result and falls back to a plain spin when its
 * tries run out. Nothing is booked here: the caller gets a SpinOutcome and settles the balance and
 * the jackpot's size.
 */
#include "server/SpinEngine.h"

#include <algorithm>

namespace standin {

// Counts cells, so two in one column count twice; columnHas is for the rules that go by column.
int Grid::count(int32_t s) const { return static_cast<int>(std::count(cells.begin(), cells.end(), s)); }

bool Grid::columnHas(int col, int32_t s) const {
    for (int r = 0; r < rows; ++r)
        if (at(col, r) == s) return true;
    return false;
}

// Adds up the stops, though play places hearts on the last one alone.
int SpinOutcome::heartCount() const {
    int n = 0;
    for (const auto& s : stops) n += static_cast<int>(s.hearts.size());
    return n;
}

// Builds the grid seen when column c stops at stops[c], which needs one stop per column. Strips
// are rings: stop 19 on a strip of 20 shows positions 19, 0 and 1 in three rows.
Grid SpinEngine::drawAt(const std::vector<std::size_t>& stops) const {
    Grid g;
    g.cols = _m.cols;
    g.rows = _m.rows;
    g.cells.resize(static_cast<std::size_t>(_m.cols * _m.rows));
    for (int c = 0; c < _m.cols; ++c) {
        const auto& strip = _m.strips[static_cast<std::size_t>(c)];
        for (int r = 0; r < _m.rows; ++r) g.set(c, r, strip[(stops[static_cast<std::size_t>(c)] + r) % strip.size()]);
    }
    return g;
}

// Each column stops independently at a random position of its own strip, so a symbol's chance
// follows from how often the strip holds it.
Grid SpinEngine::draw(Rng& rng) const {
    std::vector<std::size_t> stops(static_cast<std::size_t>(_m.cols));
    for (int c = 0; c < _m.cols; ++c) stops[static_cast<std::size_t>(c)] = rng.below(_m.strips[static_cast<std::size_t>(c)].size());
    return drawAt(stops);
}

// Scores each line from the left and keeps at most one win per line, the better of the two
// readings.
std::vector<LineWin> SpinEngine::evaluateLines(const Grid& g, int64_t lineBet) const {
    std::vector<LineWin> out;
    auto payOf = [&](int32_t s, int n) -> int64_t {
        auto it = _m.pays.find(s);
        if (it == _m.pays.end() || n < 3) return 0;
        // The pay list starts at three of a kind: 3, 4 and 5 map to entries 0, 1 and 2, and longer
        // runs pay as five.
        return it->second[static_cast<std::size_t>(std::min(n, 5) - 3)];
    };
    for (int li = 0; li < _m.lineNum(); ++li) {
        const auto& line = _m.lines[static_cast<std::size_t>(li)];
        // Leading wilds alone, and the first other symbol with the wilds around it.
        int wilds = 0;
        while (wilds < _m.cols && g.at(wilds, line[static_cast<std::size_t>(wilds)]) == sym::kWild) ++wilds;
        // If the whole line is wild there is no other symbol, and the wild itself stands in as the
        // target.
        int32_t target = wilds < _m.cols ? g.at(wilds, line[static_cast<std::size_t>(wilds)]) : sym::kWild;
        int run = wilds;
        // Scatter and jackpot symbols do not form runs, and wilds do not stand in for them.
        if (target != sym::kWild && target != sym::kScatter && target != sym::kJackpot) {
            // Wild, wild, A, A, B makes wilds 2 and run 4: two wilds pay nothing, so the line pays
            // four of A.
            while (run < _m.cols) {
                const int32_t s = g.at(run, line[static_cast<std::size_t>(run)]);
                if (s != target && s != sym::kWild) break;
                ++run;
            }
        }
        const int64_t wildPay = payOf(sym::kWild, wilds);
        const int64_t targetPay = target == sym::kWild ? 0 : payOf(target, run);
        LineWin w;
        w.line = li;
        // For three wilds followed by two A, three wilds compete with five of A and the higher pay
        // counts; a tie goes to the wilds.
        if (wildPay >= targetPay && wildPay > 0) {
            w.count = wilds;
            w.symbol = sym::kWild;
            w.chips = wildPay * lineBet;
        } else if (targetPay > 0) {
            w.count = run;
            w.symbol = target;
            w.chips = targetPay * lineBet;
        } else {
            continue;
        }
        out.push_back(w);
    }
    return out;
}

namespace {
// Counts columns showing a scatter; several in one column count once.
int scatterColumns(const Grid& g) {
    int n = 0;
    for (int c = 0; c < g.cols; ++c) n += g.columnHas(c, sym::kScatter) ? 1 : 0;
    return n;
}

// Three columns give 3 free spins, four give 7, five or more give 10.
int freeSpinsForColumns(const Grid& g) {
    const int n = scatterColumns(g);
    return n >= 5 ? 10 : n == 4 ? 7 : n == 3 ? 3 : 0;
}

// 0 means the forced result does not ask for a number of columns, which forced uses to pick its
// path.
int scatterColumnsAsked(Forced what) {
    return what == Forced::FreeSpins3 ? 3 : what == Forced::FreeSpins4 ? 4 : what == Forced::FreeSpins5 ? 5 : 0;
}

int64_t sumChips(const std::vector<LineWin>& lines) {
    int64_t s = 0;
    for (const auto& l : lines) s += l.chips;
    return s;
}
}  // namespace

// Plays from a given first grid to the end, one pass of the loop per stop. freeSpin keeps a free
// spin from winning more free spins.
SpinOutcome SpinEngine::play(Grid first, int64_t lineBet, Rng& rng, bool freeSpin) const {
    SpinOutcome o;
    Stop stop;
    stop.grid = std::move(first);
    for (;;) {
        stop.lines = evaluateLines(stop.grid, lineBet);
        stop.lineChips = sumChips(stop.lines);
        // The stops stored so far equal the respins already granted, so a limit of 3 allows at
        // most four stops.
        if (_m.sticky && static_cast<int>(o.stops.size()) < _m.maxRespins) {
            // Wilds hold when the paid stop shows enough of them, and the respins go on while
            // each one brings at least one new wild.
            std::vector<Cell> wilds;
            for (int c = 0; c < _m.cols; ++c)
                for (int r = 0; r < _m.rows; ++r)
                    if (stop.grid.at(c, r) == sym::kWild) wilds.push_back({c, r});
            // Held wilds are copied into the next grid, so a count equal to the last one means
            // that no new wild came.
            const std::size_t before = o.stops.empty() ? 0 : o.stops.back().held.size();
            const bool hold = o.stops.empty() ? static_cast<int>(wilds.size()) >= _m.stickyMinWilds
                                              : wilds.size() > before;
            if (hold) {
                stop.held = wilds;
                Grid next = draw(rng);
                // Laid over the fresh draw, so held wilds stay in place while the other cells
                // change.
                for (const auto& cell : wilds) next.set(cell.col, cell.row, sym::kWild);
                o.stops.push_back(std::move(stop));
                stop = Stop();
                stop.grid = std::move(next);
                continue;
            }
        }
        // Rolled again on each stop within the limit, so several dolphins can follow one another.
        if (_m.dolphin && static_cast<int>(o.stops.size()) < _m.maxRespins && rng.chance(_m.dolphinPerMille, 1000)) {
            // The dolphin turns one cell wild; the stop's own wilds stay for the respin.
            const int cell = static_cast<int>(rng.below(static_cast<uint64_t>(_m.cols * _m.rows)));
            // Cells are numbered down the columns: with three rows, cell 7 is column 2, row 1,
            // both from 0. This stop's lines are already scored, so the new wild counts from the
            // respin on.
            stop.dolphinCell = cell;
            Grid next = draw(rng);
            for (int c = 0; c < _m.cols; ++c)
                for (int r = 0; r < _m.rows; ++r)
                    if (stop.grid.at(c, r) == sym::kWild) next.set(c, r, sym::kWild);
            next.set(cell / _m.rows, cell % _m.rows, sym::kWild);
            o.stops.push_back(std::move(stop));
            stop = Stop();
            stop.grid = std::move(next);
            continue;
        }
        break;
    }
    // Scatters, the jackpot and hearts are read on the last stop only.
    const Grid& g = stop.grid;
    if (_m.freeSpins && !freeSpin) {
        bool all = true;
        // The first three columns must each show a scatter. With award by columns the others count
        // too: scatters in columns 0, 1, 2 and 4 make four columns and 7 free spins.
        for (int c = 0; c < 3 && c < _m.cols; ++c) all = all && g.columnHas(c, sym::kScatter);
        if (all) o.freeSpinsWon = _m.freeSpinsByColumns ? freeSpinsForColumns(g) : _m.freeSpinsAward;
    }
    if (_m.volcano) {
        // Scatters in columns 0 and 2 open the pick, and one in column 1 as well adds the big
        // bonus.
        if (g.columnHas(0, sym::kScatter) && g.columnHas(2, sym::kScatter)) {
            // Level 0 comes up half the time and is the one that can give free games, provided
            // there is no big bonus and this is not a free spin.
            o.pickLevel = static_cast<int>(rng.chance(1, 2) ? 0 : rng.range(1, 5));
            if (g.columnHas(1, sym::kScatter)) o.bigBonusLevel = static_cast<int>(rng.range(1, 5));
            if (!freeSpin && o.pickLevel == 0 && o.bigBonusLevel == 0) o.freeSpinsWon = _m.pickFreeGames;
            o.bonusChips = o.prizeLevel() * _m.bigBonusCoin * lineBet * _m.lineNum();
        }
    }
    if (_m.jackpot) {
        // Each column must show the symbol, in whichever row; lines play no part.
        bool all = true;
        for (int c = 0; c < _m.cols; ++c) all = all && g.columnHas(c, sym::kJackpot);
        o.jackpotHit = all;
    }
    if (_m.pair) {
        const int scatters = g.count(sym::kScatter);
        // Counted by cell on the pair machine, with five or more paid as five. The pay is a
        // multiple of the total bet.
        if (scatters >= 3)
            o.scatterChips = _m.scatterPays[static_cast<std::size_t>(std::min(scatters, 5) - 3)] * lineBet * _m.lineNum();
        for (int c = 0; c < _m.cols; ++c)
            for (int r = 0; r < _m.rows; ++r)
                if (rng.chance(_m.heartPerMille, 1000)) stop.hearts.push_back({c, r});
    }
    // The last stop is stored after its hearts are set. g refers to the moved-from grid afterwards
    // and must not be read any more.
    o.stops.push_back(std::move(stop));
    for (const auto& s : o.stops) {
        o.lineChips += s.lineChips;
        for (const auto& l : s.lines) o.five = o.five || l.count >= 5;
    }
    return o;
}

SpinOutcome SpinEngine::spin(int64_t lineBet, Rng& rng, bool freeSpin) const {
    return play(draw(rng), lineBet, rng, freeSpin);
}

// Tells whether an outcome is the wanted kind and free of features that would blur it. Jackpot and
// hearts have no case here, as forced handles them itself.
bool SpinEngine::matches(const SpinOutcome& o, int64_t lineBet, Forced what) const {
    const int64_t total = lineBet * _m.lineNum();
    // Anything beyond plain wins; a no-win or line result must have none of it.
    const bool feature = o.freeSpinsWon > 0 || o.jackpotHit || o.stops.size() > 1 || o.pickLevel >= 0;
    switch (what) {
    case Forced::NoWin: return o.win() == 0 && !feature && o.heartCount() == 0;
    case Forced::Line: return o.lineChips > 0 && o.win() < kBigWinMultiple * total && !o.five && !feature;
    case Forced::Five: return o.five && !o.jackpotHit && o.freeSpinsWon == 0;
    case Forced::Big: return o.win() >= kBigWinMultiple * total && o.win() < kMegaWinMultiple * total && !o.jackpotHit;
    case Forced::Mega: return o.win() >= kMegaWinMultiple * total && !o.jackpotHit;
    case Forced::FreeSpins: return o.freeSpinsWon > 0 && !o.jackpotHit;
    case Forced::FreeSpins3:
    case Forced::FreeSpins4:
    case Forced::FreeSpins5:
        return o.freeSpinsWon > 0 && !o.jackpotHit && scatterColumns(o.stops.back().grid) == scatterColumnsAsked(what);
    case Forced::Sticky: return o.stops.size() > 1;
    case Forced::Scatter: return o.scatterChips > 0;
    case Forced::Pick: return o.pickLevel >= 0 && o.bigBonusLevel == 0;
    case Forced::BigBonus: return o.bigBonusLevel > 0;
    default: return true;
    }
}

// Looks for an outcome of the wanted kind by playing real spins, so what it returns still follows
// the machine's rules, apart from hearts, which are placed by hand.
SpinOutcome SpinEngine::forced(int64_t lineBet, Rng& rng, bool freeSpin, Forced what) const {
    // Rules out what this machine or a free spin cannot give, which would otherwise use up all the
    // tries in vain.
    const bool possible = [&] {
        switch (what) {
        case Forced::None: return false;
        case Forced::FreeSpins: return _m.freeSpins && !freeSpin;
        case Forced::FreeSpins3:
        case Forced::FreeSpins4:
        case Forced::FreeSpins5: return _m.freeSpins && _m.freeSpinsByColumns && !freeSpin;
        case Forced::Jackpot: return _m.jackpot;
        case Forced::Sticky: return _m.sticky || _m.dolphin;
        case Forced::Pick:
        case Forced::BigBonus: return _m.volcano;
        case Forced::Hearts:
        case Forced::Scatter: return _m.pair;
        default: return true;
        }
    }();
    if (!possible) return spin(lineBet, rng, freeSpin);
    if (what == Forced::Jackpot) {
        // Rare by chance: stop every column where it shows the jackpot symbol.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::vector<std::size_t> stops;
            for (int c = 0; c < _m.cols; ++c) {
                const auto& strip = _m.strips[static_cast<std::size_t>(c)];
                std::vector<std::size_t> at;
                for (std::size_t i = 0; i < strip.size(); ++i)
                    for (int r = 0; r < _m.rows; ++r)
                        if (strip[(i + static_cast<std::size_t>(r)) % strip.size()] == sym::kJackpot) {
                            at.push_back(i);
                            // One entry per stop position, even if several of its rows show the
                            // symbol.
                            break;
                        }
                stops.push_back(at[rng.below(at.size())]);
            }
            SpinOutcome o = play(drawAt(stops), lineBet, rng, freeSpin);
            if (o.jackpotHit) return o;
        }
        return spin(lineBet, rng, freeSpin);
    }
    if (const int columns = scatterColumnsAsked(what); columns > 0) {
        // Five scatter columns are too rare to draw: stop the columns where they show it or not.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // The outcome is still checked, because respins can change the number of scatter
            // columns.
            SpinOutcome o = play(drawAt(scatterStops(columns, rng)), lineBet, rng, freeSpin);
            if (matches(o, lineBet, what)) return o;
        }
        return spin(lineBet, rng, freeSpin);
    }
    if (what == Forced::Hearts) {
        SpinOutcome o = spin(lineBet, rng, freeSpin);
        Stop& last = o.stops.back();
        // Draws an ordinary spin, then puts a heart on each cell of its last stop: 15 hearts on
        // five columns by three rows.
        last.hearts.clear();
        for (int c = 0; c < _m.cols; ++c)
            for (int r = 0; r < _m.rows; ++r) last.hearts.push_back({c, r});
        return o;
    }
    // Everything else comes often enough to be found by drawing.
    for (int attempt = 0; attempt < 400000; ++attempt) {
        SpinOutcome o = spin(lineBet, rng, freeSpin);
        if (matches(o, lineBet, what)) return o;
    }
    return spin(lineBet, rng, freeSpin);
}

// Picks stops so that the first columns show a scatter and the rest do not. Starting from the left
// meets the rule in play that the first three must have one.
std::vector<std::size_t> SpinEngine::scatterStops(int columns, Rng& rng) const {
    std::vector<std::size_t> stops;
    for (int c = 0; c < _m.cols; ++c) {
        const auto& strip = _m.strips[static_cast<std::size_t>(c)];
        const bool want = c < columns;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < strip.size(); ++i) {
            bool shows = false;
            for (int r = 0; r < _m.rows; ++r) shows = shows || strip[(i + static_cast<std::size_t>(r)) % strip.size()] == sym::kScatter;
            if (shows == want) at.push_back(i);
        }
        // A strip with no fitting position stops anywhere, and matches then decides whether the
        // grid will do.
        stops.push_back(at.empty() ? rng.below(strip.size()) : at[rng.below(at.size())]);
    }
    return stops;
}

// Mock numbers count from 1 and mean different things per machine: 3 is free spins on machine 1
// but scatter on machine 4. An unknown machine or a number outside its table gives None, so the
// order of the entries must not change.
Forced forcedForMock(int32_t machineId, int32_t mock) {
    using F = Forced;
    static const std::vector<F> tiger = {F::Sticky, F::Big, F::FreeSpins, F::Mega, F::Jackpot, F::Five, F::NoWin, F::Line};
    static const std::vector<F> older = {F::FreeSpins3, F::FreeSpins4, F::FreeSpins5, F::Sticky, F::Jackpot, F::Mega,
                                         F::Big,        F::NoWin,      F::Line,       F::Five,   F::Pick,    F::BigBonus};
    static const std::vector<F> pair = {F::Big, F::Mega, F::Scatter, F::NoWin, F::Line, F::Five, F::Hearts};
    const std::vector<F>* table = machineId == 1 ? &tiger : (machineId == 2 || machineId == 3) ? &older : machineId == 4 ? &pair : nullptr;
    if (!table || mock < 1 || mock > static_cast<int32_t>(table->size())) return F::None;
    return (*table)[static_cast<std::size_t>(mock - 1)];
}

// Names must match exactly, in lower case; anything else gives None. The free spins by number of
// columns have no name here and are reached through the mock numbers.
Forced forcedByName(const std::string& name) {
    static const std::pair<const char*, Forced> names[] = {
        {"nowin", Forced::NoWin}, {"line", Forced::Line},       {"five", Forced::Five},       {"big", Forced::Big},
        {"mega", Forced::Mega},   {"free", Forced::FreeSpins},  {"jackpot", Forced::Jackpot}, {"sticky", Forced::Sticky},
        {"hearts", Forced::Hearts}, {"scatter", Forced::Scatter}, {"pick", Forced::Pick}, {"bigbonus", Forced::BigBonus},
    };
    for (const auto& [n, f] : names)
        if (name == n) return f;
    return Forced::None;
}

}  // namespace standin
