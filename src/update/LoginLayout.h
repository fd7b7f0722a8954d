#pragma once
// The login screen's layout "LoginScene.csb", as the update scene and the login screen use it.
// Until the layout-file loader lands the tree is built here, with the node names and nesting
// the screens look up:
//
//   root (1024 x 768)
//     Panel_down
//       Panel_Process
//         Image_LoadingBar_Bg, LoadingBar_Loading, BitmapFontLabel_Percent, BitmapFontLabel_Tips
//       Panel_Button
//         Button_facebook, Button_guest (each with its caption "BitmapFontLabel_name")
//       Sprite_light_down
//     Image_kavoria
//       Sprite_light_up

#include <string>
#include <string_view>

#include "engine/base/Ref.h"

#include "engine/base/Geometry.h"

namespace engine {
class Button;
class Node;
class TextBMFont;
}

namespace kv {

inline constexpr char kLoginLayoutFile[] = "LoginScene.csb";
// The bitmap font of the layouts built in code; found from the bundle root before the search
// folders exist.
inline constexpr char kLayoutFont[] = "res/fonts/ui_white.fnt";

engine::RefPtr<engine::Node> loadLoginLayout();

// Pieces of the layouts built in code: a bitmap-font text, and a button of the shared UI atlas
// with its caption as the child "BitmapFontLabel_name".
enum class LayoutButtonStyle { Green, Plain, Close };
engine::RefPtr<engine::TextBMFont> layoutLabel(const char* name, const std::string& text, engine::Vec2 pos);
engine::RefPtr<engine::Button> layoutButton(const char* name, const std::string& caption, engine::Vec2 pos,
                                            LayoutButtonStyle style);

// A node of the layout by its path from the root ("Panel_down/Panel_Process"); null when absent.
engine::Node* layoutNode(engine::Node* root, std::string_view path);

// The text of a label of the layout (a bitmap-font or TrueType label or text widget); "" for
// other nodes.
void setLayoutText(engine::Node* label, const std::string& text);
std::string layoutText(const engine::Node* label);

// The loading bar of the layout at a percentage from 0 to 100.
void setLayoutBarPercent(engine::Node* bar, double percent);

}  // namespace kv
