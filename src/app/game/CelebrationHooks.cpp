/*
 * Connects the machine room and the slot helper library to the concrete effect classes by filling
 * two structs of function slots, so those callers can work with plain engine::Node objects. The
 * lambdas either build an effect, mostly handing it back as a node, or take a node back and cast
 * it to the class they expect. The slots have to be filled before the first effect is asked for.
 */
#include "app/game/CelebrationHooks.h"

#include "app/game/ChipsFly.h"
#include "app/game/GameTools.h"
#include "app/game/PopupBubble.h"
#include "app/game/RollChipsNode.h"
#include "app/game/kvv_winChipsEffect.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kvv_awardEffect.h"
#include "app/kavoria/kvv_levelup.h"
#include "app/ui/PlayerPerson.h"
#include "engine/ui/Button.h"

namespace kv {

void bindCelebrationHooks(RoomHooks& hooks) {
    hooks.awardEffect = [](const std::string& kind, int64_t amount, bool own, bool swallow, engine::Node* frame,
                           std::function<void()> callback, int seat) -> RoomHooks::NodeRef {
        const kvv::AwardEffectType* type = kvv::awardEffectTypeByName(kind);
        // An unknown kind makes nothing and returns null; the callback is dropped without a call,
        // so a caller must not wait for it.
        if (!type) return nullptr;
        auto layer = kvv::gAwardEffect().create(*type, amount, own, swallow, frame, std::move(callback));
        layer->_player = seat;
        return layer;
    };
    hooks.levelUp = [](int level, int64_t chips) -> RoomHooks::NodeRef { return kvv::gLevelup().create(level, chips); };
    hooks.createFigure = [](uint32_t uid) -> RoomHooks::NodeRef { return PlayerPerson::create(uid); };
    hooks.changePerson = [](engine::Node* figure, int avatar) {
        // The cast gives null for a null node or one of another class, so such a figure is left
        // alone; the hooks below that take a node back work alike.
        if (auto* p = dynamic_cast<PlayerPerson*>(figure)) p->changePerson(avatar);
    };
    hooks.setFigureTouchable = [](engine::Node* figure, bool touchable) {
        // A figure without a button sprite is skipped too.
        if (auto* p = dynamic_cast<PlayerPerson*>(figure); p && p->_btnSprite) p->_btnSprite->setTouchEnabled(touchable);
    };
    hooks.removeFigure = [](engine::Node* figure) {
        if (auto* p = dynamic_cast<PlayerPerson*>(figure)) p->removeMe();
    };
    hooks.chatBubble = [](engine::Node* layer, int tag, engine::Vec2 at, const std::string& chat,
                          bool left) -> engine::Node* {
        if (!layer) return nullptr;
        auto bubble = createPopupBubble();
        // At z 0 on the game layer: under the open chat panel (z 3000) and the pop-ups.
        layer->addChild(bubble, 0, tag);
        bubble->drawPopupBubble(at.x, at.y, chat, left);
        // The layer holds the reference that keeps the bubble alive, so the returned pointer is
        // good only until the bubble is removed.
        return bubble.get();
    };
    hooks.destroyChatBubble = [](engine::Node* bubble) {
        if (auto* b = dynamic_cast<PopupBubble*>(bubble)) b->destroyPopupBubble();
    };
    hooks.giftBubble = [](engine::Node* layer, int z, uint32_t sender, engine::Vec2 at, bool left) {
        if (!layer) return;
        auto bubble = createPopupBubble();
        layer->addChild(bubble, z);
        bubble->drawGiftPopupBubble(sender, at.x, at.y, left);
    };
    hooks.bonusTips = [](engine::Node* board, int kind, std::function<void()> done) {
        BonusTips::create(board, kind, std::move(done));
    };
}

}  // namespace kv

void bindEffectFactories(GameToolsFactories& f) {
    f.chipsFly = [](const ChipsFlyArgs& a) -> engine::RefPtr<engine::Node> {
        // A missing start or end becomes a default Vec2, while the type stays optional, since
        // ChipsFly treats no type and a given one differently. For types 2 and 3 the time is read
        // as a number of sprites, not as seconds.
        return kv::ChipsFly::create(a.start.value_or(engine::Vec2{}), a.end.value_or(engine::Vec2{}), a.endNode, a.chips,
                                    static_cast<float>(a.time), a.type, a.callback);
    };
    f.winChipsEffect = [](engine::Size size, engine::Vec2 pos, bool fullScreen, float scale, int type,
                          std::function<void()> cb) -> engine::RefPtr<engine::Node> {
        return kvv::WinChipsEffect::create(size, pos, fullScreen, scale, type, std::move(cb));
    };
    f.rollChipsNode = [](engine::Node* label, int64_t start, int64_t amount, double seconds, engine::Node* parent,
                         std::function<void()> cb) -> engine::RefPtr<engine::Node> {
        return kv::RollChipsNode::create(label, start, amount, static_cast<float>(seconds), parent, std::move(cb));
    };
    f.stopRollChips = [](engine::Node* node) {
        if (auto* r = dynamic_cast<kv::RollChipsNode*>(node)) r->stopRollChips();
    };
}
