/*
 * Runs the chat panel: typed text, quick phrases, expressions and voice messages, drawn as rows in
 * one list. Outgoing text and expressions pass a cool-down, add their own row and go to the slots
 * model; incoming ones arrive through a custom event. Voice goes through the platform helper,
 * whose results come back by the free functions at the end and the `g_target` panel. A held talk
 * button creates a placeholder row in `_pending`, which setBubbleVoiceStyle later completes.
 * `_btnItemBar` owns the voice records that playback, confirmation and removal share.
 */
#include "app/ui/dialogs/ChatSpeak.h"

#include <algorithm>
#include <cmath>

#include "app/AppMacro.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/utils/ChatMessage.h"
#include "app/utils/InfoTools.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/labels/Label.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Panel.h"
#include "info.pb.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

// Set by the constructor, so the newest panel receives the callbacks, and cleared in destroy.
ChatSpeak* g_target = nullptr;  // the voice callbacks' panel

// Tags let the blink or the pulse be stopped without ending other actions on the same node.
constexpr int kBlinkTag = 0x5171;
constexpr int kRecordingTag = 0x5172;
constexpr float kRowGap = 8;
constexpr float kBubblePadX = 30;
constexpr float kBubblePadY = 20;

void retime() {
    if (auto* c = EventCenterGlobal::find()) c->sendEvent(EventType::EVT_MACHINE_RETIME);
}

// Measures a frame through a throwaway sprite. The frame must already be in the frame cache, which
// is why the constructor loads the atlases first.
engine::Size frameSize(const std::string& frame) {
    auto probe = engine::Sprite::createWithSpriteFrameName(frame);
    return probe->getContentSize();
}

// A message row with the speaker's framed avatar in its top corner on the speaker's side (the
// player's on the right), showing his cached picture.
engine::RefPtr<engine::Panel> avatarRow(const std::string& name, engine::Size size, const std::string& avatarFrame,
                                        engine::Size fs, bool own, uint32_t uid) {
    auto row = engine::Panel::create();
    row->setName(name);
    row->setContentSize(size);
    auto frame = engine::Sprite::createWithSpriteFrameName(avatarFrame);
    frame->setName("avatar_frame");
    frame->setPosition({own ? size.width - fs.width / 2 : fs.width / 2, size.height - fs.height / 2});
    row->addChild(frame);
    auto avatar = engine::ImageView::create("person_icon_default.png");
    avatar->setName("avatar");
    const float aw = avatar->getContentSize().width;
    // Fits the picture 4 units narrower than its frame: a frame 84 wide and a picture 100 wide
    // give a scale of 0.8.
    if (aw > 0) avatar->setScale((fs.width - 4) / aw);
    avatar->setPosition({fs.width / 2, fs.height / 2});
    frame->addChild(avatar);
    // Own rows are built with uid 0, so the player's id is taken from the global string instead.
    const uint32_t who = own ? static_cast<uint32_t>(std::strtoul(GlobalVar().g_userId.c_str(), nullptr, 10)) : uid;
    // Reads the cache only; without a cached record the row keeps the default picture.
    if (auto info = InfoTools::cachedUserInfo(who)) ovImageBinding(avatar.get(), info->icon());
    return row;
}

}  // namespace

// One static list serves the quick-chat rows, the global copy and sendPhrase. Its order matters,
// because a row's index is what picks the phrase to send.
const std::vector<std::string>& ChatSpeak::phrases() {
    // The UTF-8 form of a no-break space. The phrases are passed on for sending as they stand,
    // these bytes included.
    static const std::string nb = "\xC2\xA0";
    static const std::vector<std::string> list = {
        "Nice" + nb + " to " + nb + "meet " + nb + "you!",
        "Hi," + nb + " Guys~",
        "Let's" + nb + " Play!",
        "Well " + nb + "played!",
        "Good" + nb + " luck!",
        "Thanks!",
        "More " + nb + "Chips!",
        "Congratulations.",
        "Oops\xE2\x80\xA6",
        "Unlucky.",
    };
    return list;
}

ChatSpeak* ChatSpeak::callbackTarget() { return g_target; }

ChatSpeak::ChatSpeak() {
    auto& frames = engine::Director::getInstance().getMedia().frames();
    frames.addSpriteFramesWithFile(kAtlas);
    frames.addSpriteFramesWithFile("expression.plist");
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    addChild(layout);
    const engine::Size vs = ovGetVisiableSize();

    if (auto* dark = dynamic_cast<engine::Widget*>(node("Panel_Dark"))) {
        dark->setVisible(false);
        dark->setTouchEnabled(false);
    }
    if (engine::Node* board = node("Image_purple_board"))
        board->setContentSize({vs.width, board->getContentSize().height});
    // The panel starts in text mode, so the voice controls stay hidden until toTalk; the notice
    // waits for voiceTooShort.
    for (const char* hidden : {"Button_ToText", "Button_Talk", "Image_Text_Bg", "voice_too_short"})
        if (engine::Node* n = node(hidden)) n->setVisible(false);
    // The layout's text field serves as a placement guide: the edit box takes its size, position
    // and parent, and the field is then hidden.
    if (engine::Node* field = node("TextField_Text")) {
        _editBox = engine::EditBox::create(field->getContentSize(), "l_wak.png", engine::Widget::TextureResType::PLIST);
        _editBox->setName("EditBox_Text");
        _editBox->setAnchorPoint({0, 0.5f});
        _editBox->setPosition(field->getPosition());
        _editBox->setFont("Paint Boy", 20);
        _editBox->setFontColor(engine::Color3B{0, 0, 0});
        _editBox->setPlaceHolder("");
        _editBox->setMaxLength(kMaxTextChars);
        _editBox->setReturnType(engine::EditBox::KeyboardReturnType::SEND);
        // The return key only ends editing; Submit sends.
        _editBox->registerEditBoxHandler([this](const std::string& e, engine::EditBox* b) {
            if (e == "changed" || e == "return") _text = b->getText();
        });
        field->getParent()->addChild(_editBox);
        field->setVisible(false);
    }
    if (!GlobalVar().g_isIPad)
        if (engine::Node* body = node("Panel_Root"))
            body->setScaleY(static_cast<float>(body->getScaleY() * GlobalVar().g_NotPad_UI_Scale));

    GlobalVar().g_chatContent = phrases();
    if (auto* quick = dynamic_cast<engine::ListView*>(node("ListView_QuickChat"))) {
        quick->setBounceEnabled(false);
        // The first row of the layout is the template. It is made the item model before the list
        // is emptied, and the list is refilled in phrase order, so item indices match the phrase
        // list.
        if (engine::Widget* tmpl = quick->getItem(0)) {
            quick->setItemModel(tmpl);
            quick->removeAllItems();
            for (const auto& p : phrases()) {
                quick->pushBackDefaultItem();
                engine::Widget* row = quick->getItems().back().get();
                row->setTouchEnabled(true);
                setLayoutText(row->findChildByName("BitmapFontLabel_Content"), p);
            }
        }
        quick->addEventListener([this](engine::Widget* sender, engine::ListView::EventType type) {
            retime();
            if (type != engine::ListView::EventType::ON_SELECTED_ITEM_END) return;
            auto* l = static_cast<engine::ListView*>(sender);
            const auto index = l->getCurSelectedIndex();
            // The list counts from 0 and sendPhrase from 1: the first row sends position 1, which
            // is phrases()[0].
            if (index >= 0) sendPhrase(static_cast<size_t>(index) + 1);
        });
    }

    std::vector<std::string> buttons = {"Panel_Dark", "Button_ToText", "Button_ToTalk", "Button_Submit", "Button_Talk", "btn_exit"};
    for (int i = 1; i <= 18; ++i) buttons.push_back("Button_expression_" + std::to_string(i));
    for (const auto& name : buttons)
        if (auto* w = dynamic_cast<engine::Widget*>(node(name)))
            w->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onTouch(s, t); });
    if (engine::Node* exit = node("btn_exit")) exit->setLocalZOrder(100);

    _pushListener = engine::EventListenerCustom::create(EventType::EVT_SLOTS_CHAT_PUSH,
                                                        [this](engine::EventCustom* e) { evtChatPush(e->getUserData()); });
    // A fixed-priority listener is not tied to this node's life, and its callback captures `this`,
    // so destroy has to remove it.
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithFixedPriority(_pushListener, 1);

    _myAnimate = engine::Animation::createWithFrameSequence("l_z_yh", 0, 3, 0.2f);
    _myAnimate->setRestoreOriginalFrame(true);
    _otherAnimate = engine::Animation::createWithFrameSequence("l_y_yh", 0, 3, 0.2f);
    _otherAnimate->setRestoreOriginalFrame(true);
    _isShow = true;
    g_target = this;
}

ChatSpeak::~ChatSpeak() { destroy(); }

void ChatSpeak::onExit() {
    destroy();
    engine::Layer::onExit();
}

// Reached from onExit and the destructor, and effective once. The push listener goes first, so
// that no message can add a row during the teardown.
void ChatSpeak::destroy() {
    if (_destroyed) return;
    _destroyed = true;
    if (_pushListener) engine::Director::getInstance().getEventDispatcher().removeEventListener(_pushListener);
    _pushListener = nullptr;
    engine::Director::getInstance().getMedia().frames().removeSpriteFramesFromFile(kAtlas);
    _myAnimate = nullptr;
    _otherAnimate = nullptr;
    unschedule("chat_cd");
    unschedule("voice_play");
    unschedule("voice_hold");
    // Cleared only if it still points here: a newer panel may have taken over before this one was
    // destroyed, and must keep its callbacks.
    if (g_target == this) g_target = nullptr;
}

// Searches the first child, so the layout has to stay the first node added to the panel. The
// layout's root is compared by name itself before its descendants are searched.
engine::Node* ChatSpeak::node(std::string_view name) const {
    if (getChildren().empty()) return nullptr;
    engine::Node* root = getChildren().front().get();
    return root->getName() == name ? root : root->findChildByName(name);
}

engine::ListView* ChatSpeak::messages() const { return dynamic_cast<engine::ListView*>(node("ListView_ChatSpeak")); }

// Follows the dark backdrop, which hide switches off at once, so this turns false while the panel
// is still sliding out.
bool ChatSpeak::isExist() const {
    engine::Node* dark = node("Panel_Dark");
    return dark && dark->isVisible();
}

void ChatSpeak::show() {
    _isShow = true;
    if (auto* dark = dynamic_cast<engine::Widget*>(node("Panel_Dark"))) {
        dark->setVisible(true);
        dark->setTouchEnabled(true);
    }
    const engine::Vec2 o = ovGetVisiablePosition(0, 0);
    const engine::Size vs = ovGetVisiableSize();
    if (engine::Node* body = node("Panel_Root")) {
        // Ends a slide still under way, so that a quick show after hide does not leave two moves
        // pulling at the same node.
        body->stopAllActions();
        body->runAction(engine::MoveTo::create(0.2f, {o.x + vs.width / 2, o.y}));
    }
}

void ChatSpeak::hide() {
    _isShow = false;
    const engine::Vec2 o = ovGetVisiablePosition(0, 0);
    const engine::Size vs = ovGetVisiableSize();
    if (engine::Node* body = node("Panel_Root")) {
        body->stopAllActions();
        // Moves the panel a full screen height below the visible origin: with origin y 0 and
        // height 720 it ends at y -720.
        body->runAction(engine::MoveTo::create(0.2f, {o.x + vs.width / 2, -(o.y + vs.height)}));
    }
    if (auto* dark = dynamic_cast<engine::Widget*>(node("Panel_Dark"))) {
        dark->setVisible(false);
        dark->setTouchEnabled(false);
    }
    PlatformHelper::getInstance().stopMessageYY();
    if (_lastConfirmed && _lastConfirmed->emo) _lastConfirmed->emo->stopAllActions();
}

// ---- touches

void ChatSpeak::onTouch(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    using T = engine::Widget::TouchEventType;
    retime();
    // Talk works by holding, so it acts on both press and release; the other controls act only
    // when the touch ends, through onAction.
    const bool talk = sender == node("Button_Talk");
    if (phase == T::BEGAN) {
        sender->setScale(sender->getScaleX() * 1.03f, sender->getScaleY() * 1.03f);
        sender->setColor({145, 145, 145});
        if (talk) talkPressed();
        return;
    }
    if (phase == T::MOVED) return;
    // Both ENDED and CANCELED arrive here, so the press scale is undone either way. For Talk, a
    // cancel discards the recording's row, while an ordinary release keeps it.
    sender->setScale(sender->getScaleX() / 1.03f, sender->getScaleY() / 1.03f);
    sender->setColor({255, 255, 255});
    if (phase == T::CANCELED) {
        if (talk) talkReleased(false);
        return;
    }
    ovPlayEffect("effect_click.mp3");
    if (talk) {
        talkReleased(true);
        return;
    }
    onAction(sender);
}

void ChatSpeak::onAction(engine::Widget* sender) {
    const std::string& name = sender->getName();
    if (name == "Panel_Dark" || name == "btn_exit") {
        hide();
    } else if (name == "Button_ToTalk") {
        toTalk();
    } else if (name == "Button_ToText") {
        toText();
    } else if (name == "Button_Submit") {
        submit();
    } else if (name.rfind("Button_expression_", 0) == 0) {
        // The prefix is 18 characters long, so the number starts at offset 18:
        // "Button_expression_12" gives 12.
        sendExpressionButton(std::atoi(name.c_str() + 18));
    } else {
        // Voice bubbles all share one name, so the tapped one is found by comparing pointers.
        for (const auto& b : _btnItemBar)
            if (b->bubble == sender) return playVoice(b.get());
    }
}

// Swaps the edit box for the hold-to-talk button; toText is the exact reverse. `_editBox` may be
// null when the layout has no text field.
void ChatSpeak::toTalk() {
    _voiceMode = true;
    for (auto [name, shown] : {std::pair{"Button_ToText", true}, std::pair{"Button_Talk", true}, std::pair{"Button_ToTalk", false}})
        if (engine::Node* n = node(name)) n->setVisible(shown);
    if (_editBox) _editBox->setVisible(false);
}

void ChatSpeak::toText() {
    _voiceMode = false;
    for (auto [name, shown] : {std::pair{"Button_ToText", false}, std::pair{"Button_Talk", false}, std::pair{"Button_ToTalk", true}})
        if (engine::Node* n = node(name)) n->setVisible(shown);
    if (_editBox) _editBox->setVisible(true);
}

// ---- cool-down and sending

bool ChatSpeak::coolDownBlocked() {
    if (_chatCD <= 0) return false;
    socialSeams().tips(kCoolDownTip);
    return true;
}

// Counts down once a second from the first entry of `_CDList`; an entry of 5 would free sending at
// the fifth tick. Unscheduling first keeps a restart from leaving two timers under the same key.
void ChatSpeak::startCoolDown() {
    _chatCD = _CDList.front();
    unschedule("chat_cd");
    schedule(
        [this](float) {
            if (--_chatCD <= 0) unschedule("chat_cd");
        },
        1.0f, "chat_cd");
}

void ChatSpeak::submit() {
    // Reads the box directly, so text counts even if no "changed" event has copied it into
    // `_text`.
    const std::string text = _editBox ? _editBox->getText() : _text;
    if (text.empty()) return;
    if (coolDownBlocked()) return;
    _text = text;
    sendChatSpeak(_text);
    startCoolDown();
}

void ChatSpeak::sendPhrase(size_t position) {
    if (position < 1 || position > phrases().size()) return;
    if (coolDownBlocked()) return;
    startCoolDown();
    sendChatSpeak(phrases()[position - 1]);
}

void ChatSpeak::sendExpressionButton(int button) {
    if (button < 1 || button > ChatMessage::kEmoticonCount) return;
    if (coolDownBlocked()) return;
    startCoolDown();
    // Buttons count from 1 and pictures from 0: button 5 shows expression_4.png and sends "4".
    sendExpression(button - 1);
}

// Adds the row at once, without waiting for the server, whose echo evtChatPush drops. The broken
// text is for display only; the message carries the text as typed. The row is drawn even when no
// slots model exists to send it.
void ChatSpeak::sendChatSpeak(const std::string& text) {
    if (text.empty()) return;
    auto [broken, lines] = checkLengthForNewLine(text, kBytesPerLine);
    auto label = engine::Label::createWithSystemFont(broken, "Marker Felt", kFontSize);
    // The height allows one font size more than the reported count: 2 gives three font sizes.
    const engine::Size size{calcFontSize(broken, kFontSize).width, kFontSize * static_cast<float>(lines + 1)};
    engine::Node* bubble = nullptr;
    appendRow(makeRow(kRowOwnText, true, 0, label, bubble, size));
    scrollDown();
    if (auto* slots = kvm::SlotsGlobal::find()) slots->sendChat(chatMessageText(ChatMessage::CHAT_TYPE_TXT, text));
    // `text` can be a reference to `_text`, as it is from submit, so clearing must come after the
    // message has been built.
    _text.clear();
    if (_editBox) _editBox->setText("");
}

void ChatSpeak::sendExpression(int index) {
    auto picture = engine::Sprite::createWithSpriteFrameName("expression_" + std::to_string(index) + ".png");
    engine::Node* bubble = nullptr;
    appendRow(makeRow(kRowOwnEmo, true, 0, picture, bubble, picture->getContentSize()));
    scrollDown();
    if (auto* slots = kvm::SlotsGlobal::find())
        slots->sendChat(chatMessageText(ChatMessage::CHAT_TYPE_QUICK_EMO, std::to_string(index)));
}

// Turns a pushed record into a row on the left. A message that cannot be parsed, or a kind other
// than text and expression, is dropped without scrolling.
void ChatSpeak::evtChatPush(const engine::Value& record) {
    const auto m = parseChatMessage(record.get("msg").asString());
    if (!m) return;
    const auto uid = static_cast<uint32_t>(record.get("uid").asInt());
    // The server echoes the speaker's own messages; the row went in when they were sent.
    if (std::to_string(uid) == GlobalVar().g_userId) return;
    engine::Node* bubble = nullptr;
    if (m->type == ChatMessage::CHAT_TYPE_TXT) {
        auto probe = checkLengthForNewLine(m->content, kBytesPerLine);
        const float width = calcFontSize(probe.first, kFontSize).width;
        auto label = engine::Label::createWithSystemFont(m->content, "Marker Felt", kFontSize, {width + 2, 0});
        // Takes the larger of the label's real height and the estimate from the line count, so
        // that a label that wraps further still fits its bubble.
        const engine::Size size{width, std::max(label->getContentSize().height, kFontSize * (probe.second + 1))};
        appendRow(makeRow(kRowReceivedText, false, uid, label, bubble, size));
    } else if (m->type == ChatMessage::CHAT_TYPE_QUICK_EMO) {
        auto picture = engine::Sprite::createWithSpriteFrameName("expression_" + std::to_string(std::stoi(m->content)) + ".png");
        appendRow(makeRow(kRowReceivedEmo, false, uid, picture, bubble, picture->getContentSize()));
    } else {
        return;  // voice arrives through the voice service; other kinds are not drawn here
    }
    scrollDown();
}

// ---- rows

engine::RefPtr<engine::Widget> ChatSpeak::makeRow(const char* name, bool own, uint32_t uid, engine::Node* content,
                                                  engine::Node*& bubbleOut, engine::Size contentSize) {
    engine::ListView* list = messages();
    // The width of 600 is used only when the layout has no message list.
    const float width = list ? list->getContentSize().width : 600;
    const std::string avatarFrame = own ? "l_ztx.png" : "l_ytx.png";
    const std::string bubbleFrame = own ? "l_z_wk.png" : "l_y_wk.png";
    const engine::Size fs = frameSize(avatarFrame);
    const engine::Size bs = frameSize(bubbleFrame);
    // The bubble never gets smaller than its frame picture. Content of 100 by 20 with a 60 by 50
    // frame gives 130 by 50; beside an avatar frame 80 high the row is then 80 + 8 = 88 high.
    const engine::Size bubbleSize{std::max(contentSize.width + kBubblePadX, bs.width),
                                  std::max(contentSize.height + kBubblePadY, bs.height)};
    const float height = std::max(fs.height, bubbleSize.height) + kRowGap;

    auto row = avatarRow(name, {width, height}, avatarFrame, fs, own, uid);

    auto bubble = engine::NineSliceSprite::createWithSpriteFrameName(bubbleFrame);
    bubble->setName("bubble");
    bubble->setContentSize(bubbleSize);
    // Anchored at the top corner nearest the avatar, so a wider bubble grows towards the middle of
    // the list. In a row 600 wide with an avatar frame of 80, an own bubble's right edge is at
    // 514.
    bubble->setAnchorPoint({own ? 1.0f : 0.0f, 1.0f});
    bubble->setPosition({own ? width - fs.width - 6 : fs.width + 6, height});
    row->addChild(bubble);
    if (content) {
        content->setName("content");
        content->setAnchorPoint({0.5f, 0.5f});
        content->setPosition({bubbleSize.width / 2, bubbleSize.height / 2});
        if (auto* label = dynamic_cast<engine::Label*>(content)) label->setTextColor({0, 0, 0, 255});
        bubble->addChild(content);
    }
    bubbleOut = bubble.get();
    return row;
}

void ChatSpeak::appendRow(const engine::RefPtr<engine::Widget>& row) {
    if (engine::ListView* l = messages()) l->pushBackCustomItem(row.get());
}

void ChatSpeak::scrollDown() {
    if (engine::ListView* l = messages()) {
        // The new row must be laid out first, or the scroll would use the list's old height.
        l->forceDoLayout();
        l->scrollToBottom(0.3f, true);
    }
}

// ---- voice

ChatSpeak::VoiceBubble* ChatSpeak::addVoiceBubble(bool own, uint32_t uid, const std::string& messageId, int64_t durationMs,
                                                   bool placeholder) {
    engine::ListView* list = messages();
    const float width = list ? list->getContentSize().width : 600;
    const std::string avatarFrame = own ? "l_ztx.png" : "l_ytx.png";
    const std::string bubbleFrame = own ? "l_z_wk.png" : "l_y_wk.png";
    const std::string iconFrame = own ? "l_z_yh.png" : "l_y_yh.png";
    const engine::Size fs = frameSize(avatarFrame);
    const engine::Size bs = frameSize(bubbleFrame);
    const engine::Size is = frameSize(iconFrame);
    const float height = std::max(fs.height, bs.height) + kRowGap;

    auto b = std::make_unique<VoiceBubble>();
    b->isMy = own;
    b->messageId = messageId;
    const float base = std::max(is.width + 36, bs.width);
    // The width that setDuration grows from. An own bubble starts 10 wider than the base; its
    // placeholder is drawn at base + 5 until it is confirmed.
    b->baseWidth = own ? base + 10 : base;

    auto row = avatarRow(own ? kRowOwnVoice : kRowReceivedVoice, {width, height}, avatarFrame, fs, own, uid);

    auto bubble = engine::Button::create("#" + bubbleFrame, "#" + bubbleFrame, "", engine::Widget::TextureResType::PLIST);
    bubble->setName("voice_bubble");
    bubble->setScale9Enabled(true);
    bubble->setContentSize({placeholder ? base + 5 : b->baseWidth, bs.height});
    bubble->setAnchorPoint({own ? 1.0f : 0.0f, 1.0f});
    bubble->setPosition({own ? width - fs.width - 6 : fs.width + 6, height});
    // A placeholder has no message to play yet; setBubbleVoiceStyle turns touch on once it has an
    // id.
    bubble->setTouchEnabled(!placeholder);
    bubble->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onTouch(s, t); });
    row->addChild(bubble);
    auto still = engine::Sprite::createWithSpriteFrameName(iconFrame);
    still->setName("still");
    bubble->addChild(still);
    b->bubble = bubble.get();
    b->btn = still.get();
    b->row = row.get();
    if (placeholder) {
        // The placeholder's icon is hidden, and it has no `father` or `emo`; code that handles
        // voice records must allow for those being null.
        still->setVisible(false);
    } else {
        auto father = engine::Node::create();
        father->setName("talking");
        auto emo = engine::Sprite::createWithSpriteFrameName(own ? "l_z_yh0.png" : "l_y_yh0.png");
        emo->setVisible(false);
        father->addChild(emo);
        bubble->addChild(father);
        b->father = father.get();
        b->emo = emo.get();
        // The final width has to be set before the length label and the icon are placed, because
        // on a received bubble both are measured from its right edge.
        setDuration(*b, durationMs);
        addLengthLabel(*b);
    }
    // The icon at the end away from the avatar.
    auto placeIcon = [own, is](VoiceBubble& v) {
        const float w = v.bubble->getContentSize().width;
        const float h = v.bubble->getContentSize().height;
        const engine::Vec2 at{own ? is.width / 2 + 12 : w - is.width / 2 - 12, h / 2};
        v.btn->setPosition(at);
        if (v.father) v.father->setPosition(at);
    };
    placeIcon(*b);
    appendRow(row);
    // The records are held by unique_ptr, so `_pending`, `_playingBubble` and `_lastConfirmed`
    // stay valid when the vector grows.
    _btnItemBar.push_back(std::move(b));
    scrollDown();
    return _btnItemBar.back().get();
}

// Grows the bubble by 10 units per second up to kMaxVoiceGrowth: 3700 ms gives 3.7 s and 37 units,
// unless the cap is lower. A negative duration adds nothing.
void ChatSpeak::setDuration(VoiceBubble& b, int64_t durationMs) {
    b.dura = static_cast<double>(durationMs) / 1000.0;
    const float grow = std::min(static_cast<float>(b.dura * 10.0), kMaxVoiceGrowth);
    b.bubble->setContentSize({b.baseWidth + std::max(grow, 0.0f), b.bubble->getContentSize().height});
}

void ChatSpeak::addLengthLabel(VoiceBubble& b) {
    // Rounds down to whole seconds, so 3.7 s reads 3''.
    const int secs = static_cast<int>(std::floor(b.dura));
    auto label = engine::Label::createWithSystemFont(std::to_string(secs) + "''", "Arial", 22);
    label->setName("length");
    label->setTextColor({255, 255, 255, 255});
    const float w = b.bubble->getContentSize().width;
    const float h = b.bubble->getContentSize().height;
    // Towards the middle of the list.
    label->setAnchorPoint({b.isMy ? 1.0f : 0.0f, 0.5f});
    // An own label ends 6 units left of the bubble, a received one starts 6 units right of it, so
    // the latter depends on the width set by setDuration.
    label->setPosition({b.isMy ? -6.0f : w + 6, h / 2});
    b.bubble->addChild(label);
}

// While the finger is down the caption reads "RECORDING..." and pulses; the release or a cancel
// brings back "HOLD TO TALK".
void ChatSpeak::showRecording(bool recording) {
    engine::Node* caption = layoutNode(node("Button_Talk"), "BitmapFontLabel_name");
    if (!caption) return;
    caption->stopActionByTag(kRecordingTag);
    // Stopping the pulse can leave the caption half faded, so full opacity is restored before the
    // new text or a new pulse.
    caption->setOpacity(255);
    setLayoutText(caption, recording ? kTalkRecording : kTalkIdle);
    if (!recording) return;
    auto pulse = engine::RepeatForever::create(
        engine::Sequence::create(engine::FadeTo::create(0.4f, 90), engine::FadeTo::create(0.4f, 255)));
    pulse->setTag(kRecordingTag);
    caption->runAction(pulse);
}

// Recording starts at the press, but the row appears only after the finger has been down for one
// second. `_voiceBuf` records whether that delayed step has run, which talkReleased needs to know.
void ChatSpeak::talkPressed() {
    showRecording(true);
    auto& ph = PlatformHelper::getInstance();
    ph.stopTalkYY(0);
    ph.startTalkYY(kLongestRecordingMs);
    _voiceBuf = false;
    scheduleOnce(
        [this](float) {
            VoiceBubble* b = addVoiceBubble(true, 0, "", 0, true);
            // Other panels draw nothing for this message, since evtChatPush skips the voice type.
            if (auto* slots = kvm::SlotsGlobal::find()) slots->sendChat(chatMessageText(ChatMessage::CHAT_TYPE_Voice, "0"));
            auto blink = engine::RepeatForever::create(
                engine::Sequence::create(engine::FadeOut::create(1.0f), engine::FadeIn::create(1.0f)));
            blink->setTag(kBlinkTag);
            b->bubble->runAction(blink);
            // Remembered so that the confirmation can fill in this row or a cancel can remove it.
            _pending = b;
            _voiceBuf = true;
        },
        1.0f, "voice_hold");
}

// A release on the button within the first second cancels the delayed row; a later one leaves the
// placeholder waiting for setBubbleVoiceStyle. A cancelled touch removes the placeholder, or the
// timer if it has not fired, and passes 1 instead of 0 to stopTalkYY.
void ChatSpeak::talkReleased(bool overButton) {
    showRecording(false);
    auto& ph = PlatformHelper::getInstance();
    if (overButton) {
        if (!_voiceBuf) unschedule("voice_hold");
        ph.stopTalkYY(0);
        return;
    }
    if (_voiceBuf) {
        removeVoiceRow(_pending);
        _pending = nullptr;
        if (engine::ListView* l = messages()) {
            l->forceDoLayout();
            l->scrollToTop(0.3f, true);
        }
    } else {
        unschedule("voice_hold");
    }
    _voiceBuf = false;
    ph.stopTalkYY(1);
}

// The list row goes first, while the record still knows it, then the pointers to the record, and
// last the record itself; after that `b` is invalid. `_pending` is not cleared here, so the caller
// does it.
void ChatSpeak::removeVoiceRow(VoiceBubble* b) {
    if (!b) return;
    if (engine::ListView* l = messages()) {
        const auto index = l->getIndex(b->row);
        if (index >= 0) l->removeItem(index);
    }
    if (_playingBubble == b) {
        stopPlaybackTick();
        _playingBubble = nullptr;
    }
    if (_lastConfirmed == b) _lastConfirmed = nullptr;
    _btnItemBar.erase(std::remove_if(_btnItemBar.begin(), _btnItemBar.end(), [b](const auto& p) { return p.get() == b; }),
                      _btnItemBar.end());
}

// Turns the waiting placeholder into a playable own bubble. With nothing pending, for example
// after a cancel removed the row, the confirmation is ignored.
void ChatSpeak::setBubbleVoiceStyle(const std::string& messageId, int64_t durationMs) {
    VoiceBubble* b = _pending;
    if (!b) return;
    _pending = nullptr;
    b->bubble->stopActionByTag(kBlinkTag);
    // The blink may have been stopped in mid-fade, so the opacity is put back to full.
    b->bubble->setOpacity(255);
    auto father = engine::Node::create();
    father->setName("talking");
    auto emo = engine::Sprite::createWithSpriteFrameName("l_z_yh0.png");
    emo->setVisible(false);
    father->addChild(emo);
    // An own icon sits at a fixed distance from the bubble's left edge, so its position still
    // holds after setDuration widens the bubble.
    father->setPosition(b->btn->getPosition());
    b->bubble->addChild(father);
    b->father = father.get();
    b->emo = emo.get();
    b->btn->setVisible(true);
    setDuration(*b, durationMs);
    b->messageId = messageId;
    b->isMy = true;
    addLengthLabel(*b);
    b->bubble->setTouchEnabled(true);
    _lastConfirmed = b;
}

void ChatSpeak::receiveVolice(const std::string& messageId, int64_t uid, int64_t durationMs) {
    addVoiceBubble(false, static_cast<uint32_t>(uid), messageId, durationMs, false);
}

void ChatSpeak::voiceTooShort() {
    engine::Node* notice = node("voice_too_short");
    if (!notice) return;
    notice->setVisible(true);
    // Drops an earlier timer, so a repeated notice stays up for a full second from the latest
    // call.
    unschedule("voice_short");
    scheduleOnce(
        [this](float) {
            if (engine::Node* n = node("voice_too_short")) n->setVisible(false);
        },
        1.0f, "voice_short");
}

void ChatSpeak::stopPlaybackTick() { unschedule("voice_play"); }

// Stops whatever is playing, shows the tapped bubble as talking and sets the others back to their
// still icons. A record without a message id, such as a placeholder, is refused.
void ChatSpeak::playVoice(VoiceBubble* tapped) {
    if (!tapped || tapped->messageId.empty()) return;
    auto& ph = PlatformHelper::getInstance();
    _playElapsed = 0;
    const bool wasPlaying = ph.getMediaStatus();
    ph.stopMessageYY();
    if (tapped->emo) tapped->emo->stopAllActions();
    stopPlaybackTick();
    for (const auto& b : _btnItemBar) {
        if (b.get() == tapped) {
            if (wasPlaying) {
                ph.stopMessageYY();
                b->btn->setVisible(true);
            }
            ph.playMessageYY(b->messageId);
            b->btn->setVisible(false);
            if (b->emo) b->emo->setVisible(true);
            _playingBubble = b.get();
            schedule(
                [this](float) {
                    VoiceBubble* p = _playingBubble;
                    // removeVoiceRow clears `_playingBubble` when its row goes, and a tick that
                    // finds it null ends the timer.
                    if (!p || !p->emo) return stopPlaybackTick();
                    p->emo->stopAllActions();
                    if (auto& anim = p->isMy ? _myAnimate : _otherAnimate) p->emo->runAction(engine::Animate::create(anim));
                    p->btn->setVisible(false);
                    _playElapsed += 1;
                    // Time is counted in whole ticks, so a 3.7 s message returns to its still icon
                    // at the fourth one. Each tick before that has restarted the animation.
                    if (_playElapsed >= p->dura) {
                        stopPlaybackTick();
                        p->emo->stopAllActions();
                        p->emo->setVisible(false);
                        p->btn->setVisible(true);
                        _playingBubble = nullptr;
                    }
                },
                1.0f, "voice_play");
        } else if (b->btn && b->emo) {
            // The test above skips placeholders, which have no `emo`, so their hidden icon does
            // not appear early.
            b->btn->setVisible(true);
            b->emo->setVisible(false);
        }
    }
}

// The platform's voice results reach the panel through this and the two functions below. When no
// panel exists the call is dropped.
void chatSpeak_sendVolice(const std::string& messageId, int64_t durationMs) {
    if (ChatSpeak* p = ChatSpeak::callbackTarget()) p->setBubbleVoiceStyle(messageId, durationMs);
}

void chatSpeak_receiveVolice(const std::string& messageId, int64_t uid, int64_t durationMs) {
    if (ChatSpeak* p = ChatSpeak::callbackTarget()) p->receiveVolice(messageId, uid, durationMs);
}

void chatSpeak_voiceTooShort() {
    if (ChatSpeak* p = ChatSpeak::callbackTarget()) p->voiceTooShort();
}

}  // namespace kv
