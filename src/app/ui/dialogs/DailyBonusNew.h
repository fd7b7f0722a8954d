#pragma once
// The daily bonus calendar: a season of 28 to 31 days, one collect a day, the player's figure
// walking the snake of days, a chip amount per day and box days whose collect opens the box-day
// sale. Built from the server's daily-bonus state (a "bonus.get_daily_bonus" reply).
//
// Layout "daily_bonus_new.csb": Panel_public / Image_daily_bg / {Button_collect,
// Button_backtogame, Button_sale / BitmapFontLabel_left_time, BitmapFontLabel_mid,
// BitmapFontLabel_chips, Sprite_stars_light, Panel_days_28 | Panel_days_30 / {Button_day_1..31 /
// {Image_gou, BitmapFontLabel_chips}, Image_way_to_30, Image_way_to_31, Sprite_icon_light}}.

#include <cstdint>
#include <vector>

#include "app/ui/dialogs/BaseUI.h"
#include "bonus.pb.h"
#include "engine/events/EventListener.h"

namespace engine {
class Button;
}

namespace kv {

class PlayerPerson;

class DailyBonusNew : public BaseUI {
public:
    static constexpr const char kName[] = "DailyBonusNew";
    static constexpr const char kLayoutFile[] = "daily_bonus_new.csb";
    static constexpr int kMaxDays = 31;

    // The direction the figure walks to reach a day (2 down, 3 left, 4 right).
    static int walkDirection(int day);
    // Coins of the award burst: one per 5,000 chips, at most 50.
    static int coinCount(int64_t chips);
    // The box picture of each uncollected box day, walked from the end: 4, 3, 2, then 1.
    static std::vector<int> boxFrames(const std::vector<bool>& boxDays, int progress);

    static engine::RefPtr<DailyBonusNew> create(const pb::bonus::DailyBonus& reply) {
        return engine::make<DailyBonusNew>(reply);
    }
    explicit DailyBonusNew(const pb::bonus::DailyBonus& reply);
    ~DailyBonusNew() override;

    // For the daily guide overlay.
    engine::Node* _rootNode = nullptr;
    engine::Node* _imgBg = nullptr;
    engine::Button* _btnCollect = nullptr;
    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type);

    bool hasGetAward() const;
    void collect();
    void onExit() override;

    // Inspection.
    int progress() const { return _progress; }
    int days() const { return static_cast<int>(_items.size()); }
    engine::Node* dayPanel() const { return _days; }
    engine::Button* dayButton(int day) const;
    engine::Node* node(const std::string& pathInBoard) const;
    PlayerPerson* figure() const { return _figure; }
    bool saleCountdownRunning() const { return _saleCountdown; }

private:
    void drawDays();
    void updateSaleButton();
    void onReply(const pb::bonus::DailyBonusResponse& reply);
    void arrive();
    void award();
    engine::Vec2 dayPosition(int day) const;

    std::vector<pb::bonus::DailyItem> _items;
    int _progress = 0;
    int64_t _cooldown = 0;
    int64_t _seasonExpire = 0;
    bool _collecting = false;
    bool _saleCountdown = false;
    bool _exited = false;
    engine::Node* _days = nullptr;
    engine::Button* _btnBack = nullptr;
    engine::Button* _btnSale = nullptr;
    PlayerPerson* _figure = nullptr;
    engine::RefPtr<engine::EventListenerCustom> _showListener, _replyListener;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
