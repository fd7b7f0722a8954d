#pragma once
// The helper library's player figure without a user (`ov_Born_person3D`): a PlayerPerson of the
// avatar, scaled, placed and started on a clip once (after which it idles). It returns the figure
// without a parent; remove it with removeMe.

#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace kv {
class PlayerPerson;
}

engine::RefPtr<kv::PlayerPerson> ov_Born_person3D(int avatarId, engine::Vec2 position, float scale,
                                                  const std::string& clip);
