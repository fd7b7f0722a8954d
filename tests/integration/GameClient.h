#pragma once
// The whole game in this process, headless over a real connection to kavoria-server: booted as
// the executable boots it, stepped in 60 Hz frames of virtual time. Before each frame it waits
// (bounded in real time) for the loopback, so that the virtual clock never outruns the server.

#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <optional>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/game/GameScene.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/shell/ShellRig.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/platform/TempDir.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "main.pb.h"
#include "native/DesktopCoreHelper.h"
#include "update/UpdateApp.h"

namespace gametest {

using engine::Value;
namespace pb = kv::pb;

class Game {
public:
    explicit Game(int port, const std::string& dataDir) {
        kv::BootOptions o;
        o.bundleRoot = KV_SOURCE_DIR;
        o.writablePath = dataDir;
        o.renderer = &renderer;
        o.audio = std::make_unique<engine::NullAudioEngine>();
        o.settings = shelltest::testSettings();
        o.serverHost = "127.0.0.1";
        o.serverPort = port;
        o.nativeParts = [this](const std::string&) {
            auto parts = native::makeDesktopNativeParts({});
            core = dynamic_cast<native::DesktopCoreHelper*>(parts.core.get());
            return parts;
        };
        boot = std::make_unique<kv::Bootstrap>(std::move(o));
        boot->loadKavoriaCfg();
        kv::UpdateApp::addSeatchPath(kv::shortCode().fileUtils);
        ovInit();
        engine::Director::getInstance().runWithScene(engine::Scene::create());
    }
    ~Game() { boot.reset(); }

    bool settle() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((core->isConnecting() && !core->isWaitingToRetry()) ||
               (core->isConnected() && kv::SocketUtil::instance().pendingCount() > 0)) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            core->ioContext().run_one_for(std::chrono::milliseconds(5));
            cpphelper::NativeWrappers::find()->poll(0);
        }
        return true;
    }
    void frame() {
        ++frames;
        clock.set(kClockBase + frames / 60);
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
    // Frames until `done`; `realMs` of real time per frame lets the connection's own retry timers run.
    bool runUntil(const std::function<bool()>& done, double seconds, int realMs = 0) {
        for (int64_t i = 0; i <= static_cast<int64_t>(seconds * 60); ++i) {
            if (!settle()) {
                ADD_FAILURE() << "the loopback did not settle";
                return false;
            }
            if (done()) return true;
            if (realMs > 0) {
                core->ioContext().run_for(std::chrono::milliseconds(realMs));
                cpphelper::NativeWrappers::find()->poll(0);
            }
            frame();
        }
        return done();
    }
    // Frames with real time for the connection between them, not waiting for replies: a server
    // that is gone answers nothing.
    bool runLoose(const std::function<bool()>& done, double seconds, int realMs) {
        for (int64_t i = 0; i <= static_cast<int64_t>(seconds * 60); ++i) {
            if (done()) return true;
            core->ioContext().run_for(std::chrono::milliseconds(realMs));
            cpphelper::NativeWrappers::find()->poll(0);
            frame();
        }
        return done();
    }
    template <class Scene>
    Scene* running() { return dynamic_cast<Scene*>(engine::Director::getInstance().getRunningScene()); }
    kv::GameScene* room() { return running<kv::GameScene>(); }

    static constexpr int64_t kClockBase = 1'700'000'000;
    engine::NullRenderer renderer;
    engine::ManualClock clock{kClockBase};
    engine::ScopedDeviceClock scopedClock{clock};
    int64_t frames = 0;
    std::unique_ptr<kv::Bootstrap> boot;
    native::DesktopCoreHelper* core = nullptr;
};

// The account's chips as the server has them, asked by this game.
inline std::optional<int64_t> serverChips(Game& game, uint32_t uid) {
    std::optional<int64_t> chips;
    kv::SocketUtil::instance().send("info.get_by_uid", Value(Value::Map{{"uid", int64_t(uid)}}),
                                    [&](const kv::MessagePtr& reply, const std::string& e) {
                                        if (const auto* u = kv::replyAs<pb::info::UserInfo>(reply); u && e.empty())
                                            chips = u->chips();
                                    });
    if (!game.settle()) return std::nullopt;
    return chips;
}

}  // namespace gametest
