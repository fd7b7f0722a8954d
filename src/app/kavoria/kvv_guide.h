#pragma once
// The guide overlay: one step of one guide kind over the screen that asked for it, with a speech
// bubble, the hostess figure and, by step, a copy of the building, machine or button the player
// should tap, bouncing arrows and blinking frames. While shown it takes every touch. A step is
// saved on the server ("info.set_guide" through gGuide) as soon as the player acts on it. Only the
// guide gate genShowGuideWithType makes overlays (through the factory the bootstrap registers).
//
// Beyond the bare step rules:
// - Steps 2 and 3 hand their tap to the real building or machine; when that tap starts no walk
//   (a closed building shows its tip) or the walk ends without a new scene, the overlay stops
//   taking touches and goes, instead of freezing the lobby under an invisible layer.
// - A touch-closed step acts once: touches during its 0.3 s removal are taken and ignored.
// - The welcome chips' end runs once, after the chip flight or, without one, after its 1.9 s.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/Geometry.h"
#include "engine/base/Scheduler.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/ui/Widget.h"

namespace engine {
class Label;
class Touch;
}  // namespace engine

namespace kv {

class PlayerPerson;

struct GuideStepRecord {
    std::string name;
    std::string message;
    std::string message2;
    engine::Vec2 bubblePos;
    engine::Size bubbleSize;
    engine::Vec2 messageSize;
    engine::Vec2 messagePos;
    engine::Vec2 personPos;
    int bubbleArrow = 1;
    bool isTouchedClosed = false;
    float personScale = 6;
};

// The record of a kind's step (from 1), or null.
const GuideStepRecord* guideStepRecord(std::string_view kindName, int step);

class kvv_Guide : public engine::Layer {
public:
    static constexpr const char kName[] = "kvv_Guide";
    static constexpr float kCollectFlight = 1.9f;
    static constexpr const char kStepButtonName[] = "Button_GuideStep";
    static constexpr float kDailyDelay = 0.4f;  // the daily step's button shows this long after its dialog opens

    static engine::RefPtr<kvv_Guide> create(std::string_view kind, int step, engine::Node* host,
                                            std::function<void()> callback) {
        return engine::make<kvv_Guide>(std::string(kind), step, host, std::move(callback));
    }
    kvv_Guide(std::string kind, int step, engine::Node* host, std::function<void()> callback);
    ~kvv_Guide() override;

    bool onTouchBegan(engine::Touch* touch);
    void onClickCallback(engine::Widget* button, engine::Widget::TouchEventType type);
    void onClickCollect();
    void remove_kvv_Guide();
    void sysStep();
    engine::Vec2 getMapOffset(engine::Node* node) const;

    // State tests read.
    std::string _typeName;
    int _step = 0;
    std::function<void()> _callBack;
    engine::Node* _farLayer = nullptr;
    const GuideStepRecord* _uiInfo = nullptr;
    engine::Node* _rootNode = nullptr;
    engine::Node* _panelPublic = nullptr;
    engine::Node* _imgBubble = nullptr;
    engine::Node* _imgBubbleArrow = nullptr;
    engine::Size _bubbleSize;
    engine::Label* _labelDescribe = nullptr;
    PlayerPerson* _3dGirl = nullptr;
    engine::Widget* _stepButton = nullptr;  // the button the step asks the player to tap
    bool swallowing() const { return _swallow; }
    bool closing() const { return _closing; }

    void onExit() override;

private:
    void loadSurface();
    void initTouchedEvt();
    void loadOtherUi();
    void loadUi_type_new_player1();
    void loadUi_type_new_player2();
    void loadUi_type_new_player3();
    void loadUi_type_new_player4();
    void loadUi_type_head1();
    void loadUi_type_head2();
    void loadUi_type_daily();
    void loadUi_type_friend();
    void setStepButton(engine::Widget* button);
    void placeHostess(float widthFactor, std::optional<float> heightFactor = std::nullopt);
    void showLightArrow(engine::Node* node, engine::Vec2 pos, float s);
    // A copy of a map building or machine over the guide at `at` (world), its touch area the step's
    // button and the light arrow on its selection mark.
    void presentStepCopy(engine::Node* copy, engine::Vec2 at, float scale, float arrowScale);
    void showLightArrowXie(engine::Node* node, engine::Vec2 pos, float s);
    void showLabelClick();
    void showLightKuangkuang(engine::Node* button, float wf, float hf, const std::string& frame);
    void stepAction();
    void handOnToMap(const std::string& buildingKey);
    void watchHandOff();
    void leaveNow();
    void collectEnded();

    engine::RefPtr<engine::EventListenerTouchOneByOne> _listener;
    bool _swallow = true;
    bool _closing = false;
    bool _collectEnded = false;
    engine::Scheduler::Handle _watch = 0;
};

}  // namespace kv
