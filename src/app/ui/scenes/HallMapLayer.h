#pragma once
// The hall map the lobby screen hosts: the layer that shows the isometric map of a hall
// configuration (an entry of GameConfig.kHallGroup, named by its key: "Hall" the city,
// "ProjectNode_MGM" the casino hall). The lobby builds it with a configuration or without one;
// without one the map takes the newest entry of the way back gHallQueue, or the city when that
// is empty. Entries of gHallQueue are maps {config = key text, position = {x, y}}.
//
// What the lobby asks of the map: its configuration, showing and hiding the figures, switching
// its touches off under the lobby panel, centring on a player, and the walk into a hall. The map
// itself (tiles, figures, walking, treasures) is built on this layer by the hall map's own module;
// until then the layer is an empty area over which the lobby's interface stands.

#include <functional>
#include <optional>
#include <string>

#include "app/GameConfig.h"
#include "engine/scene/Layer.h"

namespace kv {

class HallMapLayer : public engine::Layer {
public:
    static constexpr const char kName[] = "HallMapLayer";
    static constexpr const char kCity[] = "Hall";

    // `host` is the lobby layer (observed, not owned).
    static engine::RefPtr<HallMapLayer> create(const std::optional<std::string>& config, engine::Node* host) {
        return engine::make<HallMapLayer>(config, host);
    }
    HallMapLayer(const std::optional<std::string>& config, engine::Node* host);

    // The configuration the map ended up with (its key) and its record.
    const std::string& configKey() const { return _configKey; }
    const HallGroupRecord* config() const;
    // "city" or "hall" (the record's type; "city" when the key names nothing).
    std::string configType() const;

    void setAllPersonsHidden(bool hidden) { _personsHidden = hidden; }
    bool allPersonsHidden() const { return _personsHidden; }
    void changeLobby_On_Off(bool on) { _touchOn = on; }
    bool touchOn() const { return _touchOn; }
    // Centres the view on a player's figure; there are no figures on the empty area yet.
    void centerPerson(const std::string& uid, bool animated);
    // The walk into a building: for an open hall, pushes this map and the own figure's place on the
    // way back and asks the host to switch to the hall (the host's switch function).
    void moveOverLogic(const std::string& buildingKey);
    void setSwitchHall(std::function<void(const std::optional<std::string>& config)> fn) { _switchHall = std::move(fn); }

    // The way back's resolution, for a map built without a configuration: pops the newest entry.
    static std::string resolveConfig(const std::optional<std::string>& config);

private:
    std::string _configKey;
    engine::Node* _host;
    bool _personsHidden = false;
    bool _touchOn = true;
    std::function<void(const std::optional<std::string>&)> _switchHall;
};

}  // namespace kv
