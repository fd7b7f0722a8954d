// The players of a room or hall: seating around the own server seat, one record per uid, late
// own records, hearts, gifts (reply, push, expiry) and leaves.
#include "app/services/ServiceKit.h"

using namespace svctest;
using kvm::Player;
using kvm::Players;

namespace {

// Feeds user lists, join pushes, gifts and leaves into the players of a room, and into a separate
// hall list, then checks seats, records and events. A listed user becomes a player once his record
// is there, so tests either cache records first or hold the fetches back to play out late
// arrivals. Screen seats depend on the own server seat, so the own record matters to everybody
// else's. The log listens to the room only; nothing here checks hall events.
struct PlayersModel : ::testing::Test {
    ServiceKit kit;
    Players& room() { return *kit.models.machinePlayers; }
    Players& hall() { return *kit.models.hallPlayer; }
    ModelLog log{*kit.models.machinePlayers,
                 {Players::EVT_PLAYERS_ADD_NEW_PLAYER, Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT,
                  Players::EVT_PLAYERS_PLAYER_LEAVE, Players::EVT_PLAYERS_GIFT_ANI, Players::EVT_PLAYERS_UPDATE_CHIPS,
                  kvm::Model::EVT_MODEL_INIT}};

    // Makes uid 1 the own player in every test; the signing in must come before init(), which
    // needs to know who sits at the own seat.
    void SetUp() override { kit.signIn(1); }
    void cache(uint32_t uid) {
        kit.services.infoTools->dealUserInfo(std::make_shared<pb::info::UserInfo>(userInfo("u" + std::to_string(uid))), uid);
    }
    // Each inner list is a uid followed by its parameters: {2, 2, 50} is uid 2 on server seat 2
    // with 50 hearts. The outer parameters are the prize and the heart maximum, as in {3000, 12}.
    static pb::slots::ListUsersResponse list(std::vector<std::vector<int64_t>> users, std::vector<int64_t> params = {}) {
        pb::slots::ListUsersResponse l;
        for (const auto& u : users) {
            auto* e = l.add_users();
            e->set_uid(static_cast<uint32_t>(u[0]));
            for (size_t i = 1; i < u.size(); ++i) e->add_params(u[i]);
        }
        for (auto p : params) l.add_params(p);
        return l;
    }
    // Seats in the order of the player list; 0 stands for a player who has no screen seat yet.
    std::vector<int> localSeats() {
        std::vector<int> s;
        for (const auto& p : room().getPlayers()) s.push_back(p->getLocalSeatId());
        return s;
    }
    // Returns the values of one event in the order sent, so the size of the result is also the
    // number of times it was sent.
    std::vector<Value> eventsNamed(std::string_view n) {
        std::vector<Value> out;
        for (const auto& [name, v] : log.events)
            if (name == n) out.push_back(v);
        return out;
    }
    // Without times the two fields are left unset, not set to 0; the model treats such a push
    // differently.
    void pushGift(uint32_t sender, uint32_t receiver, int item, std::optional<std::pair<int64_t, int64_t>> times) {
        pb::main::Response r;
        auto* g = r.mutable_gift()->mutable_push_gift();
        g->set_sender(sender);
        g->set_receiver(receiver);
        g->set_item_id(item);
        if (times) {
            g->set_create_at(times->first);
            g->set_expire_at(times->second);
        }
        kit.server.push(r);
    }
};

TEST_F(PlayersModel, SeatsAroundTheOwnServerSeatOwnRecordFirst) {
    for (uint32_t u : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) cache(u);
    kit.server.take();
    room().init(list({{2, 1}, {3, 2}, {1, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}, {3000, 12}));
    EXPECT_EQ(room().getPlayers().front()->getUid(), 1u);  // oneself first
    std::map<uint32_t, int> seat;
    for (const auto& p : room().getPlayers()) seat[p->getUid()] = p->getLocalSeatId();
    // The own server seat 3 goes to screen seat 7. Seats below it keep their number, and those
    // above move down by one to close the gap: 4 becomes 3 and 7 becomes 6.
    EXPECT_EQ(seat, (std::map<uint32_t, int>{{1, 7}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}));
    EXPECT_EQ(room().getPlayer(4)->getSeatId(), 4);
    // Prize and heart maximum come from the room's parameters, not from the player's own entry in
    // the list.
    EXPECT_EQ(room().getPlayer(4)->getPrize(), 3000);
    EXPECT_EQ(room().getPlayer(4)->getHeartMaxNum(), 12);
    EXPECT_TRUE(room().hasInit());
    EXPECT_TRUE(room().updateRunning());
    // Seven announcements, then the model's init; every player's gift is asked for.
    auto names = log.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "EVT_PLAYERS_ADD_NEW_PLAYER"), 7);
    EXPECT_EQ(names.back(), "EVT_MODEL_INIT");
    EXPECT_EQ(countPath(kit.server.take(), "gift.get_gift"), 7u);
}

TEST_F(PlayersModel, OneRecordPerUidHoweverOftenItsInfoOrJoinArrives) {
    room().init(list({{1, 1}, {2, 2}}));
    auto fetches = kit.server.take();
    answerUserInfos(kit.server, fetches);
    cache(2);  // the same record again
    pb::slots::User again;
    again.set_uid(2);
    again.add_params(2);
    room().addPlayer(again);  // a repeated join push
    EXPECT_EQ(room().getPlayers().size(), 2u);
    // Uid 2 arrived three times, by fetch, by a repeated record and by a join push, but was
    // announced once.
    EXPECT_EQ(eventsNamed(Players::EVT_PLAYERS_ADD_NEW_PLAYER), (std::vector<Value>{Value(1), Value(2)}));
    EXPECT_EQ(room().getUsers().size(), 2u);
}

TEST_F(PlayersModel, PlayersListedBeforeTheOwnRecordAreSeatedWhenItArrives) {
    cache(2);
    cache(3);
    kit.server.take();
    room().init(list({{2, 2}, {1, 3}, {3, 5}}));
    // Own record still being fetched: the others are known but have no screen seat yet.
    EXPECT_EQ(localSeats(), (std::vector<int>{0, 0}));
    log.clear();
    answerUserInfos(kit.server, kit.server.take());
    EXPECT_EQ(room().getPlayer(1)->getLocalSeatId(), 7);
    EXPECT_EQ(room().getPlayer(2)->getLocalSeatId(), 2);
    // The own server seat is 3, so server seat 5 becomes 4, while seat 2 above stays 2.
    EXPECT_EQ(room().getPlayer(3)->getLocalSeatId(), 4);
    // Oneself is announced, then each player who got a seat, so the room can seat him now.
    EXPECT_EQ(eventsNamed(Players::EVT_PLAYERS_ADD_NEW_PLAYER), (std::vector<Value>{Value(1), Value(2), Value(3)}));
}

TEST_F(PlayersModel, AJoinPushWaitingForTheOwnRecordIsAddedWithIt) {
    room().init(list({{1, 4}}));
    auto ownFetch = kit.server.take();
    cache(9);
    pb::slots::User joiner;
    joiner.set_uid(9);
    joiner.add_params(6);
    room().addPlayer(joiner);
    // Uid 9 is cached, yet he has to wait: the own record is still being fetched.
    EXPECT_FALSE(room().getPlayer(9));
    answerUserInfos(kit.server, ownFetch);
    ASSERT_TRUE(room().getPlayer(9));
    // Counted from the own server seat 4, so seat 6 moves down to 5.
    EXPECT_EQ(room().getPlayer(9)->getLocalSeatId(), 5);
}

TEST_F(PlayersModel, PushedJoinsGetRoomParametersOnlyWhenFetched) {
    cache(1);
    cache(2);
    room().init(list({{1, 1}}, {800, 10}));
    kit.server.take();
    pb::slots::User cached;
    cached.set_uid(2);
    cached.add_params(2);
    room().addPlayer(cached);
    // The record was cached, so he is added at once and without the room's 800 and 10. A test that
    // expects them must let the record be fetched, as below.
    EXPECT_EQ(room().getPlayer(2)->getPrize(), 0);
    EXPECT_EQ(room().getPlayer(2)->getHeartMaxNum(), 0);

    pb::slots::User fetched;
    fetched.set_uid(3);
    fetched.add_params(3);
    room().addPlayer(fetched);
    EXPECT_FALSE(room().getPlayer(3));
    answerUserInfos(kit.server, kit.server.take());
    ASSERT_TRUE(room().getPlayer(3));
    EXPECT_EQ(room().getPlayer(3)->getPrize(), 800);
    EXPECT_EQ(room().getPlayer(3)->getHeartMaxNum(), 10);
}

TEST_F(PlayersModel, HeartsStopAtTheMaximumAndNeedOne) {
    cache(1);
    cache(2);
    kit.server.take();
    // Starts before any heart is added, so that the error line further down is caught.
    kv::LogCapture logs;
    room().init(list({{1, 1, 3}, {2, 2, 50}}, {0, 10}));
    EXPECT_EQ(room().getPlayer(1)->getHeartNum(), 3);
    // 50 hearts are cut to the maximum of 10, which makes the percentage exactly 100.
    EXPECT_EQ(room().getPlayer(2)->getHeartNum(), 10);
    EXPECT_DOUBLE_EQ(room().getPlayer(2)->getHeartPercent(), 100);
    // A bare player has no heart maximum, so adding hearts changes nothing and logs an error.
    Player p;
    p.addHeartNum(2);
    EXPECT_EQ(p.getHeartNum(), 0);
    EXPECT_NE(logs.text().find("[ERROR]kvm.Player:addHeartNum - self._heart_max_num == nil or self._heart_max_num <= 0"),
              std::string::npos);
}

TEST_F(PlayersModel, ALeaverIsRemovedOnceAndNotBroughtBackByALateRecord) {
    cache(1);
    room().init(list({{1, 1}, {2, 2}}));
    auto fetches = kit.server.take();
    room().leave(2);  // no record yet: no event
    room().leave(5);
    EXPECT_TRUE(eventsNamed(Players::EVT_PLAYERS_PLAYER_LEAVE).empty());
    answerUserInfos(kit.server, fetches);
    // Leaving also cancelled the pending entry; otherwise this late answer would put the player
    // back in the room.
    EXPECT_FALSE(room().getPlayer(2));

    cache(3);
    pb::slots::User u;
    u.set_uid(3);
    u.add_params(3);
    // This time the record is cached, so the player exists when he leaves and the event carries
    // his uid.
    room().addPlayer(u);
    room().leave(3);
    EXPECT_EQ(eventsNamed(Players::EVT_PLAYERS_PLAYER_LEAVE), (std::vector<Value>{Value(3)}));
}

TEST_F(PlayersModel, GiftRepliesPushesAndExpiry) {
    // With no offset, the gift times below can be counted straight from kBase.
    kit.globals.g_time_offset = 0;
    cache(1);
    cache(2);
    room().init(list({{1, 1}, {2, 2}}));
    auto reqs = kit.server.take();
    // The gift reply of player 2.
    for (const auto& r : reqs)
        if (r.path == "gift.get_gift" && r.envelope.gift().get_gift().uid() == 2) {
            pb::main::Response g;
            auto* gg = g.mutable_gift()->mutable_get_gift();
            gg->set_item_id(12);
            gg->set_sender(1);
            gg->set_create_at(ServiceKit::kBase - 10);
            gg->set_expire_at(ServiceKit::kBase + 3);
            kit.server.answer(r, g);
        }
    auto p2 = room().getPlayer(2);
    EXPECT_EQ(p2->getGift(), 12);
    // The total runs from creation to expiry, from kBase - 10 to kBase + 3, so 13 seconds and not
    // the 3 that remain.
    EXPECT_EQ(p2->getGiftTotalTime(), 13);
    EXPECT_FALSE(p2->isPlayedAnimation);  // the lists' requests carry no flag
    ASSERT_EQ(eventsNamed(Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT).size(), 1u);

    // A push for a listed receiver: only his record changes, announced with the flight flag 0.
    pushGift(1, 2, 15, std::pair<int64_t, int64_t>{ServiceKit::kBase, ServiceKit::kBase + 100});
    auto ani = eventsNamed(Players::EVT_PLAYERS_GIFT_ANI);
    ASSERT_EQ(ani.size(), 1u);
    EXPECT_EQ(ani[0].as<Player>().get(), p2.get());
    EXPECT_EQ(p2->getGift(), 15);
    // Holds a 0 here, which differs from the empty value after a plain gift reply.
    EXPECT_EQ(p2->isPlayedAnimation, 0);
    EXPECT_EQ(p2->receiver, 2u);
    EXPECT_EQ(room().getPlayer(1)->getGift(), 0);
    // Without times only the item and the sender change.
    pushGift(7, 2, 16, std::nullopt);
    EXPECT_EQ(p2->getGift(), 16);
    // The expiry of the push before is kept, so the new item 16 inherits its end at kBase + 100.
    EXPECT_EQ(p2->getGiftExpireAt(), ServiceKit::kBase + 100);
    // A receiver who is not listed: nothing.
    pushGift(1, 99, 3, std::nullopt);
    // The two pushes for player 2 count, the one for 99 does not.
    EXPECT_EQ(eventsNamed(Players::EVT_PLAYERS_GIFT_ANI).size(), 2u);

    // Expiry: checked once a second; a gift without expiry stays.
    room().getPlayer(1)->setGift(4, 2, 0, 0);
    log.clear();
    // At kBase + 99 the gift still has a second to run; two more seconds take the clock past its
    // end.
    kit.advanceSeconds(99);
    EXPECT_EQ(p2->getGift(), 16);
    kit.advanceSeconds(2);
    EXPECT_EQ(p2->getGift(), 0);
    EXPECT_EQ(eventsNamed(Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT).size(), 1u);
    EXPECT_EQ(room().getPlayer(1)->getGift(), 4);
    kit.advanceSeconds(5);
    // The item is already 0, so later checks have nothing to expire and send no further update.
    EXPECT_EQ(eventsNamed(Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT).size(), 1u);

    room().clear();
    // clear() stops the running update but leaves the model marked as initialised, so hasInit()
    // does not tell whether a room is active.
    EXPECT_FALSE(room().updateRunning());
    EXPECT_TRUE(room().hasInit());
}

TEST_F(PlayersModel, ChipsTravelUnderTheAvatarKey) {
    cache(1);
    room().init(list({{1, 1}}));
    room().addChips(1, 250);
    auto ev = eventsNamed(Players::EVT_PLAYERS_UPDATE_CHIPS);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["uid"], Value(1));
    // The event carries the new total, 1000 + 250, not the amount added.
    EXPECT_EQ(ev[0]["avatar"], Value(1250));
    room().addChips(42, 1);  // not listed
    EXPECT_EQ(eventsNamed(Players::EVT_PLAYERS_UPDATE_CHIPS).size(), 1u);
}

TEST_F(PlayersModel, HallListKeepsFiguresWithTheirGiftsAndIgnoresUserRecords) {
    hall().initHall();
    hall().addPlayerHall(1);
    hall().addPlayerHall(1);  // the lobby map may add its own user twice
    hall().addPlayerHall(4);
    // Unlike the room, the hall keeps one entry per call, so the repeated uid 1 gets its own entry
    // and its own gift request.
    EXPECT_EQ(countPath(kit.server.take(), "gift.get_gift"), 3u);
    EXPECT_EQ(hall().getPlayers().size(), 3u);
    EXPECT_EQ(hall().getPlayer(4)->_type, Player::kLobby);
    cache(4);
    // The record of 4 has just arrived, but hall entries are not filled from user records, so
    // there is still no name.
    EXPECT_FALSE(hall().getPlayer(4)->getName());
    hall().leaveHall(1);
    // Only one of the two entries for uid 1 goes, which takes the count from 3 to 2; an unknown
    // uid then removes none.
    EXPECT_EQ(hall().getPlayers().size(), 2u);
    hall().leaveHall(77);
    EXPECT_EQ(hall().getPlayers().size(), 2u);
}

}  // namespace
