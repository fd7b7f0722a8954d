/*
 * Turns pushed invitations into toasts and, after Accept, into a change of room. A pushed uid
 * waits in _inviteRecord until the user-info event for it arrives; showTip then builds the toast
 * and moves the ones already up further down. Accept stores the uid and asks for the friend's
 * whereabouts, and evtUserOnline finishes the join when the answer comes. The three listeners
 * registered in the constructor are removed once, by teardown, which onExit and the destructor
 * both call.
 */
#include "app/ui/dialogs/InviteFriendTips.h"

#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/utils/InfoTools.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/ui/ImageView.h"
#include "info.pb.h"
#include "slots.pb.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {
// Sets the order on the whole subtree as it stands at the call; a child added afterwards keeps its
// own.
void raise(engine::Node* n, float z) {
    n->setGlobalZOrder(z);
    for (const auto& c : n->getChildren()) raise(c.get(), z);
}
}  // namespace

engine::RefPtr<InviteFriendTips> CreateInviteFriendTips() { return InviteFriendTips::create(); }

InviteFriendTips::InviteFriendTips() {
    _visibleOrigin = ovGetVisiablePosition(0, 0);
    _visibleSize = ovGetVisiableSize();
    _pushListener = engine::EventListenerCustom::create(EventType::EVT_FRIEND_PUSH_INVITE, [this](engine::EventCustom* e) {
        const engine::Value& v = e->getUserData();
        if (v.isNumber()) evtInvite(static_cast<uint32_t>(v.asInt()));
    });
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithFixedPriority(_pushListener, 1);
    // teardown removes these by the same event, method and object, so a change here must be
    // repeated there.
    EventCenter().addEventListener(EventType::EVT_INFO_USER, &InviteFriendTips::evtUser, this);
    EventCenter().addEventListener(EventType::EVT_INFO_ONLINE, &InviteFriendTips::evtUserOnline, this);
}

InviteFriendTips::~InviteFriendTips() { teardown(); }

void InviteFriendTips::onExit() {
    teardown();
    engine::Layer::onExit();
}

void InviteFriendTips::teardown() {
    if (_torndown) return;
    _torndown = true;
    *_alive = false;
    if (_pushListener) engine::Director::getInstance().getEventDispatcher().removeEventListener(_pushListener);
    _pushListener = nullptr;
    // find() can give null; then there is no centre left to unregister from.
    if (auto* centre = EventCenterGlobal::find()) {
        centre->removeEventListener(EventType::EVT_INFO_USER, &InviteFriendTips::evtUser, this);
        centre->removeEventListener(EventType::EVT_INFO_ONLINE, &InviteFriendTips::evtUserOnline, this);
    }
}

// The uid is recorded before its info is asked for, so an answer given during the call still finds
// it. The same uid may be stored more than once.
void InviteFriendTips::evtInvite(uint32_t uid) {
    _inviteRecord.push_back(uid);
    InfoTools::instance().syncUserInfoWithUid(uid);
}

void InviteFriendTips::evtUser(const engine::Value& v) {
    if (!v.isNumber()) return;
    const auto uid = static_cast<uint32_t>(v.asInt());
    // User events for uids nobody invited with are ignored. One event takes out one record: with 7
    // stored twice, the first event shows one toast and leaves the other 7 pending.
    auto it = std::find(_inviteRecord.begin(), _inviteRecord.end(), uid);
    if (it == _inviteRecord.end()) return;
    _inviteRecord.erase(it);
    showTip(uid);
}

void InviteFriendTips::showTip(uint32_t uid) {
    loadSocialAtlas();
    auto node = engine::LayoutLoader::createNode(kLayoutFile);
    // The start is the middle of the top edge; the loop at the end slides the toast down into
    // view.
    node->setPosition({_visibleOrigin.x + _visibleSize.width / 2, _visibleOrigin.y + _visibleSize.height});
    addChild(node, 3000);
    engine::Node* bg = node->getChildByName("Image_Tips_Bg");
    auto tip = std::make_shared<Tip>();
    tip->uid = uid;
    tip->tips = node;
    // pos is where the toast is heading, not where it is now, so an arrival during a slide still
    // moves it by a full height. With the top at 768 and a height of 100, the first toast goes to
    // 668, then to 568 when a second one takes 668.
    tip->pos = node->getPosition();
    if (bg) {
        // A tap on the toast beside its buttons is the toast's: nothing beneath (the map) gets it.
        if (auto* ground = dynamic_cast<engine::Widget*>(bg)) {
            ground->setTouchEnabled(true);
            ground->setSwallowTouches(true);
        }
        if (engine::Node* hidden = bg->getChildByName("BitmapFontLabel_Tips")) hidden->setVisible(false);
        tip->imgHead = bg->getChildByName("Image_Head");
        tip->lblTips = bg->getChildByName("Text_Tips");
        tip->btnDecline = dynamic_cast<engine::Widget*>(bg->getChildByName("Button_Decline"));
        tip->btnAccept = dynamic_cast<engine::Widget*>(bg->getChildByName("Button_Accept"));
    }
    // Without cached info the icon is empty and the text is the invitation phrase without a name.
    auto info = InfoTools::cachedUserInfo(uid);
    ovImageBinding(dynamic_cast<engine::ImageView*>(tip->imgHead), info ? info->icon() : "");
    setLayoutText(tip->lblTips, (info ? info->name() : std::string()) + kInvitedText);
    raise(node.get(), kGlobalZ);
    for (engine::Widget* b : {tip->btnDecline, tip->btnAccept})
        if (b) b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onButton(s, t); });
    // Added before the loop below, so the new toast gets its own slide and delay there too.
    _inviteTips.push_back(tip);

    const float height = bg ? bg->getContentSize().height * bg->getScaleY() : 100;
    for (const auto& t : _inviteTips) {
        t->pos = {t->pos.x, t->pos.y - height};
        // The action belongs to a node that the tip holds; a strong pointer in its callback would
        // make the two keep each other alive.
        std::weak_ptr<Tip> weak = t;
        // An older toast's earlier sequence is not stopped here, so the delay begun at its own
        // arrival still decides when it leaves.
        t->tips->runAction(engine::Sequence::create(engine::MoveTo::create(kSlide, t->pos), engine::DelayTime::create(kStay),
                                                    engine::CallFunc::create([this, weak] {
                                                        if (auto tp = weak.lock()) removeTip(tp.get());
                                                    })));
    }
}

// Matches by address rather than uid, so two toasts of one inviter are removed separately. A tip
// no longer in the list is ignored.
void InviteFriendTips::removeTip(const Tip* tip) {
    for (auto it = _inviteTips.begin(); it != _inviteTips.end(); ++it) {
        if (it->get() != tip) continue;
        auto keep = *it;  // the node may be running the action that removes it
        _inviteTips.erase(it);
        keep->tips->removeFromParent();
        return;
    }
}

void InviteFriendTips::onButton(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    using T = engine::Widget::TouchEventType;
    // BEGAN enlarges by 1.1 and the end or cancel of the touch divides by 1.1 again. MOVED has to
    // return before the division, or each move would shrink the button.
    if (phase == T::BEGAN) {
        sender->setScale(sender->getScaleX() * 1.1f, sender->getScaleY() * 1.1f);
        sender->setColor({145, 145, 145});
        return;
    }
    if (phase == T::MOVED) return;
    sender->setScale(sender->getScaleX() / 1.1f, sender->getScaleY() / 1.1f);
    sender->setColor({255, 255, 255});
    if (phase != T::ENDED) return;
    ovPlayEffect("effect_click.mp3");
    for (const auto& t : _inviteTips) {
        // Returning at once matters: decline erases from _inviteTips, which would invalidate this
        // loop.
        if (sender == t->btnDecline) return decline(*t);
        if (sender == t->btnAccept) return accept(*t);
    }
}

void InviteFriendTips::decline(const Tip& tip) { removeTip(&tip); }

void InviteFriendTips::accept(const Tip& tip) {
    // Stored before the question is sent, so an immediate answer matches. A second Accept replaces
    // the first uid.
    _acceptUid = tip.uid;
    kvm::gInfo().getFriendOnline(tip.uid);
}

void InviteFriendTips::evtUserOnline(const engine::Value& param) {
    auto a = readOnlineAnswer(param);
    if (!a || !_acceptUid || *_acceptUid != a->uid) return;
    // The toast must still be up: if it has expired or been declined since the tap, the answer
    // leads nowhere.
    bool shown = false;
    for (const auto& t : _inviteTips) shown = shown || t->uid == a->uid;
    if (!shown) return;
    // Cleared before the room lookup, so a repeated answer about the same friend cannot join
    // twice.
    _acceptUid.reset();
    if (a->uuid.empty()) return;  // in the lobby or offline
    const std::string uuid = a->uuid;
    // The handler captures just the uuid and not this layer, so it can still run after the layer
    // is gone.
    kvm::gSlots().getInfo(uuid, [uuid](const MessagePtr& reply, const std::string& error) {
        const auto* info = error.empty() ? replyAs<pb::slots::ChannelInfo>(reply) : nullptr;
        if (!info) return;
        GlobalVar().g_betInfos = kvm::Slots::betRecord(*info);
        const auto& seams = socialSeams();
        // The room the player sits in goes first, so its teardown cannot touch the new room.
        if (seams.leaveCurrentRoom) seams.leaveCurrentRoom();
        if (seams.enterMachineRoom) seams.enterMachineRoom(info->grade_id(), info->machine_id(), uuid);
    });
}

}  // namespace kv
