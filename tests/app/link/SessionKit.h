#pragma once
// The session objects as the bootstrap makes them, in its order (event centre, first connection
// keeper, heartbeat, frame codec, auth/hall/slots services, account, second keeper, login), over
// native parts the test chooses: doubles for unit tests, the desktop helpers for loopback runs.
// Saved values are the real ones, in GlobalVar's game data (no state file installed, so writes stay
// in memory); the busy indicator and engine events are counted.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_heart_beat.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/kavoria/kv_tcp_connection.h"
#include "app/kavoria/kvm_account.h"
#include "app/model/kvm_auth.h"
#include "app/model/kvm_hall.h"
#include "app/model/kvm_requests.h"
#include "app/model/kvm_slots.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/base/Clock.h"
#include "engine/base/Scheduler.h"
#include "native/NativeParts.h"

namespace linktest {

struct SessionKit {
    // Time: 60 Hz frames; the device clock follows in whole seconds.
    engine::Scheduler scheduler;
    engine::ManualClock clock{5000};
    engine::ScopedDeviceClock scopedClock{clock};
    int64_t frames = 0;

    // Shell pieces the session reads.
    GameConfigTable config;
    GameConfigGlobal::Install configInstall{config};
    GlobalVarTable globals;
    GlobalVarGlobal::Install globalsInstall{globals};

    engine::Value& saved = globals.g_gamedata;
    int loadingShown = 0, loadingHidden = 0;
    int modelsCleared = 0;
    std::vector<std::pair<std::string, engine::Value>> engineEvents;
    // Observers of the bytes the codec hands to the native part and of those it gets back.
    std::function<void(std::span<const uint8_t>)> sendObserver, receiveObserver;
    kv::SessionSeams seams;
    kv::SessionSeamsGlobal::Install seamsInstall{seams};

    native::NativeParts parts;
    std::unique_ptr<cpphelper::NativeWrappers> wrappers;

    kv::EventDispatcher centre;
    kv::EventCenterGlobal::Install centreInstall{centre};
    std::unique_ptr<kv::TCPConnectionKeeper> tcpConnection;
    std::unique_ptr<kv::HeartBeatTicker> heartBeat;
    std::unique_ptr<kv::SocketUtil> socket;
    std::unique_ptr<kvm::Auth> auth;
    std::unique_ptr<kvm::Hall> hall;
    std::unique_ptr<kvm::Slots> slots;
    std::unique_ptr<kvm::Account> account;
    std::unique_ptr<kv::TCPConnectionKeeper> tcpConnect;
    std::unique_ptr<kv::Login> login;
    std::vector<std::unique_ptr<void, void (*)(void*)>> installs;

    explicit SessionKit(native::NativeParts nativeParts) : parts(std::move(nativeParts)) {
        saved = engine::Value::map();
        seams.showLoading = [this] { ++loadingShown; };
        seams.hideLoading = [this] { ++loadingHidden; };
        seams.engineEvent = [this](std::string_view n, const engine::Value& v) { engineEvents.emplace_back(n, v); };
        seams.clearModels = [this] { ++modelsCleared; };
        kvm::bindSessionSeams(seams);

        wrappers = std::make_unique<cpphelper::NativeWrappers>(parts);
        tcpConnection = std::make_unique<kv::TCPConnectionKeeper>(centre);
        install<kv::TCPConnectionGlobal>(*tcpConnection);
        heartBeat = std::make_unique<kv::HeartBeatTicker>(scheduler, centre);
        install<kv::HeartBeatGlobal>(*heartBeat);
        socket = std::make_unique<kv::SocketUtil>(
            scheduler, centre,
            kv::SocketTransport{[](const std::string& h, int p) { CoreHelper::getInstance().connect(h, p); },
                                [this](std::span<const uint8_t> b) {
                                    if (sendObserver) sendObserver(b);
                                    CoreHelper::getInstance().sendMsg(b);
                                },
                                [] { CoreHelper::getInstance().close(); }});
        install<kv::SocketUtilGlobal>(*socket);
        socket->setServer({config.kServerAddr, config.kServerPort});
        wrappers->seams().socketReceive = [this](std::span<const uint8_t> b) {
            if (receiveObserver) receiveObserver(b);
            socket->receive(b);
        };
        wrappers->seams().socketReset = [this] { socket->dropPartialFrame(); };
        auth = std::make_unique<kvm::Auth>();
        install<kvm::AuthGlobal>(*auth);
        hall = std::make_unique<kvm::Hall>();
        install<kvm::HallGlobal>(*hall);
        slots = std::make_unique<kvm::Slots>(scheduler);
        install<kvm::SlotsGlobal>(*slots);
        account = std::make_unique<kvm::Account>();
        install<kvm::AccountGlobal>(*account);
        tcpConnect = std::make_unique<kv::TCPConnectionKeeper>(centre);
        install<kv::TCPConnectGlobal>(*tcpConnect);
        login = std::make_unique<kv::Login>(centre);
        install<kv::LoginGlobal>(*login);
    }

    ~SessionKit() {
        // Reverse order of creation; the installs go with their objects.
        login.reset();
        tcpConnect.reset();
        account.reset();
        slots.reset();
        hall.reset();
        auth.reset();
        socket.reset();
        heartBeat.reset();
        tcpConnection.reset();
        while (!installs.empty()) installs.pop_back();
        wrappers.reset();
        kv::clearLogSecrets();
    }

    template <class G, class T>
    void install(T& object) {
        auto* guard = new typename G::Install(object);
        installs.emplace_back(guard, [](void* p) { delete static_cast<typename G::Install*>(p); });
    }

    // One frame: the native part delivers, then the timers run.
    void frame() {
        ++frames;
        clock.set(5000 + frames / 60);
        wrappers->poll(1.0 / 60.0);
        scheduler.update(1.0f / 60.0f);
    }
    void advanceSeconds(double s) {
        const int64_t n = static_cast<int64_t>(s * 60 + 0.5);
        for (int64_t i = 0; i < n; ++i) frame();
    }
};

}  // namespace linktest
