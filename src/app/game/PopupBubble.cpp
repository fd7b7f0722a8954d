/*
 * Draws short-lived bubbles for chat messages and gifts, and plays a win notice on a seat. A chat
 * message is first parsed and range-checked into a type and a content, and the type then selects
 * how the bubble is drawn. Both kinds of bubble add a holder node and start a timer that takes the
 * whole layer off its parent; a non-zero _popid means that timer is pending. The win notice has no
 * such timer: it lives through references held by its layout's actions, and ends with a callback
 * and the layout's removal.
 */
#include "app/game/PopupBubble.h"

#include <algorithm>
#include <charconv>

#include "app/AppMacro.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/utils/InfoTools.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"
#include "info.pb.h"
#include "app/kavoria/kvv_effectSupport.h"

namespace kv {
namespace {

constexpr const char kTxt[] = "CHAT_TYPE_TXT";
constexpr const char kEmo[] = "CHAT_TYPE_QUICK_EMO";
constexpr const char kVoice[] = "CHAT_TYPE_Voice";
constexpr const char kQuick[] = "CHAT_TYPE_QUICK_CHAT";

// Decimal digits only (no sign, no blanks), at most `digits` of them.
std::optional<int> decimal(const std::string& s, size_t digits) {
    if (s.empty() || s.size() > digits) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    int v = 0;
    // The result needs no overflow check because of the digit limit: the callers allow 9 digits at
    // most, and 999999999 fits an int. Leading zeros are accepted, so "05" gives 5.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string capText(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    // The byte at the cut is looked at, and the cut moves back while it is a continuation byte.
    // For the bytes 61 C3 A9 and a limit of 2, it goes from A9 back to C3, and only the first byte
    // is kept.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

const engine::Rect kBoxInsets{16, 13, 15, 18};

}  // namespace

std::optional<BubbleMessage> readBubbleMessage(std::string_view text) {
    // The record text form read as data: never run, nesting bounded by the reader.
    const engine::Value record = tableLoadstring(text);
    if (!record.isMap()) return std::nullopt;
    const engine::Value& type = record["type"];
    const engine::Value& content = record["content"];
    // Both fields have to be text; a content written as a bare number is refused too.
    if (!type.isText() || !content.isText()) return std::nullopt;
    BubbleMessage m{type.text(), content.text()};
    if (m.type == kTxt) {
        m.content = capText(m.content, kBubbleTextMaxBytes);
        return m;
    }
    if (m.type == kEmo) {
        // Only the range is tested here and the text itself is kept, because drawPopupBubble()
        // builds the frame name from it: "7" becomes expression_7.png.
        auto n = decimal(m.content, 2);
        if (!n || *n > 17) return std::nullopt;
        return m;
    }
    if (m.type == kQuick) {
        auto n = decimal(m.content, 2);
        // Counts from 1, unlike the emoticons, which start at 0.
        if (!n || *n < 1 || *n > 10) return std::nullopt;
        return m;
    }
    if (m.type == kVoice) {
        if (!decimal(m.content, 9)) return std::nullopt;
        return m;
    }
    return std::nullopt;
}

engine::RefPtr<PopupBubble> PopupBubble::create() { return engine::make<PopupBubble>(); }
engine::RefPtr<PopupBubble> createPopupBubble() { return PopupBubble::create(); }

PopupBubble::PopupBubble() {
    _visibleOrigin = ovGetVisiablePosition(0, 0);
    _visibleSize = ovGetVisiableSize();
    auto& frames = shortCode().media.frames();
    // The draw methods create sprites by frame name, which needs the atlases to be loaded
    // beforehand.
    frames.addSpriteFramesWithFile("common_ui.plist", "common_ui.png");
    frames.addSpriteFramesWithFile("expression.plist", "expression.png");
    // The voice mark lives in the chat panel's atlas.
    frames.addSpriteFramesWithFile("chat_speak.plist", "chat_speak.png");
}

void PopupBubble::addHolder() {
    auto holder = engine::Node::create();
    // A layer without a width of its own gets a holder as large as the visible area. Centred
    // there, its lower-left corner falls on the visible origin, and the positions given to the
    // draw methods count from that corner.
    holder->setContentSize(getContentSize().width > 0 ? getContentSize() : _visibleSize);
    holder->setAnchorPoint({0.5f, 0.5f});
    holder->setPosition(_visibleOrigin + engine::Vec2(_visibleSize.width / 2, _visibleSize.height / 2));
    _holder = holder.get();
    addChild(holder);
}

void PopupBubble::startTimer() {
    // Drawing again restarts the full showing time instead of letting the earlier timer cut it
    // short.
    if (_popid) unschedule(_popid);
    _popid = scheduleOnce([this](float) { destroyPopupBubble(); }, kShowSeconds, "popup_bubble");
}

void PopupBubble::drawPopupBubble(float x, float y, std::string_view message, bool left) {
    addHolder();
    startTimer();
    const auto msg = readBubbleMessage(message);
    // The timer is already running, so a refused message leaves an empty layer that still removes
    // itself.
    if (!msg) return;
    if (msg->type == kQuick) {
        const auto& phrases = GlobalVar().g_chatContent;
        // readBubbleMessage() has let only 1 to 10 through, so the value exists. The phrase table
        // may be shorter, hence the second test; 3 picks phrases[2].
        const int n = *decimal(msg->content, 2);
        if (n < 1 || static_cast<size_t>(n) > phrases.size()) return;
        auto phrase = engine::LabelBMFont::create(phrases[n - 1], "blue_chat.fnt");
        const engine::Size measured = phrase->getContentSize();
        // The phrase is shown at half scale, so the box takes half its measured size plus margins.
        // A phrase of 200 by 40 gives a box of 120 by 45, with 10 free on either side of the 100
        // wide text.
        const engine::Size size{measured.width / 2 + 20, (measured.height + 10) / 2 + 20};
        auto box = engine::NineSliceSprite::createWithSpriteFrameName(kBoxFrame, kBoxInsets);
        box->setContentSize(size);
        box->setAnchorPoint({0, 0});
        // The box is shifted and not mirrored here: at a width of 120 it starts 108 before x for
        // the left side and 12 before x otherwise.
        box->setPosition(x - (left ? 0.9f : 0.1f) * size.width, y);
        phrase->setScale(0.5f);
        phrase->setAnchorPoint({0, 0});
        phrase->setPosition(10, 10);
        box->addChild(phrase);
        _box = box.get();
        _content = phrase.get();
        _holder->addChild(box);
        return;
    }
    if (msg->type == kTxt) {
        auto [wrapped, lines] = checkLengthForNewLine(msg->content, 12, 4);
        const float width = std::max(50.0f, calcFontSize(wrapped, 32).width + 10);
        const float height = 46.0f * static_cast<float>(lines) + 10;
        const float top = ovGetVisiablePositionY(1);
        // Keeps the box 10 below the upper edge. Two lines give a height of 102; with the edge at
        // 720 and y at 650 the box would reach 752, so y becomes 608.
        if (y + height > top) y = top - 10 - height;
        auto box = engine::NineSliceSprite::createWithSpriteFrameName(kBoxFrame, kBoxInsets);
        box->setContentSize({width, height});
        box->setAnchorPoint({0, 0});
        box->setPosition(x, y);
        auto text = engine::Label::createWithSystemFont(wrapped, "Arial", 30);
        text->setTextColor({0, 0, 0, 255});
        if (left) {
            // Mirrored about the point: the box's lower-right corner stands on it.
            box->setScaleX(-1);
            text->setHorizontalAlignment(engine::TextAlign::Right);
            text->setAnchorPoint({1, 1});
            text->setPosition(x - 5, y + height - 5);
        } else {
            text->setAnchorPoint({0, 1});
            text->setPosition(x + 10, y + height - 5);
        }
        _box = box.get();
        _content = text.get();
        _holder->addChild(box);
        // The text is a sibling of the box, not its child, since a child would be mirrored along
        // with it. That is why its position is worked out from x and y.
        _holder->addChild(text);
        return;
    }
    // Phrases and plain text have returned above and other types were refused, so what is not an
    // emoticon here is a voice message.
    const bool emoticon = msg->type == kEmo;
    auto icon = engine::Sprite::createWithSpriteFrameName(emoticon ? "expression_" + msg->content + ".png" : "l_z_yh.png");
    const engine::Size is = icon->getContentSize();
    const engine::Size size{is.width + 20, is.height + 40};
    auto box = engine::NineSliceSprite::createWithSpriteFrameName(kBoxFrame, kBoxInsets);
    box->setContentSize(size);
    box->setAnchorPoint({0, 0});
    box->setPosition(x, y);
    // A 60 by 60 icon gives a box of 80 by 100 with its centre at 40, 60, leaving 30 free below
    // and 10 above.
    icon->setPosition(size.width / 2, size.height / 2 + 10);
    box->addChild(icon);
    // A voice mark is never mirrored.
    if (emoticon && left) box->setScaleX(-1);
    _box = box.get();
    _content = icon.get();
    _holder->addChild(box);
}

void PopupBubble::drawGiftPopupBubble(uint32_t senderUid, float x, float y, bool left) {
    addHolder();
    startTimer();
    auto picture = engine::ImageView::create("person_icon_default.png");
    const engine::Size ps = picture->getContentSize();
    const engine::Size size{ps.width + 10, ps.height + 40};
    x -= 26;
    y += 40;
    auto box = engine::NineSliceSprite::createWithSpriteFrameName(kBoxFrame, kBoxInsets);
    box->setContentSize(size);
    box->setAnchorPoint({0, 0});
    box->setPosition(x, y);
    // Mirroring about the left anchor makes the box extend leftwards from x. With x at 300 after
    // the shift and a width of 90 it covers 210 to 300, so the picture, which hangs on the holder,
    // is centred at 255.
    const float boxLeft = left ? x - size.width : x;
    if (left) box->setScaleX(-1);
    _holder->addChild(box);
    _box = box.get();
    picture->setPosition(boxLeft + size.width / 2, y + size.height / 2 + 15);
    _holder->addChild(picture);
    _content = picture.get();
    auto* info = InfoToolsGlobal::find();
    auto record = info ? info->getUserInfoWithUid(senderUid) : nullptr;
    // Without a user record the bubble stays up with the default picture and no name.
    if (!record) return;
    ovImageBinding(picture.get(), record->icon());
    auto name = engine::Text::create(ovCheckNameLen(record->name(), 6), "Arial", 18);
    name->setTextColor({0, 0, 0, 255});
    name->setPosition(picture->getPositionX(), picture->getPositionY() - ps.height / 2 - 10);
    _holder->addChild(name);
    _name = name.get();
}

void PopupBubble::destroyPopupBubble() {
    if (!_popid) return;
    unschedule(_popid);
    // Zeroed before the removal, because leaving the scene calls onExit(), which would otherwise
    // cancel the timer again. It also makes a second call return at once.
    _popid = 0;
    // The parent may hold the last reference, so this one keeps the object alive until the method
    // returns.
    engine::RefPtr<PopupBubble> self(this);
    removeFromParent();
}

void PopupBubble::onExit() {
    engine::Layer::onExit();
    // Leaving with the scene: the pending removal is dropped with it.
    if (_popid) {
        unschedule(_popid);
        _popid = 0;
    }
}

// ---- BonusTips

engine::RefPtr<BonusTips> BonusTips::create(engine::Node* seatNode, int kind, Callback callback) {
    auto tips = engine::make<BonusTips>(seatNode, kind, std::move(callback));
    // start() hands out counted references to the notice, so it runs once tips already owns one.
    tips->start(kind);
    return tips;
}

BonusTips::BonusTips(engine::Node* seatNode, int, Callback callback)
    : _parentNode(seatNode), _callback(std::move(callback)) {}

void BonusTips::start(int kind) {
    kvv::effect::loadAtlases();
    _rootNode = engine::LayoutLoader::createNode(kLayoutFile);
    // Without a seat nothing is played and the callback is not called.
    if (!_parentNode) return;
    const engine::Size s = _parentNode->getContentSize();
    _rootNode->setPosition(s.width / 2, s.height / 2);
    _parentNode->addChild(_rootNode);
    _rootNode->stopAllActions();
    _tipsJackpot = _rootNode->getChildByName("tips_jackpot");
    _tipsMegawin = _rootNode->getChildByName("tips_megawin");
    _tipsBigwin = _rootNode->getChildByName("tips_bigwin");
    for (engine::Node* n : {_tipsJackpot, _tipsMegawin, _tipsBigwin})
        if (n) n->setVisible(false);
    // Any kind other than 1, 2 or 3 shows none of the three pictures, but the timelines still run
    // and the callback is still called.
    engine::Node* shown = kind == 1 ? _tipsJackpot : kind == 2 ? _tipsMegawin : kind == 3 ? _tipsBigwin : nullptr;
    if (shown) shown->setVisible(true);
    auto loop = engine::LayoutLoader::createTimeline(kLayoutFile);
    _rootNode->runAction(loop);
    loop->gotoFrameAndPlay(0, 60, true);
    // A second timeline over the same layout, because two frame ranges play at once: 0 to 60
    // repeats while 70 to 100 runs a single time. Only this one carries the frame event handler,
    // so the loop cannot end the notice.
    auto once = engine::LayoutLoader::createTimeline(kLayoutFile);
    _rootNode->runAction(once);
    // The root's actions hold the notice until it ends or the seat goes.
    engine::RefPtr<BonusTips> self(this);
    once->setFrameEventCallFunc([self](const engine::FrameEvent&) {
        // Several frame events may come in; only the first starts the closing sequence, so the
        // callback runs at most once.
        if (self->_ended) return;
        self->_ended = true;
        self->_rootNode->runAction(engine::Sequence::create(engine::DelayTime::create(1.0f),
                                                            engine::CallFunc::create([self] {
                                                                if (self->_callback) {
                                                                    // The local copy keeps the function object alive
                                                                    // through the call, whatever happens to _callback
                                                                    // meanwhile.
                                                                    Callback cb = self->_callback;
                                                                    cb();
                                                                }
                                                                // Comes after the callback, which therefore still
                                                                // finds the notice on the seat. Removing the root
                                                                // also ends its actions, including the endless loop.
                                                                self->_rootNode->removeFromParent();
                                                            })));
    });
    once->gotoFrameAndPlay(70, 100, false);
}

}  // namespace kv
