#pragma once
// A title-and-content notice on the dialog base, closed by its close button "Button_3" at the
// end of a touch. Layout file "Message2_UI_1.csb" (res/common): Image_6 / {Button_3,
// BitmapLabel_4 (title), BitmapLabel_5 (content)}. Push it with ovPushLayer.

#include <string>
#include <string_view>

#include "app/ui/dialogs/BaseUI.h"

namespace kv {

class Message2UI : public BaseUI {
public:
    static constexpr const char kName[] = "Message2UI";
    static constexpr const char kLayoutFile[] = "Message2_UI_1.csb";
    static constexpr float kContentScale = 0.9f;

    static engine::RefPtr<Message2UI> create(const std::string& title, const std::string& content) {
        return engine::make<Message2UI>(title, content);
    }
    Message2UI(const std::string& title, const std::string& content);

    engine::Node* box() const;
    engine::Node* node(std::string_view pathInBox) const;
};

}  // namespace kv
