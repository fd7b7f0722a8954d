#pragma once
// The hall map under the lobby screen: the isometric city or a hall behind one of its buildings,
// drawn from its layout (configuration entry `csb` of GameConfig.kHallGroup) with the tile map
// "Map_BigWorld", whose hidden "meta" layer marks born, exit, dead and corner tiles; the
// buildings and machines of "Panel_Building" with their touch areas; the player's own figure and
// the other players of the hall (their walks, arrivals and departures come as hall pushes);
// chip treasures on the map's treasure slots; the city's marks and the hall's guests and staff.
//
// A tap on open ground walks the own figure there along the native path finder's answer; a tap
// on a building walks it to the building's door and enters the hall or machine on arrival; a walk
// that ends on an exit tile leaves for the map the way back (gHallQueue) holds. One finger pans,
// two fingers zoom between 0.5 and 1, and holding an open building for 30 ticks shows its tip.
//
// Configurations are named by their key in GameConfig.kHallGroup ("Hall" the city); entries of
// gHallQueue are maps {config = key text, position = [x, y]}.
//
// Beyond the bare map rules:
// - The nearest walkable tile is searched on the map only; when the map has none near, a born
//   tile stands in, so the path finder never gets a tile outside the map.
// - A treasure push for a slot the map does not have stands in a slot drawn at random (logged)
//   until it is picked up; on a map without slots it is ignored.
// - A move push for a player without a figure adds the figure at the move's start and walks it
//   to its destination.
// - A failed hall join is tried again after 1, 2, 4 ... s (at most kJoinRetryMax); a sign-in
//   while a retry waits tries at once.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/GameConfig.h"
#include "app/ui/PlayerPerson.h"
#include "app/utils/SocketUtil.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/tilemap/TileMap.h"
#include "engine/ui/Widget.h"
#include "native/PathFinder.h"

namespace engine {
class Touch;
}

namespace kv {

class HallMapLayer : public engine::Layer, public PersonMapLayer {
public:
    static constexpr const char kName[] = "HallMapLayer";
    static constexpr const char kCity[] = "Hall";
    static constexpr int TOUCH_BUILDINB_TIME = 30;  // ticks of a long press
    static constexpr float kTick = 0.01f;
    static constexpr float kTapSlop = 20;           // points a tap may move
    static constexpr float kJoinRetryMax = 32;      // seconds between join attempts, at most
    static constexpr int kTipTag = 999;
    static constexpr const char kComingSoon[] = "Coming soon! Available with one of the next free updates!";
    // Tiles where a new player (guide not finished) starts.
    static constexpr engine::TileCoord kGuideCityTile{41, 54};
    static constexpr engine::TileCoord kGuideHallTile{28, 60};

    // `host` is the lobby layer (observed, not owned).
    static engine::RefPtr<HallMapLayer> create(const std::optional<std::string>& config, engine::Node* host) {
        return engine::make<HallMapLayer>(config, host);
    }
    HallMapLayer(const std::optional<std::string>& config, engine::Node* host);
    ~HallMapLayer() override;

    // The configuration the map ended up with (its key) and its record.
    const std::string& configKey() const { return _configKey; }
    const HallGroupRecord* config() const;
    // "city" or "hall" (the record's type; "city" when the key names nothing).
    std::string configType() const;
    // The way back's resolution for a map built without a configuration: pops the newest entry
    // (its position, when it has one, goes to `position`).
    static std::string resolveConfig(const std::optional<std::string>& config,
                                     std::optional<engine::Vec2>* position = nullptr);

    // ---- What the lobby asks of the map.
    void setAllPersonsHidden(bool hidden);
    bool allPersonsHidden() const { return _allPersonIsHidden; }
    // true: map touches on (city); false: the lobby panel covers the map and every input is ignored.
    void changeLobby_On_Off(bool on) { _isLobbyOn = !on; }
    bool touchOn() const { return !_isLobbyOn; }
    void centerPerson(const std::string& uid, bool glide = false, std::function<void()> callback = {});
    void centerPerson(uint32_t uid, bool glide = false, std::function<void()> callback = {});
    void moveOverLogic(const std::optional<std::string>& entryKey);
    void setSwitchHall(std::function<void(const std::optional<std::string>& config)> fn) { _switchHall = std::move(fn); }
    void setEnterGame(std::function<void(int machineId, int gradeId)> fn) { _enterGame = std::move(fn); }

    // ---- Geometry.
    engine::Vec2 coords2Pos(engine::TileCoord t) const;
    engine::TileCoord tileOf(engine::Vec2 point) const;
    int zorderWithCoords(engine::TileCoord t) const { return t.x * _mh + t.y; }
    bool isDeadCoords(engine::TileCoord t) const;
    bool isOutCoords(engine::TileCoord t) const;
    engine::TileCoord getNearUnDeadCoords(engine::TileCoord t) const;
    void resetZOrder();
    void prepareData();
    int mapWidth() const { return _mw; }
    int mapHeight() const { return _mh; }
    const std::vector<engine::TileCoord>& bornCoords() const { return _bornCoords; }
    const native::TileGrid& grid() const { return _grid; }

    // PersonMapLayer: what the figures ask while walking.
    engine::Node* panelBuilding() const override { return _panelBuilding; }
    engine::Vec2 pos2Coords(engine::Vec2 point) const override;
    bool isOutCoords(engine::Vec2 coords) const override;

    // ---- Walks and the view.
    void move(engine::Vec2 point, const std::optional<std::string>& entryKey = std::nullopt,
              std::optional<int> treasureIndex = std::nullopt);
    void personMove(uint32_t uid, engine::Vec2 point, std::function<void()> callback = {});
    void moveMap(engine::Vec2 offset, std::optional<float> duration = std::nullopt, std::function<void()> callback = {});
    void setTrace() { _moveMap = false; }
    void update(float dt) override;

    // ---- Touches.
    void onClickCallback(engine::Widget* button, engine::Widget::TouchEventType type);
    bool removeTips();
    void onTouchesBegan(const std::vector<engine::Touch*>& touches);
    void onTouchesMoved(const std::vector<engine::Touch*>& touches);
    void onTouchesEnded(const std::vector<engine::Touch*>& touches);
    void onTouchesCancelled(const std::vector<engine::Touch*>&) {}

    // ---- Figures, the hall and treasures.
    PlayerPerson* addPerson(uint32_t uid, engine::Vec2 point);
    void removePerson(uint32_t uid);
    PlayerPerson* person(uint32_t uid) const;
    void addTreasureNode(int index);
    void removeTreasureNode(int index);
    void evtHallJoin(const engine::Value& ok);
    void evtHallListUsers(const engine::Value& reply);
    void destroy();

    // A building's touch button by its entry key (the guide taps it on the player's behalf).
    engine::Widget* buildingButton(const std::string& key) const;

    struct Building {
        engine::Widget* button = nullptr;
        std::string key;
        const HallGroupRecord* group = nullptr;
        engine::Node* select = nullptr;  // the highlight; may be missing
        engine::Node* node = nullptr;
    };
    struct TreasureSlot {
        engine::TileCoord _pos;
        bool _has = false;
        engine::RefPtr<engine::Node> treasure;
    };
    // The slot showing the treasure of an index: its own, or the one standing in for it; null when
    // neither exists.
    TreasureSlot* treasureSlot(int index);

    // State other screens and tests read.
    engine::Node* _hallScene = nullptr;
    std::optional<engine::Vec2> _position;
    engine::Node* _rootNode = nullptr;
    engine::Widget* _panelMap = nullptr;
    engine::TileMap* _tmxMap = nullptr;
    engine::TileMapLayer* _metaLayer = nullptr;
    engine::Node* _panelBuilding = nullptr;
    engine::Node* _indicator = nullptr;
    engine::Node* _panelTips = nullptr;
    engine::Vec2 _panelMapPosition;
    std::vector<Building> _btnGroup;
    std::vector<TreasureSlot> _treasure;
    std::map<int, size_t> _substitutes;  // treasure index beyond the slots -> the slot standing in
    bool _isMoveMap = false;
    bool _moveMap = false;
    engine::Widget* _touchBuilding = nullptr;
    int _touchBuildintTime = 0;
    bool _isLobbyOn = false;
    engine::Node* _treasure_light = nullptr;
    PlayerPerson* _person = nullptr;
    PlayerPerson* _my3DPerson = nullptr;
    std::vector<uint32_t> _personUids;
    bool _allPersonIsHidden = false;
    bool _joined = false;
    int _joinFailures = 0;
    bool pushesRegistered() const { return !_registerPushs.empty(); }
    bool joinRetryWaiting() const { return _joinRetry != 0; }
    uint32_t ownUid() const;

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;

private:
    void init();
    void initTouches();
    void loadSurface();
    void loadMySelf();
    void registerEvent();
    void registerPush();
    void joinHall();
    void addCommingsoon(const std::string& building, const std::string& file, float scale, float ox, float oy,
                        int lastFrame);
    void randomPerson();
    void randomTipsAction();
    void addOtherPerson();
    void onPushMove(const engine::Value& v);
    void onPushLeave(const engine::Value& v);
    void onPushTreasure(const engine::Value& v);
    void onPushPickup(const engine::Value& v);
    void onAvatar(uint32_t uid, int avatar);
    void showTip(const Building& b, std::optional<std::vector<std::string>> machines, std::optional<std::string> text,
                 bool emptyFirst);
    void sendMove(std::optional<engine::Vec2> dest);
    const Building* buildingOf(engine::Widget* button) const;
    std::optional<int> treasureOf(engine::Widget* button) const;
    void clampPanel(engine::Vec2& p, float right, float top, float bottom) const;
    void updateFigures();

    std::string _configKey;
    int _mw = 0, _mh = 0;
    float _tw = 0, _th = 0;
    std::vector<engine::TileCoord> _bornCoords;
    std::vector<uint8_t> _outCoords;   // by y * Mw + x
    std::vector<uint8_t> _deadCoords;
    native::BlockedTileMap _grid{0, 0};
    std::map<uint32_t, engine::RefPtr<PlayerPerson>> _persons;
    std::map<engine::Widget*, int> _treasureButtons;
    std::vector<engine::Node*> _marks;
    engine::Scheduler::Handle _update = 0;
    engine::Scheduler::Handle _joinRetry = 0;
    PushListenerPtr _pushAvatar;
    std::vector<PushListenerPtr> _registerPushs;
    engine::RefPtr<engine::EventListenerCustom> _evtHallJoin, _evtHallListUsers;
    engine::RefPtr<engine::EventListenerTouchAllAtOnce> _touchListener;
    bool _listeningUser = false;
    bool _destroyed = false;
    std::function<void(const std::optional<std::string>&)> _switchHall;
    std::function<void(int, int)> _enterGame;
};

}  // namespace kv
