#pragma once
// The toast: a short text on a board in the middle of the running scene that goes by itself
// after its duration (none when the duration is 0 or less). Shown at scale 0.5 as the child
// "global_tips" of the running scene at z-order 0. Its timer removes its own toast, never a
// newer one; a toast whose scene is replaced goes with the scene.
//
// Layout file "MsgBox.csb" (res/common): root / Image_Board / Text_Msg. The board is at least
// its layout size; a long text, measured at the height of Text_Msg's box, widens it to the
// text's width plus 80 points.

#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Geometry.h"

namespace engine {
class Node;
}

namespace kvc {

class MsgTips {
public:
    static constexpr const char kName[] = "global_tips";
    static constexpr float kScale = 0.5f;
    static constexpr const char kLayoutFile[] = "MsgBox.csb";
    // The height of the layout's text box; the text is measured at this size.
    static constexpr float kTextBoxHeight = 60;

    // Shows a toast at once on the running scene; nothing without one.
    MsgTips(const std::string& txt, float duration);
    MsgTips(const MsgTips&) = delete;
    MsgTips& operator=(const MsgTips&) = delete;

    engine::Node* root() const { return _root.get(); }
    engine::Node* board() const;
    engine::Size minSize() const { return _minSize; }

private:
    void setText(const std::string& txt);

    engine::RefPtr<engine::Node> _root;
    engine::Size _minSize;
};

}  // namespace kvc
