/*
 * Builds a figure from an avatar record: configuration and clips go in first, then scale, position
 * and a single run of the requested clip.
 */
#include "app/AppMacroFigure.h"

#include "app/GameConfig.h"
#include "engine/figure/Figure.h"

engine::RefPtr<engine::Figure> ov_Born_person3D(int avatarId, engine::Vec2 position, float scale,
                                                const std::string& clip) {
    const GameConfigTable* config = GameConfigGlobal::find();
    // Ids below 1 count as 1, and an id without a record falls back to avatar 1 as well.
    const AvatarRecord* avatar = config ? config->avatar(avatarId < 1 ? 1 : avatarId) : nullptr;
    if (!avatar && config) avatar = config->avatar(1);
    auto figure = engine::Figure::create(avatar ? avatar->config : std::string());
    if (avatar) {
        for (const auto& [name, c] : avatar->actions)
            figure->addClip(name, static_cast<float>(avatar->clipStart(c)), static_cast<float>(avatar->clipDuration(c)));
    }
    figure->setScale(scale);
    figure->setPosition(position);
    figure->play(clip, 1);
    return figure;
}
