#pragma once
// The box-day sale: one chip package at a reduced real-money price for a while after a box day of
// the daily calendar was collected. The offer is the shared box record of GlobalVar
// (g_dailyBonusBoxInfo: _boxInfo, the day whose params hold product id, sale price and regular
// price in cents and chips; _bonus_expire, the sale's end as decimal text, "0" once bought).
//
// Layout "daily_bonus_sale.csb": Panel_public / Image_big_sale_bg / {Image_price_bg /
// {BitmapFontLabel_price_old_1, BitmapFontLabel_price_new_1, BitmapFontLabel_price_new_1_fuhao},
// BitmapFontLabel_chips, BitmapFontLabel_price_old_2, BitmapFontLabel_price_new_2,
// BitmapFontLabel_tanhao, Button_later, Button_buy, Image_person}.

#include <cstdint>
#include <optional>
#include <string>

#include "app/ui/dialogs/BaseUI.h"
#include "engine/events/EventListener.h"

namespace kv {

class DailyBonusSale : public BaseUI {
public:
    static constexpr const char kName[] = "DailyBonusSale";
    static constexpr const char kLayoutFile[] = "daily_bonus_sale.csb";

    // The offer of a box record, when its params hold all four values as numbers where numbers
    // are due; none otherwise (the dialog then offers nothing to buy).
    struct Offer {
        std::string productId;
        int64_t saleCents = 0, regularCents = 0, chips = 0;
    };
    static std::optional<Offer> readOffer(const engine::Value& boxInfo);
    // Dollars in their shortest decimal form: 499 -> "4.99", 990 -> "9.9", 500 -> "5".
    static std::string dollars(int64_t cents);
    // The pictures of the calendar and of this dialog, with the light they share with the store's
    // wheel; both dialogs load them before their layouts.
    static void loadAtlases();

    static engine::RefPtr<DailyBonusSale> create() { return engine::make<DailyBonusSale>(); }
    DailyBonusSale();
    ~DailyBonusSale() override;

    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type);
    void purchase();
    void onExit() override;

    // Inspection.
    const std::optional<Offer>& offer() const { return _offer; }
    bool bought() const { return _bought; }
    engine::Node* node(const std::string& pathInBoard) const;
    engine::Widget* buyButton() const;

private:
    void fillTexts();
    void arrange();
    void confirm(const std::string& receipt);
    void setBuyUsable(bool usable);
    void checkSaleTime();

    std::optional<Offer> _offer;
    bool _bought = false;
    bool _purchasing = false;
    bool _exited = false;
    engine::Node* _board = nullptr;
    engine::Node* _figure = nullptr;
    std::function<void(const std::string&)> _playFigure;
    engine::RefPtr<engine::EventListenerCustom> _failedListener;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
