// Friends and friend requests: list replies replace the lists, one entry per uid, records filled on
// arrival, accept/refuse/delete and their events, the periodic refresh.
#include "app/services/ServiceKit.h"

using namespace svctest;
using kvm::FriendInfo;
using kvm::Friends;
using kvm::FriendsRequests;

namespace {

// Runs the friends list and the friend-request list against a scripted server: a test calls a
// model, takes the requests this queued, answers them, then checks entries and events. Whether a
// listed uid costs a request depends on cache(), which stores its record beforehand. The kit is
// declared before the two logs because they are built from its models. Each log hears only the
// events listed for it, so an exact match on names() says nothing about other events.
struct FriendsModel : ::testing::Test {
    ServiceKit kit;
    Friends& friends() { return *kit.models.friends; }
    FriendsRequests& requests() { return *kit.models.friendsRequests; }
    ModelLog flog{*kit.models.friends,
                  {Friends::EVT_FRIENDS_UPDATE, Friends::EVT_FRIENDS_ACCEPT, Friends::EVT_FRIENDS_DELETE,
                   kvm::Model::EVT_MODEL_INIT}};
    ModelLog rlog{*kit.models.friendsRequests,
                  {FriendsRequests::EVT_FRIENDS_REQUESTS_ACCEPT, FriendsRequests::EVT_FRIENDS_REQUESTS_REFUSE,
                   FriendsRequests::EVT_FRIENDS_REQUESTS_APPLY, kvm::Model::EVT_MODEL_INIT}};

    // Feeds a record in by the same call that handles user info, without any request; with no name
    // given, uid 7 becomes "u7".
    void cache(uint32_t uid, const std::string& name = "") {
        kit.services.infoTools->dealUserInfo(
            std::make_shared<pb::info::UserInfo>(userInfo(name.empty() ? "u" + std::to_string(uid) : name)), uid);
    }
    // Keeps the list's order, so comparing the result checks order as well as membership.
    static std::vector<uint32_t> uids(const std::vector<kvm::FriendInfoPtr>& list) {
        std::vector<uint32_t> out;
        for (const auto& f : list) out.push_back(f->_uid);
        return out;
    }
};

TEST_F(FriendsModel, AListReplyReplacesTheListInItsOrderKeepingKnownEntries) {
    cache(1);
    friends().init({1, 2, 3});
    auto fetches = kit.server.take();
    EXPECT_EQ(countPath(fetches, "info.get_by_uid"), 2u);  // 1 is cached
    EXPECT_EQ(uids(friends().getFriends()), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(friends().getFriend(1)->hasComplete());
    EXPECT_FALSE(friends().getFriend(2)->hasComplete());
    // The one update belongs to uid 1, whose record was cached; 2 and 3 are still being fetched
    // and have nothing to announce.
    EXPECT_EQ(flog.names(), (std::vector<std::string>{"EVT_FRIENDS_UPDATE", "EVT_MODEL_INIT"}));
    answerUserInfos(kit.server, fetches);
    EXPECT_TRUE(friends().getFriend(3)->hasComplete());
    // Held across the next init() to show that a known entry stays the same object, so pointers
    // kept elsewhere remain valid.
    const auto keep = friends().getFriend(3);

    // A friend removed elsewhere is gone from the next reply, and so from the model; a repeated
    // uid gives one entry.
    friends().init({3, 4, 4});
    EXPECT_EQ(uids(friends().getFriends()), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(friends().getFriend(3), keep);
    EXPECT_EQ(friends().getFriendsNum(), 2u);
}

TEST_F(FriendsModel, AListedUidBeingFetchedIsLeftAsItIs) {
    cache(5, "five");
    friends().init({5});
    flog.clear();
    kit.services.infoTools->getUserInfoWithUid(5, true);  // a refresh of 5 is under way
    // The request is taken but never answered, which keeps the fetch of 5 open during the next
    // init().
    kit.server.take();
    friends().init({5});
    // No update is sent while the fetch is open, although the entry still holds its earlier
    // record.
    EXPECT_EQ(flog.names(), (std::vector<std::string>{"EVT_MODEL_INIT"}));
    EXPECT_EQ(friends().getFriend(5)->_name, "five");
}

TEST_F(FriendsModel, AcceptTwiceBeforeTheRecordArrives) {
    friends().accept(8);
    friends().accept(8);
    auto fetches = kit.server.take();
    // The second accept finds the entry and its open fetch, so it adds neither; only the event is
    // repeated.
    EXPECT_EQ(countPath(fetches, "info.get_by_uid"), 1u);
    EXPECT_EQ(friends().getFriendsNum(), 1u);
    EXPECT_EQ(flog.names(), (std::vector<std::string>{"EVT_FRIENDS_ACCEPT", "EVT_FRIENDS_ACCEPT"}));
    // Even a single accept sends a list, the same shape as acceptAll(), so a listener can handle
    // both alike.
    EXPECT_EQ(flog.events[0].second, Value::list({8}));
    flog.clear();
    answerUserInfos(kit.server, fetches);
    EXPECT_EQ(flog.names(), (std::vector<std::string>{"EVT_FRIENDS_UPDATE"}));
    EXPECT_TRUE(friends().getFriend(8)->hasComplete());

    // 8 is already a friend, so the count goes from 1 to 2, yet the event still carries both uids.
    friends().acceptAll({8, 9});
    EXPECT_EQ(friends().getFriendsNum(), 2u);
    EXPECT_EQ(flog.events.back().second, Value::list({8, 9}));
}

TEST_F(FriendsModel, DeleteAlwaysTellsTheDialog) {
    cache(1);
    friends().init({1});
    friends().delete_(1);
    // 2 was never a friend; the event is sent all the same, which makes two for one real removal.
    friends().delete_(2);
    EXPECT_EQ(friends().getFriendsNum(), 0u);
    auto n = flog.names();
    EXPECT_EQ(std::count(n.begin(), n.end(), "EVT_FRIENDS_DELETE"), 2);
}

TEST_F(FriendsModel, RefreshFetchesEveryFriendAgainAndFillsThemOnArrival) {
    kit.centre.sendEvent(EventType::MSG_REFRESH_INFO);
    EXPECT_TRUE(kit.server.take().empty());  // no friends: no request

    cache(1);
    cache(2);
    friends().init({1, 2});
    flog.clear();
    kit.centre.sendEvent(EventType::MSG_REFRESH_INFO);
    auto fetches = kit.server.take();
    EXPECT_EQ(countPath(fetches, "info.get_by_uid"), 2u);
    // The refresh drops the cached record before the answer comes, so readers of the cache must
    // cope with null in between.
    EXPECT_EQ(kv::InfoTools::cachedUserInfo(1), nullptr);
    answerUserInfos(kit.server, fetches);
    EXPECT_EQ(flog.names(), (std::vector<std::string>{"EVT_FRIENDS_UPDATE", "EVT_FRIENDS_UPDATE"}));
}

TEST_F(FriendsModel, RequestListsReplaceTheListAndFetchEachRequester) {
    requests().init({3, 4, 3});
    auto fetches = kit.server.take();
    EXPECT_EQ(countPath(fetches, "info.get_by_uid"), 2u);
    EXPECT_EQ(requests().getFriendsNum(), 2u);
    EXPECT_EQ(rlog.names(), (std::vector<std::string>{"EVT_MODEL_INIT"}));
    answerUserInfos(kit.server, fetches);
    EXPECT_TRUE(requests().getFriend(4)->hasComplete());

    requests().init({4, 3});
    EXPECT_EQ(requests().getFriendsNum(), 2u);  // the same list twice: one entry per uid
    requests().init({4});
    EXPECT_EQ(uids(requests().getFriends()), (std::vector<uint32_t>{4}));
    requests().init({});
    EXPECT_EQ(requests().getFriendsNum(), 0u);
}

TEST_F(FriendsModel, AcceptAllRemovesOnlyTheGivenRequests) {
    for (uint32_t u : {1u, 2u, 3u, 4u, 5u}) cache(u);
    requests().init({1, 2, 3, 4, 5});
    answerUserInfos(kit.server, kit.server.take());
    rlog.clear();
    // Removing 2 and 4 from 1 to 5 leaves 1, 3, 5 in their old order, with one event for the whole
    // batch.
    requests().acceptAll({2, 4});
    EXPECT_EQ(uids(requests().getFriends()), (std::vector<uint32_t>{1, 3, 5}));
    ASSERT_EQ(rlog.names(), (std::vector<std::string>{"EVT_FRIENDS_REQUESTS_ACCEPT"}));
    EXPECT_EQ(rlog.events[0].second, Value::list({2, 4}));

    requests().accept(1);
    requests().refuse(3);
    // There is no request from 42, so the list stays as it was.
    requests().refuse(42);
    EXPECT_EQ(uids(requests().getFriends()), (std::vector<uint32_t>{5}));
    // A single accept here sends the bare uid, unlike acceptAll() and unlike Friends::accept(),
    // which send lists.
    EXPECT_EQ(rlog.events[1].second, Value(1));
    EXPECT_EQ(rlog.names().back(), "EVT_FRIENDS_REQUESTS_REFUSE");
}

TEST_F(FriendsModel, APushedRequestIsListedOnlyWithACachedRecord) {
    // 60 has no cached record: the event goes out, but nothing is listed and no fetch is started.
    requests().apply(60);
    EXPECT_EQ(requests().getFriendsNum(), 0u);
    cache(61);
    requests().apply(61);
    EXPECT_EQ(uids(requests().getFriends()), (std::vector<uint32_t>{61}));
    EXPECT_EQ(rlog.names(), (std::vector<std::string>{"EVT_FRIENDS_REQUESTS_APPLY", "EVT_FRIENDS_REQUESTS_APPLY"}));
    EXPECT_TRUE(kit.server.take().empty());
}

TEST_F(FriendsModel, ACopyOfAnUnfilledEntryCountsAsComplete) {
    FriendInfo empty;
    empty.setUid(3);
    empty.setRank(4, 10);
    FriendInfo copy;
    copy.initWithFriendInfo(empty);
    // The source has only a uid and a rank, so hasComplete() on a copy does not prove that a user
    // record was ever loaded.
    EXPECT_TRUE(copy.hasComplete());
    EXPECT_EQ(copy._uid, 3u);
    EXPECT_EQ(copy._rank, 4);
    EXPECT_EQ(copy._score, 10);
    FriendInfo filled;
    filled._online = true;
    filled._uuid = "room";
    // Filling from a record resets the online flag and the room id, so both have to be set after
    // init(), not before.
    filled.init(userInfo("x"));
    EXPECT_FALSE(filled._online);
    EXPECT_FALSE(filled._uuid);
}

}  // namespace
