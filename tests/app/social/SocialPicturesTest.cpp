// The social dialogs find every picture they draw: opened in a session where no other screen has
// loaded the atlases their layouts name, none of them draws the placeholder of a missing frame
// or of a missing figure model, and each gift of the catalogue has every frame of its picture.
// The figure of an empty dialog stands inside its board, clear of the texts and the search bar.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SocialRig.h"
#include "app/model/kvm_gift.h"
#include "app/ui/dialogs/AddFriend.h"
#include "app/ui/dialogs/AvatarNew.h"
#include "app/ui/dialogs/FriendsRequests.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/GiftShop.h"
#include "app/ui/dialogs/InviteFriendTips.h"
#include "app/ui/dialogs/InviteFriends.h"
#include "app/ui/dialogs/UserInformation.h"
#include "engine/figure/Figure.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/ImageView.h"
#include "support/NodeBoxes.h"

namespace {

using namespace socialtest;

// Adds two things to the rig: the social atlas is unloaded at the start of each test, and media
// warnings are collected in `warnings`, so a picture that could not be found shows up as text as
// well as a placeholder.
struct SocialPictures : SocialRig {
    std::vector<std::string> warnings;
    void SetUp() override {
        // The base set-up has to come first, because it is what loads social_ui.plist. Removing
        // the atlas earlier would leave it loaded when the dialogs open.
        SocialRig::SetUp();
        // The rig loads the social atlas for the other tests; here each dialog must load it.
        rig.director().getMedia().frames().removeSpriteFramesFromFile("social_ui.plist");
        // Without this check a removal that did nothing would let the tests pass on the rig's own
        // copy of the atlas.
        ASSERT_FALSE(rig.director().getMedia().frames().isSpriteFramesWithFileLoaded("social_ui.plist"));
        rig.director().getMedia().forgetWarnings();
        rig.director().getMedia().setWarningHandler([this](const std::string& m) { warnings.push_back(m); });
    }
    // The nodes below `n` that draw a placeholder, by name.
    static void placeholders(engine::Node* n, std::vector<std::string>& out) {
        bool missing = false;
        if (auto* s = dynamic_cast<engine::Sprite*>(n)) missing = s->isPlaceholder();
        if (auto* s = dynamic_cast<engine::NineSliceSprite*>(n)) missing = s->isPlaceholder();
        if (auto* s = dynamic_cast<engine::ImageView*>(n)) missing = s->isPlaceholder();
        if (auto* s = dynamic_cast<engine::Figure*>(n)) missing = s->isPlaceholder();
        if (missing) out.push_back(n->getName().empty() ? "(unnamed)" : n->getName());
        for (const auto& c : n->getChildren()) placeholders(c.get(), out);
    }
};

TEST_F(SocialPictures, NoSocialDialogDrawsAMissingPicture) {
    // Three friends and one request fill the lists, so the dialogs draw rows here and not just
    // their empty state. Friend 202 is also the one whose profile and gift shop are opened below.
    for (uint32_t uid = 201; uid <= 203; ++uid) addFriend(uid, "Friend" + std::to_string(uid));
    addRequest(301, "Asker");
    // Two items in the gift shop's lists, so that it draws its rows.
    connect();
    kvm::gGift().initGetItem();
    for (int id : {1, 12}) kvm::gGift().getItem(id);
    // requests() empties the server's queue and returns a copy, so answering inside the loop does
    // not disturb the iteration. Each item request gets its own reply with a price and a duration.
    for (const auto& asked : requests("gift.get_item")) {
        pb::main::Response r;
        r.mutable_gift()->mutable_get_item()->set_price(500);
        r.mutable_gift()->mutable_get_item()->set_duration(600);
        server->answer(asked, r);
    }
    rig.advance(1);
    // The two items may fall into either list, so the sum is checked. It fails early if the
    // replies did not arrive, since the shop would then have too few rows to test.
    ASSERT_EQ(kvm::gGift().getGiftItems().size() + kvm::gGift().getStuffItems().size(), 2u);
    struct Case {
        const char* name;
        // Holds a factory and not a finished dialog, so that each dialog is built after the atlas
        // has been removed for its own case.
        std::function<engine::RefPtr<engine::Node>()> open;
    };
    const Case cases[] = {
        {"friends", [] { return kv::FriendsUI::create(); }},
        {"requests", [] { return kv::FriendsRequests::create(); }},
        {"add friend", [] { return kv::AddFriend::create(); }},
        {"invite", [] { return kv::InviteFriends::create(); }},
        {"invitation toast", [] { return kv::InviteFriendTips::create(); }},
        {"own profile", [] { return kv::UserInformation::create(100); }},
        {"a friend's profile", [] { return kv::UserInformation::create(202); }},
        {"avatar chooser", [] { return kv::AvatarNew::create(); }},
        {"gift shop", [] { return kv::GiftShop::create(202); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each dialog on its own: none relies on the one before it having loaded the atlas.
        rig.director().getMedia().frames().removeSpriteFramesFromFile("social_ui.plist");
        // Both the collected texts and the media's own memory of warnings are reset, so a warning
        // is charged to the dialog that caused it.
        warnings.clear();
        rig.director().getMedia().forgetWarnings();
        engine::RefPtr<engine::Node> d = c.open();
        ovPushLayer(d);
        // Several frames pass before the tree is read, so nodes added shortly after opening are
        // looked at too.
        rig.advance(10);
        std::vector<std::string> drawn;
        placeholders(d.get(), drawn);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list. The warnings check below relies on the same rule.
        EXPECT_TRUE(drawn.empty()) << drawn.size() << " placeholders, the first: " << drawn.front();
        EXPECT_TRUE(warnings.empty()) << warnings.size() << " warnings, the first: " << warnings.front();
        // The dialog is popped and given two frames to go, so the next case does not open on top
        // of it.
        ovPopLayer();
        rig.advance(2);
    }
}

// No friends, requests or replies are set up here, which is what brings each dialog up in its
// empty state with the figure.
TEST_F(SocialPictures, TheFigureOfAnEmptyDialogStandsInItsBoardClearOfItsTexts) {
    struct Case {
        const char* name;
        std::function<engine::RefPtr<engine::Node>()> open;
        const char* board;
        std::vector<const char*> clear;  // nodes the figure must not cover
    };
    const Case cases[] = {
        {"friends", [] { return kv::FriendsUI::create(); }, "Image_purple_board",
         {"BitmapFontLabel_title", "Image_Search_Bg", "Text_None", "Button_Add_Friends"}},
        {"requests", [] { return kv::FriendsRequests::create(); }, "Panel_Bg",
         {"BitmapFontLabel_title", "BitmapFontLabel_Tips", "Button_Confirm_All"}},
        {"invite", [] { return kv::InviteFriends::create(); }, "Image_purple_board",
         {"BitmapFontLabel_title", "Image_Search_Bar", "BitmapFontLabel_23", "CheckBox_Select_All"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::RefPtr<engine::Node> d = c.open();
        ovPushLayer(d);
        rig.advance(10);
        engine::Figure* figure = nullptr;
        // The lambda is held in a std::function because it calls itself through the captured name.
        // It keeps the first figure met, parent before children, and later ones do not replace it.
        std::function<void(engine::Node*)> look = [&](engine::Node* n) {
            if (!figure) figure = dynamic_cast<engine::Figure*>(n);
            for (const auto& k : n->getChildren()) look(k.get());
        };
        look(d.get());
        ASSERT_TRUE(figure) << "the empty state shows a figure";
        const engine::Rect body = boxtest::worldBox(figure);
        // A box without height would lie inside any board and overlap nothing, so the checks below
        // would pass without testing anything.
        ASSERT_GT(body.size.height, 0);
        engine::Node* board = d->findChildByName(c.board);
        ASSERT_TRUE(board);
        EXPECT_TRUE(boxtest::within(body, boxtest::worldBox(board))) << "the figure stands out of the board";
        for (const char* name : c.clear) {
            engine::Node* n = d->findChildByName(name);
            ASSERT_TRUE(n) << name;
            // Any shared area fails, even a sliver: a figure reaching 2 units into a text 50 wide
            // gives an area of 100, not 0.
            EXPECT_EQ(boxtest::overlapArea(body, boxtest::worldBox(n)), 0.0f) << "the figure covers " << name;
        }
        ovPopLayer();
        rig.advance(2);
    }
}

TEST_F(SocialPictures, TheInviteDialogsSelectAllBoxStandsBesideItsCaption) {
    auto d = kv::InviteFriends::create();
    ovPushLayer(d);
    rig.advance(2);
    engine::Node* box = d->findChildByName("CheckBox_Select_All");
    engine::Node* caption = d->findChildByName("label_SelectAll");
    ASSERT_TRUE(box && caption);
    // A caption without text would have no width and so no overlap, which would make the next
    // check pass for the wrong reason.
    ASSERT_GT(caption->getContentSize().width, 0);
    EXPECT_EQ(boxtest::overlapArea(boxtest::worldBox(box), boxtest::worldBox(caption)), 0.0f);
}

TEST_F(SocialPictures, EveryGiftOfTheCatalogueHasEachFrameOfItsPicture) {
    auto& frames = rig.director().getMedia().frames();
    ASSERT_TRUE(frames.addSpriteFramesWithFile("gift_shop_item.plist"));
    // Pins the size of the catalogue, so that an empty or shortened one cannot let the loop pass
    // by checking little or nothing.
    ASSERT_EQ(kvm::gGift().itemsInfo().size(), 21u);
    for (const auto& [id, item] : kvm::gGift().itemsInfo())
        for (int k = 1; k <= item.itemFrames; ++k) {
            // Frames count from 1 up to and including itemFrames. An item with id 7, type "x" and
            // 2 frames needs x_no_7_1.png and x_no_7_2.png.
            const std::string name = item.itemType + "_no_" + std::to_string(id) + "_" + std::to_string(k) + ".png";
            EXPECT_TRUE(frames.hasSpriteFrame(name)) << item.itemName << ": " << name;
        }
}

}  // namespace
