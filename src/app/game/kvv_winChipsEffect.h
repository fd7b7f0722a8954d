#pragma once
// Chip rain behind an award: one of 100 recycled chip sprites falls and spins through an area
// every 0.08 s, with a looping chip sound, for as long as the node stays in the scene. Clipped to
// the area unless full screen. The caller positions and adds the node.

#include <functional>
#include <optional>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/scene/Node.h"

namespace kvv {

class WinChipsEffect : public engine::Node {
public:
    static constexpr int kMaxChipNum = 100;
    static constexpr float kLaunchInterval = 0.08f;
    static constexpr const char kPlist[] = "iap_wheel_ani.plist";

    static engine::RefPtr<WinChipsEffect> create(engine::Size areaSize, engine::Vec2 areaPos, bool fullScreen,
                                                 float chipScale, int type, std::function<void()> callback = {});
    WinChipsEffect(engine::Size areaSize, engine::Vec2 areaPos, bool fullScreen, float chipScale, int type,
                   std::function<void()> callback);
    ~WinChipsEffect() override;

    engine::Node* chipsNode() const { return _chipsNode; }
    engine::Node* clipper() const { return _clipper; }
    int curChipIndex() const { return _curChipIndex; }
    std::optional<int> soundId() const { return _sound; }
    bool isFullScreen() const { return _isFullScreen; }

    void onExit() override;

private:
    void launchChip();

    bool _isFullScreen = true;
    engine::Node* _clipper = nullptr;
    int _type = 0;
    engine::Size _containerSize;
    engine::Vec2 _aniPos;
    int _curChipIndex = 1;
    float _spScale = 1;
    std::function<void()> _callBack;
    std::optional<int> _sound;
    engine::Node* _chipsNode = nullptr;
    bool _stopped = false;
};

}  // namespace kvv
