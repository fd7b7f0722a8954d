/*
 * Shows one figure at a time, built from an avatar id and cut into clips named "1", "2" and so on.
 * Adding fills the model, the borrowed pointer, uid and the have-flag together, and removing
 * clears them together. Playing a clip needs both a figure and a uid, so the character has to be
 * added before any clip is asked for.
 */
#include "app/ui/Ani3dControl.h"

#include <string>
#include <utility>
#include <vector>

#include "app/GameConfig.h"
#include "engine/figure/Figure.h"

namespace kv {
namespace {

using Ranges = std::vector<std::pair<int, int>>;

const Ranges& rangesFor(int avatarId) {
    // Each pair is a first and last frame, and its place in the list gives the clip's name. With
    // 30 frames a second, {23, 51} becomes clip "2", which starts at 23/30 = 0.77 s and lasts
    // 28/30 = 0.93 s.
    static const Ranges first{{0, 22}, {23, 51}, {52, 123}, {124, 204}, {205, 278}, {279, 311}, {312, 352}};
    static const Ranges second{{0, 22}, {23, 87}, {88, 197}, {198, 228}, {229, 369}, {370, 390}, {391, 431}};
    static const Ranges others{{0, 0}, {1, 31}, {32, 56}, {57, 91}, {32, 91}};
    if (avatarId >= 1 && avatarId <= 3) return first;
    if (avatarId >= 4 && avatarId <= 6) return second;
    return others;
}

}  // namespace

int Ani3dControl::defaultNext() const {
    // The third group has no clip 7: its breathing clip follows instead.
    return rangesFor(_currentPersonId).size() >= 7 ? 7 : 2;
}

void Ani3dControl::addCharacterByIndex(int avatarId, int64_t userId) {
    if (isHaveCharacter) return;
    const GameConfigTable* config = GameConfigGlobal::find();
    const AvatarRecord* avatar = config ? config->avatar(avatarId) : nullptr;
    _model = engine::Figure::create(avatar ? avatar->config : std::string());
    const Ranges& ranges = rangesFor(avatarId);
    for (size_t i = 0; i < ranges.size(); ++i)
        _model->addClip(std::to_string(i + 1), engine::FigureClip::fromSeconds(ranges[i].first / 30.0,
                                                                                 (ranges[i].second - ranges[i].first) / 30.0));
    _model->setPosition(_x + 55, _y - 15);
    if (_parent) _parent->addChild(_model, 2500);
    _character = _model.get();
    uid = userId;
    _currentPersonId = avatarId;
    isHaveCharacter = 1;
}

void Ani3dControl::removeCharacter() {
    if (!isHaveCharacter) return;
    _model->removeAllClips();
    _model->removeFromParent();
    _model.reset();
    _character = nullptr;
    uid = -1;
    isHaveCharacter = 0;
}

void Ani3dControl::changePerson(int avatarId) {
    if (avatarId == _currentPersonId) return;
    // removeCharacter sets uid to -1, and playAniByIndex does nothing at -1, so the id is kept
    // here and handed to the new character.
    const int64_t kept = uid;
    removeCharacter();
    addCharacterByIndex(avatarId, kept);
    playAniByIndex(2);
}

void Ani3dControl::playAniByIndex(int clip, std::optional<int> next) {
    if (uid == -1 || !_character) return;
    _character->stopAllAnimations();
    const std::string then = std::to_string(next.value_or(defaultNext()));
    engine::Figure* figure = _character;
    _character->play(std::to_string(clip), 1, [figure, then] { figure->playForever(then); });
}

engine::RefPtr<Ani3dControl> CreateAni3dControl(float x, float y, engine::Node* parent, int) {
    return engine::make<Ani3dControl>(x, y, parent);
}

}  // namespace kv
