#pragma once
// The login screen's layout "LoginScene.csb", as the update scene and the login screen use it,
// with the node names and nesting the screens look up:
//
//   root (1024 x 768)
//     Panel_down
//       Panel_Process
//         Image_LoadingBar_Bg, LoadingBar_Loading, BitmapFontLabel_Percent, BitmapFontLabel_Tips
//       Panel_Button
//         Button_Facebook, Button_Guest (each with its caption "BitmapFontLabel_name")
//       Sprite_light_down
//     Image_kavoria
//       Sprite_light_up
//
// Helpers that reach its nodes work on whatever widget or label the layout gives.

#include <string>
#include <string_view>

#include "engine/base/Ref.h"

namespace engine {
class Node;
}

namespace kv {

inline constexpr char kLoginLayoutFile[] = "LoginScene.csb";
// Where the bundle keeps it: the update scene reads it before any search folder exists, so it is
// named from the bundle root. Its fonts and pictures are named so too.
inline constexpr char kLoginLayoutPath[] = "res/common/LoginScene.csb";

// The layout; when it is missing or damaged in every copy, a screen that says so and what helps
// (named kDamagedFileNoticeName), since the game cannot go on without it.
engine::RefPtr<engine::Node> loadLoginLayout();
inline constexpr char kDamagedFileNoticeName[] = "DamagedFileNotice";
engine::RefPtr<engine::Node> damagedFileNotice(const std::string& file);

// A node of a layout by its path from the root ("Panel_down/Panel_Process"); null when absent.
engine::Node* layoutNode(engine::Node* root, std::string_view path);

// The text of a label of a layout (a text widget, a bitmap-font or TrueType label); "" for
// other nodes.
void setLayoutText(engine::Node* label, const std::string& text);
std::string layoutText(const engine::Node* label);

// A loading bar of a layout at a percentage from 0 to 100.
void setLayoutBarPercent(engine::Node* bar, double percent);

}  // namespace kv
