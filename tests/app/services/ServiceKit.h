#pragma once
// The service objects and models as the bootstrap makes them, over the real frame codec and the
// native doubles. Requests are read back from the frames the codec handed to the CoreHelper
// double; answers and pushes go in through it. Time runs in 60 Hz frames with the device clock
// following in whole seconds. Engine events, message boxes and saved values are recorded.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/model/kvm_requests.h"
#include "app/link/FakeServer.h"
#include "ServiceOwners.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/base/Clock.h"
#include "engine/base/Scheduler.h"
#include "main.pb.h"
#include "native/CoreHelperDouble.h"
#include "native/FbHelperDouble.h"
#include "native/NativeParts.h"
#include "native/PlatformHelperDouble.h"
#include "native/PurchaseHelperDouble.h"

namespace svctest {

namespace pb = kv::pb;
using engine::Value;
using linktest::FakeServer;
using linktest::Request;

struct ServiceKit {
    static constexpr int64_t kBase = 1'000'000;

    engine::Scheduler scheduler;
    engine::ManualClock clock{kBase};
    engine::ScopedDeviceClock scopedClock{clock};
    int64_t frames = 0;

    GameConfigTable config;
    GameConfigGlobal::Install configInstall{config};
    GlobalVarTable globals;
    GlobalVarGlobal::Install globalsInstall{globals};

    Value& saved = globals.g_gamedata;  // the real saved values, in memory (no state file)
    std::vector<std::pair<std::string, Value>> engineEvents;
    std::vector<std::pair<std::string, std::function<void()>>> messageBoxes;
    kv::SessionSeams seams;
    kv::SessionSeamsGlobal::Install seamsInstall{seams};

    native::CoreHelperDouble* core = nullptr;
    native::FbHelperDouble* fb = nullptr;
    native::PlatformHelperDouble* platform = nullptr;
    native::NativeParts parts = makeParts();
    cpphelper::NativeWrappers wrappers{parts};

    kv::EventDispatcher centre;
    kv::EventCenterGlobal::Install centreInstall{centre};
    kv::SocketUtil socket{scheduler, centre, kv::SocketTransport::through(CoreHelper::getInstance())};
    kv::SocketUtilGlobal::Install socketInstall{socket};
    ServiceObjects services{scheduler};
    DataModels models{scheduler};
    FakeServer server{*core};

    ServiceKit() {
        saved = Value::map();
        seams.engineEvent = [this](std::string_view n, const Value& v) { engineEvents.emplace_back(n, v); };
        seams.messageBox = [this](const std::string& text, std::function<void()> ok) {
            messageBoxes.emplace_back(text, std::move(ok));
        };
        wrappers.seams().socketReceive = [this](std::span<const uint8_t> b) { socket.receive(b); };
        kvm::bindSessionSeams(seams);
    }

    native::NativeParts makeParts() {
        native::NativeParts p;
        auto c = std::make_unique<native::CoreHelperDouble>();
        auto f = std::make_unique<native::FbHelperDouble>();
        auto pl = std::make_unique<native::PlatformHelperDouble>();
        core = c.get(), fb = f.get(), platform = pl.get();
        p.core = std::move(c), p.fb = std::move(f), p.platform = std::move(pl);
        p.purchase = std::make_unique<native::PurchaseHelperDouble>();
        return p;
    }

    void frame() {
        ++frames;
        clock.set(kBase + frames / 60);
        wrappers.poll(1.0 / 60.0);
        scheduler.update(1.0f / 60.0f);
    }
    void advanceSeconds(double s) {
        const int64_t n = static_cast<int64_t>(s * 60 + 0.5);
        for (int64_t i = 0; i < n; ++i) frame();
    }
    // Enough for the codec's sweep to fail whatever is waiting.
    void passTimeOut() { advanceSeconds(25); }

    // The signed-in user, as the login screen sets it.
    void signIn(uint32_t uid) {
        globals.g_userId = std::to_string(uid);
        models.user->setUid(uid);
    }

    // Engine events of one name, in order; the record is kept.
    std::vector<Value> engineEventsNamed(std::string_view name) const {
        std::vector<Value> out;
        for (const auto& [n, v] : engineEvents)
            if (n == name) out.push_back(v);
        return out;
    }
};

// Centre events of chosen names, in arrival order.
struct CentreLog {
    std::vector<std::pair<std::string, Value>> events;
    CentreLog(kv::EventDispatcher& centre, std::initializer_list<const char*> names) {
        for (const char* n : names)
            centre.addEventListener(n, [this, n](const Value& v) { events.emplace_back(n, v); }, this);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }
    std::vector<Value> of(std::string_view name) const {
        std::vector<Value> out;
        for (const auto& [n, v] : events)
            if (n == name) out.push_back(v);
        return out;
    }
};

// Events a model raised on its own dispatcher.
struct ModelLog {
    std::vector<std::pair<std::string, Value>> events;
    ModelLog(kvm::Model& model, std::initializer_list<const char*> names) {
        for (const char* n : names)
            model.addEventListener(n, [this, n](const Value& v) { events.emplace_back(n, v); }, this);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }
    void clear() { events.clear(); }
};

// ---- replies -----------------------------------------------------------------------------------

inline pb::main::Response errorReply(const std::string& word) {
    pb::main::Response r;
    r.mutable_system()->set_error(word);
    return r;
}

inline pb::info::UserInfo userInfo(const std::string& name, int64_t chips = 1000, int level = 1, int64_t exp = 0,
                                   int64_t expMin = 0, int64_t expMax = 100) {
    pb::info::UserInfo u;
    u.set_name(name);
    u.set_icon("icon-" + name);
    u.set_avatar(3);
    u.set_chips(chips);
    u.set_level(level);
    u.set_exp(exp);
    u.set_exp_min(expMin);
    u.set_exp_max(expMax);
    u.set_like_num(2);
    u.set_friend_num(4);
    return u;
}

inline pb::main::Response userInfoReply(const pb::info::UserInfo& u) {
    pb::main::Response r;
    *r.mutable_info()->mutable_get_by_uid() = u;
    return r;
}

// The uid a get_by_uid request asks for.
inline uint32_t askedUid(const Request& r) { return r.envelope.info().get_by_uid().uid(); }

// Answers every pending "info.get_by_uid" among `requests` with a record named after its uid.
inline void answerUserInfos(FakeServer& server, const std::vector<Request>& requests) {
    for (const auto& r : requests)
        if (r.path == "info.get_by_uid") server.answer(r, userInfoReply(userInfo("u" + std::to_string(askedUid(r)))));
}

inline std::vector<std::string> pathsOf(const std::vector<Request>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.path);
    return out;
}

inline size_t countPath(const std::vector<Request>& rs, std::string_view path) {
    size_t n = 0;
    for (const auto& r : rs) n += r.path == path;
    return n;
}

}  // namespace svctest
