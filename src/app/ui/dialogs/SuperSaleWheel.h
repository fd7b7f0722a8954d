#pragma once
// The buy-again wheel that opens over the chip store after each confirmed purchase: one spin,
// paid by buying the same package again, turns to the multiplier the server drew; leaving without
// a spin counts the purchase once. Either way the result board credits the bought chips times the
// multiplier plus the coupon extra, counts the balance up and hands the store back its panel.
//
// Layout "IapWheel.csb": Panel_public / {Image_bg_wheel / {Image_bg_color / {Image_d1, Image_d9},
// Image_pointer, Button_spin_center, Sprite_bottom_light, Panel_circle_lights / Image_light_1..28,
// Sprite_title_zi_ani, Sprite_title_light, Sprite_center_light_ani}, Image_big_number,
// Image_bg_right / {Panel_spin / {BitmapFontLabel_price, Button_spin}, Panel_collect /
// {BitmapFontLabel_boughtchips, Image_double_number, BitmapFontLabel_resultchips, Button_collect},
// Sprite_right_light_ani, Sprite_right_star_ani, Sprite_right_title_ani, Sprite_right_chips},
// Image_bg_result / {Button_ok, BitmapFontLabel_curchips, BitmapFontLabel_doublechips,
// BitmapFontLabel_coupon, BitmapFontLabel_totalchips}, Button_close}.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/dialogs/WheelSpinner.h"
#include "engine/base/Value.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/ui/Widget.h"

namespace engine {
class Button;
class Node;
}  // namespace engine

namespace kv {

enum class Iap_wheel_Status { StatusSpin, StatusCollect, StatusResult };
enum class Iap_wheel_AniKavoria_Status { AniKavoriaNone, AniKavoriaWheel, AniKavoriaCollect, AniKavoriaResult };

class SuperSaleWheel : public engine::LayerColor {
public:
    static constexpr const char kName[] = "SuperSaleWheel";
    static constexpr const char kLayoutFile[] = "IapWheel.csb";
    static constexpr const char kAtlas[] = "iap_big_zi.plist";
    static constexpr int kLamps = 28;
    static constexpr int kSectors = 18;

    // The multipliers in the order the pointer meets them while the disc turns; entry j is the
    // sector centred at 350 - 20 (j - 1) degrees.
    static const std::array<int, kSectors>& m_wheelDouble();
    // Each sector's multiplier in sector order (sector i centred at 10 + 20 (i - 1) degrees).
    static std::vector<long long> sectorValues();
    // The coupon extra as the server books it: whole chips, rounded down.
    static int64_t couponExtra(int64_t chips, int64_t couponPercent);

    static engine::RefPtr<SuperSaleWheel> create(const engine::Value& package, int64_t couponPercent) {
        return engine::make<SuperSaleWheel>(package, couponPercent);
    }
    SuperSaleWheel(const engine::Value& package, int64_t couponPercent);
    ~SuperSaleWheel() override;

    const std::string _NAME = kName;

    // Operations, in the order the store and the wheel know them.
    void registerNodeEvent();
    void destroy();
    void init();
    void loadSurface();
    void initUIPos_NotIPad();
    void registerTouch();
    void registerEvent();
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void resetSpinButtonsTrue();
    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type);
    void clickResultBtnOK();
    void showIapWheelStatus(Iap_wheel_Status status);
    void purchase();
    void payment(const std::string& receipt);
    void beginRunWheel();
    void wheelWillOver();
    void runWheelOver();
    void showBigNumber();
    void missBigNumber();
    void ani_showWheel();
    void show3DIntroduce();
    void ani_showResult();
    void ani_showResultOver();
    void ani_missResult();
    void ani_missResultOver();
    void updateKavoriaStatus(float dt);
    void wheelIsRunning();
    void kavoriaChips();
    void ani_normal();

    void onExit() override;

    // Inspection.
    Iap_wheel_Status panelState() const { return _status; }
    Iap_wheel_AniKavoria_Status aniState() const { return _ani; }
    int factor() const { return _factor; }
    int64_t countValue() const { return _value; }
    int64_t countEnd() const { return _end; }
    int64_t countStep() const { return _step; }
    int passPosition() const { return _pass; }
    int firstLamp() const { return _firstLamp; }
    double stopAngle() const { return _stopAngle; }
    bool credited() const { return _credited; }
    bool awaitingReceipt() const { return _awaitingReceipt; }
    engine::Node* node(const std::string& pathInPanel) const;
    engine::Button* button(const std::string& pathInPanel) const;
    const WheelSpinner& spinner() const { return _spinner; }

private:
    void setCloseUsable(bool usable);
    void setSpinButtonsUsable(bool usable);
    void startCount(Iap_wheel_AniKavoria_Status state, int64_t from, int64_t to, int64_t step);
    void finishCount();
    void showLamp(int lamp, bool shown);
    void stopRunSound();

    engine::Value _package;
    int64_t _newChips = 0;
    int64_t _couponPercent = 0;
    int _factor = 1;
    Iap_wheel_Status _status = Iap_wheel_Status::StatusSpin;
    Iap_wheel_AniKavoria_Status _ani = Iap_wheel_AniKavoria_Status::AniKavoriaNone;
    int64_t _value = 0, _end = 0, _step = 0;
    int _pass = 0, _firstLamp = 0;
    double _stopAngle = 0;
    bool _credited = false;
    bool _awaitingReceipt = false;
    bool _leaving = false;
    bool _exited = false;
    bool _volumeDown = false;
    bool _bigShown = false;
    WheelSpinner _spinner{kSectors};

    engine::Node* _panel = nullptr;
    engine::Node* _wheel = nullptr;
    engine::Node* _disc = nullptr;
    engine::Node* _pointer = nullptr;
    engine::Node* _side = nullptr;
    engine::Node* _result = nullptr;
    engine::Node* _bigNumber = nullptr;
    engine::Node* _lamps = nullptr;
    engine::Node* _hostess = nullptr;
    std::function<void(const std::string& clip)> _playHostess;
    int _runSound = 0;
    float _bigScale = 1;
    engine::Vec2 _hostessHome;
    engine::Vec2 _wheelHome, _sideHome, _resultHome;
    engine::RefPtr<engine::EventListenerCustom> _failedListener, _fountainListener;
    engine::RefPtr<engine::EventListenerTouchOneByOne> _catcher;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
