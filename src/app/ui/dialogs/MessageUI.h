#pragma once
// The game's one message box, on the dialog base: a title and a message with one button
// (kind 1), yes and no (kind 2) or a Facebook prompt (kind 3). A touch on a button closes the
// box (ovPopLayer) and then calls the callback with the answer: nothing for kind 1, true for
// yes and Facebook, false for no and close. Push it with ovPushLayer; a box pushed while
// another message box is the visible top is refused by the stack and its callback never runs.
//
// Its layout file "MessageUI_New.csb" (res/common) holds the nodes the box looks up:
// Panel_public / Image_bg / {BitmapFontLabel_title, Text_message, Panel_one_buttons / Button_ok,
// Panel_two_buttons / {Button_ok, Button_cancel}, Panel_fb / {Button_fb, Button_close, Text_fb,
// Image_fb_3d}}; each text button holds its caption "BitmapFontLabel_name".

#include <functional>
#include <optional>
#include <string>

#include "app/ui/dialogs/BaseUI.h"
#include "engine/base/Value.h"

namespace kv {

class MessageUI : public BaseUI {
public:
    using Callback = std::function<void(const engine::Value& answer)>;
    static constexpr const char kName[] = "MessageUI";
    static constexpr const char kLayoutFile[] = "MessageUI_New.csb";
    static constexpr float kBoxWidth = 600;
    static constexpr float kLayoutHeight = 330;
    // The Facebook prompt's figure of the player.
    static constexpr float kFigureScale = 2.5f;
    static constexpr const char kFigureName[] = "person3D";

    static engine::RefPtr<MessageUI> create(int kind, const engine::Value& message, Callback callback = {},
                                            const std::string& title = {}, std::optional<std::string> yesText = {},
                                            std::optional<std::string> noText = {},
                                            std::optional<float> height = {}) {
        return engine::make<MessageUI>(kind, message, std::move(callback), title, std::move(yesText),
                                       std::move(noText), height);
    }
    MessageUI(int kind, const engine::Value& message, Callback callback, const std::string& title,
              std::optional<std::string> yesText, std::optional<std::string> noText, std::optional<float> height);

    int kind() const { return _kind; }
    engine::Node* box() const;
    engine::Node* node(std::string_view pathInBox) const;
    // What a press on a button answers, for tests and the native back key.
    void press(engine::Node* button);

private:
    void onButton(engine::Node* button);

    int _kind;
    Callback _callback;
};

}  // namespace kv
