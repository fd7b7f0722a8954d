#include "app/ui/scenes/HallMapLayer.h"

#include "app/GlobalVar.h"

namespace kv {

HallMapLayer::HallMapLayer(const std::optional<std::string>& config, engine::Node* host)
    : _configKey(resolveConfig(config)), _host(host) {
    setName(kName);
}

std::string HallMapLayer::resolveConfig(const std::optional<std::string>& config) {
    if (config && !config->empty()) return *config;
    if (auto* gv = GlobalVarGlobal::find(); gv && !gv->gHallQueue.empty()) {
        engine::Value last = gv->gHallQueue.popright();
        if (last.isMap() && last["config"].isText() && !last["config"].text().empty()) return last["config"].text();
    }
    return kCity;
}

const HallGroupRecord* HallMapLayer::config() const {
    auto* cfg = GameConfigGlobal::find();
    return cfg ? cfg->hallGroup(_configKey) : nullptr;
}

std::string HallMapLayer::configType() const {
    const HallGroupRecord* c = config();
    return c && !c->type.empty() ? c->type : std::string("city");
}

void HallMapLayer::centerPerson(const std::string&, bool) {}

void HallMapLayer::moveOverLogic(const std::string& buildingKey) {
    auto* cfg = GameConfigGlobal::find();
    const HallGroupRecord* building = cfg ? cfg->hallGroup(buildingKey) : nullptr;
    if (!building || building->type != "hall" || building->is_open != true) return;
    if (auto* gv = GlobalVarGlobal::find()) {
        engine::Value entry = engine::Value::map();
        entry["config"] = _configKey;
        engine::Value pos = engine::Value::list();
        pos.push(0.0);
        pos.push(0.0);
        entry["position"] = pos;
        gv->gHallQueue.pushright(entry);
    }
    if (_switchHall) _switchHall(buildingKey);
}

}  // namespace kv
