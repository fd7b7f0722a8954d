// The avatar chooser over the real bootstrap: the grid of ids 1 to 20 with its locks, empty cells
// and the mark of the current avatar, and what OK sends and changes.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/ui/dialogs/AvatarNew.h"
#include "engine/ui/ListView.h"
#include "update/LoginLayout.h"

namespace {

using namespace socialtest;
using kv::AvatarNew;

struct AvatarChooser : SocialRig {
    int avatarEvents = 0;
    kv::ListenerKey key;

    void SetUp() override {
        SocialRig::SetUp();
        connect();
        key = kvm::gUser().addEventListener(kvm::User::EVT_USER_UPDATE_AVATAR,
                                            kv::EventDispatcher::Callback([this](const Value&) { ++avatarEvents; }),
                                            static_cast<const void*>(this));
    }
    void TearDown() override {
        kvm::gUser().removeEventListener(kvm::User::EVT_USER_UPDATE_AVATAR, key, this);
        SocialRig::TearDown();
    }
    void player(int level, int avatar) {
        pb::info::UserInfo info;
        info.set_name("me");
        info.set_level(level);
        info.set_avatar(avatar);
        kvm::gUser().init(info);
        auto cached = std::make_shared<pb::info::UserInfo>(info);
        kv::InfoTools::instance().dealUserInfo(cached, 100);
        server->take();
    }
    engine::RefPtr<AvatarNew> open() {
        auto d = AvatarNew::create();
        ovPushLayer(d);
        rig.advance(10);
        return d;
    }
    static bool shown(engine::Node* n) { return n && n->isVisible(); }
    std::vector<int> setAvatarRequests() {
        std::vector<int> out;
        for (const auto& r : requests("info.set_avatar")) out.push_back(r.envelope.info().set_avatar().avatar());
        return out;
    }
};

TEST_F(AvatarChooser, GridOfTwentyWithLocksEmptyCellsAndTheCurrentMark) {
    player(0, 13);  // wears an avatar he could not pick today
    auto d = open();
    ASSERT_EQ(d->list()->getItemCount(), 5u);
    for (int id = 1; id <= 20; ++id) {
        const auto& c = d->cell(id);
        ASSERT_TRUE(c.button) << id;
        // Ids run row by row, left to right.
        EXPECT_EQ(c.button->getName(), "Button_avatar" + std::to_string((id - 1) % 4 + 1)) << id;
        EXPECT_EQ(c.button->getParent(), d->list()->getItem((id - 1) / 4)) << id;
        engine::Node* gray = c.button->getChildByName("Image_gray");
        if (id >= 14) {
            EXPECT_EQ(c._avatarId, 0) << id;
            EXPECT_FALSE(c._person) << id;
            EXPECT_FALSE(c.button->isEnabled()) << id;
            EXPECT_FALSE(shown(gray)) << id;
            EXPECT_FALSE(shown(c.button->getChildByName("Label_name"))) << id;
            continue;
        }
        ASSERT_TRUE(c._person) << id;
        EXPECT_EQ(c._person->_currentPersonId, id);
        EXPECT_FLOAT_EQ(c._person->getScale(), 1.2f);
        const bool locked = id >= 5;  // avatars 5 and up need levels 5 to 70
        EXPECT_EQ(shown(gray), locked) << id;
        EXPECT_EQ(c.unlocked, !locked) << id;
        EXPECT_EQ(shown(c.button->getChildByName("Image_selected")), id == 13) << id;
    }
    EXPECT_EQ(kv::layoutText(d->cell(1).button->getChildByName("Label_name")), "Aaron");
    EXPECT_EQ(kv::layoutText(kv::layoutNode(d->cell(13).button, "Image_gray/Label_unlockLevel")), "Requires\n Level 70");
    EXPECT_EQ(d->selectedId(), 13);
    // A locked cell does not take the selection.
    d->tapCell(13);
    d->tapCell(9);
    EXPECT_EQ(d->selectedId(), 13);
}

TEST_F(AvatarChooser, AtLevelSeventyTheLastAvatarIsOpen) {
    player(70, 1);
    auto d = open();
    EXPECT_TRUE(d->cell(13).unlocked);
    EXPECT_FALSE(shown(d->cell(13).button->getChildByName("Image_gray")));
    tap(d->cell(2).button);  // a cell in view, through the touch path
    EXPECT_EQ(d->selectedId(), 2);
    d->tapCell(13);
    EXPECT_EQ(d->selectedId(), 13);
    EXPECT_TRUE(shown(d->cell(13).button->getChildByName("Image_selected")));
    EXPECT_FALSE(shown(d->cell(1).button->getChildByName("Image_selected")));
    EXPECT_FALSE(shown(d->cell(2).button->getChildByName("Image_selected")));
}

TEST_F(AvatarChooser, OkSendsOnlyAChangeAndTheLastChoice) {
    player(10, 2);
    auto d = open();
    // The same avatar: nothing is sent or changed, and the dialog closes.
    d->tapCell(2);
    d->pressOk();
    rig.advance(10);
    EXPECT_TRUE(setAvatarRequests().empty());
    EXPECT_EQ(avatarEvents, 0);
    EXPECT_FALSE(stack().contains(d.get()));

    auto d2 = open();
    d2->tapCell(1);
    d2->tapCell(6);
    EXPECT_TRUE(setAvatarRequests().empty());  // only a mark until OK
    d2->pressOk();
    EXPECT_EQ(setAvatarRequests(), std::vector<int>{6});
    EXPECT_EQ(kvm::gUser().getAvatar(), 6);
    EXPECT_EQ(avatarEvents, 1);
    EXPECT_EQ(kv::InfoTools::cachedUserInfo(100)->avatar(), 6);
    rig.advance(10);
    EXPECT_FALSE(stack().contains(d2.get()));
}

// The change shows at once; one the server refuses or never answers is put back from the
// server's own record, figures included.
TEST_F(AvatarChooser, ARefusedOrUnansweredChangeIsPutBackFromTheServersRecord) {
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        player(10, 2);
        avatarEvents = 0;
        auto d = open();
        d->tapCell(5);
        d->pressOk();
        auto sent = requests("info.set_avatar");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(kvm::gUser().getAvatar(), 5);
        EXPECT_EQ(avatarEvents, 1);
        std::vector<linktest::Request> fetch;
        if (answered) {
            server->answer(sent[0], errorReply("INFO_AVATAR_LOCKED"));
            rig.advance(1);
            fetch = requests("info.get_by_uid");
        } else {
            // The request is failed by the next time-out sweep; the record is asked for then.
            for (int s = 0; s < 40 && fetch.empty(); ++s) {
                rig.advanceSeconds(1);
                fetch = requests("info.get_by_uid");
            }
        }
        ASSERT_EQ(fetch.size(), 1u);
        EXPECT_EQ(fetch[0].envelope.info().get_by_uid().uid(), 100u);
        pb::main::Response record;
        record.mutable_info()->mutable_get_by_uid()->set_name("me");
        record.mutable_info()->mutable_get_by_uid()->set_level(10);
        record.mutable_info()->mutable_get_by_uid()->set_avatar(2);
        server->answer(fetch[0], record);
        rig.advance(1);
        EXPECT_EQ(kvm::gUser().getAvatar(), 2);
        EXPECT_EQ(avatarEvents, 2) << "the figures move back";
        EXPECT_EQ(kv::InfoTools::cachedUserInfo(100)->avatar(), 2);
    }
    // An accepted change asks for nothing more.
    player(10, 2);
    auto d = open();
    d->tapCell(6);
    d->pressOk();
    auto sent = requests("info.set_avatar");
    ASSERT_EQ(sent.size(), 1u);
    server->answer(sent[0], pb::main::Response());
    rig.advance(1);
    EXPECT_TRUE(requests("info.get_by_uid").empty());
    EXPECT_EQ(kvm::gUser().getAvatar(), 6);
}

}  // namespace
