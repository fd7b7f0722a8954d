/*
 * Runs the chip store: a page of packages, a page of coupons and a quick coupon board over the
 * packages. Package records and coupons live in global lists; the store keeps package numbers and
 * list indexes and looks the records up again when it needs them. A tap on a package goes through
 * purchase(), onReceipt() and payment() to the wheel, or through purchase8get1() when a bonus is
 * due. Server and store answers can arrive after the store has closed, so their callbacks test the
 * shared _alive flag and then _exited before they touch it.
 */
#include "app/ui/dialogs/SuperSale.h"

#include <cmath>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ReceiptBook.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/RoomKit.h"
#include "app/game/SlotHelper.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/ReceiptConfirmer.h"
#include "app/model/kvm_service.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SuperSaleWheel.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/PurchaseHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "main.pb.h"
#include "update/LoginLayout.h"
#include "app/utils/InfoTools.h"

namespace kv {

namespace {

using T = engine::Widget::TouchEventType;
using Status = Super_Scale_Status;
// Marks the message rotation so that stopListView() can find it among the list's actions.
constexpr int kRotationTag = 7301;
constexpr float kRotationPeriod = 7.0f;
constexpr float kScrollTime = 1.3f;
constexpr float kBeltMargin = 16;  // points left free at both ends of the first-purchase belt, together

void nativeSpinner(bool show) {
    // Without the native wrappers there is no spinner to drive, and the platform helper is not
    // asked for.
    if (!cpphelper::NativeWrappers::find()) return;
    if (show) PlatformHelper::getInstance().showLoading();
    else PlatformHelper::getInstance().hideLoading();
}

// The page and the quick board use the same slot names. payment() reads the slot number back from
// the last character, so the numbers must stay single digits.
std::string slotName(int i) { return "Button_coupons_" + std::to_string(i); }

void setShown(engine::Node* n, bool shown) {
    if (n) n->setVisible(shown);
}

// The layout's own scale of a label that is shrunk to fit, kept on the label.
constexpr char kLayoutScaleKey[] = "_layoutScale";
// The share of a slot's width that the count-down may fill before it is shrunk.
constexpr float kExpiryWidthShare = 0.92f;

void setUsable(engine::Widget* w, bool usable) {
    if (!w) return;
    w->setEnabled(usable);
    w->setTouchEnabled(usable);
}

}  // namespace

// Cents become dollars without needless zeros: 500 gives "$5", 450 gives "$4.5", 499 gives
// "$4.99". A remainder below ten needs the padding zero, so 405 gives "$4.05" and not "$4.5".
std::string SuperSale::priceText(int64_t cents) {
    const int64_t whole = cents / 100, rest = std::llabs(cents % 100);
    std::string out = "$" + std::to_string(whole);
    if (rest == 0) return out;
    if (rest % 10 == 0) return out + "." + std::to_string(rest / 10);
    return out + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::string SuperSale::expiryText(int64_t secondsLeft) {
    // The four parts arrive as doubles. They are cast to integers because std::to_string would
    // print a double with six decimals.
    const auto p = ovFormatNum4ge(static_cast<double>(secondsLeft));
    auto n = [](double v) { return std::to_string(static_cast<int64_t>(v)); };
    return "EXPIRES IN " + n(p[0]) + " DAYS " + n(p[1]) + " H " + n(p[2]) + " MIN " + n(p[3]) + " S";
}

// Drops the first four characters; a text of four or fewer leaves the label empty.
std::string SuperSale::offerText(const std::string& discount) { return discount.size() > 4 ? discount.substr(4) : ""; }

// The last character is cut before the number is read, so "20%" gives 20. An empty text is
// answered first because size() - 1 would wrap around.
int64_t SuperSale::couponPercent(const std::string& discount) {
    if (discount.empty()) return 0;
    return engine::Value(discount.substr(0, discount.size() - 1)).asInt(0);
}

SuperSale::SuperSale(bool guide) {
    _NAME = kName;
    // The atlases come before init(), which builds the layout and sets textures by frame name.
    auto& frames = engine::Director::getInstance().getMedia().frames();
    for (const char* atlas : kAtlases) frames.addSpriteFramesWithFile(atlas);
    init();
    if (guide) showIapGuide();
}

// Pending callbacks hold their own reference to this flag, so they can still read it after the
// store is freed and learn that `this` is no longer valid.
SuperSale::~SuperSale() { *_alive = false; }

void SuperSale::showIapGuide() {
    // The action belongs to this node, and the short delay lets the constructor finish before the
    // guide is handed the store.
    runAction(engine::Sequence::create(engine::DelayTime::create(0.1f), engine::CallFunc::create([this] {
        genShowGuideWithType(g_GuideType::type_iap, this, "", {});
    })));
}

// loadSurface() must run first, since the later steps work on the nodes it finds. The opening page
// is set last, when the package records and coupon slots it depends on have been read.
void SuperSale::init() {
    loadSurface();
    registerEvent();
    registerTouch();
    loadInfo_chips();
    // The coupon slots follow the coupons' life every frame, also when the list arrives later.
    schedule([this](float) { loadInfo_coupons(); }, 0, "coupons");
    loadInfo_coupons();
    showSuperScaleWithStatus(Status::Super_Scale_Status_Chips);
}

engine::Node* SuperSale::node(const std::string& pathInPanel) const {
    if (!_panel) return nullptr;
    return _panel->getChildByPath(pathInPanel);
}

// Packages are numbered from 1, as in the layout's node names, while the array starts at 0. A
// number out of range gives null, which callers test.
engine::Button* SuperSale::packageButton(int i) const {
    return i >= 1 && i <= kPackages ? _packages[static_cast<size_t>(i - 1)] : nullptr;
}

engine::Button* SuperSale::couponSlot(int i, bool board) const {
    if (i < 1 || i > kCouponSlots) return nullptr;
    return (board ? _boardSlots : _pageSlots)[static_cast<size_t>(i - 1)];
}

void SuperSale::loadSurface() {
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    // The other nodes are looked up below this panel. If it is missing they stay null, and the
    // steps that follow skip them.
    _panel = root() ? root()->getChildByName("Panel_super_public") : nullptr;
    _panelChips = node("Panel_chips");
    _panelCoupons = node("Panel_coupons");
    _panelQuick = node("Panel_quick");
    _board = node("Image_blue_board");
    _hint = node("BitmapFontLabel_talk_message");
    _list = dynamic_cast<engine::ListView*>(node("ListView_talk"));
    _close = dynamic_cast<engine::Button*>(node("Button_close"));
    _tabChips = dynamic_cast<engine::Button*>(node("Button_mark_yellow"));
    _tabCoupons = dynamic_cast<engine::Button*>(node("Button_mark_blue"));
    _quick = dynamic_cast<engine::Button*>(node("Button_coupons_quick"));
    for (int i = 1; i <= kPackages; ++i)
        _packages[static_cast<size_t>(i - 1)] =
            _panelChips ? dynamic_cast<engine::Button*>(_panelChips->getChildByName("Button_chips_" + std::to_string(i)))
                        : nullptr;
    for (int i = 1; i <= kCouponSlots; ++i) {
        _pageSlots[static_cast<size_t>(i - 1)] =
            _panelCoupons ? dynamic_cast<engine::Button*>(_panelCoupons->getChildByName(slotName(i))) : nullptr;
        _boardSlots[static_cast<size_t>(i - 1)] =
            _board ? dynamic_cast<engine::Button*>(_board->getChildByName(slotName(i))) : nullptr;
    }
    for (const char* marker : {"Panel_chips/Image_coin_selected", "Panel_coupons/Image_coupons_selected",
                               "Image_blue_board/Image_coupons_selected"})
        setShown(node(marker), false);
    // Tabs, packages and coupon slots do not shrink when pressed; close and shortcut keep the
    // standard press.
    setPressFactor(_tabChips, 1), setPressFactor(_tabCoupons, 1);
    for (auto* b : _packages) setPressFactor(b, 1);
    for (auto* b : _pageSlots) setPressFactor(b, 1);
    for (auto* b : _boardSlots) setPressFactor(b, 1);
    if (_panelQuick) {
        const auto size = engine::Director::getInstance().getVisibleSize();
        _panelQuick->setContentSize({size.width * 2, size.height * 2});
    }
    if (_list) {
        if (auto* model = _list->getChildByName("Panel_item")) {
            // The row model is held by a reference before the list is emptied, because
            // fillMessages() goes on cloning it after the list has let it go.
            _listItemModel = model;
            if (auto* w = dynamic_cast<engine::Widget*>(model)) w->setTouchEnabled(false);
        }
        _list->removeAllItems();
        fillMessages(false);
    }
    // One callback serves these buttons and tells them apart by pointer. Buttons that the layout
    // lacks are null here and are skipped.
    std::vector<engine::Widget*> buttons = {_close, _tabChips, _tabCoupons, _quick};
    for (auto* b : _packages) buttons.push_back(b);
    for (auto* b : _pageSlots) buttons.push_back(b);
    for (auto* b : _boardSlots) buttons.push_back(b);
    for (auto* b : buttons)
        if (b) b->addTouchEventListener([this](engine::Widget* sender, T t) { onClickCallback(sender, t); });
    runListView();
}

// Rebuilds the two rows from the model, with the second message first when swapped. Without a list
// or a model the rows are left alone.
void SuperSale::fillMessages(bool swapped) {
    if (!_list || !_listItemModel) return;
    auto* model = dynamic_cast<engine::Widget*>(_listItemModel.get());
    if (!model) return;
    _list->removeAllItems();
    for (const char* text : swapped ? std::array{kMessage2, kMessage1} : std::array{kMessage1, kMessage2}) {
        auto item = model->clone();
        setLayoutText(item->getChildByName("BitmapFontLabel_talk_message"), text);
        _list->pushBackCustomItem(item);
    }
}

void SuperSale::runListView() {
    if (!_list) return;
    auto step = engine::CallFunc::create([this] { listScrolling(); });
    // The delay comes before the step, so the rows filled by loadSurface() stay still for the
    // first seven seconds.
    auto rotation = engine::RepeatForever::create(
        engine::Sequence::create(engine::DelayTime::create(kRotationPeriod), step));
    rotation->setTag(kRotationTag);
    _list->runAction(rotation);
}

void SuperSale::stopListView() {
    if (_list) _list->stopActionByTag(kRotationTag);
}

void SuperSale::listScrolling() {
    // An even count puts kMessage1 first and an odd one kMessage2, so successive steps alternate.
    // The rows are replaced and the list returns to the top before it scrolls down. The list is
    // not tested here because this runs from an action on the list itself.
    fillMessages(_swapCount % 2 == 1);
    ++_swapCount;
    _list->jumpToTop();
    _list->scrollToBottom(kScrollTime, true);
}

void SuperSale::registerNodeEvent() {}

void SuperSale::registerEvent() {
    auto& dispatcher = engine::Director::getInstance().getEventDispatcher();
    // A listener with a fixed priority is not tied to a node's life, so destroy() has to remove it
    // by hand.
    _failedListener = engine::EventListenerCustom::create(EventType::EVT_PURCHASE_FAILED,
                                                          [this](engine::EventCustom*) { purchaseFailed(); });
    dispatcher.addEventListenerWithFixedPriority(_failedListener, 1);
    // This event brings back the panel that showIapWheelLayer() hides.
    EventCenter().addEventListener(EventType::SUPER_SALE_SHOW, &SuperSale::showSelf, this);
}

// Undoes registerEvent(), registerTouch() and the coupon schedule, once however often it is
// called. The director and the event centre are looked up in forms that may give null, so leaving
// also works when they are already gone. Setting _exited also tells late callbacks that the store
// is closed, even while something still holds the object.
void SuperSale::destroy() {
    if (_exited) return;
    _exited = true;
    if (auto* d = engine::Director::instance(); d && _failedListener) d->getEventDispatcher().removeEventListener(_failedListener);
    if (auto* d = engine::Director::instance(); d && _catcher) d->getEventDispatcher().removeEventListener(_catcher);
    if (auto* centre = EventCenterGlobal::find()) centre->removeEventListener(EventType::SUPER_SALE_SHOW, &SuperSale::showSelf, this);
    unschedule("coupons");
}

void SuperSale::onExit() {
    destroy();
    BaseUI::onExit();
}

void SuperSale::purchaseFailed() { setSomeButtonsEnableOnPurchase(true); }

void SuperSale::showSelf() { setShown(_panel, true); }

// The pointer leads into the global list and holds only while that list is unchanged. Code that
// waits for an answer therefore keeps the package number and calls this again. It gives null for a
// missing list, a number out of range or a record that is not a map.
engine::Value* SuperSale::packageRecord(int i) const {
    auto& list = GlobalVar().g_chipInfos;
    if (!list.isList() || i < 1 || static_cast<size_t>(i) > list.size()) return nullptr;
    auto& record = list.items()[static_cast<size_t>(i - 1)];
    return record.isMap() ? &record : nullptr;
}

// Draws the packages from their records and can be repeated at any time, for instance after a
// purchase has raised a package's progress. A package without a record is hidden and disabled, not
// left with the layout's sample texts.
void SuperSale::loadInfo_chips() {
    for (int i = 1; i <= kPackages; ++i) {
        engine::Button* b = packageButton(i);
        if (!b) continue;
        engine::Value* rec = packageRecord(i);
        if (!rec) {
            b->setVisible(false);
            setUsable(b, false);
            continue;
        }
        b->setVisible(true);
        const auto& r = *rec;
        setLayoutText(b->getChildByName("BitmapFontLabel_beishu"), offerText(r["discount"].asString()));
        setLayoutText(b->getChildByName("BitmapFontLabel_chips_now"), ovFormatNum1(r["new_chips"]));
        setLayoutText(b->getChildByName("BitmapFontLabel_chips_before"), ovFormatNum1(r["old_chips"]));
        setLayoutText(b->getChildByName("BitmapFontLabel_firstbuy"), "1st purchase + " + ovFormatNum1(r["new_chips"]));
        auto* mark = b->getChildByName("Image_hasbought");
        setShown(mark, false);
        // Marks cloned by an earlier call are removed first, or they would pile up. The eight tags
        // match the cap of eight marks below.
        for (int tag = kMarkTagBase + 1; tag <= kMarkTagBase + 8; ++tag)
            while (auto* copy = b->getChildByTag(tag)) copy->removeFromParent();
        const int64_t progress = r["progress"].asInt(0);
        auto* belt = b->getChildByName("Image_belt");
        auto* first = b->getChildByName("BitmapFontLabel_firstbuy");
        auto* price = b->getChildByName("BitmapFontLabel_price");
        auto* reward = b->getChildByName("BitmapFontLabel_reward");
        setLayoutText(price, priceText(r["usd"].asInt(0)));
        // Progress below 1 means no purchase yet: the belt and its offer show and no marks are
        // drawn. The label may take the belt's scaled width less the margin, so a belt 200 wide at
        // scale 1 leaves 184.
        if (progress < 1) {
            // A large package's amount would run past the ends of the belt.
            if (belt) adaptLabel(first, belt->getContentSize().width * belt->getScaleX() - kBeltMargin);
            setShown(belt, true), setShown(first, true);
            setShown(price, true), setShown(reward, false);
            continue;
        }
        setShown(belt, false), setShown(first, false);
        // Marks count one less than progress: 1 draws none, 2 shows the layout's own mark, and 5
        // draws four. From 9 on the row stays at eight.
        const int64_t marks = std::min<int64_t>(progress - 1, 8);
        if (marks == 1 && mark) mark->setVisible(true);
        if (marks >= 2 && mark) {
            auto* model = dynamic_cast<engine::Widget*>(mark);
            // The original mark stays hidden and serves as the model for the row. Copy j is moved
            // right by j - 1 mark widths plus 3, so with a width of 20 the third copy stands 43 to
            // the right of the model.
            for (int j = 1; j <= marks && model; ++j) {
                auto copy = model->clone();
                copy->setVisible(true);
                copy->setTag(kMarkTagBase + j);
                copy->setPosition(mark->getPositionX() + mark->getContentSize().width * (j - 1) + 3, mark->getPositionY());
                b->addChild(copy);
            }
        }
        // At 9 the reward label takes the price's place. onClickCallback() tests the same limit to
        // claim the bonus instead of starting a purchase, so the two must change together.
        setShown(price, progress < 9);
        setShown(reward, progress >= 9);
    }
}

// Slots hold list indexes, not pointers, so a list that was replaced or has shrunk gives null
// instead of a dangling record. The slot number is not checked here and must lie between 1 and
// kCouponSlots.
engine::Value* SuperSale::slotCoupon(int i) const {
    const auto& idx = _slotCoupons[static_cast<size_t>(i - 1)];
    auto& list = GlobalVar().g_couponInfos;
    if (!idx || !list.isList() || *idx >= list.size()) return nullptr;
    return &list.items()[*idx];
}

// A null coupon turns the slot into an empty card: not touchable, not bright, and with its
// children hidden. A live one turns these back on and updates the percentage and the time left.
void SuperSale::refreshCouponSlot(engine::Button* slot, const engine::Value* coupon) {
    if (!slot) return;
    const bool live = coupon != nullptr;
    slot->setTouchEnabled(live);
    slot->setEnabled(live);
    slot->setBright(live);
    for (auto& child : slot->getChildren()) child->setVisible(live);
    if (!live) return;
    setLayoutText(slot->getChildByName("BitmapFontLabel_beishu"),
                  std::to_string(couponPercent((*coupon)["discount"].asString())));
    engine::Node* expiry = slot->getChildByName("BitmapFontLabel_expores_days");
    setLayoutText(expiry, expiryText((*coupon)["expire_at"].asInt(0) - ovGetTime()));
    // The count-down stays on its card: a long one is drawn smaller than the layout's scale.
    if (expiry) {
        // The layout's scale is stored on the first refresh. Reading it from the label each time
        // would pick up the already reduced scale and shrink the text further on every frame.
        engine::Value& base = expiry->getUserData()[kLayoutScaleKey];
        if (!base.isNumber()) base = static_cast<double>(expiry->getScaleX());
        const float room = slot->getContentSize().width * kExpiryWidthShare;
        // With a slot 200 wide the room is 184; a label 230 wide at a stored scale of 1 is then
        // drawn at 184 / 230 = 0.8. A label that fits gets its stored scale back.
        const float wide = expiry->getContentSize().width * static_cast<float>(base.asReal());
        expiry->setScale(static_cast<float>(base.asReal()) * (wide > room && wide > 0 ? room / wide : 1.0f));
    }
}

// Chooses the coupons anew on each call, so an expired one leaves both its page slot and its board
// slot without any event.
void SuperSale::loadInfo_coupons() {
    const auto& list = GlobalVar().g_couponInfos;
    const int64_t now = ovGetTime();
    for (int i = 1; i <= kCouponSlots; ++i) {
        auto& held = _slotCoupons[static_cast<size_t>(i - 1)];
        held.reset();
        // Filled from the end of the list: slot 4 takes the last coupon.
        if (list.isList()) {
            // With four slots and two coupons, slot 4 takes index 1, slot 3 index 0, and slots 1
            // and 2 fall below zero and stay empty. With six coupons the slots show indexes 2 to
            // 5.
            const int64_t index = static_cast<int64_t>(list.size()) - (kCouponSlots - i) - 1;
            if (index >= 0) {
                const auto& c = list.at(static_cast<size_t>(index));
                // An expired coupon leaves its own slot empty; the others do not move up to fill
                // it.
                if (c.isMap() && c["expire_at"].asInt(0) > now) held = static_cast<size_t>(index);
            }
        }
        const engine::Value* coupon = slotCoupon(i);
        refreshCouponSlot(couponSlot(i, false), coupon);
        refreshCouponSlot(couponSlot(i, true), coupon);
    }
}

void SuperSale::setButtonCouponsStatus(bool enabled) {
    for (auto* b : _pageSlots) setUsable(b, enabled);
}

void SuperSale::registerTouch() {
    if (!_panelQuick) return;
    _catcher = engine::EventListenerTouchOneByOne::create();
    // The catcher just watches: touches are not swallowed, so the buttons still receive them.
    _catcher->setSwallowTouches(false);
    _catcher->onTouchBegan = [this](engine::Touch* t, engine::Event* e) { return onTouchBegan(t, e); };
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(_catcher, _panelQuick);
}

bool SuperSale::onTouchBegan(engine::Touch* touch, engine::Event*) {
    // A touch outside the open board closes it. The bounding box is in the coordinates of the
    // board's parent, so the touch is converted to that space first. The answer is false in any
    // case, because the rest of the touch is of no interest here.
    if (_status != Status::Super_Scale_Status_Quick || !_board || !touch) return false;
    const auto p = _board->getParent()->convertToNodeSpace(touch->getLocation());
    if (!_board->getBoundingBox().containsPoint(p)) showSuperScaleWithStatus(Status::Super_Scale_Status_Chips);
    return false;
}

void SuperSale::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type) {
    // Clicks are dropped before the base class sees them while buffer() is running.
    if (_busy) return;
    if (!onClickercallBackFather(sender, type)) return;
    // Closing the board by a touch outside it leaves _remembered at Quick, since onTouchBegan()
    // changes just _status. A click that then lands on the coupons tab, on close or on a package
    // is used up to reset the memory, so the tap that closed the board does not also leave the
    // store or start a purchase.
    const bool afterBoard = _remembered == Status::Super_Scale_Status_Quick;
    auto remember = [this](Status s) { _remembered = s; };
    if (sender == _tabCoupons) {
        if (afterBoard) return remember(Status::Super_Scale_Status_Chips);
        remember(Status::Super_Scale_Status_Coupons);
        return showSuperScaleWithStatus(Status::Super_Scale_Status_Coupons);
    }
    if (sender == _tabChips) {
        remember(Status::Super_Scale_Status_Chips);
        return showSuperScaleWithStatus(Status::Super_Scale_Status_Chips);
    }
    if (sender == _quick) {
        // The shortcut is a toggle: it opens the board, or goes back to the packages when the
        // board is open.
        const Status next = _status == Status::Super_Scale_Status_Quick ? Status::Super_Scale_Status_Chips
                                                                         : Status::Super_Scale_Status_Quick;
        remember(next);
        return showSuperScaleWithStatus(next);
    }
    if (sender == _close) {
        if (afterBoard) return remember(Status::Super_Scale_Status_Chips);
        return ovPopLayer();
    }
    if (_status == Status::Super_Scale_Status_Chips) {
        if (afterBoard) return remember(Status::Super_Scale_Status_Chips);
        for (int i = 1; i <= kPackages; ++i) {
            if (sender != packageButton(i)) continue;
            if (auto* marker = node("Panel_chips/Image_coin_selected")) {
                marker->setVisible(true);
                marker->setPosition(sender->getPositionX(), sender->getPositionY() + 13);
            }
            _selectedPackage = i;
            // At 9 the bonus is claimed from the server without a payment; below that the
            // platform's purchase starts.
            const engine::Value* rec = packageRecord(i);
            if (rec && (*rec)["progress"].asInt(0) >= 9) purchase8get1();
            else purchase();
            return;
        }
        return;
    }
    // The tabs, close and shortcut are handled above, and the packages belong to the chips page,
    // so what remains here is a coupon slot of the page or the board.
    onTouchButtonCoupons(sender);
}

// Sets what is shown and what can be touched for one of the three states. It can be called again
// with the same state, as nothing depends on the previous one except that the quick board leaves
// the page beneath it as it was.
void SuperSale::showSuperScaleWithStatus(Status status) {
    _status = status;
    const bool chips = status == Status::Super_Scale_Status_Chips;
    const bool coupons = status == Status::Super_Scale_Status_Coupons;
    const bool quick = status == Status::Super_Scale_Status_Quick;
    // Close is off while the board is open, so leaving the board and leaving the store take
    // separate taps.
    setUsable(_close, !quick);
    setShown(_tabChips, coupons), setUsable(_tabChips, coupons);
    setShown(_tabCoupons, !coupons), setUsable(_tabCoupons, chips);
    setShown(_quick, !coupons), setUsable(_quick, !coupons);
    if (!quick) {
        setShown(_panelChips, chips);
        setShown(_panelCoupons, coupons);
    }
    setShown(_panelQuick, quick), setShown(_board, quick);
    setSaleButtonsEnable(!coupons && !quick);
    setButtonCouponsStatus(coupons);
    for (auto* b : _boardSlots) setUsable(b, quick);
    auto* chipsImage = dynamic_cast<engine::ImageView*>(node("Button_mark_yellow/Image_chips"));
    auto* couponsImage = dynamic_cast<engine::ImageView*>(node("Button_mark_blue/Image_coupons"));
    constexpr auto plist = engine::Widget::TextureResType::PLIST;
    if (chips) {
        if (chipsImage) chipsImage->loadTexture("super_chips_light.png", plist);
        if (couponsImage) couponsImage->loadTexture("super_coupons_dark.png", plist);
        if (_tabChips) _tabChips->loadTextures("yello_tab.png", "yello_tab.png", "", plist);
        setShown(_list, true);
        setShown(_hint, false);
        // A chosen coupon replaces the rotating messages with a line that names its percentage,
        // such as "Use 20% more coupon".
        if (!_selectedCoupon.empty()) {
            setShown(_list, false);
            stopListView();
            setLayoutText(_hint, "Use " + _selectedPercentText + "% more coupon");
            setShown(_hint, true);
        } else {
            setLayoutText(_hint, kCouponHint);
        }
    } else if (coupons) {
        if (chipsImage) chipsImage->loadTexture("super_chips_dark.png", plist);
        if (couponsImage) couponsImage->loadTexture("super_coupons_light.png", plist);
        if (_tabChips) _tabChips->loadTextures("blue_tab.png", "blue_tab.png", "blue_tab.png", plist);
        if (auto* frame = dynamic_cast<engine::ImageView*>(node("Panel_coupons/Image_kuang")))
            frame->loadTexture("yello_tab.png", plist);
        setLayoutText(_hint, kCouponHint);
        setShown(_hint, true);
        setShown(_list, false);
    }
    // The per-frame refresh owns the live slots: a live coupon stays tappable on a visible board.
    loadInfo_coupons();
}

// Ignores clicks for the given time; the flag is cleared by a schedule of this node.
void SuperSale::buffer(float seconds) {
    _busy = true;
    scheduleOnce([this](float) { _busy = false; }, seconds, "buffer");
}

// Enabling skips packages without a record, so a hidden package does not become touchable again.
void SuperSale::setSaleButtonsEnable(bool enabled) {
    for (int i = 1; i <= kPackages; ++i)
        if (engine::Button* b = packageButton(i)) setUsable(b, enabled && packageRecord(i) != nullptr);
}

// Locks the sale controls while a receipt is being confirmed and releases them afterwards. The
// page may have changed in between, so releasing follows the rules of showSuperScaleWithStatus()
// and does not wake the buttons of another page.
void SuperSale::setSomeButtonsEnableOnPurchase(bool enabled) {
    setSaleButtonsEnable(enabled && _status == Status::Super_Scale_Status_Chips);
    setUsable(_tabCoupons, enabled && _status == Status::Super_Scale_Status_Chips);
    setUsable(_quick, enabled && _status != Status::Super_Scale_Status_Coupons);
}

void SuperSale::setCouponSign(const std::string& name, const char* frame) {
    // The same coupon has a slot on the page and one on the board, so both signs are changed
    // together.
    for (engine::Node* board : {_panelCoupons, _board}) {
        if (!board) continue;
        auto* slot = board->getChildByName(name);
        if (!slot) continue;
        if (auto* sign = dynamic_cast<engine::ImageView*>(slot->getChildByName("Image_use_cancel")))
            sign->loadTexture(frame, engine::Widget::TextureResType::PLIST);
    }
}

void SuperSale::showCouponMarkers(const std::string& name) {
    if (auto* c = _panelCoupons ? _panelCoupons->getChildByName(name) : nullptr) {
        if (auto* m = node("Panel_coupons/Image_coupons_selected")) {
            const auto s = c->getContentSize();
            // The marker goes towards the slot's lower right: a slot at (100, 200) of size 80 by
            // 60 puts it at (140, 178).
            m->setPosition(c->getPositionX() + s.width / 2, c->getPositionY() - s.height / 2 + 8);
            m->setVisible(true);
        }
        // The percentage is taken from the label as drawn, for the hint that the chips page shows
        // later.
        _selectedPercentText = layoutText(c->getChildByName("BitmapFontLabel_beishu"));
    }
    if (auto* q = _board ? _board->getChildByName(name) : nullptr) {
        if (auto* m = node("Image_blue_board/Image_coupons_selected")) {
            const auto s = q->getContentSize();
            m->setPosition(q->getPositionX() + s.width / 3 - 10, q->getPositionY() - s.height / 3 + 10);
            m->setVisible(true);
        }
    }
}

void SuperSale::hideCouponMarkers() {
    setShown(node("Panel_coupons/Image_coupons_selected"), false);
    setShown(node("Image_blue_board/Image_coupons_selected"), false);
}

// The selection is kept by slot name, so a coupon chosen on the board is also the chosen one on
// the page. A second tap on the same slot cancels it.
void SuperSale::onTouchButtonCoupons(engine::Widget* slot) {
    const std::string name = slot->getName();
    if (_selectedCoupon == name) {
        setCouponSign(name, "super_coupons_btn_ok.png");
        hideCouponMarkers();
        _selectedCoupon.clear();
        _selectedPercentText.clear();
        return;
    }
    // One coupon can be chosen at a time, so the previous slot gets its normal sign back before
    // the new one is marked.
    if (!_selectedCoupon.empty()) setCouponSign(_selectedCoupon, "super_coupons_btn_ok.png");
    setCouponSign(name, "super_coupons_btn_cancel.png");
    showCouponMarkers(name);
    _selectedCoupon = name;
}

void SuperSale::purchase() {
    // Copied for the callback, because another package may be selected before the receipt arrives.
    const int package = _selectedPackage;
    const engine::Value* rec = packageRecord(package);
    if (!rec || !cpphelper::NativeWrappers::find()) return;
    auto alive = _alive;
    // Each package has its own pending callback: a receipt reaches the package it pays for.
    PurchaseHelper::getInstance().purchase(
        (*rec)["item_id"].asString(),
        [this, alive, package](const std::string& receipt) {
            // The flag must be tested first: when it is false the object is gone and _exited may
            // not be read.
            if (!*alive || _exited) {
                // The store is gone: the kept receipt is confirmed without it.
                if (auto* r = kvm::ReceiptConfirmerGlobal::find()) r->confirmKept();
                return;
            }
            onReceipt(package, receipt);
        },
        ReceiptBook::Kind::Store);
}

// Selects the package that this receipt pays for, whatever was tapped since, and locks the sale
// controls. The confirmation's answer unlocks them.
void SuperSale::onReceipt(int package, const std::string& receipt) {
    _selectedPackage = package;
    setSomeButtonsEnableOnPurchase(false);
    payment(receipt);
}

// Sends one receipt for confirmation, with the chosen coupon if its slot is still live. It is also
// the retry path after a timeout, so it works out the coupon afresh from the present selection.
void SuperSale::payment(const std::string& receipt) {
    const int package = _selectedPackage;
    const engine::Value* rec = packageRecord(package);
    if (!rec) return;
    std::optional<int64_t> couponId;
    _pendingCoupon.reset();
    if (!_selectedCoupon.empty()) {
        // "Button_coupons_3" ends in '3', which gives slot 3. If that coupon has expired
        // meanwhile, the receipt goes without one.
        const int slot = _selectedCoupon.back() - '0';
        if (slot >= 1 && slot <= kCouponSlots && slotCoupon(slot)) {
            couponId = (*slotCoupon(slot))["coupon_id"].asInt(0);
            // The list index is kept apart from the slot, because the per-frame refresh may empty
            // the slot before the answer comes.
            _pendingCoupon = _slotCoupons[static_cast<size_t>(slot - 1)];
        }
    }
    nativeSpinner(true);
    auto alive = _alive;
    const ReceiptBook::Entry entry{(*rec)["item_id"].asString(), receipt, ReceiptBook::Kind::Store};
    kvm::gReceipts().confirm(entry, couponId, [this, alive, receipt, package, couponId](
                                                  kvm::ReceiptConfirmer::Outcome outcome, const MessagePtr& reply,
                                                  const std::string&) {
        // Hidden before the checks below, so the spinner also goes away when the store has closed.
        nativeSpinner(false);
        if (!*alive || _exited) {
            // Booked while the store was closed: the balance is read back from the server.
            if (outcome == kvm::ReceiptConfirmer::Outcome::Confirmed)
                if (auto uid = kvm::service::signedInUid()) InfoTools::instance().getUserInfoWithUid(*uid, true);
            return;
        }
        setSomeButtonsEnableOnPurchase(true);
        using O = kvm::ReceiptConfirmer::Outcome;
        if (outcome == O::Failed) {
            // The receipt stays kept: "No" leaves it for the next sign-in.
            ovPushLayer(MessageUI::create(2, kOutOfTime, [this, alive, receipt, package](const engine::Value& yes) {
                // The message can outlast the store, so the flags are tested again. The package is
                // set once more because the selection may have moved while the question was open.
                if (!*alive || _exited || !yes.asBool()) return;
                _selectedPackage = package;
                payment(receipt);
            }));
            return;
        }
        if (outcome == O::Refused) {
            ovPushLayer(MessageUI::create(1, kRefused));
            return;
        }
        (void)reply;
        // The record is looked up again, as the list may have changed during the wait.
        engine::Value* r = packageRecord(package);
        if (!r) return;
        // The coupon the server took, when it took one (a refused coupon is dropped and the
        // receipt booked without it).
        _couponPercent = 0;
        if (couponId && _pendingCoupon) {
            auto& list = GlobalVar().g_couponInfos;
            if (list.isList() && *_pendingCoupon < list.size()) {
                auto& coupon = list.items()[*_pendingCoupon];
                _couponPercent = couponPercent(coupon["discount"].asString());
                // An expiry of 0 is in the past, so the loadInfo_coupons() call below empties this
                // coupon's slots.
                coupon["expire_at"] = 0;
            }
            if (!_selectedCoupon.empty()) setCouponSign(_selectedCoupon, "super_coupons_btn_ok.png");
            _selectedCoupon.clear();
            _selectedPercentText.clear();
            loadInfo_coupons();
            hideCouponMarkers();
        }
        // The first purchase credits its chips here and moves progress from 0 to 2, which draws
        // one mark. Later purchases add one: 2 becomes 3 with two marks, and 8 becomes 9, where
        // the reward appears.
        const int64_t progress = (*r)["progress"].asInt(0);
        if (progress == 0) credit((*r)["new_chips"].asInt(0));
        // The wheel is created before progress is raised, so it is given the record as it stood
        // before this purchase.
        showIapWheelLayer();
        (*r)["progress"] = progress == 0 ? int64_t{2} : progress + 1;
        loadInfo_chips();
    });
}

void SuperSale::credit(int64_t chips) {
    if (auto* user = kvm::UserGlobal::find()) user->addChips(chips);
}

// Hides the store's panel and puts the wheel on the running scene, not inside the store. The panel
// stays hidden until SUPER_SALE_SHOW arrives. The percentage is 0 when no coupon was used.
void SuperSale::showIapWheelLayer() {
    const engine::Value* rec = packageRecord(_selectedPackage);
    if (!rec) return;
    setShown(_panel, false);
    auto wheel = SuperSaleWheel::create(*rec, _couponPercent);
    if (auto* scene = engine::Director::getInstance().getRunningScene()) scene->addChild(wheel, 1, 999);
}

// Claims the bonus for a full row of marks. No platform purchase and no receipt are involved: the
// server is asked with the package's item id, and its reply names the chips to credit.
void SuperSale::purchase8get1() {
    const int package = _selectedPackage;
    const engine::Value* rec = packageRecord(package);
    if (!rec) return;
    nativeSpinner(true);
    auto alive = _alive;
    kvm::service::socket().send(
        "payment.bonus", kvm::service::fields({{"item_id", (*rec)["item_id"]}}),
        [this, alive, package](const MessagePtr& reply, const std::string& error) {
            nativeSpinner(false);
            const auto* bonus = kvm::service::okReply<pb::payment::BonusResponse>(reply, error);
            if (!bonus) {
                if (*alive && !_exited) ovPushLayer(MessageUI::create(1, kConnectError));
                // Without an answer the claim may still have been booked: the server's packages
                // and balance are read back.
                if (!reply && (error.empty() || error == SocketUtil::kTimeOut)) readBackClaim();
                return;
            }
            // The chips are the player's once granted, whether the store is still open or not.
            const int64_t chips = bonus->chips();
            credit(chips);
            engine::Value* r = packageRecord(package);
            // Takes off the eight purchases that were used up: 9 becomes 1, which shows the price
            // again with no marks and without the first-purchase belt. The record is changed even
            // when the store has closed, so a store opened later draws it correctly.
            if (r) (*r)["progress"] = (*r)["progress"].asInt(0) - 8;
            if (!*alive || _exited || !r) return;
            loadInfo_chips();
            // Clicks are ignored for the same three seconds that pass before the message, so the
            // flying chips are not interrupted by another claim.
            buffer(3.0f);
            if (engine::Button* b = packageButton(package)) {
                // The chips start from the coin image, or from the button itself when it has none.
                // They end a tenth of the height above the top edge, at 1100 for a height of 1000.
                engine::Node* from = b->getChildByName("Image_coin_btn_ok");
                const auto start = (from ? from : b)->convertToWorldSpaceAR({0, 0});
                const auto size = engine::Director::getInstance().getVisibleSize();
                genShowAnimation_ChipsFlying(start, engine::Vec2{size.width * 0.5f, size.height * 1.1f}, nullptr, 0,
                                             1.9, this, 1);
            }
            scheduleOnce([this, chips](float) { showMessage8and1(chips); }, 3.0f, "claim");
        });
}

// Reads packages and balance back in two independent requests. The packages are redrawn if the
// store is still open when they arrive; the balance is asked for without waiting for them.
void SuperSale::readBackClaim() {
    auto alive = _alive;
    InfoTools::instance().syncChipInfo([this, alive] {
        if (*alive && !_exited) loadInfo_chips();
    });
    readServerBalance();
}

void SuperSale::showMessage8and1(int64_t chips) {
    ovPushLayer(MessageUI::create(
        1, "You just made your 8th purchase. Here's a bonus " + std::to_string(chips) + "  chips! "));
}

}  // namespace kv
