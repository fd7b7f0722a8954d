/*
 * Runs one step of the tutorial as an overlay on a host node: a speech bubble, a 3D hostess and,
 * for many steps, a copy of the button to tap. The kind and step pick a text and layout record,
 * whose name then picks the loader that decorates the overlay and the action that follows a tap. A
 * step ends either by a touch anywhere or through its step button; both save the progress first
 * and then close the overlay. _closing blocks a second ending, while leaving at once also cancels
 * the listener and the timer.
 */
#include "app/kavoria/kvv_guide.h"

#include <map>

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/game/GameScene.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "app/model/kvm_Info.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/DailyBonusNew.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/ui/scenes/HallMapLayer.h"
#include "app/ui/scenes/HallScene.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"

namespace kv {

namespace {

using engine::Vec2;
using T = engine::Widget::TouchEventType;

constexpr engine::Color3B kGrey{145, 145, 145};
constexpr engine::Color3B kWhite{255, 255, 255};

using Records = std::map<std::string, std::map<int, GuideStepRecord>, std::less<>>;

// Positions of bubble and hostess are fractions of the visible screen, while message size and
// position are fractions of the bubble. The last value, 6, is the hostess's scale, the same for
// every record made here.
GuideStepRecord rec(std::string name, std::string message, Vec2 bubblePos, engine::Size bubbleSize, Vec2 messageSize,
                    Vec2 messagePos, Vec2 personPos, int arrow, bool touchClosed, std::string message2 = {}) {
    return {std::move(name), std::move(message), std::move(message2), bubblePos, bubbleSize, messageSize, messagePos,
            personPos, arrow, touchClosed, 6};
}

const Records& records() {
    // Built on first use and not changed afterwards, so the record pointers that guides keep stay
    // valid.
    static const Records r = [] {
        Records m;
        m["type_new_player"][1] =
            rec("type_new_player1", "Welcome to Kavoria! We\u2019re giving you some free chips to get you started.",
                {0.6f, 0.4f}, {580, 340}, {0.92f, 0.3f}, {0.5f, 0.87f}, {0.3f, 0.15f}, 1, false,
                "Collect them to start your journey to fortune!");
        m["type_new_player"][2] = rec("type_new_player2", "Tap the casino and try your luck!", {0.5f, 0.8f}, {480, 80},
                                      {0.94f, 0.8f}, {0.5f, 0.5f}, {0.2f, 0.2f}, 4, false);
        m["type_new_player"][3] = rec("type_new_player3", "Choose a machine and start building your fortune!",
                                      {0.5f, 0.8f}, {480, 160}, {0.94f, 0.8f}, {0.5f, 0.5f}, {0.2f, 0.2f}, 3, false);
        m["type_new_player"][4] = rec("type_new_player4", "Tap the button to start playing! Good luck!", {0.55f, 0.6f},
                                      {520, 80}, {0.94f, 0.8f}, {0.5f, 0.5f}, {0.2f, 0.1f}, 1, false);
        m["type_head"][1] = rec("type_head1", "Tap your profile picture to view your profile.", {0.5f, 0.3f}, {480, 160},
                                {0.9f, 0.8f}, {0.5f, 0.5f}, {0.2f, 0.1f}, 1, false);
        m["type_head"][2] = rec("type_head2",
                                "Here you can view your profile, change your avatar, and view your friends and the "
                                "leaderboard.",
                                {0.53f, 0.3f}, {480, 200}, {0.9f, 0.8f}, {0.5f, 0.58f}, {0.2f, 0.1f}, 1, true);
        m["type_friend"][1] = rec("type_friend1",
                                  "Here you can invite friends to play with you. You can also view messages from "
                                  "friends and your bonuses.",
                                  {0.55f, 0.6f}, {480, 200}, {0.9f, 0.8f}, {0.5f, 0.58f}, {0.2f, 0.15f}, 4, true);
        m["type_bonus_wheel"][1] =
            rec("type_bonus_wheel1", "Get 4 free spins and on your 5th spin you\u2019ll get to play the Bonus Wheel!",
                {0.55f, 0.6f}, {480, 200}, {0.9f, 0.8f}, {0.5f, 0.58f}, {0.2f, 0.15f}, 4, true);
        m["type_hot"][1] = rec("type_hot1", "Here you can view the machines that are popular right now!", {0.55f, 0.6f},
                               {480, 140}, {0.9f, 0.8f}, {0.5f, 0.58f}, {0.2f, 0.15f}, 4, true);
        m["type_daily"][1] = rec("type_daily1", "Play every day to get more bonuses!", {0.55f, 0.6f}, {480, 100},
                                 {0.9f, 0.8f}, {0.5f, 0.5f}, {0.2f, 0.15f}, 4, false);
        m["type_iap"][1] = rec("type_iap1", "We currently have great discounts on all purchases!", {0.55f, 0.6f},
                               {480, 200}, {0.9f, 0.8f}, {0.5f, 0.58f}, {0.2f, 0.15f}, 4, true);
        return m;
    }();
    return r;
}

float uiScale() {
    // An iPad, or a missing table, gives scale 1; other devices use the scale from the table.
    const GlobalVarTable* g = GlobalVarGlobal::find();
    return g && !g->g_isIPad ? static_cast<float>(g->g_NotPad_UI_Scale) : 1.0f;
}

engine::Size visibleSize() { return shortCode().director.getVisibleSize(); }
Vec2 visibleOrigin() { return shortCode().director.getVisibleOrigin(); }
Vec2 visibleCentre() {
    const engine::Size s = visibleSize();
    return visibleOrigin() + Vec2{s.width / 2, s.height / 2};
}

HallMapLayer* mapOf(engine::Node* host) {
    // A host that is not the lobby yields null, as does a lobby without a map, so the callers need
    // a single test.
    auto* lobby = dynamic_cast<MainLayer*>(host);
    return lobby ? lobby->_hallMapLayer : nullptr;
}

engine::Vec2 worldOf(engine::Node* n) {
    // A position is expressed in the parent's coordinates, so the parent does the conversion; a
    // node without a parent is taken as already in world space.
    return n->getParent() ? n->getParent()->convertToWorldSpace(n->getPosition()) : n->getPosition();
}

}  // namespace

const GuideStepRecord* guideStepRecord(std::string_view kindName, int step) {
    // An unknown kind and an unknown step both give null, which the constructor's helpers take as
    // nothing to show.
    auto k = records().find(kindName);
    if (k == records().end()) return nullptr;
    auto s = k->second.find(step);
    return s == k->second.end() ? nullptr : &s->second;
}

// ---------------------------------------------------------------- construction

kvv_Guide::kvv_Guide(std::string kind, int step, engine::Node* host, std::function<void()> callback)
    : _typeName(std::move(kind)), _step(step), _callBack(std::move(callback)), _farLayer(host) {
    setName(kName);
    shortCode().media.frames().addSpriteFramesWithFile("common_ui.plist", "common_ui.png");
    // The record must be found before the surface is loaded, and the surface before loadOtherUi,
    // because the step loaders build on the panel, bubble, bubble size and hostess made there.
    _uiInfo = guideStepRecord(_typeName, _step);
    ovEvtDispatcher(EventType::EVT_Hidden_LAST_3D_PERSON);
    loadSurface();
    initTouchedEvt();
    loadOtherUi();
}

kvv_Guide::~kvv_Guide() {
    // The watch timer calls back into this object, so it must not outlive it. The services are
    // looked up with find() because they may already be gone at shutdown.
    if (_watch)
        if (auto* sc = ShortCodeGlobal::find()) sc->scheduler.unschedule(_watch);
}

void kvv_Guide::loadSurface() {
    engine::RefPtr<engine::Node> root = engine::LayoutLoader::createNode("Guide.csb");
    // An empty node stands in for a layout that fails to load, and the root for a missing panel,
    // so that later code can use _panelPublic.
    if (!root) root = engine::Node::create();
    _rootNode = root.get();
    addChild(root);
    _panelPublic = _rootNode->getChildByName("Panel_public");
    if (!_panelPublic) _panelPublic = _rootNode;
    _imgBubble = _panelPublic->getChildByName("Image_paopao");
    if (!_uiInfo) return;
    const float scale = uiScale();
    _bubbleSize = _uiInfo->bubbleSize;
    if (_imgBubble) {
        _imgBubble->setContentSize(_bubbleSize);
        const engine::Size vis = visibleSize();
        // Fractions become points from the visible origin: on a 1000 by 600 screen with origin (0,
        // 0), {0.6, 0.4} puts the bubble at (600, 240).
        _imgBubble->setPosition(visibleOrigin() + Vec2{vis.width * _uiInfo->bubblePos.x, vis.height * _uiInfo->bubblePos.y});
        // The record's number selects one of the layout's arrows by name: 4 shows Image_jiantou4.
        // The step loaders may then shift that arrow along the bubble's edge.
        _imgBubbleArrow = _imgBubble->getChildByName("Image_jiantou" + std::to_string(_uiInfo->bubbleArrow));
        if (_imgBubbleArrow) _imgBubbleArrow->setVisible(true);
        _imgBubble->setScale(scale);
        auto label = engine::Label::createWithSystemFont(_uiInfo->message, "Helvetica-Bold", 26);
        // The text box is measured in the bubble's unscaled size: {0.9, 0.8} of 480 by 200 is 432
        // by 160. As a child of the bubble, the label takes the device scale from it and needs
        // none of its own.
        label->setDimensions(_bubbleSize.width * _uiInfo->messageSize.x, _bubbleSize.height * _uiInfo->messageSize.y);
        label->setAlignment(engine::TextAlign::Center, engine::TextVAlign::Center);
        label->setColor({70, 40, 20});
        label->setPosition(_bubbleSize.width * _uiInfo->messagePos.x, _bubbleSize.height * _uiInfo->messagePos.y);
        _labelDescribe = label.get();
        _imgBubble->addChild(label);
    }
    const engine::Size vis = visibleSize();
    const std::string clip = GameConfigGlobal::find() ? GameConfig().kIntroKiss : std::string("IntroKiss");
    auto girl = ov_Born_person3D(999, visibleOrigin() + Vec2{vis.width * _uiInfo->personPos.x, vis.height * _uiInfo->personPos.y},
                                 _uiInfo->personScale * scale, clip);
    girl->showShadow(false);
    _3dGirl = girl.get();
    _panelPublic->addChild(girl);
}

void kvv_Guide::initTouchedEvt() {
    _listener = engine::EventListenerTouchOneByOne::create();
    _listener->setSwallowTouches(true);
    _listener->onTouchBegan = [this](engine::Touch* t, engine::Event*) { return onTouchBegan(t); };
    // The listener is tied to the guide and not to the panel, so steps that hide the panel for a
    // while still catch touches.
    shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(_listener, this);
}

void kvv_Guide::loadOtherUi() {
    if (!_uiInfo) return;
    const std::string& n = _uiInfo->name;
    if (n == "type_new_player1") loadUi_type_new_player1();
    else if (n == "type_new_player2") loadUi_type_new_player2();
    else if (n == "type_new_player3") loadUi_type_new_player3();
    else if (n == "type_new_player4") loadUi_type_new_player4();
    else if (n == "type_head1") loadUi_type_head1();
    else if (n == "type_head2") loadUi_type_head2();
    else if (n == "type_daily1") loadUi_type_daily();
    else if (n == "type_friend1") loadUi_type_friend();
    else {
        // The bonus wheel, hot and purchase steps have no loader of their own: they show the
        // bubble, the hostess to its left and the click hint, and close on a touch.
        placeHostess(-0.73f);
        showLabelClick();
    }
}

// ---------------------------------------------------------------- touches

bool kvv_Guide::onTouchBegan(engine::Touch*) {
    // Returning false lets the touch through to what lies below; this is the state after leaveNow.
    if (!_swallow) return false;
    // The touch is still claimed, so the scene below stays blocked during the closing delay and in
    // steps that must be ended with their button.
    if (_closing || !_uiInfo || !_uiInfo->isTouchedClosed) return true;
    // Set before the callback so that another touch during the closing delay cannot save the step
    // or run the callback again.
    _closing = true;
    sysStep();
    if (_typeName == "type_friend")
        if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SHOW_LAST_3D_PERSON, true);
    if (_callBack) _callBack();
    remove_kvv_Guide();
    return true;
}

void kvv_Guide::onClickCallback(engine::Widget* button, T type) {
    // The grey look is updated before _closing is tested, so a button released while the guide
    // closes still turns white again.
    if (!kvv::effect::greyLook(button, static_cast<int>(type)) || _closing) return;
    ovPlayEffect("effect_click.mp3");
    // Progress is saved before the action, because the action may take the guide out of the scene
    // and release it.
    sysStep();
    stepAction();
}

void kvv_Guide::sysStep() {
    auto* guide = kvm::GuideGlobal::find();
    if (!guide) return;
    // Each kind has its own setter in the guide model, kept as a member pointer. For type_head at
    // step 2 the last line calls set_guide_head(2); a kind without an entry saves nothing.
    static const std::map<std::string, void (kvm::Guide::*)(int), std::less<>> savers{
        {"type_new_player", &kvm::Guide::set_guide_new}, {"type_head", &kvm::Guide::set_guide_head},
        {"type_friend", &kvm::Guide::set_guide_friend},  {"type_bonus_wheel", &kvm::Guide::set_guide_bonus},
        {"type_hot", &kvm::Guide::set_guide_hot},        {"type_daily", &kvm::Guide::set_guide_daily},
        {"type_iap", &kvm::Guide::set_guide_iap}};
    if (auto it = savers.find(_typeName); it != savers.end()) (guide->*(it->second))(_step);
}

void kvv_Guide::remove_kvv_Guide() {
    _closing = true;
    if (_panelPublic) _panelPublic->setVisible(false);
    // For these three kinds no hall event is sent; the friend step announces the figure's return
    // itself on the event centre when it is touched.
    if (_typeName != "type_head" && _typeName != "type_daily" && _typeName != "type_friend")
        ovEvtDispatcher(EventType::EVT_SHOW_3D_PERSON_Hall);
    // The panel disappears at once, but the guide stays for 0.3 seconds and keeps claiming
    // touches, so the tap that closed it is not followed directly by one on the scene below.
    runAction(engine::Sequence::create(engine::DelayTime::create(0.3f), engine::RemoveSelf::create()));
}

void kvv_Guide::leaveNow() {
    // Unlike remove_kvv_Guide there is no delay: touches pass from this moment on.
    _swallow = false;
    _closing = true;
    if (_listener) shortCode().eventDispatcher.removeEventListener(_listener.get());
    if (_watch) {
        shortCode().scheduler.unschedule(_watch);
        _watch = 0;
    }
    // This comes last because removal may drop the final reference; callers must not use the guide
    // afterwards unless they hold a reference themselves.
    removeFromParent();
}

void kvv_Guide::onExit() {
    engine::Layer::onExit();
    // Only the first step loads this atlas, so the other steps must not unload it.
    if (_uiInfo && _uiInfo->name == "type_new_player1")
        shortCode().media.frames().removeSpriteFramesFromFile("iap_wheel.plist");
    if (_watch) {
        shortCode().scheduler.unschedule(_watch);
        _watch = 0;
    }
}

Vec2 kvv_Guide::getMapOffset(engine::Node* node) const {
    // The shift that brings the node's origin to the screen centre: with the centre at (500, 300)
    // and the node at (900, 200) it is (-400, 100). A null node gives no shift.
    return node ? visibleCentre() - node->convertToWorldSpace({0, 0}) : Vec2{};
}

// ---------------------------------------------------------------- steps

// One name for the button of every step, so that an input script can follow the guide.
void kvv_Guide::setStepButton(engine::Widget* button) {
    _stepButton = button;
    if (button) button->setName(kStepButtonName);
}

void kvv_Guide::placeHostess(float widthFactor, std::optional<float> heightFactor) {
    if (!_3dGirl || !_imgBubble) return;
    // The bounding box includes the bubble's scale, so the distance follows the device. For a
    // bubble 480 wide at scale 1, -0.73 puts the hostess about 350 to the left of its position;
    // without a height factor she keeps the height from the record.
    const engine::Rect box = _imgBubble->getBoundingBox();
    const Vec2 b = _imgBubble->getPosition();
    _3dGirl->setPositionX(b.x + widthFactor * box.size.width);
    if (heightFactor) _3dGirl->setPositionY(b.y + *heightFactor * box.size.height);
}

void kvv_Guide::loadUi_type_new_player1() {
    shortCode().media.frames().addSpriteFramesWithFile("iap_wheel.plist", "iap_wheel.png");
    placeHostess(-0.73f, -0.6f);
    if (_imgBubbleArrow)
        _imgBubbleArrow->setPositionY(_bubbleSize.height - _imgBubbleArrow->getContentSize().height / 2);
    if (!_imgBubble) return;
    // Lower edge of the first text, from which the rest is stacked downwards: with height 340,
    // position 0.87 and size 0.3 it is 340 * 0.72 = 244.8. The icon's top touches this line.
    const float textBottom = _bubbleSize.height * (_uiInfo->messagePos.y - _uiInfo->messageSize.y / 2);
    auto icon = engine::Sprite::createWithSpriteFrameName("iap_result_icon.png");
    const engine::Size is = icon->getContentSize();
    icon->setPosition(_bubbleSize.width * 0.3f, textBottom - is.height / 2);
    _imgBubble->addChild(icon);
    const int64_t chips = kvm::GuideGlobal::find() ? kvm::gGuide().get_guide_chips() : 0;
    auto amount = engine::LabelBMFont::create("x " + ovFormatNum1(chips), "shangpingshuzi.fnt");
    amount->setScale(0.7f);
    amount->setAnchorPoint({0, 0.5f});
    // The amount is anchored at its left edge and starts 0.6 icon widths from the icon's centre, a
    // tenth of a width beyond its right side.
    amount->setPosition(icon->getPositionX() + is.width * 0.6f, icon->getPositionY());
    amount->setName("Label_Chips");
    _imgBubble->addChild(amount);
    auto second = engine::Label::createWithSystemFont(_uiInfo->message2, "Helvetica-Bold", 26);
    second->setColor({70, 40, 20});
    // A height of 0 leaves the label free to grow with its wrapped lines.
    second->setDimensions(_bubbleSize.width * 0.92f, 0);
    second->setAlignment(engine::TextAlign::Center, engine::TextVAlign::Center);
    second->setPosition(_bubbleSize.width / 2, icon->getPositionY() - is.height / 2 - 26);
    _imgBubble->addChild(second);
    auto collect = engine::Button::create("button_green.png", "button_green.png", "", engine::Widget::TextureResType::PLIST);
    collect->setScale9Enabled(true);
    collect->setCapInsets({0, 0, 300, 69});
    collect->setContentSize({280, 69});
    // Half the button's height is added so that its lower edge sits one hundredth of the bubble's
    // height above the bottom: 3.4 + 34.5 = 37.9 for a bubble 340 high.
    collect->setPosition(_bubbleSize.width / 2, _bubbleSize.height * 0.01f + 69 / 2.0f);
    auto title = engine::LabelBMFont::create("COLLECT", "WhiteYing.fnt");
    title->setScale(0.5f);
    title->setPosition(280 * 0.5f, 69 * 0.55f);
    collect->addChild(title);
    collect->addTouchEventListener([this](engine::Widget* b, T t) { onClickCallback(b, t); });
    setStepButton(collect.get());
    _imgBubble->addChild(collect);
}

void kvv_Guide::loadUi_type_new_player2() {
    placeHostess(-0.7f);
    HallMapLayer* map = mapOf(_farLayer);
    if (!map || !map->_panelBuilding || !map->_panelMap) return;
    engine::Node* building = map->_panelBuilding->getChildByName("ProjectNode_MGM");
    if (!building) return;
    engine::Node* select = building->getChildByName("Sprite_Selected");
    const float mapScale = map->_panelMap->getScaleX();
    // Taken before the map moves. The same offset is later added to it to find where the building
    // has come to rest.
    const Vec2 P = worldOf(building);
    map->_moveMap = true;
    Vec2 offset = visibleCentre() - P;
    // The building ends below the centre to leave room for the bubble. With a visible height of
    // 640, a selection sprite 200 high and map scale 1, it is lowered by 50 + 128 = 178.
    offset.y -= (select ? 0.25f * select->getContentSize().height * mapScale : 0) + 0.2f * visibleSize().height;
    // The copy hangs on the guide's panel and does not inherit the map's zoom, so both scales are
    // multiplied into its own.
    const float scale = mapScale * building->getScaleX();
    map->_panelMap->runAction(engine::Sequence::create(
        engine::MoveTo::create(0.2f, map->_panelMap->getPosition() + offset), engine::CallFunc::create([this, P, offset, scale] {
            // The copy is made when the move has ended, so it appears over the building at its
            // final place.
            engine::RefPtr<engine::Node> copy = engine::LayoutLoader::createNode("BuildingMGM.csb");
            if (!copy || !_panelPublic) return;
            _panelPublic->addChild(copy);
            presentStepCopy(copy.get(), P + offset, scale, 0.35f);
        })));
}

void kvv_Guide::loadUi_type_new_player3() {
    placeHostess(0.75f);
    // Here the hostess stands to the right of the bubble, so the arrow goes to the right edge: 474
    // for a bubble 480 wide and an arrow 40 wide.
    if (_imgBubbleArrow) _imgBubbleArrow->setPositionX(_bubbleSize.width - 0.15f * _imgBubbleArrow->getContentSize().width);
    HallMapLayer* map = mapOf(_farLayer);
    if (!map || !map->_panelBuilding || !map->_panelMap) return;
    engine::Node* machine = map->_panelBuilding->getChildByName("ProjectNode_ZiravAzuza_9");
    if (!machine) return;
    const Vec2 P = worldOf(machine);
    const float mapScale = map->_panelMap->getScaleX();
    engine::RefPtr<engine::Node> copy = engine::LayoutLoader::createNode("MachineZiravAzuza.csb");
    if (!copy) return;
    engine::Node* select = copy->getChildByName("Sprite_Selected");
    copy->setVisible(false);
    _panelPublic->addChild(copy);
    // The panel, with bubble and hostess, stays hidden during the tour of the map and comes back
    // together with the finished copy.
    _panelPublic->setVisible(false);
    Vec2 offset = visibleCentre() - P;
    offset.y -= (select ? 0.5f * select->getContentSize().height * mapScale : 0) + 0.1f * visibleSize().height;
    map->_moveMap = true;
    // All shifts are measured while the map is still at this position and are added to it, not to
    // each other. Measuring one after the move has begun would give a wrong stop.
    const Vec2 start = map->_panelMap->getPosition();
    std::vector<Vec2> shifts;
    // Three stops are shown before the target. A name not found on the map gives a zero shift,
    // which sends the map back to its start for that stop.
    for (const char* n : {"ProjectNode_ZiravAzuza_1", "ProjectNode_Lovers_7", "ProjectNode_Lovers_13"})
        shifts.push_back(getMapOffset(map->_panelBuilding->getChildByName(n)));
    const float scale = mapScale * machine->getScaleX();
    engine::Node* copyNode = copy.get();
    // Four moves of 1.5 seconds each, so the step's button appears after 6 seconds.
    map->_panelMap->runAction(engine::Sequence::create(
        engine::MoveTo::create(1.5f, start + shifts[0]), engine::MoveTo::create(1.5f, start + shifts[1]),
        engine::MoveTo::create(1.5f, start + shifts[2]), engine::MoveTo::create(1.5f, start + offset),
        engine::CallFunc::create([this, copyNode, P, offset, scale] {
            _panelPublic->setVisible(true);
            copyNode->setVisible(true);
            presentStepCopy(copyNode, P + offset, scale, 0.4f);
        })));
}

void kvv_Guide::presentStepCopy(engine::Node* copy, Vec2 at, float scale, float arrowScale) {
    // The copy needs its position and scale before the arrow is placed, because the arrow reads
    // the world position of a sprite inside it.
    copy->setPosition(_panelPublic->convertToNodeSpace(at));
    copy->setScale(scale);
    if (auto* b = dynamic_cast<engine::Widget*>(copy->getChildByName("Button_Touch"))) {
        b->addTouchEventListener([this](engine::Widget* w, T t) { onClickCallback(w, t); });
        setStepButton(b);
    }
    if (engine::Node* sel = copy->getChildByName("Sprite_Selected"))
        showLightArrow(sel, _panelPublic->convertToNodeSpace(worldOf(sel)), arrowScale);
}

void kvv_Guide::loadUi_type_new_player4() {
    placeHostess(-0.7f);
    if (_imgBubbleArrow) {
        _imgBubbleArrow->setPositionX(0.15f * _imgBubbleArrow->getContentSize().width);
        _imgBubbleArrow->setPositionY(_bubbleSize.height - _imgBubbleArrow->getContentSize().height / 2);
    }
    auto* room = dynamic_cast<GameScene*>(_farLayer);
    engine::Widget* spin = room ? room->_btnSpin : nullptr;
    // Without a game scene and its spin button there is nothing to copy, and the bubble stays
    // without a step button.
    if (!spin) return;
    // A tap reaches this copy above the scene and not the real spin button; what happens next is
    // left to the callback that stepAction runs.
    auto copy = engine::Button::create("zirav_azuza_spin.png", "zirav_azuza_spin.png", "",
                                       engine::Widget::TextureResType::PLIST);
    copy->setPosition(_panelPublic->convertToNodeSpace(worldOf(spin)));
    copy->setScale(spin->getScaleX());
    copy->addTouchEventListener([this](engine::Widget* w, T t) { onClickCallback(w, t); });
    setStepButton(copy.get());
    _panelPublic->addChild(copy);
    showLightArrowXie(copy.get(), copy->getPosition(), 0.5f);
    showLightKuangkuang(copy.get(), 1.2f, 1.2f, "common_select2.png");
}

void kvv_Guide::loadUi_type_head1() {
    placeHostess(-0.7f);
    if (_imgBubbleArrow) {
        _imgBubbleArrow->setPositionX(0.15f * _imgBubbleArrow->getContentSize().width);
        _imgBubbleArrow->setPositionY(_bubbleSize.height - _imgBubbleArrow->getContentSize().height / 2);
    }
    HallMapLayer* map = mapOf(_farLayer);
    PlayerPerson* me = map ? map->_my3DPerson : nullptr;
    if (!map || !map->_panelMap || !me) return;
    auto frame = engine::Sprite::createWithSpriteFrameName("person_icon_bg.png");
    // Picture and button are children with scale 3.15, so on a map at scale 1 they appear at 0.35
    // * 3.15 = 1.1025 of their own size.
    frame->setScale(0.35f * map->_panelMap->getScaleX());
    const engine::Size fs = frame->getContentSize();
    auto picture = engine::ImageView::create("person_icon_default.png");
    picture->setScale(3.15f);
    picture->setPosition({fs.width * 0.5f, fs.height * 0.56f});
    if (auto* user = kvm::UserGlobal::find(); user && user->getIcon()) ovImageBinding(picture.get(), *user->getIcon());
    frame->addChild(picture);
    auto button = engine::Button::create("person_icon_default.png", "person_icon_default.png");
    button->setScale(3.15f);
    // Fully transparent but still touchable: it lies exactly over the picture and takes the tap
    // for it.
    button->setOpacity(0);
    button->setPosition({fs.width * 0.5f, fs.height * 0.56f});
    button->addTouchEventListener([this](engine::Widget* w, T t) { onClickCallback(w, t); });
    setStepButton(button.get());
    frame->addChild(button);
    // The frame is placed over the logo of the player's own figure, so it must be positioned
    // before the arrow and blinking frame read its position.
    if (me->_userLogoBg) frame->setPosition(_panelPublic->convertToNodeSpace(worldOf(me->_userLogoBg.get())));
    me->setPersonVisiable(true);
    _panelPublic->addChild(frame);
    showLightArrow(frame.get(), frame->getPosition(), 0.5f);
    showLightKuangkuang(frame.get(), 1.0f, 1.0f, "common_select_head.png");
}

void kvv_Guide::loadUi_type_head2() {
    placeHostess(-0.73f);
    if (_imgBubbleArrow) {
        _imgBubbleArrow->setPositionX(0.15f * _imgBubbleArrow->getContentSize().width);
        _imgBubbleArrow->setPositionY(_bubbleSize.height - _imgBubbleArrow->getContentSize().height / 2);
    }
    showLabelClick();
}

// The dialog opens with its own animation: the copy of its collect button is placed once the
// dialog stands still.
void kvv_Guide::loadUi_type_daily() {
    placeHostess(-0.73f);
    // Hidden until the copy is in place, so that bubble and hostess do not appear over a dialog
    // that is still moving.
    if (_panelPublic) _panelPublic->setVisible(false);
    engine::RefPtr<kvv_Guide> self(this);
    runAction(engine::Sequence::create(engine::DelayTime::create(kDailyDelay), engine::CallFunc::create([self] {
        auto* dialog = dynamic_cast<DailyBonusNew*>(self->_farLayer);
        engine::Button* real = dialog ? dialog->_btnCollect : nullptr;
        // The dialog and its parts are looked up after the delay, and without them no copy is
        // made.
        if (!real || !dialog->_imgBg || !self->_panelPublic) return;
        // The button's position is read in the coordinates of the dialog's background, so that
        // node converts it to world space; the panel then converts it back into its own.
        const Vec2 world = dialog->_imgBg->convertToWorldSpace(real->getPosition());
        const float scale = dialog->_rootNode ? dialog->_rootNode->getScaleX() : 1.0f;
        const engine::Size rs = real->getContentSize();
        auto collect =
            engine::Button::create("button_green.png", "button_green.png", "", engine::Widget::TextureResType::PLIST);
        collect->setScale9Enabled(true);
        collect->setCapInsets({0, 0, rs.width, rs.height});
        collect->setContentSize({300, 69});
        collect->setAnchorPoint({0.5f, 0.5f});
        collect->setPosition(self->_panelPublic->convertToNodeSpace(world));
        collect->setScale(scale);
        auto title = engine::LabelBMFont::create("COLLECT", "WhiteYing.fnt");
        title->setScale(0.5f);
        title->setPosition(300 * 0.5f, 69 * 0.55f);
        collect->addChild(title);
        engine::Widget* raw = collect.get();
        // The listener holds a plain pointer: the button is a descendant of the guide, and a
        // counted reference here would form a ring that keeps both alive.
        collect->addTouchEventListener([raw = self.get()](engine::Widget* w, T t) { raw->onClickCallback(w, t); });
        self->setStepButton(raw);
        self->_panelPublic->addChild(collect);
        self->_panelPublic->setVisible(true);
        // Arrow and frame come after the button has its place and parent, because both are laid
        // out from it.
        self->showLightArrow(raw, raw->getPosition(), 0.5f);
        self->showLightKuangkuang(raw, 1.1f, 1.5f, "common_select2.png");
    })));
}

void kvv_Guide::loadUi_type_friend() {
    showLabelClick();
    // Its counterpart is sent by onTouchBegan when this step is touched away.
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_Hidden_LAST_3D_PERSON, false);
}

// Reached through the step button, never through a touch on the open overlay. The callback runs
// for the first and fourth new-player steps; the map, daily and head steps act on their host or
// open a dialog instead.
void kvv_Guide::stepAction() {
    const std::string n = _uiInfo ? _uiInfo->name : std::string();
    if (n == "type_new_player1") {
        onClickCollect();
    } else if (n == "type_new_player2") {
        handOnToMap("ProjectNode_MGM");
    } else if (n == "type_new_player3") {
        handOnToMap("ProjectNode_ZiravAzuza_9");
    } else if (n == "type_new_player4") {
        // The callback goes first because leaveNow may release the guide.
        if (_callBack) _callBack();
        leaveNow();
    } else if (n == "type_daily1") {
        // The dialog collects as if its own button had been tapped.
        if (auto* dialog = dynamic_cast<DailyBonusNew*>(_farLayer); dialog && dialog->_btnCollect)
            dialog->onClickCallback(dialog->_btnCollect, T::ENDED);
        // The dialog has been told to collect by now; the guide stays for its short closing delay.
        remove_kvv_Guide();
    } else if (n == "type_head1") {
        if (auto* user = kvm::UserGlobal::find())
            if (auto dialog = socialSeams().profile(user->getUid())) ovPushLayer(dialog);
        remove_kvv_Guide();
    }
}

void kvv_Guide::handOnToMap(const std::string& buildingKey) {
    if (_panelPublic) _panelPublic->setVisible(false);
    _closing = true;
    ovEvtDispatcher(EventType::EVT_SHOW_3D_PERSON_Hall);
    HallMapLayer* map = mapOf(_farLayer);
    engine::Widget* real = map ? map->buildingButton(buildingKey) : nullptr;
    // The map handles this as a finished tap on the real building. It has to come before
    // watchHandOff, which checks at once whether that tap set the figure walking.
    if (real) map->onClickCallback(real, T::ENDED);
    watchHandOff();
}

// The overlay keeps taking touches while the own figure walks to the building; once it stands
// still and the scene is still here, nothing is coming: the overlay gets out of the way.
void kvv_Guide::watchHandOff() {
    HallMapLayer* map = mapOf(_farLayer);
    auto walking = [map] { return map && map->_my3DPerson && map->_my3DPerson->_path.has_value(); };
    // When there is no map, or the tap started no walk, there is nothing to wait for and no timer
    // is made.
    if (!walking()) {
        leaveNow();
        return;
    }
    _watch = shortCode().scheduler.schedule(
        [this, walking](float) {
            // This cancels the very timer that is calling and may release the guide, so nothing
            // may follow it here.
            if (!walking()) leaveNow();
        },
        engine::TimerTarget(this), PlayerPerson::kWalkTick, false);
}

void kvv_Guide::onClickCollect() {
    if (!_stepButton) return;
    // Disabled until the answer comes, so that a second tap cannot ask for the chips again.
    _stepButton->setEnabled(false);
    _stepButton->setColor(kGrey);
    // The answer may arrive at any later time; the reference held by the callback keeps the guide
    // valid until then.
    engine::RefPtr<kvv_Guide> self(this);
    auto* info = kvm::InfoGlobal::find();
    if (!info) return;
    info->getGuideChips([self](int64_t, bool ok) {
        // An answer for a guide that has already left the scene is dropped, with neither flight
        // nor callback.
        if (!self->getParent() && !self->isRunning()) return;
        if (!ok) {
            // After a failure the button works again, and the player can retry in the same step.
            if (self->_stepButton) {
                self->_stepButton->setEnabled(true);
                self->_stepButton->setColor(kWhite);
            }
            return;
        }
        const engine::Size vis = visibleSize();
        engine::Widget* b = self->_stepButton;
        const Vec2 from = b->convertToWorldSpace({b->getContentSize().width / 2, b->getContentSize().height / 2});
        // The chips fly from the button's centre to a point above the top edge: on a 1000 by 600
        // screen that is (500, 660).
        genShowAnimation_ChipsFlying(from, Vec2{vis.width * 0.5f, vis.height * 1.1f}, nullptr, 0, kCollectFlight, nullptr, 1,
                                     [self] { self->collectEnded(); });
        // A second way to the end, 0.1 seconds after the flight time, so the step does not depend
        // on the animation's own callback. Whichever comes first wins.
        self->runAction(engine::Sequence::create(engine::DelayTime::create(kCollectFlight + 0.1f),
                                                 engine::CallFunc::create([self] { self->collectEnded(); })));
    });
}

void kvv_Guide::collectEnded() {
    if (_collectEnded) return;
    // Set before the callback, so that neither the other ending nor a nested call can run it
    // twice.
    _collectEnded = true;
    // Keeps the guide alive through the callback and the removal, even if the callback itself
    // takes it out of the scene.
    engine::RefPtr<kvv_Guide> self(this);
    if (_callBack) _callBack();
    leaveNow();
}

// ---------------------------------------------------------------- decorations

void kvv_Guide::showLightArrow(engine::Node* node, Vec2 pos, float s) {
    auto arrow = engine::Sprite::createWithSpriteFrameName("guide_light_arrow.png");
    arrow->setScale(uiScale());
    arrow->setAnchorPoint({0.5f, 0});
    const float nodeHeight = node->getBoundingBox().size.height;
    // The arrow is anchored at its foot, so a factor of 0.5 sets it on the upper edge of a node
    // whose position is its centre: 40 above it for a node 80 high.
    arrow->setPosition(pos + Vec2{0, s * nodeHeight});
    // Read after scaling, so the bounce fits the arrow's size on screen. Equal steps up and down
    // bring it back to the same place every second.
    const float h = arrow->getBoundingBox().size.height / 2;
    arrow->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::MoveBy::create(0.5f, {0, h}), engine::MoveBy::create(0.5f, {0, -h}))));
    _panelPublic->addChild(arrow);
}

void kvv_Guide::showLightArrowXie(engine::Node* node, Vec2 pos, float s) {
    auto arrow = engine::Sprite::createWithSpriteFrameName("guide_light_arrow.png");
    arrow->setScale(uiScale());
    arrow->setRotation(-45);
    const engine::Rect nb = node->getBoundingBox();
    // Moves the slanted arrow up and to the left; with 0.5 it sits at the upper left corner of a
    // centred node. It then swings along that same diagonal.
    arrow->setPosition(pos + Vec2{-s * nb.size.width, s * nb.size.height});
    const float h = arrow->getBoundingBox().size.height / 2;
    arrow->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::MoveBy::create(0.5f, {-h, h}), engine::MoveBy::create(0.5f, {h, -h}))));
    _panelPublic->addChild(arrow);
}

void kvv_Guide::showLabelClick() {
    if (!_imgBubble) return;
    auto click = engine::Label::createWithSystemFont("Click", "Helvetica-Bold", 26);
    const engine::Size cs = click->getContentSize();
    // One text width from the right edge and one text height from the bottom: a text 60 wide in a
    // bubble 480 wide is centred at 420.
    click->setPosition(_bubbleSize.width - cs.width, cs.height);
    click->setName("Label_Click");
    _imgBubble->addChild(click);
    // The underscores share the text's position and so draw its underline. Neither label listens
    // for touches; the steps that show them close on a touch anywhere.
    auto line = engine::Label::createWithSystemFont("_____", "Helvetica-Bold", 26);
    line->setPosition(click->getPosition());
    _imgBubble->addChild(line);
}

void kvv_Guide::showLightKuangkuang(engine::Node* button, float wf, float hf, const std::string& frame) {
    // The frame becomes a sibling of the button, so the button must have been added to its parent
    // before this call; otherwise nothing is shown.
    if (!button->getParent()) return;
    auto blink = engine::NineSliceSprite::createWithSpriteFrameName(frame, {30, 30, 6, 6});
    const engine::Size cs = button->getContentSize();
    // The factors apply to the unscaled size and the button's scale is copied below: 300 by 69
    // with 1.1 and 1.5 gives 330 by 103.5 before scaling.
    blink->setContentSize({cs.width * wf, cs.height * hf});
    blink->setPosition(button->getPosition());
    blink->setScaleX(button->getScaleX());
    blink->setScaleY(button->getScaleY());
    blink->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::FadeOut::create(0.5f), engine::FadeIn::create(0.5f))));
    button->getParent()->addChild(blink, 5);
}

}  // namespace kv
