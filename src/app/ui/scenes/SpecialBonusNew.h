#pragma once
// The special bonus's big wheel: one spin to the prize the server already decided (its reply to
// "bonus.play_big_bonus"), a stop flash and a particle burst, the four prize lines revealed one by
// one, and Collect, which credits the total, may share it on Facebook, flies chips off the top and
// returns to the lobby. The scene sends no request of its own.
//
// Layout "SpecialBonusNew.csb": Panel_public / {Image_bottom / {BitmapFontLabel_spin,
// BitmapFontLabel_level, BitmapFontLabel_total, Panel_friends / {BitmapFontLabel_friends_num,
// BitmapFontLabel_friendfactor}, CheckBox_share, Image_shareback, BitmapFontLabel_share,
// Button_collect}, Image_bg_wheel / {Image_bg_color / BitmapFontLabel_1..16, Button_spin_center,
// Image_pointer, Image_zhezhao, Sprite_bottom_light, Sprite_title_bg / {Sprite_title,
// Sprite_title_light}, Sprite_spin, Panel_circle_lights / Image_light_1..28, Panel_center_lights /
// Image_light_1..9, Sprite_effect_loop}}.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/ui/dialogs/WheelSpinner.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"
#include "bonus.pb.h"

namespace kv {

enum class SpecialBonus_Status { Status_normal, Status_runwheel, Status_over };

class SpecialBonusNew : public engine::Scene {
public:
    static constexpr const char kLayoutFile[] = "SpecialBonusNew.csb";
    static constexpr int kSectors = 16;
    static constexpr int kOuterLamps = 28;
    static constexpr int kCentreLamps = 9;
    // A share whose completion never comes must not hold the player on this screen.
    static constexpr float kShareTimeOut = 10.0f;

    static const std::array<double, kSectors>& SpecialBonus_Wheel_angle();

    static engine::RefPtr<SpecialBonusNew> create(const pb::bonus::BigBonusResponse& reply) {
        return engine::make<SpecialBonusNew>(reply);
    }
    explicit SpecialBonusNew(const pb::bonus::BigBonusResponse& reply);
    ~SpecialBonusNew() override;

    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type);
    void updateKavoriaStatus(float dt);
    void beginRunWheel();
    void wheelIsRunning();
    void runWheelOver();
    void runCircleLight();
    void runCenterLight();
    void runNormalAnimation();
    void runOverAnimation();
    void darkCircleAllLight();
    void showEffectFly();
    void showLastSteps();
    void showLastStep_effect(int step);
    void onTouchedCollect();
    void outSpecialBonus();
    void destroy();

    void onExit() override;

    // Inspection.
    SpecialBonus_Status status() const { return _status; }
    double stopAngle() const { return _stopAngle; }
    int revealStep() const { return _revealStep; }
    bool collected() const { return _collected; }
    engine::Node* node(const std::string& pathInPanel) const;
    engine::Widget* widget(const std::string& pathInPanel) const;
    const WheelSpinner& spinner() const { return _spinner; }
    // Lit lamps of the outer (28) or centre (9) ring, by number.
    std::vector<int> litLamps(bool centre) const;

private:
    void loadWheelInfo();
    void setLamps(engine::Node* ring, int count, bool lit);
    void afterShare();
    void onTouchedChipsFlight();

    pb::bonus::BigBonusResponse _reply;
    SpecialBonus_Status _status = SpecialBonus_Status::Status_normal;
    WheelSpinner _spinner{kSectors};
    double _stopAngle = 0;
    int _outerPhase = 1;
    int _centrePhase = 1;
    int _overCounter = 10000;
    int _revealStep = 1;
    bool _spun = false;
    bool _collected = false;
    bool _shareDone = false;
    bool _exited = false;
    int _burstSound = 0;
    engine::Vec2 _bottomHome;

    engine::Node* _panel = nullptr;
    engine::Node* _bottom = nullptr;
    engine::Node* _disc = nullptr;
    engine::Node* _pointer = nullptr;
    engine::Node* _outer = nullptr;
    engine::Node* _centre = nullptr;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
