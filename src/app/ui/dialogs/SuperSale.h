#pragma once
// The chip store: up to six packages bought for real money, up to four coupons that add a share
// of extra chips, eight purchases of a package earning a free ninth, and the first purchase of
// each package giving its chips again. After every confirmed purchase the buy-again wheel opens
// over the store. Packages and coupons are the session's lists (GlobalVar g_chipInfos and
// g_couponInfos); the store writes a package's purchase progress back into its record.
//
// Layout "SuperSale.csb": Panel_super_public / {Button_close, Button_mark_yellow / Image_chips,
// Button_mark_blue / Image_coupons, Button_coupons_quick, Panel_chips / {Button_chips_1..6,
// Image_coin_selected}, Panel_coupons / {Button_coupons_1..4, Image_coupons_selected,
// Image_kuang}, ListView_talk / Panel_item / BitmapFontLabel_talk_message,
// BitmapFontLabel_talk_message, Panel_quick, Image_blue_board / {Button_coupons_1..4,
// Image_coupons_selected}}.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/ui/dialogs/BaseUI.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"
#include "engine/events/EventListener.h"

namespace engine {
class Button;
class ListView;
class Node;
class Widget;
}  // namespace engine

namespace kv {

enum class Super_Scale_Status { Super_Scale_Status_Chips, Super_Scale_Status_Coupons, Super_Scale_Status_Quick };

class SuperSale : public BaseUI {
public:
    static constexpr const char kName[] = "SuperSale";
    static constexpr const char kLayoutFile[] = "SuperSale.csb";
    static constexpr const char kOutOfTime[] = "Out of time! Do you want to try again?";
    static constexpr const char kRefused[] = "This purchase could not be confirmed.";
    static constexpr const char kConnectError[] = "Connect error!";
    static constexpr const char kCouponHint[] = "Select one to use it then buy the chips.";
    static constexpr const char kMessage1[] = "You can get more chips if use the COUPONS \nbefore buying the chips.";
    static constexpr const char kMessage2[] = "Make 8 purchases and get one more as a \nFREE BONUS.";
    // The store's own art and the wheels' (the buy-again wheel opens over the store).
    static constexpr const char* kAtlases[] = {"common_ui.plist", "super_sale.plist", "prize_wheel.plist", "iap_wheel_ani.plist"};
    static constexpr int kPackages = 6;
    static constexpr int kCouponSlots = 4;
    static constexpr int kMarkTagBase = 100;

    static engine::RefPtr<SuperSale> create(bool guide = false) { return engine::make<SuperSale>(guide); }
    explicit SuperSale(bool guide);
    ~SuperSale() override;

    // "$" and the cents as a dollar amount in its shortest form: 499 -> $4.99, 990 -> $9.9, 1000 -> $10.
    static std::string priceText(int64_t cents);
    // "EXPIRES IN d DAYS h H m MIN s S" for the seconds left.
    static std::string expiryText(int64_t secondsLeft);
    // The package's offer text from its fifth character ("MORE20%" -> "20%").
    static std::string offerText(const std::string& discount);
    // A coupon's "20%" without its last character, as a number (20).
    static int64_t couponPercent(const std::string& discount);

    // Operations, in the order the store's callers know them.
    void showIapGuide();
    void registerNodeEvent();
    void destroy();
    void init();
    void registerEvent();
    void purchaseFailed();
    void showSelf();
    void loadSurface();
    void runListView();
    void stopListView();
    void listScrolling();
    void loadInfo_chips();
    void loadInfo_coupons();
    void setButtonCouponsStatus(bool enabled);
    void registerTouch();
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type);
    void showSuperScaleWithStatus(Super_Scale_Status status);
    void buffer(float seconds);
    void setSaleButtonsEnable(bool enabled);
    void setSomeButtonsEnableOnPurchase(bool enabled);
    void onTouchButtonCoupons(engine::Widget* slot);
    void purchase();
    void payment(const std::string& receipt);
    void showIapWheelLayer();
    void purchase8get1();
    // After a claim without an answer: the server's packages and balance.
    void readBackClaim();
    void showMessage8and1(int64_t chips);

    void onExit() override;

    // Inspection.
    Super_Scale_Status page() const { return _status; }
    Super_Scale_Status rememberedPage() const { return _remembered; }
    bool busy() const { return _busy; }
    int selectedPackage() const { return _selectedPackage; }
    const std::string& selectedCouponSlot() const { return _selectedCoupon; }
    int64_t lastCouponPercent() const { return _couponPercent; }
    engine::Node* node(const std::string& pathInPanel) const;
    engine::Button* packageButton(int i) const;
    // A coupon slot of the coupons page (board false) or of the shortcut board (board true).
    engine::Button* couponSlot(int i, bool board) const;
    engine::ListView* messageList() const { return _list; }

private:
    engine::Value* packageRecord(int i) const;
    engine::Value* slotCoupon(int i) const;
    void refreshCouponSlot(engine::Button* slot, const engine::Value* coupon);
    void setCouponSign(const std::string& slotName, const char* frame);
    void showCouponMarkers(const std::string& slotName);
    void hideCouponMarkers();
    void fillMessages(bool swapped);
    void onReceipt(int package, const std::string& receipt);
    void credit(int64_t chips);

    engine::Node* _panel = nullptr;
    engine::Node* _panelChips = nullptr;
    engine::Node* _panelCoupons = nullptr;
    engine::Node* _panelQuick = nullptr;
    engine::Node* _board = nullptr;
    engine::Node* _hint = nullptr;
    engine::ListView* _list = nullptr;
    engine::RefPtr<engine::Node> _listItemModel;
    engine::Button* _close = nullptr;
    engine::Button* _tabChips = nullptr;
    engine::Button* _tabCoupons = nullptr;
    engine::Button* _quick = nullptr;
    std::array<engine::Button*, kPackages> _packages{};
    std::array<engine::Button*, kCouponSlots> _pageSlots{}, _boardSlots{};
    // The coupon each live slot holds this frame (an index into g_couponInfos), none otherwise.
    std::array<std::optional<size_t>, kCouponSlots> _slotCoupons{};

    Super_Scale_Status _status = Super_Scale_Status::Super_Scale_Status_Chips;
    Super_Scale_Status _remembered = Super_Scale_Status::Super_Scale_Status_Chips;
    int _selectedPackage = 0;           // 1..6, 0 for none
    std::string _selectedCoupon;        // "Button_coupons_n", empty for none
    std::string _selectedPercentText;   // what the selected slot shows ("20")
    std::optional<size_t> _pendingCoupon;  // the coupon sent with the confirmation in flight
    int64_t _couponPercent = 0;
    bool _busy = false;
    int _swapCount = 0;
    bool _exited = false;

    engine::RefPtr<engine::EventListenerCustom> _failedListener;
    std::string _showToken;
    engine::RefPtr<engine::EventListenerTouchOneByOne> _catcher;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
