#pragma once
// The cells, badges, search bar and profile boxes that the social dialogs' layouts name are
// frames of one atlas. Each of those dialogs loads it before its layout, so that it never depends
// on another screen having loaded it first; a second load of a loaded atlas does nothing.

#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"

namespace kv {

inline void loadSocialAtlas() { engine::Director::getInstance().getMedia().frames().addSpriteFramesWithFile("social_ui.plist"); }

}  // namespace kv
