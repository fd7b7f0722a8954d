// The lobby's special bonus, hot list, chips icon, daily-bonus hooks and Facebook feed bonus.
#include <algorithm>
#include <cstdio>

#include "app/AppMacro.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/game/GameTools.h"
#include "app/ShortCode.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_bonus.h"
#include "app/model/kvm_service.h"
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoadingScene.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/labels/Label.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/ImageView.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

// Key of the timer record shared by this file's bonus code: saveSpecialBonus writes it and
// collectBonus reads its progress to choose which bonus to ask for.
constexpr char kSpecialBonus[] = "special_bonus";

// Builds an animation from frames whose numbers run from first to last, shown delay seconds apart.
// Restoring the original frame puts the sprite's own picture back once the run ends.
engine::RefPtr<engine::Animate> frameRun(const std::string& base, int first, int last, float delay) {
    auto anim = engine::Animation::createWithFrameSequence(base, first, last, delay);
    anim->setRestoreOriginalFrame(true);
    return engine::Animate::create(anim);
}

// Like frameRun, but the frames come as an explicit list, so numbers may repeat or run backwards,
// as the chips icon's faces from GameConfig may need.
engine::RefPtr<engine::Animate> frameNumbers(const std::string& base, const std::vector<int>& numbers, float delay) {
    auto anim = engine::Animation::createWithFrameNumbers(base, numbers, delay);
    anim->setRestoreOriginalFrame(true);
    return engine::Animate::create(anim);
}

// Turns the server's bonus times into the timer record. With create_at 1000 and expire_at 4600 the
// record gets a totalTime of 3600 and a deadLine of 4600. The progress saved here later decides in
// collectBonus between the small bonus and the wheel.
void saveSpecialBonus(const kv::pb::bonus::SpecialBonus& info) {
    auto rec = ovGetTimerTab(kSpecialBonus);
    rec->totalTime = info.expire_at() - info.create_at();
    rec->deadLine = info.expire_at();
    rec->progress = info.progress();
    ovSetTimerTab(kSpecialBonus, rec);
}

}  // namespace

// ---------------------------------------------------------------- special bonus

void MainLayer::getSpeBonus() {
    // The handler captures nothing of the layer and writes just the timer record, so a reply that
    // arrives after the lobby has gone touches no dead object. On an error or a reply of another
    // type the previous record stays as it was.
    SocketUtil::instance().send("bonus.get_spec_bonus", engine::Value::nil(), [](const MessagePtr& reply, const std::string& error) {
        const auto* info = replyAs<kv::pb::bonus::SpecialBonus>(reply);
        if (!info || !error.empty()) return;
        saveSpecialBonus(*info);
    });
}

// Switches the bonus panel between the collect button and the countdown. It is written to be
// called again and again with the remaining time: visibility and text are set on each call, while
// the lights start just once per ready period, guarded by _isShowSepcialBonusReady.
void MainLayer::showSpecialBonusReadyAni(double leftTime, int64_t progress) {
    engine::Node* collect = node("Panel_special_bonus/Button_Collect");
    engine::Node* countdown = node("Panel_special_bonus/special_countdown_bg");
    engine::Node* light = node("Panel_special_bonus/spr_cd_light");
    engine::Node* back = node("Panel_special_bonus/Sprite_back_light");
    if (leftTime <= 0) {
        // Without this guard a repeated call with no time left would restart the blinking light
        // from its first frame and play the sound again. It also means that progress is looked at
        // just on the call that enters the ready state.
        if (!_isShowSepcialBonusReady) {
            _isShowSepcialBonusReady = true;
            if (light) {
                light->setVisible(true);
                light->stopAllActions();
                light->runAction(engine::RepeatForever::create(frameRun("cd_light_", 1, 2, 0.2f)));
            }
            // From progress 4 on, the wheel is due, the same limit collectBonus uses, so the sound
            // and the turning back light (one full turn in 3 seconds) announce the big bonus
            // rather than the small one.
            if (progress >= 4) {
                ovPlayEffect("special_4_light.mp3");
                if (back) {
                    back->setVisible(true);
                    back->stopAllActions();
                    back->runAction(engine::RepeatForever::create(engine::RotateBy::create(3.0f, 360)));
                }
            }
        }
        if (collect) collect->setVisible(true);
        if (countdown) countdown->setVisible(false);
        return;
    }
    if (collect) collect->setVisible(false);
    if (countdown) {
        countdown->setVisible(true);
        setLayoutText(countdown->getChildByName("BitmapFontLabel_CountDown"), ovFormatNum3(leftTime));
    }
    // The lights must be stopped as well as hidden, because their actions repeat forever.
    for (engine::Node* n : {light, back})
        if (n) {
            n->stopAllActions();
            n->setVisible(false);
        }
    // Clearing the flag arms the ready effects again, so they play once more when the new
    // countdown reaches zero.
    _isShowSepcialBonusReady = false;
}

namespace {
// A reply as the bonus service hands it on (a message object), or one built for the event.
template <class T>
std::shared_ptr<const T> typedPayload(const engine::Value& payload) {
    // A message that already has the wanted type is shared as it is; anything else goes through
    // pushMessage to be built from its fields. Callers test the result for null and treat that as
    // a failed request.
    if (auto typed = payload.as<T>()) return typed;
    return kv::pushMessage<T>(payload);
}
}  // namespace

namespace {
// The developer's sample wheel: a fixed big-bonus reply.
engine::Value sampleBigBonus() {
    // The sample sums agree with each other: spin 10000 plus level 1 times 1000 plus 0 friends
    // times 1000 gives the num of 11000. The info part is left unset, which does no harm because
    // collectBonus hands this reply straight to the loading scene and never saves a timer from it.
    auto reply = std::make_shared<kv::pb::bonus::BigBonusResponse>();
    reply->set_spin_bonus(10000);
    reply->set_level(1);
    reply->set_level_factor(1000);
    reply->set_friend_num(0);
    reply->set_friend_factor(1000);
    reply->set_num(11000);
    for (int64_t s : {1000, 2000, 5000, 10000, 20000, 100000, 1000, 2000, 5000, 10000, 20000, 100000, 5000, 10000, 20000,
                      100000})
        reply->add_sectors(s);
    return engine::Value::object(MessagePtr(std::move(reply)));
}
}  // namespace

// Starts the collection and leaves the rest to evtPlaySpecBonus or evtPlayBigBonus. Both of them
// call it again when the player answers the failure dialog, so it must work from a state where the
// button is enabled and the indicator is down.
void MainLayer::collectBonus() {
    // The sample wheel returns before the button is disabled and the busy indicator shown, since
    // no reply event will follow to undo either.
    if (GlobalVar().g_debugModel.on(&DebugModel::debug_specialBonusWheel)) {
        ovEnterScene(createLoadingScene(3, sampleBigBonus()));
        return;
    }
    // Blocks a second tap while the request is out; the two reply handlers enable the button again
    // before they look at the payload, so a failure does not leave it dead.
    if (auto* b = dynamic_cast<engine::Widget*>(node("Panel_special_bonus/Button_Collect"))) b->setEnabled(false);
    PlatformHelper::getInstance().showLoading();
    // Progress 4 or more asks for the wheel, 0 to 3 for the small bonus. The value is the one from
    // the last saved server reply, not a count kept by the lobby.
    if (ovGetTimerTab(kSpecialBonus)->progress >= 4) {
        FacebookTools::instance().getShareInfo(9);
        kvm::gBonus().playBigBonus();
    } else {
        kvm::gBonus().playSpecBonus();
    }
}

// Ends a small-bonus request: the indicator and the button are restored first, for success and
// failure alike, then the new countdown is saved and the gain is shown.
void MainLayer::evtPlaySpecBonus(const engine::Value& payload) {
    PlatformHelper::getInstance().hideLoading();
    if (auto* b = dynamic_cast<engine::Widget*>(node("Panel_special_bonus/Button_Collect"))) b->setEnabled(true);
    auto reply = typedPayload<kv::pb::bonus::SpecialBonusResponse>(payload);
    if (!reply) {
        // The dialog can outlive the lobby, so its callback holds a reference to keep the object
        // valid and checks released() so that a lobby already left does not send another request.
        engine::RefPtr<MainLayer> self(this);
        ovPushLayer(MessageUI::create(1, kCollectFailed, [self](const engine::Value&) {
            if (!self->released()) self->collectBonus();
        }));
        return;
    }
    // The reply carries the next bonus period; saving it replaces the expired deadline and the old
    // progress.
    saveSpecialBonus(reply->info());
    genShowLabelFlyAndHidden("+" + std::to_string(reply->num()), node("Panel_special_bonus/special_countdown_bg"), 0.6f, 1.2f);
    engine::Node* from = node("Panel_special_bonus/Sprite_back_light");
    engine::Node* to = node("Image_Coin_Bg/spr_coin_icon");
    // World coordinates are needed because the two nodes sit under different parents; both points
    // are the centres of their nodes.
    if (from && to) {
        // Shown only: the bonus service credited the chips when the server granted them.
        const engine::Vec2 a = from->convertToWorldSpace({from->getContentSize().width / 2, from->getContentSize().height / 2});
        const engine::Vec2 b = to->convertToWorldSpace({to->getContentSize().width / 2, to->getContentSize().height / 2});
        genShowAnimation_ChipsFlying(a, b, to, 0, 1.9, this, std::nullopt);  // spread start
    }
    // The chips were credited by the bonus service when the server granted them; the icon smiles.
    showTokenStatusAni(TokenAni_status::status_happy);
}

// Ends a wheel request. It differs from the small bonus in that nothing is shown here: the reply
// goes on to the loading scene, and the lobby is left.
void MainLayer::evtPlayBigBonus(const engine::Value& payload) {
    PlatformHelper::getInstance().hideLoading();
    if (auto* b = dynamic_cast<engine::Widget*>(node("Panel_special_bonus/Button_Collect"))) b->setEnabled(true);
    auto reply = typedPayload<kv::pb::bonus::BigBonusResponse>(payload);
    if (!reply) {
        engine::RefPtr<MainLayer> self(this);
        ovPushLayer(MessageUI::create(1, kConnectFailed, [self](const engine::Value&) {
            if (!self->released()) self->collectBonus();
        }));
        return;
    }
    // The timer is saved before the scene changes, so the record is already up to date when a
    // lobby next reads it.
    saveSpecialBonus(reply->info());
    // The payload is passed on in the form it arrived in, not as the typed reply, with the same
    // scene number 3 that the developer's sample uses.
    ovEnterScene(createLoadingScene(3, payload));
}

// ---------------------------------------------------------------- hot list

void MainLayer::initHotEnter() {
    auto* list = dynamic_cast<engine::ListView*>(node("Panel_hot/Image_Hot_Popup_bg/ListView_HotEnter"));
    if (!list) return;
    auto* model = dynamic_cast<engine::Widget*>(list->getChildByName("Image_Machine"));
    if (!model) return;
    // The list may hold the last reference to the template, so this one keeps it alive across its
    // removal below.
    engine::RefPtr<engine::Widget> keep(model);
    model->setTouchEnabled(true);
    list->setItemModel(model);
    const auto& items = list->getItems();
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& w) { return w.get() == model; });
    // With the template gone the list starts empty, so the item at index i belongs to slots[i].
    // Were it left in, every picture and tag would land one item too early.
    if (it != items.end()) list->removeItem(it - items.begin());
    const auto& slots = GameConfig().kSlots;
    for (size_t i = 0; i < slots.size(); ++i) {
        list->pushBackDefaultItem();
        engine::Widget* item = list->getItem(static_cast<ssize_t>(i));
        if (!item) continue;
        // Keeps the size taken from the template; otherwise the item would take on the size of the
        // texture loaded into it.
        item->ignoreContentAdaptWithSize(false);
        if (auto* image = dynamic_cast<engine::ImageView*>(item))
            image->loadTexture(slots[i].config, engine::Widget::TextureResType::PLIST);
        // The tag carries the machine id to listViewEvent, which reads it back when the item is
        // tapped.
        item->setTag(slots[i].machineId);
    }
}

// Plays the change to an open or a closed hot list. Closing takes effect at once and restarts the
// idle blinking and fire; opening runs in stages, from the fire here to hotListFireUpOver and then
// hotListLiuguangOver.
void MainLayer::willShowListHot(bool open) {
    engine::Node* popup = node("Panel_hot/Image_Hot_Popup_bg");
    engine::Node* shandian = node("Panel_hot/Button_Hot_Enter/Sprite_shandian");
    engine::Node* kuang = node("Panel_hot/Button_Hot_Enter/Sprite_kuang");
    engine::Node* loop = node("Panel_hot/Sprite_fire_loop");
    engine::Node* up = node("Panel_hot/Sprite_fire_up");
    if (!open) {
        for (const char* n : {"Panel_hot/Sprite_particle_up", "Panel_hot/Sprite_liuguang", "Panel_hot/Sprite_fire_up"})
            if (auto* s = node(n)) s->setVisible(false);
        if (popup) popup->setVisible(false);
        if (shandian) {
            // Stopping first matters because these actions repeat forever: without it, each
            // closing would add another blink on top of the running one. The same holds for the
            // frame and the fire loop below.
            shandian->stopAllActions();
            shandian->setVisible(true);
            shandian->runAction(engine::RepeatForever::create(
                engine::Sequence::create(engine::FadeIn::create(0.3f), engine::FadeOut::create(0.3f))));
        }
        if (kuang) {
            kuang->stopAllActions();
            kuang->setVisible(true);
            kuang->runAction(engine::RepeatForever::create(
                engine::Sequence::create(engine::FadeIn::create(0.5f), engine::FadeOut::create(0.8f))));
        }
        if (loop) {
            loop->stopAllActions();
            loop->setVisible(true);
            loop->runAction(engine::RepeatForever::create(frameRun("hot_fire_loop_", 1, 12, 0.1f)));
        }
        return;
    }
    for (engine::Node* n : {shandian, kuang, loop})
        if (n) {
            n->stopAllActions();
            n->setVisible(false);
        }
    ovPlayEffect("btn_hot_fire.mp3");
    if (up) {
        up->setVisible(true);
        up->stopAllActions();
        // The action's callback owns a reference to the layer, so the layer cannot be destroyed
        // while the fire is still playing.
        engine::RefPtr<MainLayer> self(this);
        up->runAction(engine::Sequence::create(frameRun("hot_fire_up_", 1, 7, 0.08f),
                                               engine::CallFunc::create([self] { self->hotListFireUpOver(); })));
    }
    // Items are hidden and also made fully transparent, because hotListFireUpOver makes them
    // visible first and then fades them in from zero opacity.
    if (auto* list = dynamic_cast<engine::ListView*>(node("Panel_hot/Image_Hot_Popup_bg/ListView_HotEnter")))
        for (auto& item : list->getItems()) {
            item->setVisible(false);
            item->setOpacity(0);
        }
    if (popup) {
        // The bar has its full size on an iPad and 0.78 of it elsewhere. The width is set at once
        // and the height starts at 0, so the ScaleTo below unfolds the popup vertically in 0.3
        // seconds.
        const float scale = GlobalVar().g_isIPad ? 1.0f : _size_hotBar;
        popup->setVisible(true);
        popup->stopAllActions();
        popup->setScale(scale, 0);
        popup->runAction(engine::ScaleTo::create(0.3f, scale));
    }
}

void MainLayer::showHotListMenu() {
    // Taps are ignored while the opening runs, so the list cannot be closed halfway and have a
    // later stage light up effects over a closed popup.
    if (_isRunningHotAni) return;
    engine::Node* popup = node("Panel_hot/Image_Hot_Popup_bg");
    engine::Node* backdrop = node("Panel_hot/bgBtn");
    if (popup && popup->isVisible()) {
        if (backdrop) backdrop->setVisible(false);
        willShowListHot(false);
        return;
    }
    // Set for opening only, as closing has no running stages to wait for; hotListLiuguangOver
    // clears it at the end of the light sweep.
    _isRunningHotAni = true;
    if (backdrop) backdrop->setVisible(true);
    willShowListHot(true);
}

// Second stage of opening, run when the fire has burnt out: the items appear, and the particles
// and the light sweep start together.
void MainLayer::hotListFireUpOver() {
    if (auto* list = dynamic_cast<engine::ListView*>(node("Panel_hot/Image_Hot_Popup_bg/ListView_HotEnter"))) {
        const auto& items = list->getItems();
        for (size_t i = 0; i < items.size(); ++i) {
            items[i]->setVisible(true);
            // The items fade in one after another, 0.15 seconds apart: the first at once, the
            // fourth after 0.45 seconds, fully visible at 0.75.
            items[i]->runAction(engine::Sequence::create(engine::DelayTime::create(0.15f * static_cast<float>(i)),
                                                         engine::FadeIn::create(0.3f)));
        }
    }
    if (auto* up = node("Panel_hot/Sprite_fire_up")) up->setVisible(false);
    if (auto* particle = node("Panel_hot/Sprite_particle_up")) {
        particle->setVisible(true);
        particle->stopAllActions();
        particle->runAction(frameRun("hot_particle_", 1, 11, 0.06f));
    }
    if (auto* sweep = node("Panel_hot/Sprite_liuguang")) {
        sweep->setVisible(true);
        sweep->stopAllActions();
        engine::RefPtr<MainLayer> self(this);
        sweep->runAction(engine::Sequence::create(frameRun("hot_light_", 1, 3, 0.15f),
                                                  engine::CallFunc::create([self] { self->hotListLiuguangOver(); })));
    }
}

// Last stage of opening: hides the sweep, cuts the particles off wherever they are, and lets
// showHotListMenu accept taps again. It does not wait for the items' own fades.
void MainLayer::hotListLiuguangOver() {
    if (auto* sweep = node("Panel_hot/Sprite_liuguang")) sweep->setVisible(false);
    if (auto* particle = node("Panel_hot/Sprite_particle_up")) {
        particle->stopAllActions();
        particle->setVisible(false);
    }
    _isRunningHotAni = false;
}

void MainLayer::listViewEvent(engine::Widget* list, engine::ListView::EventType eventType) {
    // Just the end of a tap counts, and only the first one: once a machine is chosen,
    // _isTouchedHot keeps a second tap from entering another game while this lobby is going away.
    if (eventType != engine::ListView::EventType::ON_SELECTED_ITEM_END || _isTouchedHot) return;
    auto* lv = dynamic_cast<engine::ListView*>(list);
    if (!lv) return;
    engine::Widget* item = lv->getItem(lv->getCurSelectedIndex());
    if (!item) return;
    _isTouchedHot = true;
    // The id is copied out of the item before destroy() tears the screen down. Grade 0 is passed
    // because the hot list offers no choice of bet range.
    const int machineId = item->getTag();
    enterGame(machineId, 0);
    destroy();
}

// Scrolls the list by one item (kind 1) or by one visible width (any other kind). With 10 items in
// an inner width of 1200, kind 1 moves 120 in 0.15 seconds. Direction 1 moves the inner container
// to the right, any other value to the left.
void MainLayer::scrollListView(engine::ListView* list, int direction, int kind) {
    // An empty list has to stop here, as the step for kind 1 divides by the number of items.
    if (!list || list->getItems().empty()) return;
    const float inner = list->getInnerContainerSize().width;
    const float step = kind == 1 ? inner / static_cast<float>(list->getItems().size()) : list->getContentSize().width;
    const float time = kind == 1 ? 0.15f : 0.3f;
    engine::Vec2 p = list->getInnerContainerPosition();
    p.x += direction == 1 ? step : -step;
    list->scrollToPosition(p, time, false);
}

// ---------------------------------------------------------------- chips icon

void MainLayer::checkChipsForTokenStatus() {
    // The limits are uneven at the edges: 500 chips still cry, 501 to 4999 sigh, and 5000 or more
    // is normal. Whether the face really changes is decided by showTokenStatusAni.
    const int64_t chips = kvm::gUser().getChips();
    if (chips <= 500) showTokenStatusAni(TokenAni_status::status_cry);
    else if (chips < 5000) showTokenStatusAni(TokenAni_status::status_sigh);
    else showTokenStatusAni(TokenAni_status::status_normal);
}

// Changes the icon's face if the present one allows it. Asking for the face already shown does
// nothing, so repeated checks do not restart an animation. A happy face gives way to none of the
// others here; it ends through setTokenAniStatusNormal.
void MainLayer::showTokenStatusAni(const std::string& state) {
    const std::string& now = _tokenAniStatus;
    using S = TokenAni_status;
    bool take = false;
    // Normal is accepted from sigh and cry but not from happy, so a chips check at 6000 chips
    // during the smile does not cut it short.
    if (state == S::status_normal) take = now == S::status_sigh || now == S::status_cry;
    else if (state == S::status_happy) take = now != S::status_happy;
    else if (state == S::status_cry) take = now == S::status_normal || now == S::status_sigh;
    else if (state == S::status_sigh) take = now == S::status_normal || now == S::status_cry;
    if (!take) return;
    // The state changes even if the icon is missing from the layout. The name now refers to this
    // same field, so from here on it reads as the new state.
    _tokenAniStatus = state;
    engine::Node* icon = node("Image_Coin_Bg/spr_coin_icon");
    if (!icon) return;
    icon->stopAllActions();
    const HallTokenAni& ani = GameConfig().kHallTokenAni;
    if (state == S::status_normal) {
        if (auto* s = dynamic_cast<engine::Sprite*>(icon))
            if (auto* f = shortCode().media.frames().getSpriteFrameByName("token_1.png")) s->setSpriteFrame(f);
    } else if (state == S::status_happy) {
        engine::RefPtr<MainLayer> self(this);
        // The smile plays once and then returns the state to normal. If the player is still low on
        // chips, the next checkChipsForTokenStatus brings the sad face back.
        icon->runAction(engine::Sequence::create(frameNumbers("token_", ani.tokenSmile, 0.1f),
                                                 engine::CallFunc::create([self] { self->setTokenAniStatusNormal(); })));
    } else {
        const auto& frames = state == S::status_cry ? ani.tokenCry : ani.tokeSigh;
        // The sad faces move briefly after each pause of 6 seconds, so the icon stays still for
        // the first 6 seconds after the change.
        icon->runAction(engine::RepeatForever::create(
            engine::Sequence::create(engine::DelayTime::create(6.0f), frameNumbers("token_", frames, 0.2f))));
    }
}

void MainLayer::setTokenAniStatusNormal() {
    // Sets the state directly because showTokenStatusAni refuses to go from happy to normal.
    _tokenAniStatus = TokenAni_status::status_normal;
    if (auto* s = dynamic_cast<engine::Sprite*>(node("Image_Coin_Bg/spr_coin_icon")))
        if (auto* f = shortCode().media.frames().getSpriteFrameByName("token_1.png")) s->setSpriteFrame(f);
}

// ---------------------------------------------------------------- daily bonus hooks

void MainLayer::syncDailyBonus() {
    kvm::gBonus().getDailyBonus();
    InfoTools::instance().getRequestLimit(1);
}

// Handles the daily-bonus reply in two independent parts: it stores the running box sale for
// updateDailyBoxSaleTimes, then opens the calendar if it is due and the guides are far enough
// along.
void MainLayer::evtGetDailyBonus(const engine::Value& payload) {
    auto reply = typedPayload<kv::pb::bonus::DailyBonus>(payload);
    if (!reply) return;
    engine::Value& box = GlobalVar().g_dailyBonusBoxInfo;
    if (reply->has_bonus_expire() && reply->bonus_expire() > 0) {
        // The sale is the last collected day's: day `progress`, counted from 1.
        const int p = reply->progress();
        if (p >= 1 && p <= reply->items_size())
            box["_boxInfo"] = kvm::service::messageRecord(reply->items(p - 1));
        // Kept as text; updateDailyBoxSaleTimes accepts both text and a number when it reads the
        // value back.
        box["_bonus_expire"] = std::to_string(reply->bonus_expire());
    }
    const auto* guide = kvm::GuideGlobal::find();
    // A guide with no recorded step counts as 0 and so as not done. The new-player guide must be
    // past step 4 and the head guide past step 1, and this holds for the developer's switch too,
    // so the calendar does not open over a running guide.
    const bool guidesDone = guide && guide->get_guide_type(g_GuideType::type_new_player.name).value_or(0) > 4 &&
                            guide->get_guide_type(g_GuideType::type_head.name).value_or(0) > 1;
    // The developer's switch shows the calendar whatever its cool-down says.
    const bool forced = GlobalVar().g_debugModel.on(&DebugModel::debug_showDaily);
    if ((forced || ovGetTime() >= reply->cooldown()) && guidesDone) ovPushLayer(DailyBonusNew::create(*reply));
}

// Shows the time left on the box sale, or hides the button when there is no sale. With an expiry
// of 5000 and a present time of 4940 it shows 60 seconds; at exactly 5000 the button is still
// visible with zero left, and one second later it is hidden.
void MainLayer::updateDailyBoxSaleTimes() {
    engine::Node* button = node("Button_daily_box_sale");
    if (!button) return;
    const engine::Value& expire = GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"];
    int64_t end = 0;
    if (expire.isText()) {
        try {
            // stoll throws on text that is no number or is too large; both end as 0, which below
            // means no sale.
            end = std::stoll(expire.text());
        } catch (...) {
            end = 0;
        }
    } else if (expire.isNumber()) {
        end = expire.asInt();
    }
    if (end == 0) {
        button->setVisible(false);
        return;
    }
    const int64_t left = end - ovGetTime();
    if (left < 0) {
        button->setVisible(false);
        return;
    }
    button->setVisible(true);
    setLayoutText(button->getChildByName("BitmapFontLabel_left_time"), ovFormatNum3(static_cast<double>(left), ":"));
}

// ---------------------------------------------------------------- Facebook feed bonus

void MainLayer::syncDailyBonus1() {
    const auto key = PlatformHelper::getInstance().getNSDefaultString(kFeedKey);
    // No stored key means there is no gift to ask for, so no request is sent.
    if (!key || key->empty()) return;
    engine::Value fields = engine::Value::map();
    fields["key"] = *key;
    // The answer is handled even after this screen has gone: the key and the gift are the
    // player's, not the screen's.
    SocketUtil::instance().send("facebook.bonus", fields, [](const MessagePtr& reply, const std::string& error) {
        const auto* bonus = replyAs<kv::pb::facebook::ShareBonus>(reply);
        MainLayer::showTips(bonus ? engine::Value(bonus->chips()) : engine::Value(), bonus != nullptr, error);
    });
}

void MainLayer::showTips(const engine::Value& chips, bool replied, const std::string& error) {
    // A time-out is no answer: the gift may still be there, so nothing is said and the key stays
    // for the next lobby.
    if (error == SocketUtil::kTimeOut) return;
    // The server's refusals. Words not listed get the general sentence, and the key is forgotten
    // in each case, so the same refusal is not shown again in the next lobby.
    if (!error.empty()) {
        std::string text = "Sorry, you can't get the gift.";
        if (error == "FACEBOOK_BONUS_TIMEOUT") text = "Sorry, the gift was expired.";
        else if (error == "FACEBOOK_BONUS_DONE") text = "Sorry, you can only get one gift each day.";
        else if (error == "FACEBOOK_BONUS_EMPTY") text = "FACEBOOK_BONUS_EMPTY";
        else if (error == "FACEBOOK_BONUS_SELF") text = "Sorry, you can't get the gift sent by yourself.";
        else if (error == "FACEBOOK_BONUS_LIMIT") text = " Sorry, you can only get one gift each day.";
        ovPushLayer(MessageUI::create(1, text));
        PlatformHelper::getInstance().setNSDefaultString(kFeedKey, std::nullopt);
        return;
    }
    if (replied && chips.isNumber() && chips.asInt() != 0) {
        char buf[160];
        // The amount is turned into text first, so the %s in the sentence fits whatever the width
        // of the integer. The sentence with the longest 64-bit number stays well under the 160
        // bytes.
        std::snprintf(buf, sizeof buf, kFeedGift, std::to_string(chips.asInt()).c_str());
        ovPushLayer(MessageUI::create(1, std::string(buf)));
        // Unlike the special bonus, whose chips the bonus service credits, this gift is added to
        // the balance here.
        kvm::gUser().addChips(chips.asInt());
    }
    // Reached after a gift and also after an answer of zero chips, which shows nothing; forgetting
    // the key keeps the next lobby from asking for the same gift again.
    PlatformHelper::getInstance().setNSDefaultString(kFeedKey, std::nullopt);
}

}  // namespace kv
