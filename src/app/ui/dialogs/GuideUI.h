#pragma once
// The older guide dialog: the screen darkened but for the area of a mask node, a bouncing arrow
// at that area and a message board beside the arrow; a touch anywhere closes it and calls back.
// Nothing in the game opens it today.
//
// Layout "Guide_UI_1.csb": Image_4 / BitmapLabel_5 (the message).
//
// Beyond the bare dialog rules:
// - The uncovered area is the mask node's rectangle: the darkening is drawn around it.
// - A dialog closes once: touches during its closing animation are taken and ignored, so they
//   cannot close the dialog beneath it.

#include <cstdint>
#include <functional>
#include <string>

#include "app/ui/dialogs/BaseUI.h"

namespace engine {
class ImageView;
class Sprite;
}  // namespace engine

namespace kv {

class GuideUI : public BaseUI {
public:
    static constexpr const char kName[] = "GuideUI";
    static constexpr const char kLayoutFile[] = "Guide_UI_1.csb";
    static constexpr uint8_t kDarkAlpha = 220;
    static constexpr float kScreenWidth = 1024, kScreenHeight = 768;

    static engine::RefPtr<GuideUI> create(engine::ImageView* mask, const std::string& message,
                                          std::function<void()> callback = {}) {
        return engine::make<GuideUI>(mask, message, std::move(callback));
    }
    GuideUI(engine::ImageView* mask, const std::string& message, std::function<void()> callback);
    ~GuideUI() override;

    // Inspection.
    engine::Node* maskLayer() const { return _maskLayer; }
    engine::Rect uncovered() const { return _hole; }
    engine::Sprite* arrow() const { return _arrow; }
    engine::Node* messageBoard() const { return _board; }
    engine::Node* messageLabel() const { return _label; }

private:
    void buildMask(engine::ImageView* mask);
    void close();

    std::function<void()> _callback;
    engine::RefPtr<engine::EventListenerTouchOneByOne> _listener;
    engine::Node* _maskLayer = nullptr;
    engine::Rect _hole;
    engine::Sprite* _arrow = nullptr;
    engine::Node* _board = nullptr;
    engine::Node* _label = nullptr;
    bool _closed = false;
};

}  // namespace kv
