#pragma once
// The animated 3D figure of a player's avatar (and of the staff characters): a ground shadow, the
// avatar's model with its named clips and, with a user id, an invisible tap area that opens that
// user's profile. On the lobby map it walks along the map's paths facing one of eight directions
// and carries a head-board (user picture and gift) that hangs in the map's building panel beside
// it, which is why a figure is always removed with removeMe.
//
//   new PlayerPerson(uid, map)  map figure: walks, head-board, gift sound
//   new PlayerPerson(uid)       seat figure: fetches its user's avatar, tap opens the profile
//   new PlayerPerson()          dialog figure (ov_Born_person3D)
//
// Listeners (hall players' gift events, EVT_INFO_USER) are held while the figure is in a scene:
// added on enter, dropped on exit, so a figure that comes back hears them again. A gift push
// plays its sound once per push however many figures hear it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"
#include "engine/scene/Node.h"

namespace engine {
class Button;
class Figure;
class ImageView;
class Label;
class Sprite;
}  // namespace engine

namespace kvm {
class Player;
}

namespace kv {

// What a map layer offers its figures (the hall map implements it).
class PersonMapLayer {
public:
    virtual ~PersonMapLayer() = default;
    // The node that holds the figures and receives the head-boards.
    virtual engine::Node* panelBuilding() const = 0;
    // Map point to tile coordinates.
    virtual engine::Vec2 pos2Coords(engine::Vec2 point) const = 0;
    // True for an exit tile.
    virtual bool isOutCoords(engine::Vec2 coords) const = 0;
};

class PlayerPerson : public engine::Node {
public:
    using Callback = std::function<void()>;
    // Makes the profile dialog of a user; the figure pushes it on the dialog stack when tapped.
    using ProfileFactory = std::function<engine::RefPtr<engine::Node>(uint32_t uid)>;

    static constexpr const char kName[] = "PlayerPerson";
    static constexpr float kWalkTick = 0.3f;
    static constexpr float kUserPoll = 1.0f;
    static constexpr float kBoardHeightWithUser = 240;

    // Facing number (0-8) to the model's 3D turn.
    static engine::Vec3 direction(int facing);
    // The facing for a step along a vector (the map's sectors of 22.5 degrees); -1 for no step.
    static int facingForStep(engine::Vec2 from, engine::Vec2 to);

    static engine::RefPtr<PlayerPerson> create(std::optional<uint32_t> userId = std::nullopt,
                                               PersonMapLayer* mapLayer = nullptr);
    PlayerPerson(std::optional<uint32_t> userId, PersonMapLayer* mapLayer);
    ~PlayerPerson() override;

    void changePerson(int avatarId);
    void turnDirection(int facing);
    void runAnim(const std::string& clip, int loops);
    void runAnimWithBoth(const std::string& a, const std::string& b);
    // Replaces the current walk; the replaced walk's callback is dropped uncalled. The path runs
    // from the destination (first) to the next step (last).
    void move(std::vector<engine::Vec2> path, Callback callback = {});
    void setPos(engine::Vec2 point);
    void setZOrder(int z);
    void setPersonVisiable(bool visible);
    void showShadow(bool visible);
    void addGift(const kvm::Player& player);
    void showTips(const std::string& text);
    void removeMe();
    void destroy();

    void evtUpdateGift(const engine::Value& player);
    void evtPushGift(const engine::Value& player);
    void evtUser(const engine::Value& uid);

    // Replaces the factory (empty: none) and returns the one replaced.
    static ProfileFactory setProfileFactory(ProfileFactory factory);

    // The parts other screens read.
    std::optional<uint32_t> _userId;
    PersonMapLayer* _mapLayer = nullptr;
    std::optional<int> _currentPersonId;
    engine::Figure* _sprite3d = nullptr;
    std::string _actionType;
    int _direct = 2;
    std::optional<std::vector<engine::Vec2>> _path;
    Callback _callback;
    engine::Sprite* _spShadow = nullptr;
    engine::Button* _btnSprite = nullptr;
    engine::RefPtr<engine::Sprite> _userLogoBg;
    engine::ImageView* userlogo = nullptr;
    engine::Sprite* _imgGift = nullptr;
    float _posY_logoBg = 0;

    bool isListening() const { return _listening; }
    bool isPolling() const { return _pollTimer != 0; }
    bool isWalking() const { return _walkTimer != 0; }

    void onEnter() override;
    void onExit() override;

private:
    void buildHeadBoard();
    void walkTick(float dt);
    void pollUser();
    void onTap();
    void listen();
    void unlisten();

    engine::Scheduler::Handle _walkTimer = 0;
    engine::Scheduler::Handle _pollTimer = 0;
    bool _pollDone = false;
    bool _listening = false;
    engine::Label* _debugText = nullptr;
};

}  // namespace kv
