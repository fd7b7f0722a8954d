/*
 * Answers the hall requests: players enter and leave lobby halls, walk about and pick up
 * treasures, and the hall's users hear of it by push. Hall state lives in the world's Halls while
 * the account holds the uuid of its hall, and a player counts as being in a hall when both sides
 * agree. Handlers change state at once and queue their pushes with afterReply; the ticker, the
 * offline listener and the treasure command have no reply to wait for and push directly.
 * registerHall ties the handlers, the listener and the ticker to one shared service.
 */
#include "server/HallService.h"

#include <cmath>

#include "server/Server.h"
#include "server/World.h"

namespace standin {

namespace hall = kv::pb::hall;
using kv::pb::main::Response;

namespace {

constexpr double kMaxCoordinate = 100000;

// Rejects NaN and infinities as well as points too far out. The bounds are inclusive, so x =
// -100000 passes and 100000.5 does not.
bool validPoint(const hall::Point& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::fabs(p.x()) <= kMaxCoordinate &&
           std::fabs(p.y()) <= kMaxCoordinate;
}

class HallService {
public:
    explicit HallService(World& w) : _w(w) {
        // The command holds a bare this, so the service must stay at its address for as long as
        // the command can be run.
        _w.hooks.addCommand("treasure", [this](const std::vector<std::string>& args) { return treasureCommand(args); });
    }

    void joinByType(Call& call) {
        const auto& req = call.request<hall::JoinByType>();
        auto& out = call.replyMessage<hall::JoinResponse>();
        // Checked before anything changes, so a bad type leaves the player in the present hall.
        if (!Halls::validType(req.hall_type())) return call.fail(kErrHallInvalid);
        Account& acc = *call.account();
        Hall* cur = current(acc);
        // Asking again for the type one is already in keeps the same room, with no leave push and
        // no save.
        if (cur && cur->type == req.hall_type()) {
            out.set_hall_id(cur->uuid);
            return;
        }
        if (cur) leaveHall(acc, *cur, &call);
        Hall& h = _w.halls.withRoom(req.hall_type(), _w.clock.now());
        enter(acc, h);
        out.set_hall_id(h.uuid);
    }

    // Enters one named hall, making it when the uuid is well formed but no such hall exists. For a
    // hall the player is already in, it just returns the uuid.
    void join(Call& call) {
        const auto& req = call.request<hall::Channel>();
        auto& out = call.replyMessage<hall::JoinResponse>();
        Account& acc = *call.account();
        Hall* h = _w.halls.findOrMake(req.uuid(), _w.clock.now());
        if (!h) return call.fail(kErrHallInvalidRoom);
        if (!h->has(acc.uid)) {
            // Tested before the old hall is left, so a player turned away by a full hall stays
            // where they were.
            if (h->users.size() >= Halls::kCapacity) return call.fail(kErrHallFull);
            if (Hall* cur = current(acc)) leaveHall(acc, *cur, &call);
            h = _w.halls.findOrMake(req.uuid(), _w.clock.now());
            enter(acc, *h);
        }
        out.set_hall_id(h->uuid);
    }

    void listUsers(Call& call) {
        auto& out = call.replyMessage<hall::ListUserResponse>();
        Account& acc = *call.account();
        Hall* h = current(acc);
        if (!h) return call.fail(kErrNotInHall);
        for (uint32_t u : h->users) {
            auto it = h->points.find(u);
            if (it == h->points.end()) continue;  // not on the map until its first move
            auto* user = out.add_users();
            user->set_uid(u);
            user->mutable_point()->set_x(it->second.x);
            user->mutable_point()->set_y(it->second.y);
        }
        // The treasures lying there, told once the map has its push listeners (it asks for the
        // list after joining).
        std::vector<Response> pushes;
        for (const auto& [pos, chips] : h->treasures) {
            Response p;
            // Only the slot is told; the chips lying there come to light in the pickup push.
            p.mutable_hall()->mutable_push_treasure()->set_pos(pos);
            pushes.push_back(p);
        }
        call.afterReply([this, pushes, uid = acc.uid] {
            for (const auto& p : pushes) _w.push(uid, p);
        });
    }

    void move(Call& call) {
        const auto& req = call.request<hall::Move>();
        Account& acc = *call.account();
        Hall* h = current(acc);
        if (!h) return call.fail(kErrNotInHall);
        if (!validPoint(req.from()) || (req.has_dest() && !validPoint(req.dest()))) return call.fail(kErrHallMove);
        const hall::Point& at = req.has_dest() ? req.dest() : req.from();
        // The end of the walk is stored at once, so someone listing the users midway gets the
        // destination, not a point on the way.
        h->points[acc.uid] = {at.x(), at.y()};
        Response push;
        auto* p = push.mutable_hall()->mutable_push_move();
        p->set_uid(acc.uid);
        *p->mutable_move()->mutable_from() = req.from();
        // A walk without an end (the first one, on entering) ends where it starts, so that a
        // figure the others already show does not walk off to the map's origin.
        *p->mutable_move()->mutable_dest() = req.has_dest() ? req.dest() : req.from();
        // Copied because the queued call runs later, when users may have come or gone or the hall
        // may have been dropped.
        const auto users = h->users;
        call.afterReply([this, users, push, uid = acc.uid] { _w.pushAll(users, push, uid); });
    }

    void pickup(Call& call) {
        const auto& req = call.request<hall::Pickup>();
        Account& acc = *call.account();
        Hall* h = current(acc);
        if (!h) return call.fail(kErrNotInHall);
        auto it = h->treasures.find(req.pos());
        if (it == h->treasures.end()) return call.fail(kErrNoTreasure);
        const int64_t win = it->second;
        // Erased together with the payment, so a treasure pays once: a second pickup of the same
        // slot gets kErrNoTreasure.
        h->treasures.erase(it);
        acc.chips += win;
        _w.save();
        Response push;
        auto* p = push.mutable_hall()->mutable_push_pickup();
        p->set_uid(acc.uid);
        p->set_pos(req.pos());
        p->set_win(win);
        const auto users = h->users;
        call.afterReply([this, users, push] { _w.pushAll(users, push); });
    }

    // Unlike offline, this also forgets the hall's uuid, even when the account was no longer among
    // the hall's users.
    void leave(Call& call) {
        Account& acc = *call.account();
        if (Hall* h = current(acc)) leaveHall(acc, *h, &call);
        if (!acc.hallUuid.empty()) {
            acc.hallUuid.clear();
            _w.save();
        }
    }

    void offline(uint32_t uid) {
        Account* acc = _w.account(uid);
        if (!acc) return;
        if (Hall* h = current(*acc)) leaveHall(*acc, *h, nullptr);  // the channel stays
    }

    void tick() {
        const int64_t now = _w.clock.now();
        for (Hall* h : _w.halls.all()) {
            if (now < h->nextTreasureAt) continue;
            // Moved on even when nothing is dropped, so an empty or full hall waits another 60
            // seconds instead of being tried on each tick.
            h->nextTreasureAt = now + Halls::kTreasureEverySeconds;
            if (!h->users.empty() && h->treasures.size() < Halls::kMaxTreasures) drop(*h, -1);
        }
    }

private:
    // The uuid on the account can outlast membership, for one after going offline, so the hall's
    // own list decides. Null covers no uuid, an unknown hall and a user missing from the list.
    Hall* current(const Account& acc) {
        Hall* h = acc.hallUuid.empty() ? nullptr : _w.halls.find(acc.hallUuid);
        return h && h->has(acc.uid) ? h : nullptr;
    }

    // Sends no push and sets no point; the others learn of the newcomer from the first move.
    // Capacity and any earlier hall are the caller's business, as neither is looked at here.
    void enter(Account& acc, Hall& h) {
        h.users.push_back(acc.uid);
        acc.hallUuid = h.uuid;
        _w.save();
    }

    // Removes the user before copying the list, so the leaver is not among those told. The hall
    // may be destroyed by the last step, so h must not be used after the call. acc.hallUuid is
    // left as it is for the caller to replace, clear or keep.
    void leaveHall(Account& acc, Hall& h, Call* call) {
        const std::string uuid = h.uuid;
        h.remove(acc.uid);
        Response push;
        push.mutable_hall()->mutable_push_leave()->set_uid(acc.uid);
        const auto users = h.users;
        if (call) call->afterReply([this, users, push] { _w.pushAll(users, push); });
        else _w.pushAll(users, push);
        _w.halls.dropIfEmpty(uuid);
    }

    // A treasure on a free slot (pos -1: drawn), worth 500 to 2,000 chips in hundreds.
    bool drop(Hall& h, int32_t pos) {
        // Taken slots are left out of the draw, so one pass finds a place or shows there is none:
        // with slots 3 and 7 taken, it is among the other 18. The limit of three treasures is
        // tested in tick alone, so the command can go beyond it.
        if (pos < 0) {
            std::vector<int32_t> free;
            for (int32_t s = 0; s < Halls::kTreasureSlots; ++s)
                if (!h.treasures.count(s)) free.push_back(s);
            if (free.empty()) return false;
            pos = free[_w.rng.below(free.size())];
        } else if (pos >= Halls::kTreasureSlots || h.treasures.count(pos)) {
            return false;
        }
        h.treasures[pos] = 100 * _w.rng.range(5, 20);
        Response push;
        push.mutable_hall()->mutable_push_treasure()->set_pos(pos);
        _w.pushAll(h.users, push);
        return true;
    }

    std::string treasureCommand(const std::vector<std::string>& args) {
        if (args.empty() || args.size() > 2) return "error usage: treasure HALL [POS]";
        Hall* h = _w.halls.find(args[0]);
        if (!h) return "error no hall " + args[0];
        int32_t pos = -1;
        if (args.size() == 2) {
            try {
                pos = std::stoi(args[1]);
            } catch (const std::exception&) {
                return "error bad slot " + args[1];
            }
        }
        // The same error answers a chosen slot that is taken or above 19. A negative POS draws a
        // slot, as leaving it out does.
        return drop(*h, pos) ? "ok treasure " + args[0] : "error no free slot";
    }

    World& _w;
};

}  // namespace

void registerHall(Server& server, World& world) {
    auto svc = std::make_shared<HallService>(world);
    // Each callback holds its own copy of svc, which keeps the service alive as long as one of
    // them is kept.
    auto bind = [svc](void (HallService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("hall.join_by_type", bind(&HallService::joinByType));
    server.addHandler("hall.join", bind(&HallService::join));
    server.addHandler("hall.list_users", bind(&HallService::listUsers));
    server.addHandler("hall.move", bind(&HallService::move));
    server.addHandler("hall.pickup", bind(&HallService::pickup));
    server.addHandler("hall.leave", bind(&HallService::leave));
    server.addOfflineListener([svc](uint32_t uid) { svc->offline(uid); });
    world.addTicker([svc] { svc->tick(); });
}

}  // namespace standin
