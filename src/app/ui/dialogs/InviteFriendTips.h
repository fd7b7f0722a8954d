#pragma once
// The layer of incoming play invitations of one scene: each invitation ("friend.push_invite",
// engine EVT_FRIEND_PUSH_INVITE with the inviter's uid) becomes a toast at the top of the screen
// once the inviter's user info has arrived, with Accept and Decline. Toasts slide down one toast
// height per newer arrival and leave 5.3 s after their own. Accept asks where the friend is and,
// when he sits in a machine room, joins that room.
//
// Accept remembers the uid it was tapped for; only the online answer about that uid acts, once.
//
// Layout "NodeInviteTips.csb": Image_Tips_Bg / {Image_Head, Text_Tips, Button_Decline,
// Button_Accept, BitmapFontLabel_Tips}.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Value.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/ui/Widget.h"

namespace kv {

class InviteFriendTips : public engine::Layer {
public:
    static constexpr const char kLayoutFile[] = "NodeInviteTips.csb";
    static constexpr const char kInvitedText[] = " has invited you to play slots together.";
    static constexpr float kSlide = 0.3f;
    static constexpr float kStay = 5.0f;
    // Toasts draw, and take taps, above every dialog of the stack: an invitation that comes while
    // a dialog is open can be accepted at once.
    static constexpr float kGlobalZ = 1000.0f;

    struct Tip {
        uint32_t uid = 0;
        engine::RefPtr<engine::Node> tips;
        engine::Vec2 pos;
        engine::Node* imgHead = nullptr;
        engine::Node* lblTips = nullptr;
        engine::Widget* btnDecline = nullptr;
        engine::Widget* btnAccept = nullptr;
    };

    static engine::RefPtr<InviteFriendTips> create() { return engine::make<InviteFriendTips>(); }
    InviteFriendTips();
    ~InviteFriendTips() override;

    void evtInvite(uint32_t uid);
    void evtUser(const engine::Value& uid);
    void evtUserOnline(const engine::Value& param);

    const std::vector<std::shared_ptr<Tip>>& tips() const { return _inviteTips; }
    const std::vector<uint32_t>& pending() const { return _inviteRecord; }
    std::optional<uint32_t> acceptedUid() const { return _acceptUid; }
    void accept(const Tip& tip);
    void decline(const Tip& tip);

    void onExit() override;

private:
    void showTip(uint32_t uid);
    void removeTip(const Tip* tip);
    void onButton(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void teardown();

    std::vector<std::shared_ptr<Tip>> _inviteTips;
    std::vector<uint32_t> _inviteRecord;
    std::optional<uint32_t> _acceptUid;
    engine::Vec2 _visibleOrigin;
    engine::Size _visibleSize;
    engine::RefPtr<engine::EventListenerCustom> _pushListener;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _torndown = false;
};

// CreateInviteFriendTips(): a new layer with its listeners registered.
engine::RefPtr<InviteFriendTips> CreateInviteFriendTips();

}  // namespace kv
