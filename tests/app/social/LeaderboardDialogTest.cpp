// The leaderboard over the real bootstrap: the requests of a first opening and the 60-second
// rankings cache, drawing the own row, the podium and the table, the friends ranking, the busy
// indicator's end when requests fail or stay unanswered, one request per measure in flight, and
// the scroll shades.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_leaderboard.h"
#include "app/kavoria/kvv_loading.h"
#include "app/ui/dialogs/LeaderboardNew.h"
#include "app/ui/dialogs/UserInformation.h"
#include "engine/ui/TableView.h"
#include "update/LoginLayout.h"

namespace {

using namespace socialtest;
using kv::LeaderboardNew;

struct LeaderboardDialog : SocialRig {
    void SetUp() override {
        SocialRig::SetUp();
        connect();
        GlobalVar().g_leaderboard.delay = 0;
        setServerTime(1000);
    }
    void setServerTime(int64_t t) { GlobalVar().g_time_offset = t - rig.clock.nowSeconds(); }
    engine::RefPtr<LeaderboardNew> open() {
        auto d = LeaderboardNew::create();
        ovPushLayer(d);
        rig.advance(10);
        return d;
    }
    // The requests of a path sent so far; the others wait for their own call.
    std::vector<linktest::Request> inbox;
    std::vector<linktest::Request> got(const std::string& path) {
        for (auto& r : server->take()) inbox.push_back(r);
        std::vector<linktest::Request> out, rest;
        for (auto& r : inbox) (r.path == path ? out : rest).push_back(r);
        inbox = rest;
        return out;
    }
    static bool busy() { return kvv::gLoading::current() != nullptr; }
    static bool shown(engine::Node* n) { return n && n->isVisible(); }
    std::string text(engine::Node* n) { return kv::layoutText(n); }
    pb::main::Response rankReply(uint32_t uid, int rank, int64_t score) {
        pb::main::Response r;
        auto* k = r.mutable_info()->mutable_get_rank();
        k->set_uid(uid);
        k->set_rank(rank);
        k->set_score(score);
        return r;
    }
    pb::main::Response rangeReply(const std::vector<uint32_t>& uids) {
        pb::main::Response r;
        auto* range = r.mutable_info()->mutable_get_range();
        for (size_t i = 0; i < uids.size(); ++i) {
            auto* k = range->add_ranks();
            k->set_uid(uids[i]);
            k->set_rank(static_cast<int>(i));
            k->set_score(1000 - static_cast<int64_t>(i));
        }
        return r;
    }
    // Answers every user-record request with a record named after its uid.
    void answerRecords(int64_t chipsBase = 20000000) {
        for (const auto& q : got("info.get_by_uid")) {
            pb::main::Response r;
            auto* u = r.mutable_info()->mutable_get_by_uid();
            const uint32_t uid = q.envelope.info().get_by_uid().uid();
            u->set_name("P" + std::to_string(uid));
            u->set_chips(chipsBase - uid);
            u->set_level(static_cast<int>(uid % 50));
            server->answer(q, r);
        }
        rig.advance(1);
    }
    engine::Node* row(LeaderboardNew& d, ssize_t i) {
        auto* cell = d.table()->cellAtIndex(i);
        return cell ? cell->getChildByTag(LeaderboardNew::kCellTag) : nullptr;
    }
};

TEST(LeaderboardText, ChipsOfARowAndTheOwnName) {
    EXPECT_EQ(LeaderboardNew::checkChipsChange(9999999), "9,999,999");
    EXPECT_EQ(LeaderboardNew::checkChipsChange(10000000), "10M");
    EXPECT_EQ(LeaderboardNew::checkChipsChange(0), "0");
}

TEST_F(LeaderboardDialog, FirstOpeningAsksOnceAndDrawsOnCompletion) {
    auto d = open();
    auto rank = got("info.get_rank");
    auto range = got("info.get_range");
    ASSERT_EQ(rank.size(), 1u);
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(rank[0].envelope.info().get_rank().type(), 1);
    EXPECT_EQ(rank[0].envelope.info().get_rank().uid(), 100u);
    const auto& gr = range[0].envelope.info().get_range();
    EXPECT_EQ(std::make_tuple(gr.type(), gr.start(), gr.stop()), std::make_tuple(1, 0, 49));
    EXPECT_EQ(GlobalVar().g_leaderboard.delay, 1000);
    EXPECT_TRUE(busy());
    EXPECT_EQ(d->table()->numberOfCells(), 0);

    // Another measure and back while the answers are out: nothing is asked twice.
    d->press("btn_level");
    EXPECT_EQ(got("info.get_range").size(), 1u);  // the level's own requests
    EXPECT_EQ(got("info.get_rank").size(), 1u);
    d->onBestComplete(Value(2));
    d->press("btn_chips");
    EXPECT_TRUE(got("info.get_range").empty());
    EXPECT_TRUE(got("info.get_rank").empty());

    server->answer(rank[0], rankReply(100, 7, 500));
    std::vector<uint32_t> top;
    for (uint32_t u = 201; u <= 212; ++u) top.push_back(u);
    server->answer(range[0], rangeReply(top));
    rig.advance(1);
    EXPECT_TRUE(busy());  // records still to come
    answerRecords();
    EXPECT_FALSE(busy());
    EXPECT_EQ(d->data().size(), 12u);
    EXPECT_EQ(d->table()->numberOfCells(), 12);
    // The own row: the server's place, the name as it is, grouped chips.
    EXPECT_EQ(text(d->node("panel_userInfo/font_rank")), "8");
    EXPECT_EQ(text(d->node("panel_userInfo/Text_Name")), "P100");
    EXPECT_EQ(text(d->node("panel_userInfo/Text_Chips")), "19,999,900");
    // The podium in short form.
    EXPECT_EQ(text(d->node("panel_userInfo/Image_Podium_1/Text_Name")), "P201");
    EXPECT_EQ(text(d->node("panel_userInfo/Image_Podium_1/Text_Chips")), "20M");
    EXPECT_FALSE(shown(d->node("panel_userInfo/Button_AddFriend_2")));
    // Table rows: medals for the first three, shades of even and odd rows, the highlight column.
    engine::Node* r0 = row(*d, 0);
    engine::Node* r3 = row(*d, 3);
    ASSERT_TRUE(r0 && r3);
    EXPECT_EQ(text(r0->getChildByName("Text_Rank")), "1");
    EXPECT_TRUE(shown(kv::layoutNode(r0, "Text_Rank/rank_tag")));
    EXPECT_FALSE(shown(kv::layoutNode(r3, "Text_Rank/rank_tag")));
    EXPECT_TRUE(shown(r0->getChildByName("Image_back_1")));
    EXPECT_TRUE(shown(r3->getChildByName("Image_back_2")));
    EXPECT_EQ(text(r0->getChildByName("BitmapFontLabel_Chips")), "20M");
    EXPECT_FLOAT_EQ(r0->getChildByName("Image_light_chips")->getPositionX(), 323);
    // A tap on a row opens that player's profile; then a podium head opens the first's.
    tap(r3);
    auto* profile = dynamic_cast<kv::UserInformation*>(stack().top());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->uid(), 204u);
    profile->press("Button_Close");
    rig.advance(10);
    tap(d->node("panel_userInfo/Image_Podium_1/btn_head"));
    profile = dynamic_cast<kv::UserInformation*>(stack().top());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->uid(), 201u);
}

TEST_F(LeaderboardDialog, TheSixtySecondCacheAndARepeatedRangeReplyThatReplaces) {
    auto d = open();
    auto rank = got("info.get_rank");
    auto range = got("info.get_range");
    server->answer(rank[0], rankReply(100, 0, 1));
    server->answer(range[0], rangeReply({100, 201}));
    rig.advance(1);
    answerRecords();
    ASSERT_EQ(d->data().size(), 2u);
    d->press("Button_Close");
    rig.advance(10);

    // Within 60 s: drawn at once, nothing asked.
    setServerTime(1059);
    auto again = open();
    EXPECT_TRUE(got("info.get_rank").empty());
    EXPECT_TRUE(got("info.get_range").empty());
    EXPECT_FALSE(busy());
    EXPECT_EQ(again->data().size(), 2u);
    EXPECT_EQ(text(again->node("panel_userInfo/Image_Podium_1/Text_Name")), "Me");  // a guest sees himself as Me
    again->press("Button_Close");
    rig.advance(10);

    // 60 s after the clear: asked again; a second range reply replaces the first.
    setServerTime(1060);
    auto third = open();
    range = got("info.get_range");
    ASSERT_EQ(range.size(), 1u);
    server->answer(range[0], rangeReply({201, 202, 203}));
    rig.advance(1);
    kvm::gInfo().getRange(1, 0, 49);
    auto second = got("info.get_range");
    ASSERT_EQ(second.size(), 1u);
    server->answer(second[0], rangeReply({201, 202, 203}));
    rig.advance(1);
    answerRecords();
    EXPECT_EQ(kvm::gLeaderboard().getBestPlayerRank(1)->size(), 3u);
    EXPECT_EQ(third->data().size(), 3u);
}

TEST_F(LeaderboardDialog, AFailedOrUnansweredRequestDoesNotKeepTheDialogBusy) {
    auto d = open();
    auto range = got("info.get_range");
    ASSERT_EQ(range.size(), 1u);
    server->answer(range[0], errorReply("INFO_RANK_INVALID"));
    rig.advance(1);
    EXPECT_FALSE(busy());
    // The next data step asks again.
    d->press("btn_like");
    EXPECT_EQ(got("info.get_range").size(), 1u);
    d->press("btn_chips");
    range = got("info.get_range");
    ASSERT_EQ(range.size(), 1u);
    EXPECT_TRUE(busy());
    // Never answered: the indicator goes after its time-out and the dialog can be closed.
    rig.advanceSeconds(LeaderboardNew::kBusyTimeout - 0.5);
    EXPECT_TRUE(busy());
    rig.advanceSeconds(1);
    EXPECT_FALSE(busy());
    int closed = 0;
    auto key = kv::EventCenter().addEventListener(EventType::EVT_UI_CLOSED, [&](const Value&) { ++closed; }, this);
    tap(d->node("Panel_Bg/Button_Close"));
    rig.advance(10);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(stack().contains(d.get()));
    kv::EventCenter().removeEventListener(EventType::EVT_UI_CLOSED, key, this);
}

TEST_F(LeaderboardDialog, AFriendlessPlayerIsFirstAmongHisFriends) {
    pb::info::UserInfo me;
    me.set_name("Zoe");
    me.set_chips(300);
    kvm::gUser().init(me);
    auto d = open();
    server->take();
    inbox.clear();
    d->press("btn_freinds");
    EXPECT_EQ(d->listType(), 2);
    EXPECT_EQ(d->measure(), 1);
    EXPECT_TRUE(shown(d->node("Panel_UI/btn_players")));
    EXPECT_FALSE(shown(d->node("Panel_UI/btn_freinds")));
    EXPECT_TRUE(server->take().empty());  // built on the device
    EXPECT_TRUE(got("info.get_rank").empty());
    EXPECT_FALSE(busy());
    ASSERT_EQ(d->data().size(), 1u);
    EXPECT_EQ(text(d->node("panel_userInfo/font_rank")), "1");
    EXPECT_EQ(text(d->node("panel_userInfo/Text_Name")), "Zoe");  // the own row never says Me
    EXPECT_EQ(text(d->node("panel_userInfo/Image_Podium_1/Text_Name")), "Me");
    for (int p : {2, 3}) {
        EXPECT_FALSE(shown(d->node("panel_userInfo/Image_Podium_" + std::to_string(p))));
        EXPECT_TRUE(shown(d->node("panel_userInfo/Button_AddFriend_" + std::to_string(p))));
    }
    EXPECT_EQ(text(kv::layoutNode(row(*d, 0), "Text_Name")), "Me");
    // Signed in with Facebook, his own name shows.
    GlobalVar().g_fb_login = true;
    d->press("btn_level");
    EXPECT_EQ(text(d->node("panel_userInfo/Image_Podium_1/Text_Name")), "Zoe");
    GlobalVar().g_fb_login = false;
}

TEST_F(LeaderboardDialog, ShadesFollowTheScroll) {
    auto d = open();
    auto rank = got("info.get_rank");
    auto range = got("info.get_range");
    std::vector<uint32_t> top;
    for (uint32_t u = 300; u < 350; ++u) top.push_back(u);
    server->answer(rank[0], rankReply(100, 60, 1));
    server->answer(range[0], rangeReply(top));
    rig.advance(1);
    answerRecords();
    ASSERT_EQ(d->table()->numberOfCells(), 50);
    engine::Node* topShade = d->node("panel_infoList/Image_Shadow_top");
    engine::Node* bottomShade = d->node("panel_infoList/Image_Shadow_bottom");
    // First rows in view.
    EXPECT_TRUE(shown(topShade));
    EXPECT_FALSE(shown(bottomShade));
    d->table()->setContentOffset({0, 0});  // the end
    EXPECT_TRUE(shown(bottomShade));
    EXPECT_FALSE(shown(topShade));
    d->table()->setContentOffset({0, d->table()->minContainerOffset().y / 2});
    EXPECT_FALSE(shown(bottomShade));
    EXPECT_FALSE(shown(topShade));
    // Only the rows in view exist.
    EXPECT_LT(d->table()->usedCellCount(), 10u);
}

}  // namespace
