#include "app/ui/PlayerPerson.h"

#include "app/AppMacroFigure.h"

#include <cmath>
#include <numbers>

#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_players.h"
#include "app/model/kvm_gift.h"
#include "app/utils/InfoTools.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/figure/Figure.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Animation.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "info.pb.h"

namespace kv {
namespace {

PlayerPerson::ProfileFactory& profileFactory() {
    static PlayerPerson::ProfileFactory factory;
    return factory;
}

// Takes a pointer to member, so one helper reads whichever clip name the caller wants; the
// fallback serves while there is no config table.
std::string clip(std::string GameConfigTable::*member, const char* fallback) {
    if (const auto* c = GameConfigGlobal::find()) return c->*member;
    return fallback;
}

// The push a gift sound was last played for: every figure hears the same push, one plays it.
struct LastGiftPush {
    // Only compared, never followed, so it may outlive the record it points to.
    const void* record = nullptr;
    uint64_t frame = UINT64_MAX;
};
LastGiftPush& lastGiftPush() {
    static LastGiftPush last;
    return last;
}

constexpr int kTapAreaZ = 3000;
constexpr int kHeadBoardZ = 10000;

}  // namespace

engine::Vec3 PlayerPerson::direction(int facing) {
    switch (facing) {
        case 1: return {330, 180, 0};
        case 2: return {30, 0, 0};
        case 3: return {250, 240, -110};
        case 4: return {70, 60, -70};
        case 5: return {-30, -145, -20};
        case 6: return {-30, 145, 20};
        case 7: return {-130, -135, 220};
        case 8: return {40, 45, -30};
        default: return {0, 0, 0};
    }
}

// The angle runs counter-clockwise from the positive x axis, and each facing covers two sectors of
// 22.5 degrees. A step of (10, 0) has angle 0 and k = 0, which gives facing 4; (0, 10) has 90 and
// k = 4, facing 1; (0, -10) comes out as -90, becomes 270, and k = 12 gives facing 2.
int PlayerPerson::facingForStep(engine::Vec2 from, engine::Vec2 to) {
    const double dx = static_cast<double>(to.x) - from.x, dy = static_cast<double>(to.y) - from.y;
    if (dx == 0 && dy == 0) return -1;
    double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    if (angle < 0) angle += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which belongs with 0.
    if (angle >= 360) angle -= 360;
    // Points are floats: a step meant to lie on a sector's edge may come out a hair short of it.
    // The bias keeps it in the sector the edge opens.
    const int k = static_cast<int>(std::floor((angle + 1e-3) / 22.5));
    switch (k) {
        case 1: case 2: return 6;
        case 3: case 4: return 1;
        case 5: case 6: return 5;
        case 7: case 8: return 3;
        case 9: case 10: return 7;
        case 11: case 12: return 2;
        case 13: case 14: return 8;
        // Sectors 15 and 0 lie on both sides of angle 0 and share facing 4. The bias can also lift
        // an angle just under 360 to k = 16, which lands here as well.
        default: return 4;
    }
}

// The old factory is handed back so that a caller can put it in place again later.
PlayerPerson::ProfileFactory PlayerPerson::setProfileFactory(ProfileFactory factory) {
    ProfileFactory old = std::move(profileFactory());
    profileFactory() = std::move(factory);
    return old;
}

engine::RefPtr<PlayerPerson> PlayerPerson::create(std::optional<uint32_t> userId, PersonMapLayer* mapLayer) {
    return engine::make<PlayerPerson>(userId, mapLayer);
}

PlayerPerson::PlayerPerson(std::optional<uint32_t> userId, PersonMapLayer* mapLayer)
    : _userId(userId), _mapLayer(mapLayer) {
    setName(kName);
    auto& frames = shortCode().media.frames();
    frames.addSpriteFramesWithFile("gift_shop_item.plist", "gift_shop_item.png");
    frames.addSpriteFramesWithFile("common_ui.plist", "common_ui.png");
    auto shadow = engine::Sprite::createWithSpriteFrameName("person_shadow.png");
    _spShadow = shadow.get();
    addChild(shadow);
    // Avatar 1 stands in until pollUser learns the user's own, so there is a model from the start.
    changePerson(1);
    if (_mapLayer) buildHeadBoard();
    if (_userId) {
        auto tap = engine::Button::create("empty.png", "", "", engine::Widget::TextureResType::PLIST);
        tap->setScale9Enabled(true);
        tap->setContentSize({50, 100});
        tap->setPosition({0, 50});
        tap->addTouchEventListener([this](engine::Widget*, engine::Widget::TouchEventType t) {
            if (t == engine::Widget::TouchEventType::ENDED) onTap();
        });
        _btnSprite = tap.get();
        addChild(tap, kTapAreaZ);
        _posY_logoBg = kBoardHeightWithUser;
        if (_userLogoBg) _userLogoBg->setPosition(getPosition() + engine::Vec2(0, _posY_logoBg));
    }
    if (const auto* c = GameConfigGlobal::find(); c && c->kDebugEnable) {
        auto text = engine::Label::createWithSystemFont("", "Arial", 20);
        text->setPosition(0, 120);
        _debugText = text.get();
        addChild(text, kTapAreaZ + 1);
    }
    // The player may have had a gift before this figure existed, and the events tell only of later
    // changes. This has to follow buildHeadBoard, which makes the gift image that addGift needs.
    if (_mapLayer && _userId) {
        if (auto* players = kvm::HallPlayerGlobal::find())
            if (auto p = players->getPlayer(*_userId)) addGift(*p);
    }
}

// Listeners are registered with a plain pointer to the figure, so none may remain once it is gone.
// After a normal onExit this does nothing.
PlayerPerson::~PlayerPerson() { unlisten(); }

// Needs a map layer. The board goes into the map's panel and not under the figure, so the figure
// keeps its own reference to it and has to take it out itself in removeMe.
void PlayerPerson::buildHeadBoard() {
    const bool self = _userId && GlobalVarGlobal::find() && GlobalVar().g_userId == std::to_string(*_userId);
    _userLogoBg = engine::Sprite::createWithSpriteFrameName(self ? "person_icon_self_bg.png" : "person_icon_bg.png");
    _userLogoBg->setScale(0.35f);
    _userLogoBg->setPosition(0, kBoardHeightWithUser);
    const engine::Size b = _userLogoBg->getContentSize();
    auto logo = engine::ImageView::create("person_icon_default.png");
    logo->setScale(3.15f);
    logo->setPosition((0 + b.width) / 2, (35 + b.height) / 2);
    userlogo = logo.get();
    _userLogoBg->addChild(logo);
    auto gift = engine::Sprite::createWithSpriteFrameName("gift_no_1_1.png");
    gift->setVisible(false);
    gift->setScale(2);
    gift->setPosition(b.width, gift->getContentSize().height * 2 / 2);
    _imgGift = gift.get();
    _userLogoBg->addChild(gift);
    auto button = engine::Button::create("person_icon_default.png");
    // Fully transparent but still there to take touches: it lies over the picture, at a larger
    // scale than the picture's own, and leads to the same onTap as the tap area.
    button->setOpacity(0);
    button->setScale(3.8f);
    button->setPosition(logo->getPosition());
    button->addTouchEventListener([this](engine::Widget*, engine::Widget::TouchEventType t) {
        if (t == engine::Widget::TouchEventType::ENDED) onTap();
    });
    _userLogoBg->addChild(button);
    // This order holds only until setZOrder gives the board the figure's own z.
    if (engine::Node* panel = _mapLayer->panelBuilding()) panel->addChild(_userLogoBg, kHeadBoardZ);
}

// Swaps the model and keeps everything else, the walk included. The id asked for is stored even
// when the table lacks it and avatar 1 is shown, so asking for it again changes nothing.
void PlayerPerson::changePerson(int avatarId) {
    if (_currentPersonId && *_currentPersonId == avatarId) return;
    if (avatarId < 1) avatarId = 1;
    if (_sprite3d) {
        _sprite3d->removeAllClips();
        _sprite3d->removeFromParent();
        _sprite3d = nullptr;
        // No facing has the number -1, so the turnDirection(0) below is not skipped as unchanged
        // and the new model gets its turn.
        _direct = -1;
    }
    const GameConfigTable* config = GameConfigGlobal::find();
    const AvatarRecord* avatar = config ? config->avatar(avatarId) : nullptr;
    // An id the avatar table lacks shows the first avatar's model.
    if (!avatar && config) avatar = config->avatar(1);
    auto model = engine::Figure::create(avatar ? avatar->config : std::string());
    if (avatar)
        for (const auto& [name, c] : avatar->actions)
            model->addClip(name, engine::FigureClip::fromFrames(c.start, c.ended, avatar->total_frames, avatar->total_time));
    _sprite3d = model.get();
    addChild(model, 1);
    _currentPersonId = avatarId;
    turnDirection(0);
    // This also replaces the name in _actionType, so a figure that changes avatar in mid-walk
    // starts the run clip on the new model at its next step.
    runAnim(clip(&GameConfigTable::kAnimHuxi, "huxi"), 1000);
}

void PlayerPerson::turnDirection(int facing) {
    if (facing == _direct) return;
    _direct = facing;
    if (_sprite3d) _sprite3d->setRotation3D(direction(facing));
}

// The breathing clip goes straight to the idle sequence, the run clip plays for the given loops,
// and any other clip plays once and then falls back to idle. The loop count therefore matters for
// the run clip alone.
void PlayerPerson::runAnim(const std::string& name, int loops) {
    // Recorded before the checks below, so walkTick sees the name even if the model has no such
    // clip and does not ask for it again on every step.
    _actionType = name;
    if (!_sprite3d) return;
    _sprite3d->stopAllAnimations();
    if (!_sprite3d->hasClip(name)) return;
    const std::string huxi = clip(&GameConfigTable::kAnimHuxi, "huxi");
    const std::string pose = clip(&GameConfigTable::kAnimPose, "pose");
    const std::string breathe = huxi;
    // Drawn once per call, so two figures can differ in how many breaths come before the pose.
    const auto times = static_cast<unsigned>(engine::random().nextInt(4, 8));
    auto idle = [figure = _sprite3d, breathe, pose, times] {
        figure->playSequence({{breathe, times}, {pose, 1}}, 1000);
    };
    if (name == huxi) {
        idle();
    } else if (name == clip(&GameConfigTable::kAnimRun, "run")) {
        // A negative count turned into unsigned would be huge, -1 becoming 4294967295, so it is
        // cut to 0 first.
        _sprite3d->play(name, static_cast<unsigned>(std::max(0, loops)));
    } else {
        _sprite3d->play(name, 1, idle);
    }
}

void PlayerPerson::runAnimWithBoth(const std::string& a, const std::string& b) {
    // Both clips are checked before anything stops, so a missing one leaves the current animation
    // running.
    if (!_sprite3d || !_sprite3d->hasClip(a) || !_sprite3d->hasClip(b)) return;
    _sprite3d->stopAllAnimations();
    engine::Figure* figure = _sprite3d;
    _sprite3d->play(a, 1, [figure, b] { figure->playForever(b); });
}

// Only stores the walk; walkTick takes it up. An empty path is not the same as none: the next tick
// treats it as a walk that has arrived, and calls the callback.
void PlayerPerson::move(std::vector<engine::Vec2> path, Callback callback) {
    _path = std::move(path);
    _callback = std::move(callback);
}

void PlayerPerson::setPos(engine::Vec2 point) {
    setPosition(point);
    if (_userLogoBg) _userLogoBg->setPosition(point + engine::Vec2(0, _posY_logoBg));
}

void PlayerPerson::setZOrder(int z) {
    setLocalZOrder(z);
    if (_userLogoBg) _userLogoBg->setLocalZOrder(z);
}

// The shadow and the model get their own flags besides the figure's, so showing the person again
// also brings back a shadow that showShadow had hidden.
void PlayerPerson::setPersonVisiable(bool visible) {
    if (_sprite3d) _sprite3d->setVisible(visible);
    setVisible(visible);
    if (_userLogoBg) _userLogoBg->setVisible(visible);
    if (_spShadow) _spShadow->setVisible(visible);
}

void PlayerPerson::showShadow(bool visible) {
    if (_spShadow) _spShadow->setVisible(visible);
}

void PlayerPerson::addGift(const kvm::Player& player) {
    // Gift events reach every listening figure, whoever they concern, so each one drops those of
    // other players here.
    if (!_mapLayer || !_imgGift || !_userId || player.getUid() != *_userId) return;
    shortCode().media.frames().addSpriteFramesWithFile("gift_shop_item.plist", "gift_shop_item.png");
    // Ends the endless frame animation of the previous gift, which would otherwise go on changing
    // the picture, even for a gift with a single frame.
    _imgGift->stopAllActions();
    const int id = player.getGift();
    const auto* gifts = kvm::GiftGlobal::find();
    const kvm::GiftCatalogueItem* item = nullptr;
    if (gifts && id >= 1 && id <= 21) {
        auto it = gifts->itemsInfo().find(id);
        if (it != gifts->itemsInfo().end()) item = &it->second;
    }
    if (!item) {
        _imgGift->setVisible(false);
        return;
    }
    // Frame names are type, id and frame number: type "gift" with id 1 gives "gift_no_1_1.png",
    // the picture buildHeadBoard starts with.
    const std::string base = item->itemType + "_no_" + std::to_string(id) + "_";
    _imgGift->setSpriteFrame(base + "1.png");
    _imgGift->setVisible(true);
    if (item->itemFrames > 1) {
        auto anim = engine::Animation::createWithFrameSequence(base, 1, item->itemFrames, 0.2f);
        anim->setRestoreOriginalFrame(true);
        _imgGift->runAction(engine::RepeatForever::create(engine::Animate::create(anim)));
    }
}

void PlayerPerson::showTips(const std::string& text) {
    auto label = engine::LabelBMFont::create(text, "font/iapwenben.fnt");
    label->setScale(0.25f);
    label->setPosition(0, 100);
    addChild(label, kTapAreaZ + 2);
    // The label rises by 30 for one second and then removes itself, so nobody has to keep track of
    // it.
    label->runAction(engine::Sequence::create(engine::MoveBy::create(1.0f, {0, 30}), engine::RemoveSelf::create()));
}

// The flag pairs each adding with one removal, so repeated calls never register a handler twice.
void PlayerPerson::listen() {
    if (_listening) return;
    _listening = true;
    if (auto* players = kvm::HallPlayerGlobal::find()) {
        players->addEventListener(kvm::Players::EVT_PLAYERS_GIFT_ANI, &PlayerPerson::evtPushGift, this);
        players->addEventListener(kvm::Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT, &PlayerPerson::evtUpdateGift, this);
    }
    if (auto* centre = EventCenterGlobal::find())
        centre->addEventListener(EventType::EVT_INFO_USER, &PlayerPerson::evtUser, this);
}

void PlayerPerson::unlisten() {
    if (!_listening) return;
    _listening = false;
    if (auto* players = kvm::HallPlayerGlobal::find()) {
        players->removeEventListener(kvm::Players::EVT_PLAYERS_GIFT_ANI, &PlayerPerson::evtPushGift, this);
        players->removeEventListener(kvm::Players::EVT_PLAYERS_UPDATE_PLAYER_GIFT, &PlayerPerson::evtUpdateGift, this);
    }
    if (auto* centre = EventCenterGlobal::find())
        centre->removeEventListener(EventType::EVT_INFO_USER, &PlayerPerson::evtUser, this);
}

void PlayerPerson::destroy() { unlisten(); }

void PlayerPerson::removeMe() {
    // The parent may hold the last reference, so this one keeps the figure alive until the method
    // ends.
    engine::RefPtr<PlayerPerson> self(this);
    destroy();
    if (_sprite3d) _sprite3d->removeAllClips();
    if (_userLogoBg) {
        _userLogoBg->removeFromParent();
        _userLogoBg.reset();
    }
    removeFromParent();
}

void PlayerPerson::onEnter() {
    engine::Node::onEnter();
    listen();
    if (_mapLayer && !_walkTimer) {
        _walkTimer = schedule([this](float dt) { walkTick(dt); }, kWalkTick, "person_walk");
        // The first step is taken at once instead of after a whole tick; with a dt of 0 its move
        // has no duration.
        walkTick(0);
    }
    if (_userId && !_pollDone && !_pollTimer) {
        // The handle has to be stored before the direct pollUser call, because that call may
        // already succeed and then cancels the timer through it.
        _pollTimer = schedule([this](float) { pollUser(); }, kUserPoll, "person_poll");
        pollUser();
    }
}

// The path and its callback stay, so a figure that enters a scene again walks on from where it
// was. The poll starts again only if it had not finished.
void PlayerPerson::onExit() {
    engine::Node::onExit();
    if (_walkTimer) {
        unschedule(_walkTimer);
        _walkTimer = 0;
    }
    if (_pollTimer) {
        unschedule(_pollTimer);
        _pollTimer = 0;
    }
    destroy();
}

// Each tick starts a move towards the last point of the path and drops that point. For a path {C,
// B, A} the ticks head for A, B and C, and a fourth finds the path empty and ends the walk. The
// callback thus comes one tick after the last move begins.
void PlayerPerson::walkTick(float dt) {
    if (!_sprite3d || !_mapLayer || !_path) return;
    if (_path->empty()) {
        _path.reset();
        // Path and callback are cleared before the call, so a callback that starts a new walk with
        // move does not have it wiped afterwards.
        Callback cb = std::move(_callback);
        _callback = nullptr;
        if (cb) cb();
        turnDirection(0);
        runAnim(clip(&GameConfigTable::kAnimHuishouyangtou, "huishouyangtou"), 1);
        return;
    }
    // On an exit tile the walk ends early: the remaining points are dropped and the callback runs,
    // but without the turn and the closing clip of a normal arrival.
    if (_mapLayer->isOutCoords(_mapLayer->pos2Coords(getPosition()))) {
        _path.reset();
        Callback cb = std::move(_callback);
        _callback = nullptr;
        if (cb) cb();
        return;
    }
    const engine::Vec2 next = _path->back();
    if (int facing = facingForStep(getPosition(), next); facing >= 0) turnDirection(facing);
    const std::string run = clip(&GameConfigTable::kAnimRun, "run");
    // Started only when another clip was last asked for; otherwise the run would begin anew at
    // each step.
    if (_actionType != run) runAnim(run, 1000);
    // The move lasts as long as the tick that just passed, so one step roughly fills the time
    // until the next.
    runAction(engine::MoveTo::create(dt, next));
    if (_userLogoBg) _userLogoBg->runAction(engine::MoveTo::create(dt, next + engine::Vec2(0, _posY_logoBg)));
    if (_debugText) _debugText->setString(std::to_string(getLocalZOrder()));
    _path->pop_back();
}

void PlayerPerson::pollUser() {
    if (!_userId || _pollDone) return;
    auto* info = InfoToolsGlobal::find();
    auto record = info ? info->getUserInfoWithUid(*_userId) : nullptr;
    if (!record) return;
    const int avatar = static_cast<int>(record->avatar());
    // A record without an avatar from 1 to 999 counts as not ready, and the polling goes on.
    if (avatar < 1 || avatar > 999) return;
    // Set for good: even after leaving and entering a scene again the figure does not poll a
    // second time.
    _pollDone = true;
    if (_pollTimer) {
        unschedule(_pollTimer);
        _pollTimer = 0;
    }
    if (auto* gifts = kvm::GiftGlobal::find()) gifts->requestGetGift(*_userId);
    changePerson(avatar);
    if (_mapLayer && userlogo) ovImageBinding(userlogo, record->icon());
}

// Refreshes the picture only; the avatar stays as pollUser set it. The default of -1 matches no
// user, since ids are unsigned.
void PlayerPerson::evtUser(const engine::Value& uid) {
    if (!_userId || uid.asInt(-1) != static_cast<int64_t>(*_userId) || !userlogo) return;
    const auto* vars = GlobalVarGlobal::find();
    if (!vars) return;
    const engine::Value& entry = vars->g_userInfos[std::to_string(*_userId)];
    if (!entry.isMap()) return;
    if (auto record = entry["userInfo"].as<kv::pb::info::UserInfo>()) ovImageBinding(userlogo, record->icon());
}

void PlayerPerson::evtUpdateGift(const engine::Value& player) {
    auto p = player.as<kvm::Player>();
    auto* players = kvm::HallPlayerGlobal::find();
    // Gifts of players who are not in the hall's list are ignored; whether the gift is this
    // figure's own is settled in addGift.
    if (!p || !players || !_userId || !players->getPlayer(p->getUid())) return;
    addGift(*p);
}

void PlayerPerson::evtPushGift(const engine::Value& player) {
    // One sound per push, however many figures hear it.
    const void* record = player.objectRef() ? player.objectRef()->ptr.get() : nullptr;
    const uint64_t frame = shortCode().director.getTotalFrames();
    LastGiftPush& last = lastGiftPush();
    // Same record in the same frame means the same push reaching another figure: with three
    // figures listening, the first plays the sound and two skip it. The frame is compared too, so
    // the same record pushed again later is heard again.
    if (last.record != record || last.frame != frame) {
        last = {record, frame};
        if (const auto* s = SoundConfigGlobal::find()) ovPlayEffect(s->sound(999, "sendgift"));
    }
    evtUpdateGift(player);
}

void PlayerPerson::onTap() {
    ovPlayEffect("effect_click.mp3");
    // A map figure without a user still has the button on its head-board, and a tap there gives
    // just the click sound.
    if (!_userId) return;
    if (auto& factory = profileFactory()) {
        if (auto dialog = factory(*_userId)) ovPushLayer(dialog);
    }
}

}  // namespace kv

// With neither user nor map the figure has no head-board, tap area, walk or poll. The clip plays
// once and then goes over to idle, unless it is the breathing clip, which is idle already. The
// caller has to add the result to a scene.
engine::RefPtr<kv::PlayerPerson> ov_Born_person3D(int avatarId, engine::Vec2 position, float scale,
                                                  const std::string& clip) {
    auto figure = kv::PlayerPerson::create();
    figure->changePerson(avatarId);
    figure->setScale(scale);
    figure->setPos(position);
    figure->runAnim(clip, 1);
    return figure;
}
