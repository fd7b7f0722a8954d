/*
 * Answers requests about accounts: profile data, leaderboards, likes, win histories, online state,
 * level-ups and guide progress. Handlers that change an account check the request first, then
 * alter the account in place and have the world save it. The leaderboards and the win list of a
 * machine are not cached but worked out from all accounts on each request. Avatar changes and
 * level-ups also queue a push to run after the reply. registerInfo binds the handlers to one
 * shared service.
 */
#include "server/InfoService.h"

#include <algorithm>

#include "server/Levels.h"
#include "server/Server.h"
#include "server/World.h"

namespace standin {

namespace info = kv::pb::info;
using kv::pb::main::Response;

namespace {

constexpr std::size_t kMaxName = 32;
constexpr std::size_t kMaxIcon = 512;
constexpr int32_t kMaxRange = 100;
constexpr int kMaxWinsListed = 20;

// Avatars a player may choose and the level each needs.
int32_t avatarLevel(int32_t avatar) {
    // Entry 0 is a filler that makes the avatar number the index: avatar 5 needs level 5 and
    // avatar 13 level 70. The -1 for numbers outside 1 to 13 lets setAvatar tell an unknown avatar
    // from a locked one.
    static const int32_t levels[] = {0, 0, 0, 0, 0, 5, 10, 15, 20, 30, 40, 50, 60, 70};
    return avatar >= 1 && avatar <= 13 ? levels[avatar] : -1;
}

// A display name as other players will see it: no control characters, at most 32 bytes, not
// cut inside a UTF-8 sequence, no blanks around it.
std::string cleanName(const std::string& in) {
    std::string s;
    // Read as unsigned, so that bytes from 0x80 up, which make up multi-byte characters, pass the
    // test instead of comparing as negative.
    for (unsigned char c : in)
        if (c >= 0x20 && c != 0x7f) s.push_back(static_cast<char>(c));
    if (s.size() > kMaxName) {
        // Steps back while the first byte to be cut off is a continuation byte. With 31 letters
        // and a two-byte character, s[32] is that character's second byte, so n falls to 31 and
        // the whole character goes.
        std::size_t n = kMaxName;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        s.resize(n);
    }
    // Trimmed after the cut, so a blank left at the new end goes too. A name of blanks alone comes
    // back empty, which setInfo takes as no change.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// An empty icon is valid and clears the one there is. Otherwise it needs a lower-case http or
// https prefix, at most 512 bytes, and no blanks or control characters.
bool validIcon(const std::string& s) {
    if (s.empty()) return true;
    if (s.size() > kMaxIcon || !(s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0)) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; });
}

// The measure behind each board type, widened to 64 bits so that one sort serves them all. getRank
// and getRange turn away types outside 1 to 4 before asking for a board.
int64_t scoreOf(const Account& a, int32_t type) {
    switch (type) {
    case 1: return a.chips;
    case 2: return a.level;
    case 3: return a.profile.likeNum;
    case 4: return static_cast<int64_t>(a.profile.friends.size());
    default: return 0;
    }
}

void fillWin(uint32_t uid, const WinRecord& w, info::Win& out) {
    out.set_uid(uid);
    out.set_cdate(w.cdate);
    out.set_machine_id(w.machineId);
    out.set_grade_id(w.gradeId);
    out.set_type(w.type);
    out.set_chips(w.chips);
}

class InfoService {
public:
    explicit InfoService(World& w) : _w(w) {}

    void getByUid(Call& call) {
        const auto& req = call.request<info::Target>();
        auto& out = call.replyMessage<info::UserInfo>();
        const Account* a = _w.account(req.uid());
        if (!a) return call.fail(kErrUserNone);
        out.set_name(a->name);
        out.set_icon(a->icon);
        out.set_avatar(a->avatar);
        out.set_chips(a->chips);
        out.set_level(a->level);
        out.set_exp(a->exp);
        // The two ends of the level's experience bar: level 2 runs from 500 to 1500.
        out.set_exp_min(levels::threshold(a->level));
        out.set_exp_max(levels::threshold(a->level + 1));
        out.set_like_num(a->profile.likeNum);
        out.set_friend_num(static_cast<int32_t>(a->profile.friends.size()));
    }

    void setAvatar(Call& call) {
        const auto& req = call.request<info::SetAvatar>();
        Account& acc = *call.account();
        const int32_t need = avatarLevel(req.avatar());
        if (need < 0) return call.fail(kErrAvatarInvalid);
        if (acc.level < need) return call.fail(kErrAvatarLocked);
        // Choosing the avatar already worn succeeds without a save or a push.
        if (acc.avatar == req.avatar()) return;
        acc.avatar = req.avatar();
        _w.save();
        Response push;
        auto* p = push.mutable_info()->mutable_push_avatar();
        p->set_uid(acc.uid);
        p->set_avatar(acc.avatar);
        // Looked up now and copied into the queued call, so the push goes to those who were around
        // when the avatar changed.
        const auto around = _w.neighbours(acc.uid);
        call.afterReply([this, around, push, uid = acc.uid] { _w.pushAll(around, push, uid); });
    }

    // Takes two keys, name and icon. An unfit name is tidied by cleanName, while an unfit icon is
    // refused and the old one kept.
    void setInfo(Call& call) {
        const auto& req = call.request<info::SetInfo>();
        Account& acc = *call.account();
        if (req.key() == "name") {
            // An empty name (a guest's first sign-in sends one) keeps the name there is.
            const std::string name = cleanName(req.val());
            if (name.empty()) return;
            acc.name = name;
        } else if (req.key() == "icon") {
            if (!validIcon(req.val())) return call.fail(kErrSetInvalid);
            acc.icon = req.val();
        } else {
            return call.fail(kErrSetInvalid);
        }
        _w.save();
    }

    void getRank(Call& call) {
        const auto& req = call.request<info::GetRank>();
        auto& out = call.replyMessage<info::Rank>();
        if (req.type() < 1 || req.type() > 4) return call.fail(kErrRankInvalid);
        const auto board = ranking(req.type());
        for (std::size_t i = 0; i < board.size(); ++i)
            if (board[i].first == req.uid()) {
                // Ranks count from 0, here and in getRange, so the leader has rank 0.
                out.set_rank(static_cast<int32_t>(i));
                out.set_uid(req.uid());
                out.set_score(board[i].second);
                return;
            }
        call.fail(kErrUserNone);
    }

    void getRange(Call& call) {
        const auto& req = call.request<info::GetRange>();
        auto& out = call.replyMessage<info::Range>();
        if (req.type() < 1 || req.type() > 4) return call.fail(kErrRankInvalid);
        const int32_t start = std::max(0, req.start());
        // Both ends are inclusive and one answer holds at most 100 rows: start 0 with stop 500
        // gives ranks 0 to 99. A stop below start gives an empty list.
        const int32_t stop = std::min(req.stop(), start + kMaxRange - 1);
        const auto board = ranking(req.type());
        for (int32_t i = start; i <= stop && i < static_cast<int32_t>(board.size()); ++i) {
            auto* r = out.add_ranks();
            r->set_rank(i);
            r->set_uid(board[static_cast<std::size_t>(i)].first);
            r->set_score(board[static_cast<std::size_t>(i)].second);
        }
    }

    void getLikeCd(Call& call) {
        auto& out = call.replyMessage<info::Cooldown>();
        const auto& given = call.account()->profile.likesGiven;
        if (given.empty()) return;
        // This cool-down may already have run out, since old records are cleared only by the next
        // like that succeeds; the reader has to compare expire_at with the time.
        out.set_create_at(given.back().at);
        out.set_expire_at(given.back().at + kLikeCooldownSeconds);
    }

    void like(Call& call) {
        const auto& req = call.request<info::Target>();
        auto& out = call.replyMessage<info::Cooldown>();
        Account& acc = *call.account();
        Account* target = _w.account(req.uid());
        if (!target) return call.fail(kErrUserNone);
        if (target == &acc) return call.fail(kErrLikeSelf);
        const int64_t now = _w.clock.now();
        auto& given = acc.profile.likesGiven;
        auto it = std::find_if(given.begin(), given.end(), [&](const LikeRecord& l) { return l.target == req.uid(); });
        // The cool-down is per target, so other players can be liked meanwhile. A like given at
        // 1000 blocks the same target up to 4599, and at 4600 it is free again.
        if (it != given.end() && now < it->at + kLikeCooldownSeconds) {
            out.set_create_at(it->at);
            out.set_expire_at(it->at + kLikeCooldownSeconds);
            return call.fail(kErrLikeCooldown);
        }
        if (it != given.end()) given.erase(it);
        // Cool-downs that have run out need not be kept.
        given.erase(std::remove_if(given.begin(), given.end(),
                                   [&](const LikeRecord& l) { return now >= l.at + kLikeCooldownSeconds; }),
                    given.end());
        // Has to go at the end, as getLikeCd takes the last record for the newest.
        given.push_back({req.uid(), now});
        ++target->profile.likeNum;
        _w.save();
        out.set_create_at(now);
        out.set_expire_at(now + kLikeCooldownSeconds);
    }

    // In milliseconds, whereas the cool-down times of this service are in seconds.
    void ntp(Call& call) { call.replyMessage<info::Ntp>().set_timestamp(_w.clock.nowMs()); }

    void online(Call& call) {
        const auto& req = call.request<info::Target>();
        auto& out = call.replyMessage<info::Online>();
        const Account* a = _w.account(req.uid());
        if (!a) return call.fail(kErrUserNone);
        const bool on = call.server.isOnline(a->uid);
        out.set_online(on ? 1 : 0);
        // slotsUuid alone does not prove that the player still sits there, so the room must exist
        // and have a seat for them. Being offline, a missing room and no seat all give an empty
        // uuid.
        const Room* r = on && !a->slotsUuid.empty() ? _w.rooms.find(a->slotsUuid) : nullptr;
        out.set_uuid(r && r->seatOf(a->uid) ? r->uuid : std::string());
    }

    // The client asks when its experience passed its level's end. The answer is a push with the
    // level the server books, also when that is the level the client has, so that it catches up.
    void levelup(Call& call) {
        Account& acc = *call.account();
        LevelUp lu;
        // Saves only when a level was booked. Otherwise lu.to stays 0 and the push carries the
        // current level with no reward.
        if (bookLevels(acc, lu)) _w.save();
        Response push;
        fillLevelup(acc, lu.to ? lu.chips : 0, *push.mutable_info()->mutable_push_levelup());
        call.afterReply([this, push, uid = acc.uid] { _w.push(uid, push); });
    }

    void listWin(Call& call) {
        const auto& req = call.request<info::ListWin>();
        auto& out = call.replyMessage<info::Wins>();
        // Each win is copied along with its owner's uid, because the record itself does not say
        // whose it is and the sort mixes the accounts.
        std::vector<std::pair<uint32_t, WinRecord>> all;
        for (uint32_t uid : _w.server.accounts().uids())
            for (const auto& w : _w.server.accounts().peek(uid)->profile.wins)
                if (w.machineId == req.machine_id() && w.gradeId == req.grade_id()) all.emplace_back(uid, w);
        // Newest first; being stable, the sort keeps wins of equal cdate in the order they were
        // gathered.
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second.cdate > b.second.cdate; });
        for (std::size_t i = 0; i < all.size() && i < kMaxWinsListed; ++i) fillWin(all[i].first, all[i].second, *out.add_wins());
    }

    void listUserWin(Call& call) {
        const auto& req = call.request<info::ListUserWin>();
        auto& out = call.replyMessage<info::Wins>();
        const Account* a = _w.account(req.uid());
        if (!a) return call.fail(kErrUserNone);
        int n = 0;
        // Read from the back, so the wins stored last are listed first. Only matches add to n, so
        // wins of other types do not use up the 20.
        for (auto it = a->profile.wins.rbegin(); it != a->profile.wins.rend() && n < kMaxWinsListed; ++it)
            if (it->type == req.type()) {
                fillWin(a->uid, *it, *out.add_wins());
                ++n;
            }
    }

    void getGuide(Call& call) {
        auto& out = call.replyMessage<info::Guide>();
        // The order must match setGuide, where name 1 is entry 0 (guide_new) and name 7 is entry 6
        // (guide_iap).
        const auto& g = call.account()->profile.guide;
        out.set_guide_new(g[0]);
        out.set_guide_head(g[1]);
        out.set_guide_friend(g[2]);
        out.set_guide_bonus(g[3]);
        out.set_guide_hot(g[4]);
        out.set_guide_daily(g[5]);
        out.set_guide_iap(g[6]);
    }

    // The new-player guide grants its chips once. Asked with readonly 1, the answer is the
    // amount still to be granted; otherwise the chips are granted (the first time) and the answer
    // is the balance, which the client takes over.
    void getGuideChips(Call& call) {
        const auto& req = call.request<info::GetGuideChips>();
        auto& out = call.replyMessage<info::GuideChips>();
        Account& acc = *call.account();
        if (req.readonly() == 1) {
            out.set_chips(acc.profile.guideChipsTaken ? 0 : kGuideChips);
            return;
        }
        // The flag and the chips change together ahead of one save, so a repeated request adds
        // nothing and just reads the balance.
        if (!acc.profile.guideChipsTaken) {
            acc.profile.guideChipsTaken = true;
            acc.chips += kGuideChips;
            _w.save();
        }
        out.set_chips(acc.chips);
    }

    void setGuide(Call& call) {
        const auto& req = call.request<info::SetGuide>();
        // The bounds on name keep the index below within 0 to 6. The new step is not compared with
        // the old one, so progress can also be set back.
        if (req.name() < 1 || req.name() > 7 || req.step() < 0 || req.step() > 100) return call.fail(kErrGuideInvalid);
        call.account()->profile.guide[static_cast<std::size_t>(req.name() - 1)] = req.step();
        _w.save();
    }

private:
    // Every account by the measure, highest first; equal scores by uid.
    std::vector<std::pair<uint32_t, int64_t>> ranking(int32_t type) {
        // Uids differ, so no two entries compare as equal and the order is the same on each
        // request while the scores stand still: of two players with 500 chips, uid 7 comes before
        // uid 9.
        std::vector<std::pair<uint32_t, int64_t>> board;
        for (uint32_t uid : _w.server.accounts().uids()) board.emplace_back(uid, scoreOf(*_w.server.accounts().peek(uid), type));
        std::sort(board.begin(), board.end(),
                  [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
        return board;
    }

    World& _w;
};

}  // namespace

void registerInfo(Server& server, World& world) {
    auto svc = std::make_shared<InfoService>(world);
    // Turns a member function into a handler that owns a share of svc, so the service lives as
    // long as one of its handlers.
    auto bind = [svc](void (InfoService::*fn)(Call&)) { return [svc, fn](Call& c) { ((*svc).*fn)(c); }; };
    server.addHandler("info.get_by_uid", bind(&InfoService::getByUid));
    server.addHandler("info.set_avatar", bind(&InfoService::setAvatar));
    server.addHandler("info.set_info", bind(&InfoService::setInfo));
    server.addHandler("info.get_rank", bind(&InfoService::getRank));
    server.addHandler("info.get_range", bind(&InfoService::getRange));
    server.addHandler("info.get_like_cd", bind(&InfoService::getLikeCd));
    server.addHandler("info.like", bind(&InfoService::like));
    server.addHandler("info.ntp", bind(&InfoService::ntp));
    server.addHandler("info.online", bind(&InfoService::online));
    server.addHandler("info.levelup", bind(&InfoService::levelup));
    server.addHandler("info.list_win", bind(&InfoService::listWin));
    server.addHandler("info.list_user_win", bind(&InfoService::listUserWin));
    server.addHandler("info.get_guide", bind(&InfoService::getGuide));
    server.addHandler("info.get_guide_chips", bind(&InfoService::getGuideChips));
    server.addHandler("info.set_guide", bind(&InfoService::setGuide));
}

}  // namespace standin
