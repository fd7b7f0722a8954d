// Seat bubbles (chat and gift) and the award notice over a seat.
#include <gtest/gtest.h>

#include "CelebrationRig.h"
#include "app/AppMacro.h"
#include "app/game/PopupBubble.h"
#include "app/utils/InfoTools.h"
#include "engine/labels/Label.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Text.h"
#include "info.pb.h"

namespace {

using kv::PopupBubble;

// Builds a message in the text form the reader takes, a table with two string fields, like the
// hand-written cases below.
std::string chat(const std::string& type, const std::string& content) {
    auto t = engine::Value::map();
    t["type"] = type;
    t["content"] = content;
    return tableTostring(t);
}

struct PopupBubbleTest : celebtest::CelebrationRig {
    engine::RefPtr<PopupBubble> bubble() {
        auto b = kv::createPopupBubble();
        scene->addChild(b, 9999);
        return b;
    }
};

TEST(BubbleMessage, OnlyTheFourKindsWithContentInRangeAreRead) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // Emoticons take whole numbers from 0 to 17 and phrases 1 to 10. An emoticon's number ends up
    // in a picture name such as expression_5.png, so "3.png" fails although it starts with a valid
    // digit. The last rows are tables without content or with a number for it, and text that is
    // not a plain table.
    const Case cases[] = {
        {chat("CHAT_TYPE_TXT", "hello"), true},
        {chat("CHAT_TYPE_QUICK_EMO", "0"), true},
        {chat("CHAT_TYPE_QUICK_EMO", "17"), true},
        {chat("CHAT_TYPE_QUICK_EMO", "18"), false},
        {chat("CHAT_TYPE_QUICK_EMO", "-1"), false},
        {chat("CHAT_TYPE_QUICK_EMO", "../../x"), false},
        {chat("CHAT_TYPE_QUICK_EMO", "3.png"), false},
        {chat("CHAT_TYPE_QUICK_CHAT", "1"), true},
        {chat("CHAT_TYPE_QUICK_CHAT", "10"), true},
        {chat("CHAT_TYPE_QUICK_CHAT", "0"), false},
        {chat("CHAT_TYPE_QUICK_CHAT", "11"), false},
        {chat("CHAT_TYPE_Voice", "0"), true},
        {chat("CHAT_TYPE_Voice", "x"), false},
        {chat("CHAT_TYPE_IMAGE", "1"), false},
        {"do local ret={[\"type\"]=\"CHAT_TYPE_TXT\"} return ret end", false},
        {"do local ret={[\"type\"]=\"CHAT_TYPE_TXT\",[\"content\"]=5} return ret end", false},
        {"os.execute('rm -rf /') return {type='CHAT_TYPE_TXT',content='x'}", false},
        {"CHAT_TYPE_TXT", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::readBubbleMessage(c.text).has_value(), c.accepted) << c.text;
    const auto long_ = kv::readBubbleMessage(chat("CHAT_TYPE_TXT", std::string(1000, 'a')));
    ASSERT_TRUE(long_);
    EXPECT_EQ(long_->content.size(), kv::kBubbleTextMaxBytes);
    // A cut never splits a character.
    std::string accents;
    // Each of these characters takes two bytes, so an odd length after the cut would mean that
    // half of one was left behind.
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    const auto cut = kv::readBubbleMessage(chat("CHAT_TYPE_TXT", accents));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->content.size() % 2, 0u);
}

TEST_F(PopupBubbleTest, RejectedMessagesDrawNothingAndTheLayerStillGoes) {
    // One message for each way to fail: a number out of range, text that cannot be parsed, and an
    // unknown type. The layer must still leave within 180 frames, or each bad message would leave
    // an empty layer in the scene.
    for (const std::string& text : {chat("CHAT_TYPE_QUICK_EMO", "99"), std::string("{bad"), chat("X", "1")}) {
        auto b = bubble();
        b->drawPopupBubble(300, 300, text);
        EXPECT_EQ(b->box(), nullptr);
        EXPECT_EQ(b->holder()->getChildrenCount(), 0u);
        rig.advance(180);
        EXPECT_EQ(b->getParent(), nullptr);
    }
}

TEST_F(PopupBubbleTest, TextBubbleIsSizedByItsLinesAndKeptBelowTheTop) {
    auto b = bubble();
    // 12 bytes a line and at most 4: 30 letters make three lines.
    b->drawPopupBubble(200, 300, chat("CHAT_TYPE_TXT", std::string(30, 'w')));
    ASSERT_NE(b->box(), nullptr);
    // One line gives 56 and three give 148, so each further line adds 46. The 30 letters split
    // into 12, 12 and 6, which makes two line breaks.
    EXPECT_EQ(b->box()->getContentSize().height, 148);
    EXPECT_EQ(b->box()->getPosition(), engine::Vec2(200, 300));
    EXPECT_EQ(b->box()->getScaleX(), 1);
    auto* text = dynamic_cast<engine::Label*>(b->content());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::count(text->getString().begin(), text->getString().end(), '\n'), 2);
    // The text hangs from its top edge: 10 to the right of the box's position and 5 below the
    // box's top, at y 443.
    EXPECT_EQ(text->getPosition(), engine::Vec2(210, 300 + 148 - 5));

    auto shortOne = bubble();
    shortOne->drawPopupBubble(200, 300, chat("CHAT_TYPE_TXT", "a"));
    EXPECT_EQ(shortOne->box()->getContentSize().width, 50);
    EXPECT_EQ(shortOne->box()->getContentSize().height, 56);

    auto high = bubble();
    high->drawPopupBubble(200, 740, chat("CHAT_TYPE_TXT", "hi there"), true);
    // At 740 a one-line box of 56 would reach 796, past the height of 768, so it is pulled down to
    // 702, leaving 10 free above it.
    EXPECT_EQ(high->box()->getPositionY(), 768 - 10 - 56);
    EXPECT_EQ(high->box()->getScaleX(), -1) << "a left-hand box is mirrored about the point";
    // The text is placed apart from the mirrored box: it is anchored by its top right corner, 5
    // left of the point.
    EXPECT_EQ(high->content()->getAnchorPoint(), engine::Vec2(1, 1));
    EXPECT_EQ(high->content()->getPositionX(), 195);
}

TEST_F(PopupBubbleTest, EmoticonMirrorsToTheLeftVoiceNeverDoesPhraseUsesTheList) {
    auto emo = bubble();
    emo->drawPopupBubble(300, 300, chat("CHAT_TYPE_QUICK_EMO", "5"), true);
    auto* face = dynamic_cast<engine::Sprite*>(emo->content());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getSpriteFrame()->getName(), "expression_5.png");
    EXPECT_EQ(emo->box()->getScaleX(), -1);
    // The box is the 64 by 64 picture plus 20 in width and 40 in height. The face sits in the
    // box's own coordinates, at half its width and 10 above half its height.
    EXPECT_EQ(emo->box()->getContentSize(), engine::Size(64 + 20, 64 + 40));
    EXPECT_EQ(face->getPosition(), engine::Vec2(42, 52 + 10));

    auto voice = bubble();
    voice->drawPopupBubble(300, 300, chat("CHAT_TYPE_Voice", "0"), true);
    EXPECT_EQ(voice->box()->getScaleX(), 1);
    EXPECT_EQ(dynamic_cast<engine::Sprite*>(voice->content())->getSpriteFrame()->getName(), "l_z_yh.png");

    // Phrase numbers count from 1: with this list 2 is the last one. 9 passes the reader's 1 to 10
    // check but has no entry, so drawing needs a check against the list as well.
    GlobalVar().g_chatContent = {"Hello!", "Good luck!"};
    auto phrase = bubble();
    phrase->drawPopupBubble(300, 300, chat("CHAT_TYPE_QUICK_CHAT", "2"), true);
    ASSERT_NE(phrase->box(), nullptr);
    const engine::Size s = phrase->box()->getContentSize();
    EXPECT_NEAR(phrase->box()->getPositionX(), 300 - 0.9f * s.width, 1e-3);
    EXPECT_EQ(phrase->content()->getScale(), 0.5f);
    auto missing = bubble();
    missing->drawPopupBubble(300, 300, chat("CHAT_TYPE_QUICK_CHAT", "9"));
    EXPECT_EQ(missing->box(), nullptr) << "a number without a phrase draws nothing";
}

TEST_F(PopupBubbleTest, GiftBubbleShowsTheSendersPictureAndShortName) {
    auto b = bubble();
    b->drawGiftPopupBubble(77, 400, 300);
    EXPECT_EQ(b->nameLabel(), nullptr) << "no record yet: default picture, no name";
    // The box sits 26 left of and 40 above the given point.
    EXPECT_EQ(b->box()->getPosition(), engine::Vec2(374, 340));
    auto info = std::make_shared<kv::pb::info::UserInfo>();
    info->set_name("Alexandria");
    info->set_icon("http://localhost/p.png");
    info->set_avatar(1);
    kv::InfoTools::instance().dealUserInfo(info, 77);
    auto named = bubble();
    named->drawGiftPopupBubble(77, 400, 300, true);
    auto* name = dynamic_cast<engine::Text*>(named->nameLabel());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getString(), ovCheckNameLen("Alexandria", 6));
    EXPECT_EQ(named->box()->getScaleX(), -1);
    rig.advance(180);
    EXPECT_EQ(named->getParent(), nullptr);
}

TEST_F(PopupBubbleTest, DestroyRemovesAPendingBubbleOnceAndIsHarmlessLater) {
    auto b = bubble();
    b->drawPopupBubble(300, 300, chat("CHAT_TYPE_TXT", "hey"));
    EXPECT_TRUE(b->isPending());
    b->destroyPopupBubble();
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_FALSE(b->isPending());
    // A second destroy must do nothing, also when the bubble has already left by its timer, as
    // timed does below; the RefPtr keeps the object valid for the late call.
    b->destroyPopupBubble();
    auto timed = bubble();
    timed->drawPopupBubble(300, 300, chat("CHAT_TYPE_TXT", "hey"));
    // The bubble lives for 180 frames: it is still there after 179 and gone on the next.
    rig.advance(179);
    EXPECT_EQ(timed->getParent(), scene);
    rig.advance(1);
    EXPECT_EQ(timed->getParent(), nullptr);
    timed->destroyPopupBubble();
}

TEST_F(PopupBubbleTest, NoticeShowsItsKindAndCallsBackASecondAfterItsFrameEvent) {
    auto seat = engine::Node::create();
    seat->setContentSize({120, 80});
    scene->addChild(seat);
    int calls = 0;
    auto tips = kv::BonusTips::create(seat.get(), 2, [&] { ++calls; });
    ASSERT_EQ(tips->rootNode()->getParent(), seat.get());
    EXPECT_EQ(tips->rootNode()->getPosition(), engine::Vec2(60, 40));
    EXPECT_FALSE(tips->tipsJackpot()->isVisible());
    EXPECT_TRUE(tips->tipsMegawin()->isVisible());
    EXPECT_FALSE(tips->tipsBigwin()->isVisible());
    // Once the test lets go of its reference, the notice has to stay alive by itself until its
    // callback has run.
    tips.reset();  // the notice keeps itself
    // From frame 70 to the event at 95 is 25 frames, and a second is 60, so the callback is due at
    // about 85: none after 84, one after 86.
    rig.advance(25 + 59);  // the event at frame 95 of 70-100, then one second
    EXPECT_EQ(calls, 0);
    rig.advance(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seat->getChildrenCount(), 0u);
    // An unknown kind shows none of the three pictures but still calls back, so a caller waiting
    // for the callback goes on.
    auto none = kv::BonusTips::create(seat.get(), 7, [&] { ++calls; });
    EXPECT_FALSE(none->tipsJackpot()->isVisible() || none->tipsMegawin()->isVisible() || none->tipsBigwin()->isVisible());
    rig.advance(100);
    EXPECT_EQ(calls, 2);
}

}  // namespace

#include "app/game/RoomHooks.h"
#include "app/kavoria/kvv_awardEffect.h"
#include "app/kavoria/kvv_levelup.h"
#include "app/ui/PlayerPerson.h"
#include "engine/ui/Button.h"

namespace {

// The hooks hand out plain nodes, so dynamic_cast is what shows that the right class was built
// behind them. An unknown award kind gives null, which the caller has to expect.
TEST_F(PopupBubbleTest, TheRoomReachesTheCelebrationsThroughItsHooks) {
    const kv::RoomHooks& hooks = kv::roomHooks();
    ASSERT_TRUE(hooks.awardEffect && hooks.levelUp && hooks.createFigure && hooks.chatBubble && hooks.bonusTips);
    auto award = hooks.awardEffect("effect_megawin", 900, false, false, nullptr, {}, 2);
    auto* layer = dynamic_cast<kvv::AwardEffect*>(award.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->_player, 2);
    EXPECT_EQ(hooks.awardEffect("no such kind", 1, true, true, nullptr, {}, 1), nullptr);
    EXPECT_NE(dynamic_cast<kvv::Levelup*>(hooks.levelUp(3, 10).get()), nullptr);
    // The uid matters here: it gives the figure the tap button that is read further down.
    auto figure = hooks.createFigure(12);
    auto* person = dynamic_cast<kv::PlayerPerson*>(figure.get());
    ASSERT_NE(person, nullptr);
    hooks.changePerson(figure.get(), 2);
    EXPECT_EQ(person->_currentPersonId, 2);
    hooks.setFigureTouchable(figure.get(), false);
    EXPECT_FALSE(person->_btnSprite->isTouchEnabled());
    engine::Node* b = hooks.chatBubble(scene, 2557, {100, 100}, chat("CHAT_TYPE_TXT", "hi"), false);
    ASSERT_NE(b, nullptr);
    // The number passed to the hook becomes the child's tag in the scene, so the bubble can be
    // found by it until it is destroyed.
    EXPECT_EQ(scene->getChildByTag(2557), b);
    hooks.destroyChatBubble(b);
    EXPECT_EQ(scene->getChildByTag(2557), nullptr);
}

}  // namespace
