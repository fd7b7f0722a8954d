#pragma once
// The whole game in the test process against a kavoria-server child on 127.0.0.1: the bootstrap
// with the desktop native parts, a null renderer and a manual clock. Frames run on virtual time;
// before each frame the harness waits (bounded in real time) until the connection is up and the
// requests the codec waits on are answered, so the virtual clock never outruns the loopback.
// A test derives from it and loads what it needs (the configuration, the entry, a first scene).

#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_heart_beat.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_Info.h"
#include "app/shell/ShellRig.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "update/LoginLayout.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "native/DesktopCoreHelper.h"
#include "update/UpdateApp.h"

namespace gametest {

class GameHarness {
public:
    // `drawInto`: a renderer of the test's own (one that keeps pixels) in place of the null one.
    GameHarness(int port, const std::string& dataDir, engine::Renderer* drawInto = nullptr) {
        kv::BootOptions o;
        o.bundleRoot = KV_SOURCE_DIR;
        o.writablePath = dataDir;
        o.renderer = drawInto ? drawInto : &renderer;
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
    }
    ~GameHarness() { boot.reset(); }
    // The configuration, the bundle's folders, the application's macros and an empty first scene:
    // for a game that the test leads into a room itself, not through the entry.
    void startBare() {
        boot->loadKavoriaCfg();
        kv::UpdateApp::addSeatchPath(kv::shortCode().fileUtils);
        ovInit();
        engine::Director::getInstance().runWithScene(engine::Scene::create());
    }
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    // Waits for the loopback: a connect in flight, or requests the codec still waits on.
    bool settle() {
        if (!core) return true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((core->isConnecting() && !core->isWaitingToRetry()) ||
               (core->isConnected() && kv::SocketUtilGlobal::find() && kv::SocketUtil::instance().pendingCount() > 0)) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            core->ioContext().run_one_for(std::chrono::milliseconds(5));
            cpphelper::NativeWrappers::find()->poll(0);
        }
        awaitHeartbeat();
        return true;
    }
    // Simulated frames outrun the loopback: a heartbeat still unanswered when the next one is due
    // puts up the busy layer, which swallows every touch. Each heartbeat gets its answer first, as
    // in real time, unless the server has stopped answering (then once for at most two seconds).
    void awaitHeartbeat() {
        auto* beat = kv::HeartBeatGlobal::find();
        if (!beat || !beat->isRunning() || beat->timeoutNum() == 0) {
            heartbeatUnanswered = false;
            return;
        }
        if (heartbeatUnanswered || beat->timeoutNum() > 1) return;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (beat->timeoutNum() == 1 && core->isConnected()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                heartbeatUnanswered = true;
                return;
            }
            core->ioContext().run_one_for(std::chrono::milliseconds(5));
            cpphelper::NativeWrappers::find()->poll(0);
        }
    }
    void frame() {
        ++frames;
        clock.set(kClockBase + frames / 60);
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
    // Frames until `done`. With `pushWaitMs`, each frame also lets the connection run that long
    // at most, for pushes that nothing waits on.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        for (int64_t i = 0; i <= static_cast<int64_t>(seconds * 60); ++i) {
            if (!settle()) {
                ADD_FAILURE() << "the loopback did not settle";
                return false;
            }
            if (done()) return true;
            if (pushWaitMs > 0 && core) {
                core->ioContext().run_one_for(std::chrono::milliseconds(pushWaitMs));
                cpphelper::NativeWrappers::find()->poll(0);
            }
            frame();
        }
        return done();
    }
    void run(double seconds) { runUntil([] { return false; }, seconds); }
    // Frames with `realMs` of real time for the connection between them, not waiting for replies:
    // a server that is gone answers nothing.
    bool runLoose(const std::function<bool()>& done, double seconds, int realMs) {
        for (int64_t i = 0; i <= static_cast<int64_t>(seconds * 60); ++i) {
            if (done()) return true;
            core->ioContext().run_for(std::chrono::milliseconds(realMs));
            cpphelper::NativeWrappers::find()->poll(0);
            frame();
        }
        return done();
    }

    // After a guest login was asked for: waits for it, takes the uid as the game's user and reads
    // the user's record and guide. The uid, or none when the login or the record did not come.
    std::optional<uint32_t> awaitGuestLogin() {
        if (!runUntil([] { return kv::Login::hasLogin() == kv::Login::LOGIN_BY_GUEST; }, 5)) return std::nullopt;
        const uint32_t uid = kvm::gAccount().getUserId();
        GlobalVar().g_userId = std::to_string(uid);
        kvm::gUser().setUid(uid);
        kv::InfoTools::instance().getUserInfoWithUid(uid, true);
        kvm::gInfo().getGuide();
        if (!runUntil([] { return kvm::gUser().hasInit(); }, 5)) return std::nullopt;
        return uid;
    }

    // As a player signs in: the login screen's Guest button tapped once its buttons show, then
    // frames until the lobby runs. False when the buttons or the lobby never came.
    bool tapGuestIntoLobby() {
        if (!runUntil([] {
                auto* l = find<kv::LoginScene>(running());
                return l && l->buttonsShown();
            }, 10))
            return false;
        run(0.2);
        tap(kv::layoutNode(find<kv::LoginScene>(running())->layout(), "Panel_down/Panel_Button/Button_Guest"));
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
        return runUntil([] { return find<kv::MainLayer>(running()) != nullptr; }, 20);
    }

    static engine::Scene* running() { return engine::Director::getInstance().getRunningScene(); }
    // The first node below `from` (itself included) of type T, and of that name when one is given.
    template <class T>
    static T* find(engine::Node* from, std::string_view name = {}) {
        if (!from) return nullptr;
        if (auto* t = dynamic_cast<T*>(from); t && (name.empty() || from->getName() == name)) return t;
        for (auto& c : from->getChildren())
            if (auto* t = find<T>(c.get(), name)) return t;
        return nullptr;
    }
    // A touch that begins and ends on the centre of `n`.
    static void tap(engine::Node* n) {
        ASSERT_TRUE(n);
        auto p = n->convertToWorldSpace({n->getContentSize().width / 2, n->getContentSize().height / 2});
        engine::Director::getInstance().getEventDispatcher().touchBegan(1, p);
        engine::Director::getInstance().getEventDispatcher().touchEnded(1, p);
    }

    static constexpr int64_t kClockBase = 1'700'000'000;
    int pushWaitMs = 0;
    bool heartbeatUnanswered = false;
    engine::NullRenderer renderer;
    engine::ManualClock clock{kClockBase};
    engine::ScopedDeviceClock scopedClock{clock};
    int64_t frames = 0;
    std::unique_ptr<kv::Bootstrap> boot;
    native::DesktopCoreHelper* core = nullptr;
};

}  // namespace gametest
