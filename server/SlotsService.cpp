/*
 * Answers the slots calls against the state held in World: accounts, rooms, jackpot pools, clock
 * and random source. Room calls resolve the caller's seat with seatedRoom, which needs the
 * account's room id and the room's seat list to agree. A spin runs validateSpin, applySpin and
 * encodeSpin in that order, so nothing is charged before the checks pass and the reply shows
 * booked figures. Hearts from spins in a pair room start a box bonus, which finishIfPicked ends
 * after a pick, a departure or the deadline in tick. Callbacks queued with afterReply carry ids
 * and copies, since a room can be dropped before they run.
 */
#include "server/SlotsService.h"

#include <algorithm>
#include <optional>

#include "server/Levels.h"
#include "server/Server.h"
#include "server/SpinEngine.h"
#include "server/World.h"

namespace standin {

namespace slots = kv::pb::slots;
using kv::pb::main::Response;

namespace {

// Compared with the size of the content string, so it counts bytes, not characters.
constexpr std::size_t kMaxChat = 512;
constexpr int64_t kBonusPickSeconds = 30;
// Each player gets these three in a shuffled order. Two players together score 2 to 10 points, and
// at 10 the win is the whole prize, apart from rounding.
constexpr std::array<int32_t, 3> kBoxMultipliers = {1, 2, 5};

// Clears the bets before adding them, so filling the same message twice does not list them double.
void fillChannel(const MachineDef& m, const GradeDef& g, int64_t gotye, slots::ChannelInfo& out) {
    out.set_machine_id(m.id);
    out.set_grade_id(static_cast<int32_t>(g.gradeId));
    out.clear_bets();
    for (int64_t b : g.bets) out.add_bets(b);
    out.set_gotye(gotye);
}

// Zero ids go out beside the error word; callers still have to fail the call themselves.
void failedJoin(slots::ChannelInfo& out) {
    out.set_machine_id(0);
    out.set_grade_id(0);
}

void fillGrade(const MachineDef& m, const GradeDef& g, slots::Grade& out) {
    out.set_grade_id(g.gradeId);
    out.set_min_bet(g.minBet());
    out.set_max_bet(g.maxBet());
    out.set_line_num(m.lineNum());
    out.set_power_num(g.powerNum);
}

// What a spin that passed its checks plays: the bet and where the outcome comes from.
struct SpinBet {
    // A free spin is not charged and feeds nothing into the jackpot pool.
    bool free = false;
    int64_t lineBet = 0;
    // Line bet times the number of lines. It is set for free spins too, because win sizes, heart
    // chips and experience are measured against it.
    int64_t total = 0;
    // Empty for an ordinary random spin.
    std::optional<Forced> forced;
};

// What a spin won, as booked.
struct SpinTally {
    SpinOutcome outcome;
    int64_t jackpotWin = 0;
    // The outcome's own win plus jackpotWin.
    int64_t win = 0;
    // Not set together with mega; a mega win counts as mega alone.
    bool big = false;
    bool mega = false;
    int64_t share = 0;  // paid to each other player of the room for a big or mega win
    int hearts = 0;
    // Goes into the room's shared prize, not to the player's chips.
    int64_t heartChips = 0;
    int64_t exp = 0;
};

class SlotsService {
public:
    explicit SlotsService(World& w) : _w(w) {}

    void listGrades(Call& call) {
        const auto& req = call.request<slots::Machine>();
        auto& out = call.replyMessage<slots::ListGradesResponse>();
        const MachineDef* m = findMachine(req.machine_id());
        if (!m) return call.fail(kErrInvalidGrade);
        for (const auto& g : m->grades) fillGrade(*m, g, *out.add_grades());
    }

    void getGrade(Call& call) {
        const auto& req = call.request<slots::Target>();
        auto& out = call.replyMessage<slots::Grade>();
        const MachineDef* m = findMachine(req.machine_id());
        // The id is signed in the request, so it is checked before the cast; a negative one would
        // turn into a huge unsigned grade. Grade 0 is looked up like any other here, while
        // joinByType takes it as a request to choose.
        const GradeDef* g = m && req.grade_id() >= 0 ? m->grade(static_cast<uint32_t>(req.grade_id())) : nullptr;
        if (!g) return call.fail(kErrInvalidGrade);
        fillGrade(*m, *g, out);
    }

    void getJackpot(Call& call) {
        const auto& req = call.request<slots::Target>();
        auto& out = call.replyMessage<slots::Jackpot>();
        const MachineDef* m = findMachine(req.machine_id());
        const GradeDef* g = m && req.grade_id() >= 0 ? m->grade(static_cast<uint32_t>(req.grade_id())) : nullptr;
        if (!g) return call.fail(kErrInvalidGrade);
        // A machine without a jackpot answers 0 and is not given a pool.
        out.set_jackpot(m->jackpot ? _w.rooms.jackpot(*m, *g) : 0);
    }

    // Seats the player in some room of the machine and grade, leaving the present room first.
    void joinByType(Call& call) {
        const auto& req = call.request<slots::Target>();
        auto& out = call.replyMessage<slots::ChannelInfo>();
        Account& acc = *call.account();
        const MachineDef* m = findMachine(req.machine_id());
        const GradeDef* g = m && req.grade_id() > 0 ? m->grade(static_cast<uint32_t>(req.grade_id())) : nullptr;
        if (m && req.grade_id() == 0) g = chosenGrade(*m, acc.chips);
        if (!g) {
            failedJoin(out);
            return call.fail(kErrInvalidGrade);
        }
        Room* cur = seatedRoom(acc);
        // Asking again for the machine and grade one already plays keeps the seat and sends no
        // push. During a box bonus the player is stood up and seated anew instead, which also
        // picks a box for them if they had not picked.
        if (cur && cur->machine == m && cur->grade == g && !cur->bonus.running) {
            fillChannel(*m, *g, cur->gotye, out);
            return;
        }
        // Comes before the search for a seat, so the seat given up counts as free. The old room
        // may be destroyed here, so cur must not be used afterwards.
        if (cur) leaveRoom(acc, *cur, call);
        Room& r = _w.rooms.withFreeSeat(*m, *g);
        seat(acc, r, call);
        fillChannel(*m, *g, r.gotye, out);
    }

    // Grade 0 lets the server choose: the highest grade whose smallest total bet is at most a
    // hundredth of the player's chips, the lowest grade when none is.
    static const GradeDef* chosenGrade(const MachineDef& m, int64_t chips) {
        // A machine without grades gives null, which joinByType answers as an invalid grade.
        const GradeDef* best = m.grades.empty() ? nullptr : &m.grades.front();
        // The last grade that fits wins, which relies on grades and bets being listed from low to
        // high. With a smallest bet of 50 on 20 lines the total is 1000, so the grade needs 100000
        // chips.
        for (const GradeDef& g : m.grades)
            if (g.bets.front() * m.lineNum() * 100 <= chips) best = &g;
        return best;
    }

    // Joins one named room, made on demand if its uuid is well formed, so a client can return to a
    // room that no longer exists.
    void join(Call& call) {
        const auto& req = call.request<slots::Channel>();
        auto& out = call.replyMessage<slots::ChannelInfo>();
        Account& acc = *call.account();
        Room* r = _w.rooms.findOrMake(req.uuid());
        if (!r) {
            failedJoin(out);
            return call.fail(kErrInvalidRoom);
        }
        if (!r->seatOf(acc.uid)) {
            // Tested before the old room is left, so a player refused here keeps the seat they
            // had.
            if (r->full()) {
                failedJoin(out);
                return call.fail(kErrChannelFull);
            }
            if (Room* cur = seatedRoom(acc)) leaveRoom(acc, *cur, call);
            // The room may have been dropped with the old one only if it was the same; find it again.
            r = _w.rooms.findOrMake(req.uuid());
            seat(acc, *r, call);
        } else if (acc.slotsUuid != r->uuid) {
            // The player holds a seat here but the account names another room. Without this,
            // seatedRoom would not find the seat and spins would be refused.
            acc.slotsUuid = r->uuid;
            _w.save();
        }
        fillChannel(*r->machine, *r->grade, r->gotye, out);
    }

    // Looks the room up without making it, so asking about a room leaves no empty one behind.
    void getInfo(Call& call) {
        const auto& req = call.request<slots::Channel>();
        auto& out = call.replyMessage<slots::ChannelInfo>();
        if (Room* r = _w.rooms.find(req.uuid())) return fillChannel(*r->machine, *r->grade, r->gotye, out);
        // A room nobody sits in now is described by its name.
        const auto name = SlotRooms::parse(req.uuid());
        const MachineDef* m = name ? findMachine(name->machineId) : nullptr;
        const GradeDef* g = m ? m->grade(name->gradeId) : nullptr;
        if (!g) {
            failedJoin(out);
            return call.fail(kErrInvalidRoom);
        }
        fillChannel(*m, *g, SlotRooms::voiceRoomOf(m->id, g->gradeId, name->index), out);
    }

    void listUsers(Call& call) {
        auto& out = call.replyMessage<slots::ListUsersResponse>();
        Room* r = seatedRoom(*call.account());
        if (!r) return call.fail(kErrNotInRoom);
        for (uint32_t uid : r->members()) userOf(*r, uid, *out.add_users());
        if (r->machine->pair) {
            // The order matters: shared prize first, then the number of hearts that starts the
            // bonus.
            out.add_params(r->prize);
            out.add_params(SlotRooms::kHeartMax);
        }
    }

    // Succeeds without a seat as well, so it also clears a room id left on the account by offline.
    void leave(Call& call) {
        Account& acc = *call.account();
        if (Room* r = seatedRoom(acc)) leaveRoom(acc, *r, call);
        // leaveRoom keeps the id on the account; clearing it here is what makes the departure
        // lasting.
        if (!acc.slotsUuid.empty()) {
            acc.slotsUuid.clear();
            _w.save();
        }
    }

    void chat(Call& call) {
        const auto& req = call.request<slots::Chat>();
        Account& acc = *call.account();
        Room* r = seatedRoom(acc);
        if (!r) return call.fail(kErrNotInRoom);
        if (req.content().size() > kMaxChat) return call.fail(kErrChatTooLong);
        Response push;
        auto* p = push.mutable_slots()->mutable_push_chat();
        p->set_from(acc.uid);
        p->set_content(req.content());
        // Everybody in the room, the speaker included: the seat bubbles come from this push.
        const auto members = r->members();
        // The member list is a copy taken now, so later changes to the room do not touch it.
        call.afterReply([this, members, push] { _w.pushAll(members, push); });
    }

    // A spin in three steps: the checks that may refuse it, the draw and its booking, the reply
    // and the pushes to the room.
    void spin(Call& call);
    std::optional<SpinBet> validateSpin(Call& call, const Account& acc, const Room& room);
    SpinTally applySpin(Account& acc, Room& room, const SpinBet& bet);
    void encodeSpin(Call& call, const Account& acc, const Room& room, const SpinTally& t);

    // Accepts one pick per player and bonus. The checks run now, but the pick is made after the
    // reply, so its pushes follow the answer.
    void playBonus(Call& call) {
        const auto& req = call.request<slots::PlayBonus>();
        Account& acc = *call.account();
        Room* r = seatedRoom(acc);
        if (!r || !r->bonus.running || !r->bonus.boxes.count(acc.uid) || r->bonus.picks.count(acc.uid))
            return call.fail(kErrNoBonus);
        if (req.params() < 1 || req.params() > 3) return call.fail(kErrNoBonus);
        // The callback keeps the uuid and looks the room up again, because the Room may be gone by
        // then.
        const std::string uuid = r->uuid;
        const int32_t box = req.params();
        const uint32_t uid = acc.uid;
        call.afterReply([this, uuid, uid, box] {
            Room* room = _w.rooms.find(uuid);
            // Checked a second time: the bonus may have ended between the reply and this callback.
            if (!room || !room->bonus.running) return;
            // If the player has been given a pick in the meantime, pick ignores this one.
            pick(*room, uid, box);
            // Empty seats pick with the first player who does.
            for (uint32_t p : room->bonus.players)
                if (p == 0 && !room->bonus.picks.count(0)) pick(*room, 0, static_cast<int32_t>(_w.rng.range(1, 3)));
            finishIfPicked(*room);
        });
    }

    // Frees the seat of a player whose connection ended.
    void offline(uint32_t uid) {
        Account* acc = _w.account(uid);
        if (!acc) return;
        // The seat is given up; the channel stays on the account so that the client comes back.
        Room* r = seatedRoom(*acc);
        if (!r) return;
        // Copied because dropIfEmpty may destroy the room that owns the string.
        const std::string uuid = r->uuid;
        // No call is passed, as there is no reply to wait for; the leave push goes out at once.
        standUp(*acc, *r);
        _w.rooms.dropIfEmpty(uuid);
    }

    // Ends bonuses that have passed their deadline, so an idle player cannot block the room's
    // spins for good.
    void tick() {
        const int64_t now = _w.clock.now();
        for (Room* r : _w.rooms.all()) {
            if (!r->bonus.running || now < r->bonus.deadline) continue;
            // Covers player 0 of an empty seat too. Afterwards each player has a pick, so
            // finishIfPicked pays out.
            for (uint32_t p : r->bonus.players)
                if (!r->bonus.picks.count(p)) pick(*r, p, static_cast<int32_t>(_w.rng.range(1, 3)));
            finishIfPicked(*r);
        }
    }

private:
    // Null unless the account names the room and the room has the player seated. After offline the
    // name remains but the seat does not, so such a player counts as not in a room until they join
    // again.
    Room* seatedRoom(const Account& acc) {
        Room* r = acc.slotsUuid.empty() ? nullptr : _w.rooms.find(acc.slotsUuid);
        return r && r->seatOf(acc.uid) ? r : nullptr;
    }

    static void userOf(const Room& r, uint32_t uid, slots::User& out) {
        out.set_uid(uid);
        out.add_params(r.seatOf(uid));
        // Hearts are the pair machine's: a client sent hearts without a maximum logs an error line.
        if (!r.machine->pair) return;
        auto it = r.hearts.find(uid);
        out.add_params(it == r.hearts.end() ? 0 : it->second);
    }

    // Needs a room with a free seat, which both callers make sure of. The newcomer is in the
    // member list but is left out of the join push by the last argument of pushAll.
    void seat(Account& acc, Room& r, Call& call) {
        r.sit(acc.uid);
        acc.slotsUuid = r.uuid;
        _w.save();
        Response push;
        userOf(r, acc.uid, *push.mutable_slots()->mutable_push_join());
        const auto members = r.members();
        const uint32_t uid = acc.uid;
        call.afterReply([this, members, push, uid] { _w.pushAll(members, push, uid); });
    }

    // Leaves the room for another or for good; the pushes go after the reply.
    void leaveRoom(Account& acc, Room& r, Call& call) {
        const std::string uuid = r.uuid;
        standUp(acc, r, &call);
        _w.rooms.dropIfEmpty(uuid);
    }

    // The order is pick, stand, finish. An open pick is made first so the others need not wait for
    // the deadline, and the payout comes last, when the leaver no longer has a seat and so is not
    // paid.
    void standUp(Account& acc, Room& r, Call* call = nullptr) {
        const uint32_t uid = acc.uid;
        if (r.bonus.running && r.bonus.boxes.count(uid) && !r.bonus.picks.count(uid))
            pick(r, uid, static_cast<int32_t>(_w.rng.range(1, 3)));
        r.stand(uid);
        Response push;
        push.mutable_slots()->mutable_push_leave()->set_uid(uid);
        const auto members = r.members();
        if (call) call->afterReply([this, members, push] { _w.pushAll(members, push); });
        else _w.pushAll(members, push);
        // The pick made above may have been the last one missing.
        if (r.bonus.running) finishIfPicked(r);
    }

    // Does nothing for someone without boxes or with a pick already made. The box must be 1 to 3,
    // as it indexes the multipliers directly; callers check or draw it in that range.
    void pick(Room& r, uint32_t uid, int32_t box) {
        auto boxes = r.bonus.boxes.find(uid);
        if (boxes == r.bonus.boxes.end() || r.bonus.picks.count(uid)) return;
        r.bonus.picks[uid] = box;
        Response push;
        auto* d = push.mutable_slots()->mutable_push_bonus_detail();
        d->set_uid(uid);
        d->add_params(box);
        // The multiplier is told only now; the start push carries just the prize, so players
        // choose blind.
        d->add_params(boxes->second[static_cast<std::size_t>(box - 1)]);
        _w.pushAll(r.members(), push);
    }

    // Replaces any earlier bonus state and deals fresh boxes.
    void startBonus(Room& r) {
        r.bonus = PairBonus();
        r.bonus.running = true;
        r.bonus.deadline = _w.clock.now() + kBonusPickSeconds;
        // Goes over seats, not members, so an empty seat joins in as player 0 and a lone player
        // still has a partner's multiplier.
        for (uint32_t u : r.seats) {
            r.bonus.players.push_back(u);
            auto boxes = kBoxMultipliers;
            // A Fisher-Yates shuffle: the last box swaps with one of the three, then the middle
            // one with one of the first two, which makes the six orders equally likely.
            for (std::size_t i = boxes.size(); i > 1; --i) std::swap(boxes[i - 1], boxes[_w.rng.below(i)]);
            r.bonus.boxes[u] = boxes;
        }
        Response push;
        push.mutable_slots()->mutable_push_bonus_start()->add_params(r.prize);
        _w.pushAll(r.members(), push);
    }

    // Once every player has picked: each player still seated wins a tenth of the prize for every
    // point of the two multipliers together.
    void finishIfPicked(Room& r) {
        if (!r.bonus.running) return;
        int64_t points = 0;
        for (uint32_t p : r.bonus.players) {
            auto it = r.bonus.picks.find(p);
            // Someone has still to pick; the next pick, departure or tick calls this again.
            if (it == r.bonus.picks.end()) return;
            points += r.bonus.boxes[p][static_cast<std::size_t>(it->second - 1)];
        }
        // Divides before multiplying, so the remainder below ten is lost: a prize of 1234 with 2 +
        // 5 points pays 123 * 7 = 861 to each seated player.
        const int64_t win = r.prize / 10 * points;
        for (uint32_t p : r.bonus.players) {
            // Empty seats and players who left are not paid, though their multipliers are already
            // in the points.
            if (p == 0 || !r.seatOf(p)) continue;
            if (Account* a = _w.account(p)) a->chips += win;
            Response push;
            push.mutable_slots()->mutable_push_bonus_end()->add_params(win);
            _w.push(p, push);
        }
        // Clearing the running flag lets spins go on and makes a repeated call return at once, so
        // nobody is paid twice.
        r.bonus = PairBonus();
        r.prize = 0;
        // Without this reset the next spin in the room would find enough hearts and start another
        // bonus.
        for (auto& [u, h] : r.hearts) h = 0;
        _w.save();
    }

    World& _w;
};

// Adds one bonus per winning line, with two numbers per column: the line's row there, and 1 if the
// column is part of the win. Three of a kind on a line along row 1 of five columns gives 1,1, 1,1,
// 1,1, 1,0, 1,0.
void addLineBonus(const MachineDef& m, const Stop& stop, slots::Result& out) {
    for (const auto& l : stop.lines) {
        auto* b = out.add_bonuses();
        b->set_type(slots::BONUS_BASE_LINE);
        b->set_chips(l.chips);
        const auto& rows = m.lines[static_cast<std::size_t>(l.line)];
        for (int c = 0; c < m.cols; ++c) {
            b->add_params(rows[static_cast<std::size_t>(c)]);
            b->add_params(c < l.count ? 1 : 0);
        }
    }
}

void SlotsService::spin(Call& call) {
    call.replyMessage<slots::SpinResponse>();  // a refused spin answers with the operation set too
    Account& acc = *call.account();
    Room* room = seatedRoom(acc);
    if (!room) return call.fail(kErrNotInRoom);
    // The prize and hearts are reset when the bonus ends, so no spin may add to them while it
    // runs.
    if (room->bonus.running) return call.fail(kErrBonusRunning);

    // A refused spin changes nothing, so the checks come first.
    const std::optional<SpinBet> bet = validateSpin(call, acc, *room);
    // validateSpin has already failed the call with its own error word.
    if (!bet) return;
    // A level the client never asked for is booked before the spin (its push before the reply).
    LevelUp lu;
    if (bookLevels(acc, lu)) {
        Response push;
        fillLevelup(acc, lu.chips, *push.mutable_info()->mutable_push_levelup());
        _w.save();
        _w.push(acc.uid, push);
    }
    const SpinTally tally = applySpin(acc, *room, *bet);
    encodeSpin(call, acc, *room, tally);
}

// Decides whether the spin is free, what it costs and whether its outcome is forced. It leaves
// account and room untouched; an empty result means the call has been failed.
std::optional<SpinBet> SlotsService::validateSpin(Call& call, const Account& acc, const Room& room) {
    const auto& req = call.request<slots::Spin>();
    const MachineDef& m = *room.machine;
    const GradeDef& g = *room.grade;
    const Profile& p = acc.profile;
    SpinBet bet;
    // Free spins count just on the machine and grade that gave them. Elsewhere the spin is paid
    // and does not use one up.
    bet.free = p.freeSpins > 0 && p.freeSpinMachine == m.id && p.freeSpinGrade == g.gradeId;
    // A free spin plays the bet that won it, and the bet in the request is ignored.
    bet.lineBet = bet.free ? p.freeSpinBet : req.bet();
    // The bet must match one of the grade's bets exactly. The jackpot share in applySpin relies on
    // it, as it divides by the last bet of the grade.
    if (!bet.free && std::find(g.bets.begin(), g.bets.end(), bet.lineBet) == g.bets.end()) {
        call.fail(kErrInvalidBet);
        return std::nullopt;
    }
    bet.total = bet.lineBet * m.lineNum();
    if (!bet.free && acc.chips < bet.total) {
        call.fail(kErrSlotsChips);
        return std::nullopt;
    }
    // Reached after the refusals, so a refused spin does not use up a forced outcome. The hook
    // goes before the mock number of the request.
    if (_w.testMode()) bet.forced = _w.hooks.takeForced(acc.uid, m.id);
    if (!bet.forced) {
        const auto mock = call.server.mockOption(req.has_mock(), req.mock());
        if (mock) {
            // A mock number without an outcome for this machine leaves forced empty, and the spin
            // is drawn as usual.
            if (const Forced f = forcedForMock(m.id, *mock); f != Forced::None) bet.forced = f;
        }
    }
    return bet;
}

// Draws the outcome and books it on the account, the room and the jackpot pool. The bet must have
// passed validateSpin, since nothing is checked again here.
SpinTally SlotsService::applySpin(Account& acc, Room& room, const SpinBet& bet) {
    const MachineDef& m = *room.machine;
    const GradeDef& g = *room.grade;
    const SpinEngine engine(m);
    SpinTally t;
    t.outcome = bet.forced ? engine.forced(bet.lineBet, _w.rng, bet.free, *bet.forced)
                           : engine.spin(bet.lineBet, _w.rng, bet.free);
    const SpinOutcome& o = t.outcome;

    if (m.jackpot) {
        // A reference into the stored pools, so the changes below persist.
        int64_t& pool = _w.rooms.jackpot(m, g);
        // One percent of a paid bet, rounded down, so a total below 100 adds nothing. It goes in
        // before the hit is paid and is therefore part of what can be won.
        if (!bet.free) pool += bet.total / 100;
        if (o.jackpotHit) {
            // The whole pool at the grade's highest bet, a share of it at lower bets.
            t.jackpotWin = std::max<int64_t>(1, pool * bet.lineBet / g.bets.back());
            pool = std::max(pool - t.jackpotWin, SlotRooms::jackpotSeed(m, g));
        }
    }
    t.win = o.win() + t.jackpotWin;
    // The jackpot is part of the win measured here, so a hit can make the spin big or mega by
    // itself.
    t.mega = t.win >= kMegaWinMultiple * bet.total;
    t.big = !t.mega && t.win >= kBigWinMultiple * bet.total;
    // The pair room shows nothing of the other player's big wins: no share is paid there.
    t.share = m.pair ? 0 : t.mega ? 3 * bet.total : t.big ? bet.total : 0;
    t.hearts = o.heartCount();
    // A tenth of the total bet per heart, at least 1: four hearts at a total of 2500 are worth
    // 1000.
    t.heartChips = static_cast<int64_t>(t.hearts) * std::max<int64_t>(1, bet.total / 10);
    t.exp = levels::forSpin(bet.total);

    // Booking, all at once.
    Profile& p = acc.profile;
    acc.chips += t.win - (bet.free ? 0 : bet.total);
    acc.exp += t.exp;
    if (bet.free) {
        // The spin just played is taken off; after the last one the stored bet, machine and grade
        // are cleared too.
        if (--p.freeSpins <= 0) {
            p.freeSpins = 0;
            p.freeSpinBet = 0;
            p.freeSpinMachine = 0;
            p.freeSpinGrade = 0;
        }
    } else if (o.freeSpinsWon > 0) {
        // Stored with the bet, machine and grade, which validateSpin compares to tell a free spin
        // from a paid one.
        p.freeSpins = o.freeSpinsWon;
        p.freeSpinBet = bet.lineBet;
        p.freeSpinMachine = m.id;
        p.freeSpinGrade = g.gradeId;
    }
    const int64_t now = _w.clock.now();
    if (o.jackpotHit) p.addWin({now, m.id, static_cast<int32_t>(g.gradeId), 1, t.jackpotWin});
    // The fourth value tells the kinds apart, 1 for a jackpot and 2 for a big or mega win. A hit
    // that is also big makes two entries.
    if (t.big || t.mega) p.addWin({now, m.id, static_cast<int32_t>(g.gradeId), 2, t.win});
    if (m.pair && t.hearts > 0) {
        room.hearts[acc.uid] += t.hearts;
        room.prize += t.heartChips;
    }
    _w.save();
    return t;
}

// Turns the booked spin into the reply and queues what the rest of the room gets. The other
// players' shares are credited in the queued callback, not in applySpin.
void SlotsService::encodeSpin(Call& call, const Account& acc, const Room& room, const SpinTally& t) {
    auto& out = call.replyMessage<slots::SpinResponse>();
    const MachineDef& m = *room.machine;
    const SpinOutcome& o = t.outcome;

    // Results: the paid stop, then its respins; awards on the last stop.
    for (std::size_t i = 0; i < o.stops.size(); ++i) {
        const Stop& s = o.stops[i];
        auto* r = out.add_results();
        for (int c = 0; c < m.cols; ++c) {
            auto* reel = r->add_reels();
            for (int row = 0; row < m.rows; ++row) reel->add_symbols(s.grid.at(c, row));
        }
        addLineBonus(m, s, *r);
        if (!s.held.empty()) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_STICKY_RESPIN);
            for (const auto& cell : s.held) {
                b->add_params(cell.col);
                b->add_params(cell.row);
            }
            continue;  // the client stops reading a result at its sticky bonus
        }
        if (s.dolphinCell >= 0) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_DOLPHIN_STICK);
            b->add_params(s.dolphinCell);
            continue;
        }
        // From here on come awards, which play reads on the last stop; earlier stops carry their
        // lines and the mark of their respin.
        if (i + 1 != o.stops.size()) continue;
        if (!s.hearts.empty()) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_PAIR_COLL);
            b->add_params(t.heartChips);
            for (const auto& cell : s.hearts) {
                b->add_params(cell.col);
                b->add_params(cell.row);
            }
        }
        if (o.scatterChips > 0) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_PAIR_SCATTER);
            b->set_chips(o.scatterChips);
        }
        // The volcano machine reports its free games inside its own pick bonus below, so they are
        // left out here.
        if (o.freeSpinsWon > 0 && !m.volcano) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_BASE_FREE);
            b->add_params(o.freeSpinsWon);
        }
        if (o.five) r->add_bonuses()->set_type(slots::BONUS_BASE_FIVE);
        if (o.pickLevel >= 0) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_VOLCANO_NORMAL);
            b->add_params(o.pickLevel);
            b->add_params(o.freeSpinsWon);  // the free games its free-games card gives
            // The big bonus its third big-bonus card opens pays on this bonus.
            if (o.bigBonusLevel == 0 && o.bonusChips > 0) b->set_chips(o.bonusChips);
        }
        if (o.bigBonusLevel > 0) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_VOLCANO_BIG);
            b->add_params(o.bigBonusLevel);
            b->set_chips(o.bonusChips);
        }
        // Collects copies of the bonuses worth telling the others; if it stays empty, nothing is
        // queued.
        slots::PushBetBonus announce;
        if (o.jackpotHit) {
            auto* b = r->add_bonuses();
            b->set_type(slots::BONUS_BASE_JACKPOT);
            b->set_chips(t.jackpotWin);
            *announce.add_bonuses() = *b;
        }
        if (t.big || t.mega) {
            auto* b = r->add_bonuses();
            b->set_type(t.mega ? slots::BONUS_BASE_MEGA : slots::BONUS_BASE_BIG);
            b->set_chips(t.win);
            b->add_params(t.share);
            *announce.add_bonuses() = *b;
        }
        if (announce.bonuses_size() > 0) {
            // Told to the others after the reply, with the winner's balance after the spin.
            announce.set_uid(acc.uid);
            // The members at the time of the spin: someone who leaves before the callback runs
            // still gets the share.
            const auto others = room.members();
            const std::string uuid = room.uuid;
            call.afterReply([this, others, announce, uuid, share = t.share, uid = acc.uid] {
                Response push;
                *push.mutable_slots()->mutable_push_bet_bonus() = announce;
                // The account is looked up again, as the reference held by this method may not
                // outlive it.
                if (Account* a = _w.account(uid)) push.mutable_slots()->mutable_push_bet_bonus()->set_chips(a->chips);
                _w.pushAll(others, push, uid);
                if (share <= 0) return;
                for (uint32_t u : others)
                    if (u != uid)
                        if (Account* a = _w.account(u)) a->chips += share;
                _w.save();
            });
        }
    }
    out.set_exp(t.exp);

    // The other player of a pair room sees the full result of the spin, not just its big wins.
    if (m.pair) {
        Response detail;
        auto* d = detail.mutable_slots()->mutable_push_bet_detail();
        d->set_uid(acc.uid);
        *d->mutable_results() = out.results();
        const auto members = room.members();
        const std::string uuid = room.uuid;
        call.afterReply([this, members, detail, uuid, uid = acc.uid] {
            _w.pushAll(members, detail, uid);
            // The bonus starts here so that the detail of the spin that filled the hearts goes out
            // first. Hearts of a player without a seat do not start it, and the return stops after
            // one start.
            Room* r = _w.rooms.find(uuid);
            if (!r || r->bonus.running) return;
            for (const auto& [u, h] : r->hearts)
                if (h >= SlotRooms::kHeartMax && r->seatOf(u)) return startBonus(*r);
        });
    }
}

}  // namespace

// The handlers share ownership of one service, which keeps it alive as long as they are
// registered. It holds a plain reference to world, so world must outlive them.
void registerSlots(Server& server, World& world) {
    auto svc = std::make_shared<SlotsService>(world);
    auto bind = [svc](void (SlotsService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("slots.list_grades", bind(&SlotsService::listGrades));
    server.addHandler("slots.get_grade", bind(&SlotsService::getGrade));
    server.addHandler("slots.get_jackpot", bind(&SlotsService::getJackpot));
    server.addHandler("slots.join_by_type", bind(&SlotsService::joinByType));
    server.addHandler("slots.join", bind(&SlotsService::join));
    server.addHandler("slots.get_info", bind(&SlotsService::getInfo));
    server.addHandler("slots.list_users", bind(&SlotsService::listUsers));
    server.addHandler("slots.spin", bind(&SlotsService::spin));
    server.addHandler("slots.leave", bind(&SlotsService::leave));
    server.addHandler("slots.chat", bind(&SlotsService::chat));
    server.addHandler("slots.play_bonus", bind(&SlotsService::playBonus));
    server.addOfflineListener([svc](uint32_t uid) { svc->offline(uid); });
    world.addTicker([svc] { svc->tick(); });
}

}  // namespace standin
