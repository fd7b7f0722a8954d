// The leaderboard (completeness announced once per kind, friends ranking on copies that include
// the player), the guide steps and the share texts.
#include "app/services/ServiceKit.h"

using namespace svctest;
using kvm::Leaderboard;

namespace {

// Fills the leaderboard by kind, lets the scripted server answer the record fetches in a chosen
// order, and watches for the completion event of each kind. The friends ranking is built from the
// signed-in user and the friends model, so those are set up before initFriendsRank() is called. A
// second fixture below sends guide steps and share requests through the services and reads the
// results back from the models. Each test gets a new kit, so lists and logs do not carry over.
struct LeaderboardModel : ::testing::Test {
    ServiceKit kit;
    Leaderboard& board() { return *kit.models.leaderboard; }
    ModelLog log{*kit.models.leaderboard, {Leaderboard::EVT_LEADERBOARD_BEST_COMPLETE}};

    static pb::info::Rank rank(uint32_t uid, int r, int64_t score) {
        pb::info::Rank x;
        x.set_uid(uid);
        x.set_rank(r);
        x.set_score(score);
        return x;
    }
    // Chips and level are parameters because the friends rankings of kinds 1 and 2 sort by them.
    void cache(uint32_t uid, int64_t chips, int level = 1) {
        kit.services.infoTools->dealUserInfo(
            std::make_shared<pb::info::UserInfo>(userInfo("u" + std::to_string(uid), chips, level)), uid);
    }
};

TEST_F(LeaderboardModel, AKindIsAnnouncedOnceWhenTopListAndOwnPlaceAreComplete) {
    std::vector<pb::info::Rank> top;
    // Fifty entries: uid 100 has rank 0 and score 900, uid 149 has rank 49 and score 851.
    for (uint32_t u = 100; u < 150; ++u) top.push_back(rank(u, static_cast<int>(u - 100), 1000 - u));
    // Uid 7 is outside the top list, so its record needs a fetch of its own: 50 + 1 = 51 requests.
    board().initBestRank(7, 1, rank(7, 80, 5));
    board().initBestRange(1, top);
    auto fetches = kit.server.take();
    EXPECT_EQ(countPath(fetches, "info.get_by_uid"), 51u);
    // All top entries but the own place arrive: nothing yet.
    std::vector<Request> own;
    // The own request is set aside and answered last, to show that a full top list alone does not
    // complete the kind.
    for (const auto& r : fetches) {
        if (askedUid(r) == 7) own.push_back(r);
        else kit.server.answer(r, userInfoReply(userInfo("x")));
    }
    EXPECT_TRUE(log.events.empty());
    answerUserInfos(kit.server, own);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].second, Value(1));
    EXPECT_EQ(board().getBestUserRank(1)->_name, "u7");
    EXPECT_EQ(board().getBestUserRank(1)->_rank, 80);
    // Index 3 is uid 103, and 1000 - 103 = 897.
    EXPECT_EQ((*board().getBestPlayerRank(1))[3]->_score, 897);

    cache(100, 1);
    cache(7, 1);
    EXPECT_EQ(log.events.size(), 1u);  // later arrivals announce nothing more
}

TEST_F(LeaderboardModel, TwoKindsLoadingAtOnceAreAnnouncedEachByItsOwnEvent) {
    // No own place is set for these kinds, so each waits for its top list alone.
    board().initBestRange(2, {rank(1, 0, 9)});
    board().initBestRange(3, {rank(2, 0, 9)});
    auto fetches = kit.server.take();
    ASSERT_EQ(fetches.size(), 2u);
    // Answered in reverse, so the events must follow the order of completion, 3 then 2, and not
    // the order of the requests.
    kit.server.answer(fetches[1], userInfoReply(userInfo("b")));
    kit.server.answer(fetches[0], userInfoReply(userInfo("a")));
    EXPECT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].second, Value(3));
    EXPECT_EQ(log.events[1].second, Value(2));
    // An empty top list is complete at once.
    board().initBestRange(4, {});
    EXPECT_EQ(log.events.back().second, Value(4));
}

TEST_F(LeaderboardModel, ClearAndReopenAnnouncesAgain) {
    cache(1, 5);
    board().initBestRange(1, {rank(1, 0, 5)});
    // Answers whatever is outstanding, so the test holds whether or not the cached record saved a
    // fetch.
    answerUserInfos(kit.server, kit.server.take());
    EXPECT_EQ(log.events.size(), 1u);
    // Clearing drops the list and also the mark that the kind was announced; without the second, a
    // reopened board would wait for an event that never comes.
    board().clear();
    EXPECT_FALSE(board().getBestPlayerRank(1));
    board().initBestRange(1, {rank(1, 0, 5)});
    answerUserInfos(kit.server, kit.server.take());
    EXPECT_EQ(log.events.size(), 2u);
}

TEST_F(LeaderboardModel, FriendsRankingRanksCopiesWithThePlayerAndLeavesTheFriendsAlone) {
    kit.signIn(7);
    kit.models.user->init(userInfo("me", 500, 3));
    cache(1, 900, 1);
    cache(2, 100, 9);
    kit.models.friends->init({1, 2});
    // Discards the requests made so far, so that the check after the refresh sees only what the
    // refresh sends.
    kit.server.take();

    board().initFriendsRank(1);
    const auto* byChips = board().getFriendsRank(1);
    ASSERT_TRUE(byChips);
    std::vector<std::pair<uint32_t, int>> order;
    for (const auto& e : *byChips) order.emplace_back(e->_uid, *e->_rank);
    // Kind 1 sorts by chips, highest first: 900, 500, 100 gives uids 1, 7, 2 with ranks counted
    // from 0.
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, int>>{{1, 0}, {7, 1}, {2, 2}}));
    EXPECT_EQ(board().getFriendsUserRank(1, 7)->_chips, 500);
    // The chips decide the order in this ranking; they are not copied into the score.
    EXPECT_EQ(board().getFriendsUserRank(1, 7)->_score, 0);
    EXPECT_NE(board().getFriendsUserRank(1, 1), kit.models.friends->getFriend(1));  // a copy

    // The friends model is untouched: no own entry, so the periodic refresh never refetches (and
    // overwrites) the player's own record.
    EXPECT_EQ(kit.models.friends->getFriendsNum(), 2u);
    EXPECT_FALSE(kit.models.friends->getFriend(7));
    kit.centre.sendEvent(EventType::MSG_REFRESH_INFO);
    for (const auto& r : kit.server.take()) EXPECT_NE(askedUid(r), 7u);

    board().initFriendsRank(2);
    EXPECT_EQ(board().getFriendsRank(2)->front()->_uid, 2u);  // level 9 first
    // Built once until the next clear.
    cache(2, 5000, 9);
    // Kind 1 is already built, so this call changes nothing and uid 2 still shows 100 chips, not
    // the 5000 that have just arrived.
    board().initFriendsRank(1);
    EXPECT_EQ(board().getFriendsUserRank(1, 2)->_chips, 100);
    EXPECT_EQ(board().getFriendsUserRank(3, 7), nullptr);  // never built
}

TEST_F(LeaderboardModel, APlayerWithoutFriendsRanksAlone) {
    kit.signIn(7);
    // The user's record was never filled; being signed in is enough to get an own entry.
    board().initFriendsRank(4);
    ASSERT_EQ(board().getFriendsRank(4)->size(), 1u);
    EXPECT_EQ(board().getFriendsRank(4)->front()->_uid, 7u);
    EXPECT_EQ(board().getFriendsRank(4)->front()->_rank, 0);
}

TEST_F(LeaderboardModel, EqualValuesGetConsecutiveRanks) {
    kit.signIn(7);
    kit.models.user->init(userInfo("me", 300));
    cache(1, 300);
    kit.models.friends->init({1});
    board().initFriendsRank(1);
    std::vector<int> ranks;
    for (const auto& e : *board().getFriendsRank(1)) ranks.push_back(*e->_rank);
    // Ranks follow the position, so equal chips do not share one. Which of the two comes first is
    // not checked.
    EXPECT_EQ(ranks, (std::vector<int>{0, 1}));
}

// Each test asks through a service, answers as the server and reads the model; getGuide() does
// this round trip for the guide, leaving any follow-up request in the queue for the test to
// inspect.
struct GuideAndShare : ::testing::Test {
    ServiceKit kit;
    kvm::Guide& guide() { return *kit.models.guide; }
    void getGuide(int guideNew) {
        kit.services.info->getGuide();
        pb::main::Response r;
        r.mutable_info()->mutable_get_guide()->set_guide_new(guideNew);
        r.mutable_info()->mutable_get_guide()->set_guide_hot(1);
        kit.server.answer(kit.server.one("info.get_guide"), r);
    }
};

TEST_F(GuideAndShare, AFinishedNewPlayerTourIsRaisedToFiveOnce) {
    // Step 4 is the one value that is raised: the model stores 5 and sends it back under guide
    // name 1.
    getGuide(4);
    EXPECT_EQ(guide().get_guide_type("type_new_player"), 5);
    EXPECT_EQ(guide().get_guide_type("type_hot"), 1);
    EXPECT_TRUE(guide().hasInit());
    auto r = kit.server.one("info.set_guide");
    EXPECT_EQ(r.envelope.info().set_guide().name(), 1);
    EXPECT_EQ(r.envelope.info().set_guide().step(), 5);
    // 3 is below the raised step and 5 is already there, so both are kept and nothing is sent.
    for (int step : {3, 5}) {
        getGuide(step);
        EXPECT_EQ(guide().get_guide_type("type_new_player"), step);
        EXPECT_TRUE(kit.server.take().empty());
    }
}

TEST_F(GuideAndShare, StepsGoToTheServerAtOnce) {
    guide().set_guide_head(2);
    EXPECT_EQ(guide().get_guide_type("type_head"), 2);
    auto r = kit.server.one("info.set_guide");
    // The two 2s differ in meaning: this one names the head guide, the next is the step just set.
    EXPECT_EQ(r.envelope.info().set_guide().name(), 2);
    EXPECT_EQ(r.envelope.info().set_guide().step(), 2);
    // An unknown type gives no value, which keeps it apart from a guide at step 0.
    EXPECT_EQ(guide().get_guide_type("type_nothing"), std::nullopt);

    // Gives one guide a step other than 0, so its reset is visible. The request is left in the
    // queue as number 0, and the seven resets follow as 1 to 7.
    guide().set_guide_iap(1);
    guide().set_all_zero_test();
    auto reqs = kit.server.take();
    ASSERT_EQ(reqs.size(), 8u);
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(reqs[i].envelope.info().set_guide().name(), i);
        EXPECT_EQ(reqs[i].envelope.info().set_guide().step(), 0);
        // A missing step would also read as 0, so only the presence check shows that the zero was
        // really sent.
        EXPECT_TRUE(reqs[i].envelope.info().set_guide().has_step());
    }
    for (const char* n : {"type_new_player", "type_head", "type_friend", "type_bonus_wheel", "type_hot", "type_daily", "type_iap"})
        EXPECT_EQ(guide().get_guide_type(n), 0) << n;
}

TEST_F(GuideAndShare, ShareTextsPerType) {
    auto& fb = *kit.services.facebookTools;
    auto& share = *kit.models.shareInfo;
    // One full round trip: request the share, check the type sent, then answer with a name, an
    // error or neither.
    auto ask = [&](int type, const std::optional<std::string>& name, const std::string& error = "") {
        fb.getShareInfo(type);
        Request r = kit.server.one("facebook.share");
        EXPECT_EQ(r.envelope.facebook().share().type(), type);
        pb::main::Response resp;
        if (name) resp.mutable_facebook()->mutable_share()->set_name(*name);
        if (!error.empty()) resp.mutable_system()->set_error(error);
        kit.server.answer(r, resp);
    };
    EXPECT_EQ(share.getShareInfo(2), nullptr);
    ask(2, "big win");
    ask(2, "bigger win");  // a second reply replaces the first
    ASSERT_TRUE(share.getShareInfo(2));
    EXPECT_EQ(share.getShareInfo(2)->name(), "bigger win");
    ask(9, std::nullopt, "FACEBOOK_NO_SHARE");  // an error stores nothing
    EXPECT_EQ(share.getShareInfo(9), nullptr);
    share.reset(2);
    share.reset(5);  // an empty type: nothing changes
    EXPECT_EQ(share.getShareInfo(2), nullptr);
    // Storing null is allowed and reads back as no share text.
    share.setShareInfo(3, nullptr);
    EXPECT_EQ(share.getShareInfo(3), nullptr);
}

}  // namespace
