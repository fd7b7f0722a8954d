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

namespace engine {
class Node;
}

namespace kv {

inline constexpr char kLoginLayoutFile[] = "LoginScene.csb";

engine::RefPtr<engine::Node> loadLoginLayout();

// A node of the layout by its path from the root ("Panel_down/Panel_Process"); null when absent.
engine::Node* layoutNode(engine::Node* root, std::string_view path);

// The text of a label of the layout (a bitmap-font or TrueType label or text widget); "" for
// other nodes.
void setLayoutText(engine::Node* label, const std::string& text);
std::string layoutText(const engine::Node* label);

// The loading bar of the layout at a percentage from 0 to 100.
void setLayoutBarPercent(engine::Node* bar, double percent);

}  // namespace kv
