#pragma once
// The game of the social tests: the whole game against kavoria-server with its configuration,
// entry and an empty first scene, frames that let pushes cross the loopback; and further players
// on bare protocol clients.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "GameHarness.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_user.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "main.pb.h"
#include "server/support/TestClient.h"
#include "update/UpdateApp.h"

namespace socialgame {

using engine::Value;
namespace pb = kv::pb;

class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) {
        // Pushes need real time to cross the loopback: each frame lets the connection run a little.
        pushWaitMs = 2;
        boot->loadKavoriaCfg();
        boot->loadAppMacro();
        kv::UpdateApp::addSeatchPath(kv::shortCode().fileUtils);
        GlobalVar().g_gamedata = Value::map();
        engine::Director::getInstance().getMedia().frames().addSpriteFramesWithFile("common_ui.plist");
        engine::Director::getInstance().getMedia().frames().addSpriteFramesWithFile("social_ui.plist");
        engine::Director::getInstance().runWithScene(engine::Scene::create());
        frame();
    }
    engine::Scene* scene() { return running(); }
    // Signs in as a guest (with the token saved in the data folder, when there is one) and takes
    // the uid as the game's own.
    uint32_t signInAsGuest() {
        kv::EventCenter().addEventListener(EventType::EVT_LOGIN_SUCCESS, kv::EventDispatcher::Callback([](const Value&) {
            const uint32_t uid = kvm::gAccount().getUserId();
            GlobalVar().g_userId = std::to_string(uid);
            kvm::gUser().setUid(uid);
        }), static_cast<const void*>(this));
        kv::gLogin().check(kv::Login::LOGIN_BY_GUEST);
        const bool in = runUntil([] { return kv::Login::hasLogin() == kv::Login::LOGIN_BY_GUEST; }, 5);
        kv::EventCenter().removeEventListener(EventType::EVT_LOGIN_SUCCESS, kv::ListenerKey{}, this);
        return in ? kvm::gUser().getUid() : 0;
    }
    void idle(double seconds = 0.05) { run(seconds); }
};

// The second player: blocking calls, and pushes waited for in real time.
struct Player {
    asio::io_context io;
    standin::testing::TestClient client;
    uint32_t uid = 0;
    Player(uint16_t port) : client(io, port) {
        pb::main::Request login;
        login.mutable_auth()->mutable_login_by_token()->set_token("");
        auto r = client.call(login);
        uid = r.auth().login_by_token().uid();
    }
    std::optional<pb::main::Response> waitPush(const std::function<bool(const pb::main::Response&)>& match,
                                               const std::function<void()>& meanwhile) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            for (auto& p : client.pushes())
                if (match(p)) return p;
            meanwhile();
        }
        return std::nullopt;
    }
};

}  // namespace socialgame
