#pragma once
// The desktop store's purchase sheet, drawn by the game as a platform store draws its own: the
// product (its chips), its price, Buy and Cancel. Modal over everything, outside the dialog stack
// (the store's sheet is not one of the game's dialogs); it answers once: true for Buy, false for
// Cancel or when its scene goes before an answer.

#include <functional>
#include <string>

#include "app/ui/dialogs/BaseUI.h"

namespace kv {

class PurchaseSheet : public BaseUI {
public:
    using Answer = std::function<void(bool buy)>;
    static constexpr const char kName[] = "PurchaseSheet";
    static constexpr const char kTitle[] = "CONFIRM PURCHASE";
    static constexpr const char kBuy[] = "BUY";
    static constexpr const char kCancel[] = "CANCEL";
    // The buttons' names, unique in any scene (input scripts tap them by name).
    static constexpr const char kBuyButton[] = "Button_Sheet_Buy";
    static constexpr const char kCancelButton[] = "Button_Sheet_Cancel";
    // Above the dialogs, the wheels and the toasts of every scene.
    static constexpr int kZOrder = 100000;

    static engine::RefPtr<PurchaseSheet> create(const std::string& product, Answer answer) {
        return engine::make<PurchaseSheet>(product, std::move(answer));
    }
    PurchaseSheet(const std::string& product, Answer answer);
    ~PurchaseSheet() override;

    // "Buy 20,000 chips for $4.99?" for the chip package whose store product is `product` (the
    // last "."-separated piece of its item id); the product itself when no package sells it.
    static std::string question(const std::string& product);
    // The sheet on the running scene; without one the purchase is cancelled.
    static void show(const std::string& product, Answer answer);

    engine::Node* node(std::string_view pathInBox) const;
    engine::Node* button(bool buy) const { return node(buy ? "Panel_two_buttons/Button_Sheet_Buy" : "Panel_two_buttons/Button_Sheet_Cancel"); }
    void onExit() override;

private:
    void finish(bool buy);

    Answer _answer;
};

}  // namespace kv
