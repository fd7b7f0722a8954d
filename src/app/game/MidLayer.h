#pragma once
// The one way into a machine room: a scene that shows the loading picture while it joins a room
// (by uuid, or by machine and grade), fetches the room's bet grade, and then enters the room scene
// of the joined machine (the pair scene for machine 4). The joined room reaches the room scenes
// only through gSound, gMachineInfo, GlobalVar's g_betInfos and g_gradeInfos and gMachinePlayers.
//
// gSound and gMachineInfo are set from the machine asked for when the scene is built and again
// from the machine the server placed the player in, once the join's reply is in, so a join by
// uuid into another machine runs with that machine's tables. A join whose own seated record never
// arrives gives up after the request time-out with the "Connection Lost" box.

#include <optional>
#include <string>

#include "engine/base/Value.h"
#include "engine/scene/Scene.h"

namespace kv {

class MidLayer : public engine::Scene {
public:
    static constexpr const char kLayoutFile[] = "LoadingScene.csb";
    // How long the join waits for the player's own seated record, in seconds: the request
    // time-out of the frame codec.
    static float ownRecordTimeout();

    static engine::RefPtr<MidLayer> create(int gradeId, int machineId, std::optional<std::string> uuid = std::nullopt) {
        return engine::make<MidLayer>(gradeId, machineId, std::move(uuid));
    }
    MidLayer(int gradeId, int machineId, std::optional<std::string> uuid);
    ~MidLayer() override;

    engine::Node* loadingLayer() const { return _layer; }
    bool joinSent() const { return _joinSent; }
    bool failed() const { return _failed; }

    void evtJoin(const engine::Value& param);
    void evtGetGrade(const engine::Value& grade);
    void evtJoinError(const engine::Value& word);

    // Sets gSound and gMachineInfo to the machine's tables (absent when the table has none).
    static void setMachineTables(int machineId);

private:
    void startJoin();
    void fail(const engine::Value& word);
    void listen(bool on);

    int _gradeId;
    int _machineId;
    std::optional<std::string> _uuid;
    engine::Node* _layer = nullptr;
    bool _listening = false;
    bool _joinSent = false;
    bool _failed = false;
};

}  // namespace kv
