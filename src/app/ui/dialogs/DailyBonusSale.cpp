/*
 * Sells the chip package recorded in the shared box record. The constructor reads the offer, fills
 * the layout's texts and starts a repeating check that greys the buy button once the sale's end
 * has passed. A tap on that button runs purchase(), whose receipt goes to confirm(); a good
 * outcome credits the chips and ends the sale in the record. Store and server answers can come
 * after the dialog has gone, so their callbacks hold a copy of _alive and test it, then _exited,
 * before they use the dialog.
 */
#include "app/ui/dialogs/DailyBonusSale.h"

#include <cctype>

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/ReceiptBook.h"
#include "app/event_type.h"
#include "app/game/SlotHelper.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "app/model/ReceiptConfirmer.h"
#include "app/model/kvm_service.h"
#include "app/utils/SocketUtil.h"
#include "bonus.pb.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/SuperSale.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/PurchaseHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/events/EventDispatcher.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Widget.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

using T = engine::Widget::TouchEventType;
constexpr engine::Color3B kGrey{145, 145, 145};
constexpr engine::Color3B kWhite{255, 255, 255};

// Does nothing where the native wrappers are absent, so the platform helper is not reached there.
void nativeSpinner(bool show) {
    if (!cpphelper::NativeWrappers::find()) return;
    if (show) PlatformHelper::getInstance().showLoading();
    else PlatformHelper::getInstance().hideLoading();
}

// Takes an integer as it is, and a text when it is made of digits alone: "499" gives 499, while
// "4.99", "-5" and "" give none. The limit of 18 digits keeps the value inside int64_t, whose
// largest number has 19.
std::optional<int64_t> wholeNumber(const engine::Value& v) {
    if (v.isInt()) return v.asInt();
    if (!v.isText() || v.text().empty() || v.text().size() > 18) return std::nullopt;
    for (char c : v.text())
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return v.asInt();
}

// The horizontal scale is applied, since labels and pictures may be scaled in the layout; a
// missing node counts as 0 wide.
float widthOf(engine::Node* n) { return n ? n->getContentSize().width * n->getScaleX() : 0; }

// Puts `follower` right after `leader` on its line (both anchored in the middle).
void follow(engine::Node* leader, engine::Node* follower) {
    if (!leader || !follower) return;
    // Half of each width lies between the two centres: a leader at x 100 that is 40 wide and a
    // follower 20 wide put the follower at 100 + 20 + 10 = 130. Both must share a parent, since
    // positions are relative to it.
    follower->setPositionX(leader->getPositionX() + widthOf(leader) / 2 + widthOf(follower) / 2);
}

}  // namespace

// Both message forms are turned into a record of fields and read again, so the checks on params
// stand in one place.
std::optional<DailyBonusSale::Offer> DailyBonusSale::readOffer(const engine::Value& boxInfo) {
    // The day may be recorded as its message or as a record of its fields.
    if (auto item = boxInfo.as<pb::bonus::DailyItem>()) return readOffer(kvm::service::messageRecord(*item));
    if (auto item = pushMessage<pb::bonus::DailyItem>(boxInfo)) return readOffer(kvm::service::messageRecord(*item));
    const auto& params = boxInfo["params"];
    // The params are read by position: product id, sale cents, regular cents, chips. One missing
    // or malformed value rejects the whole offer.
    if (!params.isList() || params.size() < 4 || !params.at(0).isText() || params.at(0).text().empty()) return std::nullopt;
    auto sale = wholeNumber(params.at(1)), regular = wholeNumber(params.at(2)), chips = wholeNumber(params.at(3));
    if (!sale || !regular || !chips) return std::nullopt;
    return Offer{params.at(0).text(), *sale, *regular, *chips};
}

// Drops the first character of SuperSale's price text to leave the bare number, because
// fillTexts() adds the dollar sign itself or leaves it to a separate node. The text must not be
// empty, or substr(1) throws.
std::string DailyBonusSale::dollars(int64_t cents) { return SuperSale::priceText(cents).substr(1); }

void DailyBonusSale::loadAtlases() {
    auto& frames = engine::Director::getInstance().getMedia().frames();
    for (const char* atlas : {"daily_bonus.plist", "iap_wheel_ani.plist"}) frames.addSpriteFramesWithFile(atlas);
}

DailyBonusSale::DailyBonusSale() {
    _NAME = kName;
    _has3D = true;
    const auto& box = GlobalVar().g_dailyBonusBoxInfo;
    _offer = readOffer(box["_boxInfo"]);
    if (!_offer) logERROR("box-day sale: the recorded offer is incomplete; nothing to buy");
    loadAtlases();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    // Without a root the board stays null; node() then finds nothing and the steps that use it are
    // skipped.
    _board = root() ? root()->getChildByPath("Panel_public/Image_big_sale_bg") : nullptr;
    if (engine::Node* place = node("Image_person"); place && _board) {
        const kvm::User* user = kvm::UserGlobal::find();
        auto figure = ov_Born_person3D(user ? user->getAvatar() : 1, place->getPosition(), 3, "pose");
        figure->turnDirection(0);
        _figure = figure.get();
        // The raw pointer is good as long as the figure stays a child of the board, which is added
        // to it on the next line.
        _playFigure = [f = figure.get()](const std::string& clip) { f->runAnim(clip, 1); };
        _board->addChild(figure, 5);
    }
    for (const char* b : {"Button_later", "Button_buy"})
        if (auto* w = dynamic_cast<engine::Widget*>(node(b)))
            w->addTouchEventListener([this](engine::Widget* s, T t) { onClickCallback(s, t); });
    fillTexts();
    _failedListener = engine::EventListenerCustom::create(EventType::EVT_PURCHASE_FAILED, [this](engine::EventCustom*) {
        // The event itself is not read, so _purchasing decides whether a failure concerns this
        // dialog. Clearing it lets the player try again.
        if (!_purchasing) return;
        _purchasing = false;
        nativeSpinner(false);
    });
    // A fixed-priority listener is not bound to a node, so onExit() has to remove it by hand.
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithFixedPriority(_failedListener, 1);
    // A sale whose time has passed is no longer sold, also while the dialog stays open.
    schedule([this](float) { checkSaleTime(); }, 0, "saleTime");
    // Checked at once as well, so a sale that is already over does not open with a usable button.
    checkSaleTime();
}

// The callbacks share this flag, and their copies outlive the dialog.
DailyBonusSale::~DailyBonusSale() { *_alive = false; }

engine::Node* DailyBonusSale::node(const std::string& path) const { return _board ? _board->getChildByPath(path) : nullptr; }

engine::Widget* DailyBonusSale::buyButton() const { return dynamic_cast<engine::Widget*>(node("Button_buy")); }

void DailyBonusSale::fillTexts() {
    // Without an offer the labels keep the layout's own texts and the button is greyed.
    if (!_offer) return setBuyUsable(false);
    const std::string regular = dollars(_offer->regularCents), sale = dollars(_offer->saleCents);
    setLayoutText(node("BitmapFontLabel_chips"), " x " + ovFormatNum1(engine::Value(_offer->chips)) + " = ");
    // With 990 regular and 499 sale cents the labels read "$9.9", "4.99", "Get $9.9 worth of chips
    // for only " and "$4.99 ". The second has no sign because its dollar sign is a node of its
    // own.
    setLayoutText(node("Image_price_bg/BitmapFontLabel_price_old_1"), "$" + regular);
    setLayoutText(node("Image_price_bg/BitmapFontLabel_price_new_1"), sale);
    setLayoutText(node("BitmapFontLabel_price_old_2"), "Get $" + regular + " worth of chips for only ");
    setLayoutText(node("BitmapFontLabel_price_new_2"), "$" + sale + " ");
    // Must follow the texts, since the positions are worked out from the labels' new widths.
    arrange();
}

void DailyBonusSale::arrange() {
    // The dollar sign sits just left of the sale price in the price board.
    if (auto* sign = node("Image_price_bg/BitmapFontLabel_price_new_1_fuhao"))
        if (auto* price = node("Image_price_bg/BitmapFontLabel_price_new_1"))
            sign->setPositionX(price->getPositionX() - widthOf(price) / 2 - widthOf(sign) / 2);
    follow(node("BitmapFontLabel_chips"), node("Image_price_bg"));
    follow(node("BitmapFontLabel_price_old_2"), node("BitmapFontLabel_price_new_2"));
    // Has to come after the line above: it starts from the position the new price has just been
    // given.
    follow(node("BitmapFontLabel_price_new_2"), node("BitmapFontLabel_tanhao"));
}

void DailyBonusSale::setBuyUsable(bool usable) {
    if (auto* buy = buyButton()) {
        buy->setEnabled(usable);
        buy->setTouchEnabled(usable);
        buy->setColor(usable ? kWhite : kGrey);
    }
}

// The end is read from the shared record at each check; a missing one counts as 0, which is long
// past. An end equal to the present time is already over. Once over, the check stops itself, but a
// purchase already under way goes on.
void DailyBonusSale::checkSaleTime() {
    if (_bought || !_offer) return;
    const auto& expire = GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"];
    const int64_t end = expire.isNil() ? 0 : expire.asInt(0);
    if (end <= ovGetTime()) {
        setBuyUsable(false);
        unschedule("saleTime");
    }
}

void DailyBonusSale::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type) {
    if (!kvv::effect::greyLook(sender, static_cast<int>(type))) return;
    ovPlayEffect(kClickSound);
    genShowClickAni(sender);
    // A sender with another name falls through to the purchase, so a further button on this
    // handler needs its own branch.
    if (sender->getName() == "Button_later") return ovPopLayer();
    purchase();
}

void DailyBonusSale::purchase() {
    // The _purchasing test stops a second tap from starting another purchase while the store has
    // not answered.
    if (!_offer || _bought || _purchasing || !cpphelper::NativeWrappers::find()) return;
    _purchasing = true;
    nativeSpinner(true);
    auto alive = _alive;
    PurchaseHelper::getInstance().purchase(
        _offer->productId,
        [this, alive](const std::string& receipt) {
            // The order matters: _exited belongs to the dialog and may be read only when *alive
            // holds. With the dialog gone, the receipt is left to the confirmer's confirmKept().
            if (!*alive || _exited) {
                if (auto* r = kvm::ReceiptConfirmerGlobal::find()) r->confirmKept();
                return;
            }
            confirm(receipt);
        },
        ReceiptBook::Kind::BoxDay);
}

// Runs for the store's answer and again, with the same receipt, when the player agrees to retry
// after a failure, so a retry does not charge again.
void DailyBonusSale::confirm(const std::string& receipt) {
    auto alive = _alive;
    nativeSpinner(true);
    kvm::gReceipts().confirm({_offer->productId, receipt, ReceiptBook::Kind::BoxDay}, std::nullopt,
                             [this, alive, receipt](kvm::ReceiptConfirmer::Outcome outcome, const MessagePtr&,
                                                    const std::string&) {
                                 // Hidden before the test below, because the spinner is not part
                                 // of the dialog and would otherwise stay after it has closed.
                                 nativeSpinner(false);
                                 if (!*alive || _exited) return;
                                 _purchasing = false;
                                 using O = kvm::ReceiptConfirmer::Outcome;
                                 if (outcome == O::Failed) {
                                     // The paid receipt stays kept; the next sign-in confirms it if
                                     // the player does not try again now.
                                     ovPushLayer(MessageUI::create(2, SuperSale::kOutOfTime, [this, alive, receipt](const engine::Value& yes) {
                                         if (*alive && !_exited && yes.asBool()) confirm(receipt);
                                     }));
                                     return;
                                 }
                                 if (outcome == O::Refused) return ovPushLayer(MessageUI::create(1, SuperSale::kRefused));
                                 _bought = true;
                                 // Ends the sale in the shared record too: a dialog opened on it
                                 // later finds 0 as the end and greys its button.
                                 GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"] = "0";
                                 // Needed here because checkSaleTime() returns early once _bought
                                 // is set.
                                 setBuyUsable(false);
                                 ovPushLayer(MessageUI::create(
                                     1, "You just bought " + std::to_string(_offer->chips) + " chips successfully! ", {}, "Yipee!"));
                                 if (_playFigure) _playFigure("huojiang");
                                 // The amount is the one in the offer, as the reply message is not
                                 // read.
                                 if (auto* user = kvm::UserGlobal::find()) user->addChips(_offer->chips);
                             });
}

// The dialog may still be referenced after it exits, so _exited tells late callbacks to leave it
// alone. The flag also keeps the cleanup from running twice, while the base class is called each
// time.
void DailyBonusSale::onExit() {
    if (!_exited) {
        _exited = true;
        if (auto* d = engine::Director::instance(); d && _failedListener) d->getEventDispatcher().removeEventListener(_failedListener);
        unschedule("saleTime");
    }
    BaseUI::onExit();
}

}  // namespace kv
