/*
 * Asks the player to confirm a purchase in a sheet placed straight on the running scene, and
 * reports the choice through the answer callback. The callback runs at most once: finish, onExit
 * and the destructor each look at _answer, and the first two empty it before calling. Whichever
 * comes first therefore settles the purchase, and an end without a tap counts as a cancel. Removal
 * after a tap is left to the close animation.
 */
#include "app/ui/dialogs/PurchaseSheet.h"

#include "app/AppMacro.h"
#include "app/GlobalVar.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SuperSale.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Text.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

// Gives the part after the last dot, so "a.b.pack3" becomes "pack3"; an id without a dot comes
// back whole.
std::string lastPiece(const std::string& id) {
    const auto dot = id.rfind('.');
    return dot == std::string::npos ? id : id.substr(dot + 1);
}

}  // namespace

// Looks in the store's list first, then at the box-day offer, and falls back to the bare product
// name when neither matches or the globals are absent.
std::string PurchaseSheet::question(const std::string& product) {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g) return "Buy " + product + "?";
    if (g->g_chipInfos.isList()) {
        for (const engine::Value& p : g->g_chipInfos.items()) {
            // Only the last piece of the listed id is compared, so product must be passed in that
            // short form; entries that aren't maps are skipped.
            if (!p.isMap() || lastPiece(p.get("item_id").asString()) != product) continue;
            return "Buy " + ovFormatNum1(p.get("new_chips")) + " chips for " +
                   SuperSale::priceText(p.get("usd").asInt(0)) + "?";
        }
    }
    // The box-day sale's package is not in the store's list: its offer is the recorded one.
    if (auto offer = DailyBonusSale::readOffer(g->g_dailyBonusBoxInfo.get("_boxInfo")); offer && lastPiece(offer->productId) == product)
        return "Buy " + ovFormatNum1(engine::Value(offer->chips)) + " chips for " + SuperSale::priceText(offer->saleCents) + "?";
    return "Buy " + product + "?";
}

// The message box's picture and its two-button row, but answers of its own: the sheet is not on
// the dialog stack, so it closes itself.
PurchaseSheet::PurchaseSheet(const std::string& product, Answer answer) : _answer(std::move(answer)) {
    _NAME = kName;
    auto layout = engine::LayoutLoader::createNode(MessageUI::kLayoutFile);
    setRoot(layout);
    setLayoutText(node("BitmapFontLabel_title"), kTitle);
    if (auto* text = dynamic_cast<engine::Text*>(node("Text_message"))) {
        text->setFontSize(30);
        text->setString(question(product));
    }
    for (auto [path, shown] : {std::pair{"Panel_one_buttons", false}, std::pair{"Panel_two_buttons", true},
                               std::pair{"Panel_fb", false}})
        if (engine::Node* panel = node(path)) panel->setVisible(shown);
    setLayoutText(node("Panel_two_buttons/Button_ok/BitmapFontLabel_name"), kBuy);
    setLayoutText(node("Panel_two_buttons/Button_cancel/BitmapFontLabel_name"), kCancel);
    for (auto [path, buy] : {std::pair{"Panel_two_buttons/Button_ok", true}, std::pair{"Panel_two_buttons/Button_cancel", false}}) {
        auto* b = dynamic_cast<engine::Widget*>(node(path));
        if (!b) continue;
        // Renaming comes after the lookups by layout path, including those for the captions above;
        // from here on the button goes by its new name.
        b->setName(buy ? kBuyButton : kCancelButton);
        // The init capture copies the flag, since a structured binding can't be captured by name
        // in C++17.
        b->addTouchEventListener([this, buy = buy](engine::Widget* sender, engine::Widget::TouchEventType t) {
            if (onClickercallBackFather(sender, t)) finish(buy);
        });
    }
}

PurchaseSheet::~PurchaseSheet() {
    // Covers a sheet destroyed before finish or onExit gave the answer; after either of them
    // _answer is empty.
    if (_answer) _answer(false);
}

engine::Node* PurchaseSheet::node(std::string_view pathInBox) const {
    return layoutNode(layoutNode(root(), "Panel_public/Image_bg"), pathInBox);
}

void PurchaseSheet::onExit() {
    // A scene that goes with the sheet still open cancels the purchase.
    if (_answer) {
        // Taken out before the call, so if the answer leads to the sheet's removal, neither onExit
        // nor the destructor answers again.
        Answer a = std::move(_answer);
        _answer = nullptr;
        a(false);
    }
    BaseUI::onExit();
}

void PurchaseSheet::finish(bool buy) {
    // A second tap during the close animation ends here, as the first one has already taken the
    // answer.
    if (!_answer) return;
    Answer a = std::move(_answer);
    _answer = nullptr;
    // Still swallowing while it goes: the tap that closed it reaches nothing beneath.
    engine::RefPtr<PurchaseSheet> self(this);
    // The callback holds a reference, so the sheet outlives this call until the animation's end
    // removes it. The onExit that removal brings finds no answer left to give.
    runAnim("close1", [self] { self->removeFromParentAndCleanup(true); });
    a(buy);
}

void PurchaseSheet::show(const std::string& product, Answer answer) {
    auto* director = engine::Director::instance();
    engine::Scene* scene = director ? director->getRunningScene() : nullptr;
    if (!scene) {
        // With no running scene there is nowhere to ask, so the caller is told no at once instead
        // of being left waiting.
        if (answer) answer(false);
        return;
    }
    auto sheet = create(product, std::move(answer));
    scene->addChild(sheet, kZOrder);
    sheet->runAnim("open1", {});
}

}  // namespace kv
