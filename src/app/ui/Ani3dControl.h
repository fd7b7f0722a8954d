#pragma once
// The older 3D figure controller (CreateAni3dControl), which nothing in the game calls: one
// character at a fixed place in a parent, with numbered clips cut from fixed frame ranges at 30
// frames a second.

#include <cstdint>
#include <optional>

#include "engine/base/Ref.h"
#include "engine/scene/Node.h"

namespace engine {
class Figure;
}

namespace kv {

class Ani3dControl : public engine::Ref {
public:
    Ani3dControl(float x, float y, engine::Node* parent) : _x(x), _y(y), _parent(parent) {}

    void addCharacterByIndex(int avatarId, int64_t userId);
    void removeCharacter();
    void changePerson(int avatarId);
    // Plays the clip once, then the next one (7 when none is given) forever; only with a uid.
    void playAniByIndex(int clip, std::optional<int> next = std::nullopt);

    int64_t uid = -1;
    int isHaveCharacter = 0;
    int _currentPersonId = 0;
    engine::Figure* _character = nullptr;
    // The number of the clip that follows when none is given.
    int defaultNext() const;

private:
    float _x, _y;
    engine::RefPtr<engine::Node> _parent;
    engine::RefPtr<engine::Figure> _model;
};

engine::RefPtr<Ani3dControl> CreateAni3dControl(float x, float y, engine::Node* parent, int ignored = 0);

}  // namespace kv
