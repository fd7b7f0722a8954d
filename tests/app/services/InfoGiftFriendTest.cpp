// The info, gift and friend services: requests on the wire, how each answer is handed on, and
// errors and time-outs as failures.
#include "ServiceKit.h"

using namespace svctest;

namespace {

// Short accessors for the three services under test. They return references into the kit, which
// owns the services for as long as the test runs.
struct InfoGiftFriend : ::testing::Test {
    ServiceKit kit;
    kvm::Info& info() { return *kit.services.info; }
    kvm::Gift& gift() { return *kit.services.gift; }
    // The member ends in an underscore because friend is a C++ keyword; delete_ has its underscore
    // for the same reason.
    kvm::Friend& friends() { return *kit.services.friend_; }
};

TEST_F(InfoGiftFriend, RequestsOnTheWire) {
    info().getRank(2, 77);
    auto r = kit.server.one("info.get_rank");
    EXPECT_EQ(r.envelope.info().get_rank().type(), 2);
    EXPECT_EQ(r.envelope.info().get_rank().uid(), 77u);
    info().getRange(1, 0, 49);
    r = kit.server.one("info.get_range");
    EXPECT_EQ(r.envelope.info().get_range().stop(), 49);
    // The range starts at 0, the same as an unset field, so presence is checked instead of the
    // value.
    EXPECT_TRUE(r.envelope.info().get_range().has_start());
    info().getFriendOnline(5);
    EXPECT_EQ(kit.server.one("info.online").envelope.info().online().uid(), 5u);
    info().getListUserWin(2, 5);
    EXPECT_EQ(kit.server.one("info.list_user_win").envelope.info().list_user_win().type(), 2);
    info().getGuide();
    EXPECT_TRUE(kit.server.one("info.get_guide").envelope.info().has_get_guide());
    info().getGuideChips();
    // The two guide-chips calls share one path and differ only in readonly: absent for the call
    // that changes the balance, 1 for the one that only shows an amount. The GuideChips test
    // follows both through their answers.
    EXPECT_FALSE(kit.server.one("info.get_guide_chips").envelope.info().get_guide_chips().has_readonly());
    info().getGuideShowFirstChips();
    EXPECT_EQ(kit.server.one("info.get_guide_chips").envelope.info().get_guide_chips().readonly(), 1);
    // Requests nobody waits for go out with id 0.
    info().setGuide(3, 1);
    r = kit.server.one("info.set_guide");
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.envelope.info().set_guide().name(), 3);
    info().requestLevelup();
    EXPECT_EQ(kit.server.one("info.levelup").id, 0);
    info().setInfo("name", "");
    r = kit.server.one("info.set_info");
    EXPECT_EQ(r.envelope.info().set_info().key(), "name");
    // An empty value still has to be sent as a value. If the field were left out, the server could
    // not tell clearing a setting from a request with nothing in it.
    EXPECT_TRUE(r.envelope.info().set_info().has_val());

    gift().sendGift(9, 14);
    r = kit.server.one("gift.send");
    EXPECT_EQ(r.envelope.gift().send().target(), 9u);
    EXPECT_EQ(r.envelope.gift().send().item_id(), 14);
    gift().requestGetGift(9);
    EXPECT_EQ(kit.server.one("gift.get_gift").envelope.gift().get_gift().uid(), 9u);

    friends().apply(8);
    EXPECT_NE(kit.server.one("friend.apply").id, 0);
    // These four calls have the same signature and none waits for an answer, so one loop covers
    // them. apply is outside the table because it waits and so has a non-zero id.
    for (auto [call, path] : std::vector<std::pair<void (kvm::Friend::*)(uint32_t), std::string>>{
             {&kvm::Friend::accept, "friend.accept"},
             {&kvm::Friend::refuse, "friend.refuse"},
             {&kvm::Friend::delete_, "friend.delete"},
             {&kvm::Friend::invite, "friend.invite"}}) {
        (friends().*call)(8);
        auto f = kit.server.one(path);
        EXPECT_EQ(f.id, 0) << path;
    }
    friends().delete_(8);
    // The uid sits in a different submessage for each operation, so the generic loop above cannot
    // read it. It is checked here for delete_ alone.
    EXPECT_EQ(kit.server.one("friend.delete").envelope.friend_().delete_().uid(), 8u);
}

TEST_F(InfoGiftFriend, RankAndRangeGoToTheLeaderboardThenTheEngine) {
    info().getRank(1, 7);
    pb::main::Response rank;
    rank.mutable_info()->mutable_get_rank()->set_rank(41);
    rank.mutable_info()->mutable_get_rank()->set_score(9000);
    kit.server.answer(kit.server.one("info.get_rank"), rank);
    // The rank is read back from the leaderboard under type 1, the type that was asked for.
    auto own = kit.models.leaderboard->getBestUserRank(1);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->_rank, 41);
    auto ev = kit.engineEventsNamed(EventType::EVT_INFO_RANK);
    ASSERT_EQ(ev.size(), 1u);
    // The reply above sets only rank and score, so the type in the event has to come from the
    // request. A listener needs it to know which list the rank belongs to.
    EXPECT_EQ(ev[0]["type"], Value(1));
    EXPECT_EQ(kv::pushMessage<pb::info::Rank>(ev[0]["rank"])->score(), 9000);
    // Empties the queue of sent requests, so that the next lookup concerns only the range request.
    kit.server.take();

    info().getRange(3, 0, 49);
    pb::main::Response range;
    for (uint32_t u : {11u, 12u}) {
        auto* x = range.mutable_info()->mutable_get_range()->add_ranks();
        x->set_uid(u);
        // Uid 11 gets rank 0 and uid 12 gets rank 1, so the two entries can be told apart and
        // their order can be checked.
        x->set_rank(static_cast<int>(u) - 11);
    }
    kit.server.answer(kit.server.one("info.get_range"), range);
    ASSERT_TRUE(kit.models.leaderboard->getBestPlayerRank(3));
    EXPECT_EQ(kit.models.leaderboard->getBestPlayerRank(3)->size(), 2u);
    ev = kit.engineEventsNamed(EventType::EVT_INFO_RANGE);
    ASSERT_EQ(ev.size(), 1u);
    ASSERT_EQ(ev[0]["ranks"].size(), 2u);
    // The second element is uid 12: the event lists the ranks in the order of the reply, each as
    // its own message.
    EXPECT_EQ(kv::pushMessage<pb::info::Rank>(ev[0]["ranks"].at(1))->uid(), 12u);

    // Errors never reach the model or the engine.
    kit.server.take();
    info().getRange(4, 0, 49);
    kit.server.answer(kit.server.one("info.get_range"), errorReply("INFO_BUSY"));
    // Type 4 was never filled before, so this also shows that an error does not leave an empty
    // list behind in the model.
    EXPECT_FALSE(kit.models.leaderboard->getBestPlayerRank(4));
    // The one event is still that of type 3.
    EXPECT_EQ(kit.engineEventsNamed(EventType::EVT_INFO_RANGE).size(), 1u);
}

TEST_F(InfoGiftFriend, OnlineWinsAndThePushes) {
    CentreLog log{kit.centre, {EventType::EVT_INFO_ONLINE, EventType::EVT_INFO_LEVELUP, EventType::EVT_INFO_AVATAR}};
    info().getFriendOnline(5);
    pb::main::Response online;
    online.mutable_info()->mutable_online()->set_online(1);  // in the hall: no room uuid
    kit.server.answer(kit.server.one("info.online"), online);
    ASSERT_EQ(log.of(EventType::EVT_INFO_ONLINE).size(), 1u);
    const Value ev = log.of(EventType::EVT_INFO_ONLINE)[0];
    // The reply holds only the online state, so the uid is taken from the request. Without it a
    // listener could not tell whose state it got.
    EXPECT_EQ(ev["uid"], Value(5));
    // The uuid was never set. It reads as an empty string, which is the normal case for a player
    // in no room, so a listener has to expect it.
    EXPECT_EQ(kv::pushMessage<pb::info::Online>(ev["online"])->uuid(), "");

    info().getListUserWin(1, 5);
    kit.server.one("info.list_user_win");
    kit.passTimeOut();
    // A time-out raises no event, so a screen that waits for the list is not told of the failure.
    EXPECT_TRUE(kit.engineEventsNamed(EventType::EVT_INFO_LIST_WIN).empty());

    pb::main::Response p;
    p.mutable_info()->mutable_push_avatar()->set_uid(5);
    p.mutable_info()->mutable_push_avatar()->set_avatar(6);
    // A push answers no request, so there is no id to match and the service has to recognise it by
    // its content.
    kit.server.push(p);
    ASSERT_EQ(log.of(EventType::EVT_INFO_AVATAR).size(), 1u);
    EXPECT_EQ(kv::pushMessage<pb::info::PushAvatar>(log.of(EventType::EVT_INFO_AVATAR)[0])->avatar(), 6);
}

TEST_F(InfoGiftFriend, GuideChips) {
    // Starts at 700 so that setting and adding give different results: a granted 5700 must end as
    // 5700, while adding it would give 6400.
    kit.models.user->setChips(700);
    std::vector<std::pair<int64_t, bool>> got;
    auto cb = [&](int64_t c, bool ok) { got.emplace_back(c, ok); };

    // Both requests can wait at once; each answer goes to its own handler.
    info().getGuideChips(cb);
    info().getGuideShowFirstChips(cb);
    auto reqs = kit.server.take();
    // Requests come out in the order they were sent: index 0 is the one that changes the balance,
    // index 1 the one that only shows an amount.
    ASSERT_EQ(reqs.size(), 2u);
    pb::main::Response shown;
    shown.mutable_info()->mutable_get_guide_chips()->set_chips(5000);
    // Answered in reverse order on purpose. Both have the same path, so handlers matched by path
    // or by age would mix up the two amounts.
    kit.server.answer(reqs[1], shown);
    // The amount to show is kept in the guide model.
    EXPECT_EQ(kit.models.guide->get_guide_chips(), 5000);
    EXPECT_TRUE(got.empty());  // the shown amount calls no callback
    pb::main::Response granted;
    granted.mutable_info()->mutable_get_guide_chips()->set_chips(5700);
    kit.server.answer(reqs[0], granted);
    EXPECT_EQ(kit.models.user->getChips(), 5700);  // set, not added
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, bool>>{{5700, true}}));

    // An error keeps the balance (no default 0) and reports a failure.
    info().getGuideChips(cb);
    kit.server.answer(kit.server.one("info.get_guide_chips"), errorReply("INFO_GUIDE_DONE"));
    EXPECT_EQ(kit.models.user->getChips(), 5700);
    info().getGuideShowFirstChips(cb);
    kit.server.one("info.get_guide_chips");
    kit.passTimeOut();
    // A failure is reported as amount 0 with false, so a caller has to look at the flag before
    // using the amount. The call that only shows an amount uses its callback for failures alone:
    // its good answer above added no entry here.
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, bool>>{{5700, true}, {0, false}, {0, false}}));
    // The time-out leaves the amount shown earlier in place.
    EXPECT_EQ(kit.models.guide->get_guide_chips(), 5000);
}

// Builds a shop reply with duration and price only. It names no item, so the service has to
// remember which item each request asked for.
pb::main::Response itemReply(int64_t duration, int64_t price) {
    pb::main::Response r;
    r.mutable_gift()->mutable_get_item()->set_duration(duration);
    r.mutable_gift()->mutable_get_item()->set_price(price);
    return r;
}

TEST_F(InfoGiftFriend, ShopListsFillInReplyOrderByKind) {
    EXPECT_EQ(gift().itemsInfo().size(), 21u);
    EXPECT_EQ(gift().itemsInfo().at(11).itemName, "Coconut Juice");
    EXPECT_EQ(gift().itemsInfo().at(16).itemFrames, 3);

    gift().fillShop();
    auto reqs = kit.server.take();
    // One request goes out for each of the 21 items, in id order, so the request at index i asks
    // for item i + 1.
    ASSERT_EQ(reqs.size(), 21u);
    kit.server.answer(reqs[11], itemReply(600, 300));  // id 12
    kit.server.answer(reqs[0], itemReply(90, 50));     // id 1
    kit.server.answer(reqs[1], errorReply("GIFT_NO_ITEM"));
    gift().initGetItem();                              // late replies land in the emptied lists
    // This request was sent before the lists were emptied, and its answer is still accepted:
    // emptying the lists does not cancel what is waiting.
    kit.server.answer(reqs[2], itemReply(60, 20));
    ASSERT_EQ(gift().getGiftItems().size(), 1u);
    // Items 12 and 1 were filed before the lists were emptied and are gone. Only item 3, answered
    // afterwards, is left.
    EXPECT_EQ(gift().getGiftItems()[0].item_id, 3);
    EXPECT_TRUE(gift().getStuffItems().empty());
    // The three good replies, for items 12, 1 and 3, raised one event each. The error for item 2
    // raised none.
    EXPECT_EQ(kit.engineEventsNamed(EventType::EVT_GIFT_GET_ITEM).size(), 3u);

    gift().initGetItem();
    kit.server.answer(reqs[0], itemReply(90, 50));  // already answered: dropped by the codec
    // Item 12 belongs to the stuff list and item 1 to the gift list, so each list gets one entry
    // from these two replies.
    gift().getItem(12);
    kit.server.answer(kit.server.one("gift.get_item"), itemReply(90, 300));
    gift().getItem(1);
    kit.server.answer(kit.server.one("gift.get_item"), itemReply(90, 50));
    ASSERT_EQ(gift().getStuffItems().size(), 1u);
    const auto& stuff = gift().getStuffItems()[0];
    // Frames and kind are not in the reply, which sets only duration and price. The service adds
    // them from what it knows about the item.
    EXPECT_EQ(stuff.itemFrames, 6);
    EXPECT_EQ(stuff.itemType, "stuff");
    // The duration is stored divided by 60: 90 in the reply becomes 1.5. The price is taken over
    // unchanged.
    EXPECT_DOUBLE_EQ(stuff.duration, 1.5);
    EXPECT_EQ(stuff.price, 300);
    EXPECT_EQ(gift().getGiftItems()[0].itemName, "Wine");
}

TEST_F(InfoGiftFriend, PlayerGiftsAndTheGiftPush) {
    CentreLog log{kit.centre, {EventType::EVT_GIFT_GET_GIFT, EventType::EVT_GIFT_PUSH_GIFT}};
    // The second argument is not expected back from the server. It returns in the event as
    // isPlayedAnimation, checked below.
    gift().requestGetGift(4, 1);
    pb::main::Response g;
    g.mutable_gift()->mutable_get_gift()->set_item_id(2);
    g.mutable_gift()->mutable_get_gift()->set_sender(3);
    g.mutable_gift()->mutable_get_gift()->set_expire_at(50);
    kit.server.answer(kit.server.one("gift.get_gift"), g);
    gift().requestGetGift(4);
    kit.server.answer(kit.server.one("gift.get_gift"), errorReply("GIFT_NONE"));
    auto ev = log.of(EventType::EVT_GIFT_GET_GIFT);
    // Two requests, one event: the error answer to the second is dropped without telling any
    // listener.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["uid"], Value(4));
    EXPECT_EQ(ev[0]["sender"], Value(3));
    EXPECT_EQ(ev[0]["expire_at"], Value(50));
    EXPECT_EQ(ev[0]["isPlayedAnimation"], Value(1));

    pb::main::Response push;
    push.mutable_gift()->mutable_push_gift()->set_receiver(4);
    kit.server.push(push);
    ASSERT_EQ(log.of(EventType::EVT_GIFT_PUSH_GIFT).size(), 1u);
    EXPECT_EQ(kv::pushMessage<pb::gift::PushGift>(log.of(EventType::EVT_GIFT_PUSH_GIFT)[0])->receiver(), 4u);
}

TEST_F(InfoGiftFriend, SendGiftTellsWhetherTheServerTookIt) {
    std::vector<std::pair<bool, std::string>> got;
    auto cb = [&](bool ok, const std::string& e) { got.emplace_back(ok, e); };
    gift().sendGift(1, 2, cb);
    // A reply with neither an error nor a gift body is enough to count as accepted.
    kit.server.answer(kit.server.one("gift.send"), pb::main::Response());
    gift().sendGift(1, 2, cb);
    kit.server.answer(kit.server.one("gift.send"), errorReply("GIFT_NO_CHIPS"));
    gift().sendGift(1, 2, cb);
    kit.server.one("gift.send");
    kit.passTimeOut();
    // A time-out reaches the callback just as a server error does, with "TIME OUT" as its word.
    // Callers can therefore treat both in one branch.
    EXPECT_EQ(got, (std::vector<std::pair<bool, std::string>>{{true, ""}, {false, "GIFT_NO_CHIPS"}, {false, "TIME OUT"}}));
}

TEST_F(InfoGiftFriend, FriendApplyAndLists) {
    std::vector<std::string> words;
    bool sawMessage = false;
    auto cb = [&](const kv::MessagePtr& m, const std::string& e) {
        // Remembers whether any call ever brought a message. It has to stay false to the end,
        // because these answers carry only a word.
        sawMessage = sawMessage || m != nullptr;
        words.push_back(e);
    };
    // Each word has to arrive at the callback unchanged, so that the caller can choose its own
    // text for it.
    for (const char* answer : {"", "FRIEND_APPLY_NONE", "FRIEND_APPLY_SELF", "FRIEND_APPLY_REPE"}) {
        friends().apply(3, cb);
        kit.server.answer(kit.server.one("friend.apply"), errorReply(answer));
    }
    friends().apply(3, cb);
    kit.server.one("friend.apply");
    kit.passTimeOut();
    EXPECT_FALSE(sawMessage);
    EXPECT_EQ(words, (std::vector<std::string>{"", "FRIEND_APPLY_NONE", "FRIEND_APPLY_SELF", "FRIEND_APPLY_REPE", "TIME OUT"}));

    // Lists: an empty friend list reaches the model; an error reply never does.
    friends().getListFriends();
    pb::main::Response two;
    two.mutable_friend_()->mutable_list_friends()->add_uids(21);
    two.mutable_friend_()->mutable_list_friends()->add_uids(22);
    kit.server.answer(kit.server.one("friend.list_friends"), two);
    kit.server.take();
    EXPECT_EQ(kit.models.friends->getFriendsNum(), 2u);
    friends().getListFriends();
    kit.server.answer(kit.server.one("friend.list_friends"), errorReply("FRIEND_BUSY"));
    // The error reply holds no list. If it were read as an empty one, the two known friends would
    // vanish from the model.
    EXPECT_EQ(kit.models.friends->getFriendsNum(), 2u);
    friends().getListFriends();
    pb::main::Response none;
    // Calling the mutable accessor is enough to make the empty list present in the message.
    // Without this line the reply would contain no list at all, which is a different case from
    // having no friends.
    none.mutable_friend_()->mutable_list_friends();
    kit.server.answer(kit.server.one("friend.list_friends"), none);
    EXPECT_EQ(kit.models.friends->getFriendsNum(), 0u);

    friends().getListRequests();
    pb::main::Response req;
    req.mutable_friend_()->mutable_list_requests()->add_uids(31);
    kit.server.answer(kit.server.one("friend.list_requests"), req);
    kit.server.take();
    EXPECT_EQ(kit.models.friendsRequests->getFriendsNum(), 1u);
    friends().getListRequests();
    kit.server.one("friend.list_requests");
    kit.passTimeOut();
    // The time-out leaves the one known request in the model.
    EXPECT_EQ(kit.models.friendsRequests->getFriendsNum(), 1u);
}

TEST_F(InfoGiftFriend, FriendPushes) {
    // The asker's record is put into the user-info cache first, under uid 40, so it is already
    // there when the push names that uid.
    kit.services.infoTools->dealUserInfo(std::make_shared<pb::info::UserInfo>(userInfo("asker")), 40);
    ModelLog requests{*kit.models.friendsRequests, {kvm::FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY}};
    pb::main::Response apply;
    apply.mutable_friend_()->mutable_push_apply()->set_uid(40);
    kit.server.push(apply);
    // Exactly one model event is expected for one push, and the asker can then be found in the
    // model by uid.
    EXPECT_EQ(requests.names(), (std::vector<std::string>{"EVT_FRIENDS_REQUESTS_APPLY"}));
    EXPECT_TRUE(kit.models.friendsRequests->getFriend(40));

    pb::main::Response invite;
    invite.mutable_friend_()->mutable_push_invite()->set_uid(41);
    kit.server.push(invite);
    // An invitation is handed on as the bare uid, not as the message that brought it.
    EXPECT_EQ(kit.engineEventsNamed(EventType::EVT_FRIEND_PUSH_INVITE), (std::vector<Value>{Value(41)}));
}

}  // namespace
