#pragma once
// The chat panel of a machine room: a layer that slides up over the room with the message list,
// a one-line edit box, ten preset phrases, eighteen emoticons and push-to-talk voice messages.
// Texts, phrases and emoticons share a two-second cool-down; every message goes out as a chat
// record through "slots.chat"; pushed messages of the room come in as received rows.
//
// The server sends the speaker's own messages back to him too (the seat bubbles are drawn from
// that push); the panel drew the row when it sent the message, so it leaves out pushes from the
// own uid and each message is in the list once.
//
// Voice: recording, sending and playing are the native voice service's (PlatformHelper); the
// service reports back through chatSpeak_sendVolice, chatSpeak_receiveVolice and
// chatSpeak_voiceTooShort, which reach the most recently built panel that still exists.
//
// Layout "ChatSpeak.csb" (nodes looked up by name anywhere below the root): Panel_Dark,
// Panel_Root, Image_purple_board, ListView_ChatSpeak, Button_ToTalk, Button_ToText, Button_Submit,
// Button_Talk, btn_exit, voice_too_short, Image_Text_Bg, TextField_Text, ListView_QuickChat /
// Panel_Template / BitmapFontLabel_Content, Button_expression_1..18.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Widget.h"

namespace engine {
class Animation;
class Button;
class ListView;
class Sprite;
}  // namespace engine

namespace kv {

class ChatSpeak : public engine::Layer {
public:
    static constexpr const char kLayoutFile[] = "ChatSpeak.csb";
    static constexpr const char kAtlas[] = "chat_speak.plist";
    static constexpr const char kCoolDownTip[] = "Can only send one message every 2 seconds.";
    static constexpr int kMaxTextChars = 30;
    static constexpr int kBytesPerLine = 34;
    static constexpr float kFontSize = 26;
    static constexpr int64_t kLongestRecordingMs = 60000;
    // The push-to-talk caption while the finger is down: the sign that the service records.
    static constexpr const char kTalkIdle[] = "HOLD TO TALK";
    static constexpr const char kTalkRecording[] = "RECORDING...";
    static constexpr float kMaxVoiceGrowth = 200;

    // Rows of the message list are named by their kind.
    static constexpr const char kRowOwnText[] = "row_own_text";
    static constexpr const char kRowOwnEmo[] = "row_own_emo";
    static constexpr const char kRowReceivedText[] = "row_received_text";
    static constexpr const char kRowReceivedEmo[] = "row_received_emo";
    static constexpr const char kRowOwnVoice[] = "row_own_voice";
    static constexpr const char kRowReceivedVoice[] = "row_received_voice";

    // The ten preset phrases, in order (U+00A0 no-break spaces and the ellipsis kept).
    static const std::vector<std::string>& phrases();

    struct VoiceBubble {
        std::string messageId;  // empty until the service names it
        double dura = 0;        // seconds
        bool isMy = true;
        engine::Button* bubble = nullptr;  // the nine-slice button
        engine::Sprite* btn = nullptr;     // the still icon
        engine::Node* father = nullptr;    // holder of the talking animation
        engine::Sprite* emo = nullptr;
        engine::Widget* row = nullptr;
        float baseWidth = 0;  // width of a message of no length
    };

    static engine::RefPtr<ChatSpeak> create() { return engine::make<ChatSpeak>(); }
    ChatSpeak();
    ~ChatSpeak() override;

    void show();
    void hide();
    bool isChatShow() const { return _isShow; }
    bool isExist() const;

    // The panel's actions as touches run them (after the press feedback and click sound).
    void submit();
    void sendPhrase(size_t position);  // 1-based
    void sendExpressionButton(int button);  // 1..18
    void toTalk();
    void toText();

    // The voice service's callbacks.
    void setBubbleVoiceStyle(const std::string& messageId, int64_t durationMs);
    void receiveVolice(const std::string& messageId, int64_t uid, int64_t durationMs);
    void voiceTooShort();
    void playVoice(VoiceBubble* bubble);

    // Push-to-talk phases on Button_Talk: press, release over it, release away or cancelled.
    void talkPressed();
    void showRecording(bool recording);
    void talkReleased(bool overButton);

    engine::Node* node(std::string_view name) const;
    engine::ListView* messages() const;
    engine::EditBox* editBox() const { return _editBox.get(); }
    int chatCD() const { return _chatCD; }
    const std::vector<std::unique_ptr<VoiceBubble>>& voiceBubbles() const { return _btnItemBar; }
    VoiceBubble* pending() const { return _pending; }
    VoiceBubble* playing() const { return _playingBubble; }
    bool voiceInput() const { return _voiceMode; }

    void onExit() override;

    // The most recently built panel that still exists, or none.
    static ChatSpeak* callbackTarget();

private:
    bool coolDownBlocked();
    void startCoolDown();
    void sendChatSpeak(const std::string& text);
    void sendExpression(int index);
    void evtChatPush(const engine::Value& record);
    void onTouch(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void onAction(engine::Widget* sender);
    engine::RefPtr<engine::Widget> makeRow(const char* name, bool own, uint32_t uid, engine::Node* content,
                                           engine::Node*& bubbleOut, engine::Size contentSize);
    void appendRow(const engine::RefPtr<engine::Widget>& row);
    void scrollDown();
    VoiceBubble* addVoiceBubble(bool own, uint32_t uid, const std::string& messageId, int64_t durationMs, bool placeholder);
    void setDuration(VoiceBubble& b, int64_t durationMs);
    void addLengthLabel(VoiceBubble& b);
    void removeVoiceRow(VoiceBubble* b);
    void stopPlaybackTick();
    void destroy();

    std::vector<int> _CDList{2};
    int _chatCD = 0;
    engine::Scheduler::Handle _cdTick{};
    bool _isShow = true;
    std::string _text;
    bool _voiceMode = false;
    engine::RefPtr<engine::EditBox> _editBox;
    engine::RefPtr<engine::EventListenerCustom> _pushListener;

    std::vector<std::unique_ptr<VoiceBubble>> _btnItemBar;
    VoiceBubble* _pending = nullptr;
    VoiceBubble* _lastConfirmed = nullptr;
    VoiceBubble* _playingBubble = nullptr;
    bool _voiceBuf = false;
    engine::Scheduler::Handle _holdStep{};
    engine::Scheduler::Handle _playTick{};
    double _playElapsed = 0;
    engine::RefPtr<engine::Animation> _myAnimate;
    engine::RefPtr<engine::Animation> _otherAnimate;
    bool _destroyed = false;
};

// The voice service's callbacks; each acts on ChatSpeak::callbackTarget() and does nothing
// without one.
void chatSpeak_sendVolice(const std::string& messageId, int64_t durationMs);
void chatSpeak_receiveVolice(const std::string& messageId, int64_t uid, int64_t durationMs);
void chatSpeak_voiceTooShort();

}  // namespace kv
