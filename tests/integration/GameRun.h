/*
 * The constructor boots the game and runs its entry, so a test gets a started game and drives it
 * through runUntil or run. Each turn there settles the connection, asks the condition, then steps
 * one frame. The find and tap helpers reach into the running scene between those calls.
 */
#pragma once
// The game started in-process over the desktop native part, headless on virtual time, talking to
// a real server on 127.0.0.1. Before each frame it waits (bounded in real time) until the requests
// the codec waits on are answered, so the virtual clock never outruns the loopback.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Entry.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/shell/ShellRig.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/init.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "native/DesktopCoreHelper.h"

namespace integrationtest {

class Game {
public:
    Game(int port, const std::string& dataDir) {
        kv::BootOptions o;
        o.bundleRoot = KV_SOURCE_DIR;
        o.writablePath = dataDir;
        o.renderer = &renderer;
        o.audio = std::make_unique<engine::NullAudioEngine>();
        o.settings = shelltest::testSettings();
        o.serverHost = "127.0.0.1";
        o.serverPort = port;
        // Keeps a borrowed pointer to the core part before the parts are handed over; it stays
        // null if the part is of another type.
        o.nativeParts = [this](const std::string&) {
            auto parts = native::makeDesktopNativeParts({});
            core = dynamic_cast<native::DesktopCoreHelper*>(parts.core.get());
            return parts;
        };
        boot = std::make_unique<kv::Bootstrap>(std::move(o));
        kv::runEntry(*boot);
    }
    // The game goes while the renderer and clock it uses still exist.
    ~Game() { boot.reset(); }

    // False only when ten real seconds pass without the connection coming to rest.
    bool settle() {
        if (!core) return true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A client waiting to retry counts as settled, since nothing is in flight then.
        while ((core->isConnecting() && !core->isWaitingToRetry()) ||
               (core->isConnected() && kv::SocketUtilGlobal::find() && kv::SocketUtil::instance().pendingCount() > 0)) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            core->ioContext().run_one_for(std::chrono::milliseconds(5));
            cpphelper::NativeWrappers::find()->poll(0);
        }
        return true;
    }
    void frame() {
        ++frames;
        // Integer division moves the clock in whole seconds: frame 59 still reads kClockBase,
        // frame 60 reads one more.
        clock.set(kClockBase + frames / 60);
        engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
    // The bound is inclusive, so 0.5 seconds allows 31 frames. Running out of time returns false
    // without a test failure, so the caller must check the result.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        for (int64_t i = 0; i <= static_cast<int64_t>(seconds * 60); ++i) {
            if (!settle()) {
                ADD_FAILURE() << "the loopback did not settle";
                return false;
            }
            if (done()) return true;
            frame();
        }
        return done();
    }
    void run(double seconds) { runUntil([] { return false; }, seconds); }

    template <class T>
    static T* find(engine::Node* from) {
        // Depth first, a parent before its children; null is accepted because no scene may be
        // running.
        if (!from) return nullptr;
        if (auto* t = dynamic_cast<T*>(from)) return t;
        for (auto& c : from->getChildren())
            if (auto* t = find<T>(c.get())) return t;
        return nullptr;
    }
    static engine::Scene* running() { return engine::Director::getInstance().getRunningScene(); }
    static kv::LoginScene* login() { return find<kv::LoginScene>(running()); }
    static kv::MainLayer* lobby() { return find<kv::MainLayer>(running()); }
    static void tap(engine::Node* n) {
        // A null node fails the test but only leaves this function; the caller goes on.
        ASSERT_TRUE(n);
        auto p = n->convertToWorldSpace({n->getContentSize().width / 2, n->getContentSize().height / 2});
        engine::Director::getInstance().getEventDispatcher().touchBegan(1, p);
        engine::Director::getInstance().getEventDispatcher().touchEnded(1, p);
    }

    static constexpr int64_t kClockBase = 1'700'000'000;
    engine::NullRenderer renderer;
    // Declared before scopedClock, which refers to it, and both before boot, so the manual clock
    // is in place when the game starts.
    engine::ManualClock clock{kClockBase};
    engine::ScopedDeviceClock scopedClock{clock};
    int64_t frames = 0;
    std::unique_ptr<kv::Bootstrap> boot;
    native::DesktopCoreHelper* core = nullptr;
};

}  // namespace integrationtest
