#pragma once
// The helper library's player figure without a user (`ov_Born_person3D`): the avatar's model from
// the avatar table with its named clips, scaled, placed and started on a clip once. It returns
// the figure without a parent.
//
// Until the game's own player figure (with its shadow, idle loop and tap area) lands, the figure
// is the engine's flat figure node; an unknown avatar id counts as 1, as the figure's switch does.

#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {
class Figure;
}

engine::RefPtr<engine::Figure> ov_Born_person3D(int avatarId, engine::Vec2 position, float scale,
                                                const std::string& clip);
