// The friends dialog, the friend-requests dialog and the add-friend dialog over the real
// bootstrap: their lists and states, the literal search, the badges, and what they send and do
// with the answers.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/ui/dialogs/AddFriend.h"
#include "app/ui/dialogs/FriendsRequests.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/InviteFriends.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvv_guide.h"
#include "app/utils/FacebookTools.h"
#include "engine/figure/Figure.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "support/NodeBoxes.h"
#include "update/LoginLayout.h"

namespace {

using namespace socialtest;

// Builds the friend dialogs over the shared friend, request and gift models and plays the server
// by hand. Most tests fill the models first, open a dialog on the layer stack, press or call
// something in it, take the requests that went out, answer them and run a frame before they read
// the nodes. A model change made while a dialog is open checks the other path, where the model's
// event refreshes the dialog. Answers can thus come in another order, as errors, too late or not
// at all.
struct FriendDialogs : SocialRig {
    // Visible cells of a row of the friends list.
    static std::vector<int> shownCells(engine::Node* row, int per) {
        std::vector<int> out;
        for (int i = 1; i <= per; ++i)
            if (engine::Node* c = row->getChildByName("Button_Friend_" + std::to_string(i)); c && c->isVisible())
                out.push_back(i);
        return out;
    }
    // Gives an empty name for a null node or one that is not an ImageView, so a wrong node fails
    // the comparison instead of crashing the test.
    std::string frameOf(engine::Node* n) {
        auto* img = dynamic_cast<engine::ImageView*>(n);
        return img ? img->getTextureFile() : "";
    }
};

TEST_F(FriendDialogs, SevenFriendsFillARowAndOneCellAndTheOwnEntryIsNeverListed) {
    for (uint32_t u = 201; u <= 203; ++u) addFriend(u, "F" + std::to_string(u));
    // Put in between the others, so that leaving him out must close the gap: the seven friends
    // fill six cells and one, with no empty cell in the first row.
    addFriend(100, "me");  // the leaderboard puts the player among his friends
    for (uint32_t u = 204; u <= 207; ++u) addFriend(u, "F" + std::to_string(u));
    server->take();
    auto d = kv::FriendsUI::create();
    ovPushLayer(d);
    EXPECT_EQ(d->listedUids(), (std::vector<uint32_t>{201, 202, 203, 204, 205, 206, 207}));
    ASSERT_EQ(d->list()->getItemCount(), 2u);
    EXPECT_EQ(shownCells(d->list()->getItem(0), 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(shownCells(d->list()->getItem(1), 6), (std::vector<int>{1}));
    EXPECT_EQ(d->friendsItemIndex(), 1);
    EXPECT_FALSE(d->node("Panel_None")->isVisible());
    EXPECT_EQ(d->hostess(), nullptr);
    // One online question per listed friend, none for the player himself.
    EXPECT_EQ(uidsOf(requests("info.online")), d->listedUids());

    // Accepted as a friend again: still not listed.
    kvm::gFriends().accept(100);
    EXPECT_EQ(d->listedUids().size(), 7u);
    // Nor found by a search that matches his uid.
    d->search("10");
    EXPECT_EQ(d->listedUids(), std::vector<uint32_t>{});
}

TEST_F(FriendDialogs, SearchIsLiteralOverUidAndUpperCasedName) {
    addFriend(120, "Zed");
    addFriend(331, "ANNA");
    addFriend(332, "Joanne");
    addFriend(412, "Bob");
    addFriend(500, "50%ace");
    addFriend(501, "a[b");
    addFriend(502, "xy");
    auto d = kv::FriendsUI::create();
    ovPushLayer(d);
    struct Case {
        const char* text;
        std::vector<uint32_t> found;
    } cases[] = {
        {"12", {120, 412}},
        {"ann", {331, 332}},
        {"%a", {500}},
        {"[", {501}},
        {".", {}},
        {"*", {}},
        {"", {120, 331, 332, 412, 500, 501, 502}},
    };
    // "12" is found inside 120 and 412, and "ann" is upper-cased to match both ANNA and JOANNE.
    // The characters %, [, . and * have a meaning in search patterns and have none here: "." finds
    // nothing, although as a pattern it would match every friend. An empty text lists everyone
    // again.
    for (const auto& c : cases) {
        d->search(c.text);
        EXPECT_EQ(d->listedUids(), c.found) << c.text;
    }
}

// Typing in either dialog's search box searches as the text changes; the clear button shows from
// the first touch and goes when the entry ends with no text.
TEST_F(FriendDialogs, TheSearchBoxSearchesAsItIsTypedAndItsClearButtonFollows) {
    addFriend(120, "Zed");
    addFriend(331, "ANNA");
    // Generic, since the two dialogs share no type here that offers searchBox(), node() and
    // listedUids(); just the path of the clear button differs.
    auto check = [&](auto dialog, const std::string& clearPath) {
        ovPushLayer(dialog);
        engine::EditBox* box = dialog->searchBox();
        engine::Node* clear = dialog->node(clearPath);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(clear, nullptr);
        EXPECT_FALSE(clear->isVisible());
        box->openKeyboard();
        // Opening the keyboard is enough to show the button, before there is any text.
        EXPECT_TRUE(clear->isVisible());
        box->insertText("an");
        EXPECT_EQ(dialog->listedUids(), std::vector<uint32_t>{331});
        box->keyDown(engine::Key::Return);
        EXPECT_TRUE(clear->isVisible()) << "a text to clear keeps its button";
        box->openKeyboard();
        // Two deletions for the two letters of "an". The full list is back at once, before Return
        // ends the entry.
        box->deleteBackward();
        box->deleteBackward();
        EXPECT_EQ(dialog->listedUids(), (std::vector<uint32_t>{120, 331}));
        box->keyDown(engine::Key::Return);
        EXPECT_FALSE(clear->isVisible());
        // Takes the dialog off the stack, so that the second one opens as the first did.
        ovPopLayer();
    };
    {
        SCOPED_TRACE("friends");
        check(kv::FriendsUI::create(), "Button_Search_Close");
    }
    {
        SCOPED_TRACE("invite");
        check(kv::InviteFriends::create(), "Image_Search_Bar/Button_Close_Search");
    }
}

TEST_F(FriendDialogs, BadgesCountRequestsAndGiftsUpTo99) {
    struct Case {
        size_t count;
        bool shown;
        const char* picture;
        const char* text;
    } cases[] = {{0, false, "", ""}, {9, true, "mail_num_1.png", "9"}, {10, true, "mail_num_2.png", "10"},
                 {150, true, "mail_num_2.png", "99"}};
    for (const auto& c : cases) {
        // The models are shared by the whole program, so each round has to empty them before it
        // fills them to its own count.
        kvm::gFriendsRequests().clear();
        for (size_t i = 0; i < c.count; ++i) kvm::gFriendsRequests().addNewFriend(static_cast<uint32_t>(1000 + i), nullptr);
        auto& gifts = kv::FacebookTools::instance().getGifts();
        gifts.clear();
        for (size_t i = 0; i < c.count; ++i) gifts.push_back({});
        // Built after the models are filled and not pushed on the stack: the badges are set by the
        // building itself.
        auto d = kv::FriendsUI::create();
        for (const char* button : {"Button_Friends_Requests", "Button_Free_Chips"}) {
            engine::Node* img = d->node(std::string(button) + "/Image_num");
            engine::Node* txt = d->node(std::string(button) + "/Text_num");
            EXPECT_EQ(img->isVisible(), c.shown) << button << " " << c.count;
            EXPECT_EQ(txt->isVisible(), c.shown) << button << " " << c.count;
            // With nothing to count the badge is hidden, and its picture and text are not looked
            // at.
            if (!c.shown) continue;
            // One digit takes the first picture and two digits the second: 9 and 10 are the two
            // sides of that border. 150 is written as "99", so the text has at most two digits.
            EXPECT_EQ(frameOf(img), c.picture) << button << " " << c.count;
            EXPECT_EQ(kv::layoutText(txt), c.text) << button << " " << c.count;
        }
    }
    // A pushed request refreshes the open dialog's badge.
    kvm::gFriendsRequests().clear();
    kv::FacebookTools::instance().getGifts().clear();
    auto d = kv::FriendsUI::create();
    cacheUser(77, "asker");
    // The dialog was built with no requests, so the "1" can come only from the event that this
    // raises.
    kvm::gFriendsRequests().apply(77);
    EXPECT_EQ(kv::layoutText(d->node("Button_Friends_Requests/Text_num")), "1");
}

TEST_F(FriendDialogs, EmptyStateHostessAndTheFirstAcceptedFriend) {
    auto d = kv::FriendsUI::create();
    ovPushLayer(d);
    EXPECT_TRUE(d->node("Panel_None")->isVisible());
    EXPECT_FALSE(d->list()->isVisible());
    // The figure exists only in the empty state. Once a friend is listed, hostess() is null again,
    // not just hidden, so callers have to check it.
    ASSERT_NE(d->hostess(), nullptr);
    EXPECT_EQ(d->hostess()->_sprite3d->getCurrentClip(), "IntroKiss");
    EXPECT_TRUE(d->hostess()->isVisible());

    cacheUser(300, "Newbie");
    kvm::gFriends().accept(300);
    EXPECT_FALSE(d->node("Panel_None")->isVisible());
    EXPECT_TRUE(d->list()->isVisible());
    EXPECT_EQ(d->hostess(), nullptr);
    EXPECT_EQ(d->listedUids(), std::vector<uint32_t>{300});

    // Deleting the last friend rebuilds to the empty state with the figure hidden.
    kvm::gFriends().delete_(300);
    EXPECT_TRUE(d->node("Panel_None")->isVisible());
    ASSERT_NE(d->hostess(), nullptr);
    // After a deletion the figure is there but not visible, unlike on opening with no friends, so
    // a check for null alone does not tell the two apart.
    EXPECT_FALSE(d->hostess()->isVisible());
}

TEST_F(FriendDialogs, OnlineAnswersMarkByUidAndAPlayingFriendGetsItsMark) {
    addFriend(201, "A");
    addFriend(202, "B");
    server->take();
    auto d = kv::FriendsUI::create();
    ovPushLayer(d);
    auto asked = requests("info.online");
    ASSERT_EQ(asked.size(), 2u);
    // The first request belongs to 201 and the second to 202. Both answers say online; the room
    // name in the second is what makes that friend a playing one.
    server->answer(asked[0], onlineReply(1, ""));
    server->answer(asked[1], onlineReply(1, "room-7"));
    rig.advance(1);
    engine::Node* a = d->cell(1);
    engine::Node* b = d->cell(2);
    EXPECT_TRUE(a->getChildByName("Image_Online")->isVisible());
    EXPECT_FALSE(a->getChildByName("Image_Offline")->isVisible());
    EXPECT_FALSE(a->getChildByName("Image_Playing")->isVisible());
    EXPECT_TRUE(b->getChildByName("Image_Playing")->isVisible());
    // Offline later: the playing mark stays as it was.
    kvm::gInfo().getFriendOnline(202);
    server->answer(requests("info.online").at(0), onlineReply(0));
    rig.advance(1);
    EXPECT_FALSE(b->getChildByName("Image_Online")->isVisible());
    EXPECT_TRUE(b->getChildByName("Image_Offline")->isVisible());
}

TEST_F(FriendDialogs, CloseFetchesTheFriendsAndAGuestGetsTheFacebookPrompt) {
    auto first = kv::FriendsUI::create();
    ovPushLayer(first);
    rig.advance(10);
    // Drops what the opening itself sent, so that the one friends request counted below comes from
    // closing.
    server->take();
    first->press("Button_Close");
    EXPECT_EQ(requests("friend.list_friends").size(), 1u);
    rig.advance(30);

    auto d = kv::FriendsUI::create();
    ovPushLayer(d);
    rig.advance(10);
    server->take();
    // This global decides between the guest and the Facebook user; it is set after the dialog is
    // built, so the button has to read it when pressed.
    GlobalVar().g_fb_login = false;
    d->press("Button_Free_Chips");
    auto* box = dynamic_cast<kv::MessageUI*>(stack().top());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->kind(), 3);
    EXPECT_EQ(kv::layoutText(box->node("BitmapFontLabel_title")), "INVITE FRIENDS");
    box->press(box->node("Panel_fb/Button_fb"));
    rig.advance(1);
    // Going to Facebook first logs the guest out and closes the dialog beneath the prompt, and the
    // login screen comes after that.
    EXPECT_EQ(requests("auth.logout").size(), 1u);
    EXPECT_NE(stack().top(), d.get());  // the friends dialog closed too
    // The game's login screen follows.
    rig.advanceSeconds(1);
    bool login = false;
    // The login scene is a child of the running scene and not the running scene itself, so it is
    // looked for among the children.
    for (const auto& c : rig.director().getRunningScene()->getChildren())
        login = login || dynamic_cast<kv::LoginScene*>(c.get()) != nullptr;
    EXPECT_TRUE(login);
}

// The game's friends guide: its step shows over the running scene when the dialog opens, once the
// new-player guide is done and until the step is.
TEST_F(FriendDialogs, TheFriendsGuideStepShowsOnceTheNewPlayerGuideIsDone) {
    struct Case {
        int newPlayer, friendStep;
        bool shown;
    } cases[] = {{4, 0, true}, {3, 0, false}, {4, 1, false}};
    // The step shows with the new-player guide at 4 and the friends step at 0. At 3 the first
    // guide is not yet done, and at 1 the friends step already is.
    for (const Case& c : cases) {
        kvm::gGuide().set_guide_new(c.newPlayer);
        kvm::gGuide().set_guide_friend(c.friendStep);
        auto d = kv::FriendsUI::create();
        ovPushLayer(d);
        rig.advance(10);
        std::vector<kv::kvv_Guide*> guides;
        // The guide hangs on the scene and not on the dialog, so popping the dialog would leave it
        // there. It is removed by hand below, or the next round would count it too.
        for (const auto& n : scene->getChildren())
            if (auto* g = dynamic_cast<kv::kvv_Guide*>(n.get())) guides.push_back(g);
        ASSERT_EQ(guides.size(), c.shown ? 1u : 0u) << c.newPlayer << " " << c.friendStep;
        if (c.shown) {
            EXPECT_EQ(guides[0]->_typeName, "type_friend");
            EXPECT_EQ(guides[0]->_step, 1);
            guides[0]->removeFromParent();
        }
        ovPopLayer();
        rig.advance(30);
    }
}

// ---- friend requests

struct RequestsDialog : SocialRig {
    engine::RefPtr<kv::FriendsRequests> d;
    // Requests are to be added before this call if the dialog shall open with them. It does not
    // connect: a test that expects an answer to be sent calls connect() itself, and what the
    // opening sent is dropped.
    void open() {
        d = kv::FriendsRequests::create();
        ovPushLayer(d);
        rig.advance(10);
        server->take();
    }
};

TEST_F(RequestsDialog, ThreeRequestsMakeTwoRowsAndRefusingTheLastOneEmptiesIt) {
    addRequest(301, "R1");
    addRequest(302, "R2");
    addRequest(303, "R3");
    open();
    // Two cards to a row: three requests give one full row and one with its second card hidden.
    ASSERT_EQ(d->list()->getItemCount(), 2u);
    EXPECT_TRUE(d->list()->getItem(1)->getChildByName("Image_Friend_1")->isVisible());
    EXPECT_FALSE(d->list()->getItem(1)->getChildByName("Image_Friend_2")->isVisible());
    EXPECT_TRUE(d->node("Button_Confirm_All")->isVisible());
    EXPECT_EQ(d->hostess(), nullptr);
    connect();
    // Positions count from 1 over the whole list, so 3 is the single card of the second row, uid
    // 303.
    d->refuseAt(3);
    // Nothing changes before the server has taken the answer.
    EXPECT_EQ(d->listedUids().size(), 3u);
    auto refused = requests("friend.refuse");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(uidOf(refused[0]), 303u);
    server->answer(refused[0], friendOk());
    rig.advance(1);
    // The accepted answer removes that request alone; the other two keep their order.
    EXPECT_EQ(d->listedUids(), (std::vector<uint32_t>{301, 302}));
}

// Each request card draws inside itself (nothing of it runs over the rows around it as a stray
// line), and its head button covers the head it opens.
TEST_F(RequestsDialog, EachRequestCardDrawsInsideItself) {
    for (uint32_t uid = 301; uid <= 303; ++uid) addRequest(uid, "R" + std::to_string(uid));
    open();
    int cards = 0;
    for (size_t row = 0; row < d->list()->getItemCount(); ++row)
        for (const char* name : {"Image_Friend_1", "Image_Friend_2"}) {
            engine::Node* card = d->list()->getItem(row)->getChildByName(name);
            if (!card || !card->isVisible()) continue;
            ++cards;
            const engine::Rect box = boxtest::worldBox(card);
            // The first box is the card's own size, the second is what the card and its children
            // really draw. A part that sticks out makes the second box larger and fails the test.
            const engine::Rect drawn = boxtest::drawnBox(card);
            EXPECT_TRUE(boxtest::within(drawn, box)) << "row " << row << " " << name << " draws " << drawn.minX() << ", " << drawn.minY()
                                                     << " to " << drawn.maxX() << ", " << drawn.maxY();
            EXPECT_TRUE(boxtest::within(boxtest::worldBox(card->getChildByName("Image_Head")),
                                        boxtest::worldBox(card->getChildByName("Button_head"))));
        }
    // Hidden or missing cards are skipped above, so the count makes sure that all three were
    // really measured.
    EXPECT_EQ(cards, 3);
}

TEST_F(RequestsDialog, AcceptAllOfFourSendsInOrderAndRaisesOneAcceptEvent) {
    for (uint32_t u = 401; u <= 404; ++u) addRequest(u, "R" + std::to_string(u));
    open();
    connect();
    std::vector<Value> accepted;
    // Its address serves as the owner by which the listener is removed at the end. The callback
    // writes to a local vector, so it must not stay registered after the test.
    struct L {} listener;
    kvm::gFriends().addEventListener(kvm::Friends::EVT_FRIENDS_ACCEPT, [&](const Value& v) { accepted.push_back(v); },
                                     &listener);
    d->acceptAll();
    auto sent = requests("friend.accept");
    EXPECT_EQ(uidsOf(sent), (std::vector<uint32_t>{401, 402, 403, 404}));
    ASSERT_EQ(sent.size(), 4u);
    // Answers in another order; the models change once, after the last.
    for (int i : {2, 0, 3}) server->answer(sent[static_cast<size_t>(i)], friendOk());
    rig.advance(1);
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(kvm::gFriendsRequests().getFriendsNum(), 4u);
    server->answer(sent[1], friendOk());
    rig.advance(1);
    ASSERT_EQ(accepted.size(), 1u);
    // One event carries all the uids in the order of the requests, not in the order in which the
    // answers came.
    EXPECT_EQ(accepted[0], kvm::uidList({401, 402, 403, 404}));
    EXPECT_EQ(kvm::gFriends().getFriendsNum(), 4u);
    EXPECT_EQ(kvm::gFriendsRequests().getFriendsNum(), 0u);
    EXPECT_TRUE(d->node("BitmapFontLabel_Tips")->isVisible());
    EXPECT_FALSE(d->node("Button_Confirm_All")->isVisible());
    ASSERT_NE(d->hostess(), nullptr);
    kvm::gFriends().removeEventListener(kvm::Friends::EVT_FRIENDS_ACCEPT, kv::ListenerKey{}, &listener);
}

TEST_F(RequestsDialog, AFailedAnswerChangesNoModelAndReadsTheListsAgain) {
    addRequest(501, "R");
    open();
    connect();
    d->acceptAt(1);
    auto sent = requests("friend.accept");
    ASSERT_EQ(sent.size(), 1u);
    server->answer(sent[0], errorReply("FRIEND_ACCEPT_NONE"));
    rig.advance(1);
    EXPECT_EQ(kvm::gFriends().getFriendsNum(), 0u);
    EXPECT_EQ(kvm::gFriendsRequests().getFriendsNum(), 1u);
    // Both lists are asked for again, as a failed answer leaves open what the server really holds;
    // until they arrive, the models stay as they were.
    auto again = server->takePaths();
    EXPECT_NE(std::find(again.begin(), again.end(), "friend.list_friends"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "friend.list_requests"), again.end());

    // A time-out re-reads too.
    d->acceptAt(1);
    // The first attempt has failed, so the same request can be accepted again. This one is left
    // without an answer, and 25 seconds are enough for it to be given up.
    ASSERT_EQ(requests("friend.accept").size(), 1u);
    rig.advanceSeconds(25);
    auto paths = server->takePaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "friend.list_requests"), paths.end());
    EXPECT_EQ(kvm::gFriendsRequests().getFriendsNum(), 1u);
}

TEST_F(RequestsDialog, DisconnectedAcceptsSendNothing) {
    addRequest(601, "R");
    addRequest(602, "S");
    open();
    // connect() has not been called: both the single and the joint accept send nothing, and the
    // requests stay listed for a later try.
    d->acceptAt(1);
    d->acceptAll();
    EXPECT_TRUE(requests("friend.accept").empty());
    EXPECT_EQ(d->listedUids().size(), 2u);
}

TEST_F(RequestsDialog, APushedRequestLeavesTheEmptyState) {
    open();
    ASSERT_NE(d->hostess(), nullptr);
    EXPECT_FALSE(d->list()->isVisible());
    cacheUser(701, "asker");
    // Raised while the dialog is open and empty. The list, its visibility and the figure all
    // change without a new dialog.
    kvm::gFriendsRequests().apply(701);
    EXPECT_EQ(d->listedUids(), std::vector<uint32_t>{701});
    EXPECT_TRUE(d->list()->isVisible());
    EXPECT_EQ(d->hostess(), nullptr);
}

// ---- add friend

TEST(AddFriendCode, OnlyWholeNumbersThatFitThirtyTwoBits) {
    struct Case {
        const char* text;
        std::optional<uint32_t> code;
    } cases[] = {
        {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"  123 ", 123u}, {"0", 0u},
        {"", std::nullopt},          {"   ", std::nullopt},         {"abc", std::nullopt}, {"-5", std::nullopt},
        {"+5", std::nullopt},        {"1e3", std::nullopt},         {"12 3", std::nullopt}, {"99999999999", std::nullopt},
        {"0x10", std::nullopt},      {"00000000042", std::nullopt},
    };
    // 4294967295 is the largest 32-bit value, and one more is refused instead of wrapping round to
    // 0. Spaces around the number are dropped, those inside are not. Signs, hex and exponents are
    // refused. "00000000042" would fit as a value, but its eleven characters are one more than the
    // ten digits of the largest code.
    for (const auto& c : cases) EXPECT_EQ(kv::AddFriend::readCode(c.text), c.code) << '"' << c.text << '"';
}

// Uses the rig itself as its fixture, since it needs no helper beyond the two lambdas below.
TEST_F(SocialRig, AddFriendShowsTheAnswerAndIgnoresALateOne) {
    auto d = kv::AddFriend::create();
    ovPushLayer(d);
    rig.advance(10);
    server->take();
    EXPECT_EQ(kv::layoutText(d->node("yourcode")), "100");
    // Inserts into whatever the box holds, so the box has to be cleared between two codes or the
    // second would be added to the first.
    auto submit = [&](const std::string& code) {
        d->editBox()->openKeyboard();
        d->editBox()->insertText(code);
        d->submit();
    };
    auto line = [&] { return kv::layoutText(d->node("BitmapFontLabel_Tips")); };

    submit("4294967296");
    EXPECT_EQ(line(), "NO FRIEND FOUND");
    // A code that does not fit is turned down in the dialog: the line looks like the server's
    // "none" answer, but nothing was sent.
    EXPECT_TRUE(server->take().empty());
    d->clear();
    EXPECT_EQ(line(), "");
    EXPECT_EQ(d->editBox()->getText(), "");
    EXPECT_FALSE(d->node("Button_Cancel_Code")->isVisible());

    struct Case {
        const char* answer;  // "" success
        const char* shown;
    } cases[] = {{"", "FRIEND REQUEST SENT"},
                 {"FRIEND_APPLY_NONE", "NO FRIEND FOUND"},
                 {"FRIEND_APPLY_SELF", "YOU CAN'T ADD YOURSELF"},
                 {"FRIEND_APPLY_REPE", "YOU HAD ADDED THIS FRIEND"},
                 {"FRIEND_APPLY_FULL", "SEARCHING..."}};
    for (const auto& c : cases) {
        d->clear();
        submit("4294967295");
        EXPECT_EQ(line(), "SEARCHING...");
        auto sent = requests("friend.apply");
        ASSERT_EQ(sent.size(), 1u);
        // The largest code arrives whole, so it is not squeezed through a signed 32-bit number on
        // the way.
        EXPECT_EQ(uidOf(sent[0]), 4294967295u);
        // Tests the first character: an empty answer stands for success, any other is sent as that
        // error.
        server->answer(sent[0], *c.answer ? errorReply(c.answer) : friendOk());
        rig.advance(1);
        EXPECT_EQ(line(), c.shown) << c.answer;
    }
    // Closed before the answer: nothing happens to the gone dialog.
    d->clear();
    submit("7");
    // The request is kept here so that it can still be answered after the dialog has been popped
    // and released.
    auto late = requests("friend.apply");
    ASSERT_EQ(late.size(), 1u);
    ovPopLayer();
    rig.advance(30);
    d = nullptr;  // the dialog is gone; under the sanitizers a use of it would fail here
    server->answer(late[0], friendOk());
    rig.advance(1);
    EXPECT_EQ(dynamic_cast<kv::AddFriend*>(stack().top()), nullptr);
}

}  // namespace
