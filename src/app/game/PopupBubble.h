#pragma once
// A full-screen layer that shows one speech bubble beside a seat for 3 seconds: a chat bubble
// (ready-made phrase, text, emoticon or voice mark) or a gift bubble with the sender's picture and
// name. Rooms make one layer per bubble (createPopupBubble), add it and call one draw operation.
//
// Chat texts come from other players: they are read only as data, and a message that is not one
// of the four kinds with a content in range draws nothing (the empty layer still goes after 3 s).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Layer.h"

namespace kv {

// A chat record accepted for drawing.
struct BubbleMessage {
    std::string type;
    std::string content;
};
// Longest chat text drawn, in bytes; longer texts are cut at a character boundary.
inline constexpr size_t kBubbleTextMaxBytes = 256;
// The message's kind and content read as data; nothing for anything but the four kinds with a
// content in range (emoticon 0-17, phrase 1-10, voice a decimal number).
std::optional<BubbleMessage> readBubbleMessage(std::string_view text);

class PopupBubble : public engine::Layer {
public:
    static constexpr float kShowSeconds = 3;
    static constexpr const char kBoxFrame[] = "chat_popup_box.png";

    static engine::RefPtr<PopupBubble> create();
    PopupBubble();

    // A chat bubble at the screen point; left: extends to the left of the point.
    void drawPopupBubble(float x, float y, std::string_view message, bool left = false);
    // A gift bubble of the sender at the screen point of the seat's gift icon.
    void drawGiftPopupBubble(uint32_t senderUid, float x, float y, bool left = false);
    // Removes the layer at once when its timer is pending; otherwise nothing.
    void destroyPopupBubble();

    // What was drawn, for tests: the holder of the bubble, its box and its content node.
    engine::Node* holder() const { return _holder; }
    engine::Node* box() const { return _box; }
    engine::Node* content() const { return _content; }
    engine::Node* nameLabel() const { return _name; }
    bool isPending() const { return _popid != 0; }

    void onExit() override;

private:
    void addHolder();
    void startTimer();

    engine::Vec2 _visibleOrigin;
    engine::Size _visibleSize;
    engine::Scheduler::Handle _popid = 0;
    engine::Node* _holder = nullptr;
    engine::Node* _box = nullptr;
    engine::Node* _content = nullptr;
    engine::Node* _name = nullptr;
};

engine::RefPtr<PopupBubble> createPopupBubble();

// A short notice over another player's seat when that player wins a jackpot (1), a mega win (2)
// or a big win (3); 1 s after its frame event it calls back and leaves the seat node.
class BonusTips : public engine::Ref {
public:
    using Callback = std::function<void()>;
    static constexpr const char kLayoutFile[] = "BonusTips.csb";

    static engine::RefPtr<BonusTips> create(engine::Node* seatNode, int kind, Callback callback = {});
    BonusTips(engine::Node* seatNode, int kind, Callback callback);

    engine::Node* rootNode() const { return _rootNode.get(); }
    engine::Node* tipsJackpot() const { return _tipsJackpot; }
    engine::Node* tipsMegawin() const { return _tipsMegawin; }
    engine::Node* tipsBigwin() const { return _tipsBigwin; }

private:
    void start(int kind);

    engine::Node* _parentNode = nullptr;
    Callback _callback;
    engine::RefPtr<engine::Node> _rootNode;
    engine::Node* _tipsJackpot = nullptr;
    engine::Node* _tipsMegawin = nullptr;
    engine::Node* _tipsBigwin = nullptr;
    bool _ended = false;
};

}  // namespace kv
