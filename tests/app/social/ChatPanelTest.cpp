// The chat panel of the machine rooms: sending with the shared cool-down, received rows (each
// message once, the server echoing the speaker's own), and push-to-talk voice messages through
// the voice service double.
#include <gtest/gtest.h>

#include "SocialRig.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/utils/ChatMessage.h"
#include "engine/ui/Button.h"
#include "engine/labels/BMFont.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/render/TextRasterizer.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Text.h"
#include "slots.pb.h"
#include "support/NodeBoxes.h"
#include "update/LoginLayout.h"

namespace {

using namespace socialtest;
using kv::ChatMessage;
using kv::ChatSpeak;
using kv::chatMessageText;

// Puts a ChatSpeak panel into the rig's scene and works it from three sides: its own methods as
// the player would, messages pushed by the server, and voice events fired by the platform double.
// The results are read back as the chat requests the server received, the calls in the platform
// log and the names of the rows in the message list. Reading the chat requests uses them up, while
// the voice log keeps its calls until it is cleared. Time moves only when a test advances the rig,
// so cool-downs, blinking and playback are checked at chosen moments.
struct ChatPanel : SocialRig {
    engine::RefPtr<ChatSpeak> panel;

    // Each test starts from a closed, still panel: actions begun by building it are stopped, and
    // one frame is run before the server's requests and the voice log are emptied. Without those
    // last two steps, whatever the building sent or called would be counted as the test's own.
    void SetUp() override {
        SocialRig::SetUp();
        panel = ChatSpeak::create();
        scene->addChild(panel, 3000);
        panel->stopAllActions();
        panel->hide();
        rig.advance(1);
        server->take();
        voice().clear();
    }
    native::CallLog& voice() { return rig.doubles.platform->log(); }
    // Gives the first argument of each call with this name, in call order. A call without
    // arguments adds an empty Value, so the size of the result is still the number of calls.
    std::vector<engine::Value> voiceCalls(const std::string& name) {
        std::vector<engine::Value> out;
        for (const auto& c : voice().calls())
            if (c.name == name) out.push_back(c.args.empty() ? engine::Value() : c.args[0]);
        return out;
    }
    // The row's name tells its kind, so one comparison of this list checks the number, kinds and
    // order of the rows.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& r : panel->messages()->getItems()) out.push_back(r->getName());
        return out;
    }
    // Goes through requests(), which takes what it returns: a second call holds just the chats
    // sent since the first. That is why a test can expect an empty list right after a refused
    // send.
    std::vector<std::string> sentChats() {
        std::vector<std::string> out;
        for (const auto& r : requests("slots.chat")) out.push_back(r.envelope.slots().chat().content());
        return out;
    }
    // Runs a frame after the push, so that callers can look at the rows straight away.
    void push(uint32_t from, const std::string& content) {
        pb::main::Response p;
        p.mutable_slots()->mutable_push_chat()->set_from(from);
        p.mutable_slots()->mutable_push_chat()->set_content(content);
        server->push(p);
        rig.advance(1);
    }
    // Enters the text through the keyboard calls of the edit box instead of setting it. The text
    // is inserted, so a test that compares the whole message has to start from an empty box.
    void type(const std::string& text) {
        panel->editBox()->openKeyboard();
        panel->editBox()->insertText(text);
        panel->editBox()->closeKeyboard();
    }
};

TEST_F(ChatPanel, BuildingFillsThePhraseListAndTheRoomsKeepItClosed) {
    ASSERT_EQ(GlobalVar().g_chatContent.size(), 10u);
    // C2 A0 is the no-break space in UTF-8. In such a literal the character after an escape must
    // not be a hex digit, or the compiler would read it as part of the escape.
    EXPECT_EQ(GlobalVar().g_chatContent[0], "Nice\xC2\xA0 to \xC2\xA0meet \xC2\xA0you!");
    EXPECT_EQ(GlobalVar().g_chatContent[8], "Oops\xE2\x80\xA6");
    EXPECT_FALSE(panel->isChatShow());
    // This follows show() and not the life of the node: the panel has been in the scene since
    // SetUp and still answers false.
    EXPECT_FALSE(panel->isExist());
    panel->show();
    EXPECT_TRUE(panel->isChatShow());
    EXPECT_TRUE(panel->isExist());
    // The next room's panel fills the same phrases and takes the voice callbacks.
    GlobalVar().g_chatContent.clear();
    auto next = ChatSpeak::create();
    EXPECT_EQ(GlobalVar().g_chatContent, ChatSpeak::phrases());
    // The first panel is still alive here, so the callbacks go to the panel built last without
    // waiting for the older one to go.
    EXPECT_EQ(ChatSpeak::callbackTarget(), next.get());
}

// The preset phrases hold no-break spaces and an ellipsis: the font of the phrase rows has a glyph
// for every character of every phrase, so that no row shows '?' in their place.
TEST_F(ChatPanel, EveryPhraseRowHasAGlyphForEachOfItsCharacters) {
    auto* list = dynamic_cast<engine::ListView*>(panel->findChildByName("ListView_QuickChat"));
    ASSERT_TRUE(list);
    size_t rows = 0;
    for (const auto& row : list->getItems()) {
        auto* label = row->getChildByName<engine::TextBMFont>("BitmapFontLabel_Content");
        // Rows that are hidden or have no caption are skipped, and the count compared at the end
        // keeps the test from passing when rows are missing.
        if (!label || !row->isVisible()) continue;
        ++rows;
        const engine::BMFont* font = label->getVirtualRenderer()->font();
        ASSERT_TRUE(font) << label->getFntFile();
        const std::string& text = label->getString();
        // No step in the loop header: nextCodePoint() moves i past the whole character. The
        // ellipsis is the three bytes E2 80 A6 but one code point, U+2026, and the font is asked
        // for that one.
        for (size_t i = 0; i < text.size();) {
            const char32_t c = engine::nextCodePoint(text, i);
            EXPECT_TRUE(font->config().glyph(c)) << text << ": U+" << std::hex << static_cast<uint32_t>(c);
        }
    }
    EXPECT_EQ(rows, ChatSpeak::phrases().size());
}

// The close button stands clear of the ready phrases: a tap at the end of the first phrase sends
// it and does not close the panel.
TEST_F(ChatPanel, TheCloseButtonCoversNoReadyPhrase) {
    panel->show();
    // The boxes are measured sixty frames after show(), with the panel open, and not at the moment
    // it starts.
    rig.advance(60);
    engine::Node* close = panel->findChildByName("btn_exit");
    engine::Node* list = panel->findChildByName("ListView_QuickChat");
    ASSERT_TRUE(close && list);
    EXPECT_EQ(boxtest::overlapArea(boxtest::worldBox(close), boxtest::worldBox(list)), 0.0f);
}

TEST_F(ChatPanel, SubmitSendsTheTextOnceAndTheCoolDownRefusesKeepingTheText) {
    panel->submit();  // empty: nothing at all
    EXPECT_TRUE(sentChats().empty());
    // An empty text does not start the cool-down, so a real message can follow at once.
    EXPECT_EQ(panel->chatCD(), 0);
    EXPECT_TRUE(banners().empty());

    type("hello \"you\"");
    panel->submit();
    EXPECT_EQ(sentChats(), std::vector<std::string>{chatMessageText(ChatMessage::CHAT_TYPE_TXT, "hello \"you\"")});
    EXPECT_EQ(rows(), std::vector<std::string>{ChatSpeak::kRowOwnText});
    EXPECT_EQ(panel->editBox()->getText(), "");
    EXPECT_EQ(panel->chatCD(), 2);

    // One second into the two, each of the three ways to send is tried: typed text, phrase and
    // emoticon. They share one cool-down, hence three refusals and three banners.
    rig.advanceSeconds(1);
    type("again");
    panel->submit();
    panel->sendPhrase(3);
    panel->sendExpressionButton(1);
    EXPECT_TRUE(sentChats().empty());
    // The game's banner over the room, one per refusal.
    EXPECT_EQ(banners(), std::vector<std::string>(3, "Can only send one message every 2 seconds."));
    EXPECT_EQ(panel->editBox()->getText(), "again");

    // 1 + 1.05 seconds is just past the two; the extra 0.05 keeps the check away from the very
    // frame on which the cool-down ends.
    rig.advanceSeconds(1.05);
    EXPECT_EQ(panel->chatCD(), 0);
    // Phrases are counted from 1 here: 9 sends g_chatContent[8].
    panel->sendPhrase(9);  // a phrase empties the edit box too
    EXPECT_EQ(sentChats(), std::vector<std::string>{chatMessageText(ChatMessage::CHAT_TYPE_TXT, "Oops\xE2\x80\xA6")});
    EXPECT_EQ(panel->editBox()->getText(), "");
    rig.advanceSeconds(2.05);
    // The button number counts from 1 and the content sent counts from 0, so button 18 sends "17".
    panel->sendExpressionButton(18);
    EXPECT_EQ(sentChats(), std::vector<std::string>{chatMessageText(ChatMessage::CHAT_TYPE_QUICK_EMO, "17")});
    EXPECT_EQ(rows().back(), ChatSpeak::kRowOwnEmo);
}

TEST_F(ChatPanel, EachPushedMessageIsDrawnOnceAndOnlyTextAndEmoticonsMakeRows) {
    type("mine");
    panel->submit();
    // The server sends the speaker's own message back: the row is there already.
    push(100, chatMessageText(ChatMessage::CHAT_TYPE_TXT, "mine"));
    EXPECT_EQ(rows(), std::vector<std::string>{ChatSpeak::kRowOwnText});

    push(200, chatMessageText(ChatMessage::CHAT_TYPE_TXT, "from a friend, while the panel is closed"));
    push(200, chatMessageText(ChatMessage::CHAT_TYPE_QUICK_EMO, "5"));
    // A voice chat message is just a signal and draws nothing; the row of a received voice message
    // comes from the voice service's own event.
    push(200, chatMessageText(ChatMessage::CHAT_TYPE_Voice, "0"));
    push(200, chatMessageText(ChatMessage::CHAT_TYPE_QUICK_CHAT, "2"));
    // Content 17 belongs to button 18, so 18 is one past it and makes no row, while 5 above does.
    push(200, chatMessageText(ChatMessage::CHAT_TYPE_QUICK_EMO, "18"));
    // A Lua statement in place of an encoded chat message. It makes no row, and had it been run,
    // the process would have ended before the next check.
    push(200, "return os.exit()");
    EXPECT_EQ(rows(), (std::vector<std::string>{ChatSpeak::kRowOwnText, ChatSpeak::kRowReceivedText,
                                                 ChatSpeak::kRowReceivedEmo}));
    EXPECT_FALSE(panel->isExist());
    // Received rows sit on the left.
    auto* row = panel->messages()->getItems()[1].get();
    // A child's position is in its row's own coordinates, so half the row's width is the middle to
    // compare with.
    EXPECT_LT(row->getChildByName("avatar_frame")->getPositionX(), row->getContentSize().width / 2);
    auto* own = panel->messages()->getItems()[0].get();
    EXPECT_GT(own->getChildByName("avatar_frame")->getPositionX(), own->getContentSize().width / 2);
}

TEST_F(ChatPanel, AShortHoldSendsNothingAndTheServiceDecides) {
    panel->talkPressed();
    // Half a second is less than the one second after which a held button gets its placeholder row
    // and sends its signal.
    rig.advanceSeconds(0.5);
    panel->talkReleased(true);
    // The wait after the release would bring out a row or a signal from a timer that went on
    // running.
    rig.advanceSeconds(2);
    EXPECT_EQ(voiceCalls("stopTalkYY"), (std::vector<engine::Value>{0, 0}));
    EXPECT_EQ(voiceCalls("startTalkYY"), std::vector<engine::Value>{60000});
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(sentChats().empty());
    // The notice comes from the service's event and not from the panel's own measure of the hold;
    // it is gone about a second later.
    rig.doubles.platform->fireVoiceTooShort();
    EXPECT_TRUE(panel->node("voice_too_short")->isVisible());
    rig.advanceSeconds(1.05);
    EXPECT_FALSE(panel->node("voice_too_short")->isVisible());
}

// Held with a finger, the push-to-talk button shows that it records: its caption reads
// "RECORDING..." and pulses until the finger lifts, then "HOLD TO TALK" again.
TEST_F(ChatPanel, HoldToTalkShowsThatItRecordsWhileTheFingerIsDown) {
    panel->show();
    rig.advanceSeconds(0.5);
    panel->toTalk();
    rig.advance(2);
    engine::Node* talk = panel->node("Button_Talk");
    ASSERT_TRUE(talk && talk->isVisible());
    engine::Node* caption = kv::layoutNode(talk, "BitmapFontLabel_name");
    ASSERT_TRUE(caption);
    EXPECT_EQ(kv::layoutText(caption), ChatSpeak::kTalkIdle);
    const Vec2 p = centre(talk);
    // A real touch at the button's centre, so the button's own touch handling starts the
    // recording, not a direct call to talkPressed().
    touches().touchBegan(1, p);
    rig.advanceSeconds(0.3);
    EXPECT_EQ(voiceCalls("startTalkYY"), std::vector<engine::Value>{60000});
    EXPECT_EQ(kv::layoutText(caption), ChatSpeak::kTalkRecording);
    EXPECT_LT(caption->getOpacity(), 255) << "the caption pulses";
    touches().touchEnded(1, p);
    rig.advance(1);
    EXPECT_EQ(kv::layoutText(caption), ChatSpeak::kTalkIdle);
    // The pulse can stop at any opacity, so the release has to put back full opacity along with
    // the idle caption.
    EXPECT_EQ(caption->getOpacity(), 255);
}

TEST_F(ChatPanel, AThreeSecondHoldBlinksThenShowsItsLengthAndWidth) {
    type("x");
    panel->submit();  // a voice message goes out during the text cool-down
    // The text's own request and calls are dropped, so that the counts below belong to the voice
    // message alone.
    server->take();
    voice().clear();
    const size_t before = rows().size();
    panel->talkPressed();
    rig.advanceSeconds(1.05);
    ASSERT_NE(panel->pending(), nullptr);
    EXPECT_EQ(rows().size(), before + 1);
    EXPECT_EQ(rows().back(), ChatSpeak::kRowOwnVoice);
    // The signal goes out while the button is still held, together with the placeholder row, and
    // not on release.
    EXPECT_EQ(sentChats(), std::vector<std::string>{chatMessageText(ChatMessage::CHAT_TYPE_Voice, "0")});
    rig.advanceSeconds(0.5);
    EXPECT_LT(panel->pending()->bubble->getOpacity(), 255);  // blinking
    rig.advanceSeconds(1.5);
    panel->talkReleased(true);
    EXPECT_EQ(voiceCalls("stopTalkYY").back(), engine::Value(0));
    // Taken before the confirmation, which clears pending(). The bubble itself lives on in the
    // panel, so the pointer stays good for the checks below.
    ChatSpeak::VoiceBubble* b = panel->pending();
    rig.doubles.platform->fireVoiceSent("m-1", 3000);
    EXPECT_EQ(panel->pending(), nullptr);
    EXPECT_EQ(b->messageId, "m-1");
    EXPECT_DOUBLE_EQ(b->dura, 3.0);
    EXPECT_EQ(b->bubble->getOpacity(), 255);
    // Ten points for each second: 3000 ms gives 3.0 seconds and 30 points on top of the base
    // width.
    EXPECT_FLOAT_EQ(b->bubble->getContentSize().width, b->baseWidth + 30);
    EXPECT_TRUE(b->bubble->isTouchEnabled());
    // A confirmation without a pending placeholder changes nothing.
    rig.doubles.platform->fireVoiceSent("m-2", 9000);
    EXPECT_EQ(b->messageId, "m-1");
}

TEST_F(ChatPanel, ASlideAwayRemovesOnlyThePlaceholdersRow) {
    panel->talkPressed();
    rig.advanceSeconds(1.05);
    // A friend's message arrives during the hold, so the placeholder is no longer the last row.
    // Removing the last row on a slide-away would take the friend's message instead.
    rig.doubles.platform->fireVoiceReceived("other-1", 200, 4000);
    ASSERT_EQ(rows(), (std::vector<std::string>{ChatSpeak::kRowOwnVoice, ChatSpeak::kRowReceivedVoice}));
    rig.advanceSeconds(2);
    panel->talkReleased(false);
    EXPECT_EQ(rows(), std::vector<std::string>{ChatSpeak::kRowReceivedVoice});
    EXPECT_EQ(panel->pending(), nullptr);
    EXPECT_EQ(panel->voiceBubbles().size(), 1u);
    EXPECT_EQ(voiceCalls("stopTalkYY").back(), engine::Value(1));
    EXPECT_EQ(sentChats().size(), 1u);  // the signal is not withdrawn
}

TEST_F(ChatPanel, LengthsGrowTheBubbleUpToTwoHundredPoints) {
    struct Case {
        int64_t ms;
        float grow;
        const char* label;
    } cases[] = {{0, 0, "0''"}, {1500, 15, "1''"}, {20000, 200, "20''"}, {25000, 200, "25''"}};
    // The bubble grows by ms / 100 points, up to 200: 1500 gives 15, 20000 gives 200, and 25000
    // would give 250 but stays at 200. The label shows whole seconds, cut and not rounded, and has
    // no such limit: 1500 reads 1'' and 25000 reads 25''.
    for (const auto& c : cases) {
        rig.doubles.platform->fireVoiceReceived("id", 300, c.ms);
        auto* b = panel->voiceBubbles().back().get();
        EXPECT_FLOAT_EQ(b->bubble->getContentSize().width - b->baseWidth, c.grow) << c.ms;
        auto* label = dynamic_cast<engine::Label*>(b->bubble->getChildByName("length"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), c.label);
    }
}

TEST_F(ChatPanel, TappingASecondBubbleStopsTheFirstAndPlaysForItsLength) {
    rig.doubles.platform->fireVoiceReceived("a", 200, 2000);
    rig.doubles.platform->fireVoiceReceived("b", 201, 3000);
    auto* a = panel->voiceBubbles()[0].get();
    auto* b = panel->voiceBubbles()[1].get();
    panel->playVoice(a);
    EXPECT_FALSE(a->btn->isVisible());
    // About half of the first message's two seconds, so it is still playing when the second bubble
    // is tapped.
    rig.advanceSeconds(1.05);
    rig.doubles.platform->setMediaPlaying(true);
    voice().clear();
    panel->playVoice(b);
    EXPECT_EQ(voiceCalls("playMessageYY"), std::vector<engine::Value>{"b"});
    EXPECT_EQ(voice().count("stopMessageYY"), 2u);
    EXPECT_TRUE(a->btn->isVisible());
    EXPECT_FALSE(b->btn->isVisible());
    // The first message would have ended about one second into this wait. The second still shows
    // as playing, so the old end does not reset it.
    rig.advanceSeconds(2.05);
    EXPECT_FALSE(b->btn->isVisible());
    rig.advanceSeconds(1.0);
    EXPECT_TRUE(b->btn->isVisible());  // back to still after its three seconds
    EXPECT_EQ(panel->playing(), nullptr);
}

TEST_F(ChatPanel, CallbacksAfterThePanelIsGoneAreIgnored) {
    panel->removeFromParent();
    // The fixture holds a reference of its own, so leaving the scene is not enough to destroy the
    // panel; this lets go of it.
    panel = nullptr;
    EXPECT_EQ(ChatSpeak::callbackTarget(), nullptr);
    rig.doubles.platform->fireVoiceReceived("late", 5, 1000);
    rig.doubles.platform->fireVoiceSent("late", 1000);
    rig.doubles.platform->fireVoiceTooShort();
    EXPECT_EQ(ChatSpeak::callbackTarget(), nullptr);
}

}  // namespace
