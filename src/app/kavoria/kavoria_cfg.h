#pragma once
// The global bootstrap: the one owner of every long-lived object of the run.
//
// It creates the objects in the start-up's order, installs each under its global name
// (engine/base/Global.h) and, when it goes, ends the running scene while
// everything still exists and then destroys the objects in reverse order of creation.
//
// Phases, in the order the start-up calls them:
//   createEngine()        the engine and its handles (ShortCode): file lookup, key-value store,
//                         director (scheduler, event dispatcher, media), audio, HTTP. The entry.
//   loadNativeWrappers()  the native part and its wrappers (CoreHelper, FbHelper, ...).
//   loadAppMacro()        GameConfig, GlobalVar, the session seams and the saved game state.
//   loadKavoriaCfg()      the list kavoriaCfgOrder(): event centre, connection keepers,
//                         heartbeat, frame codec, services, views, models, login object.
//
// Adding a singleton of a later module: find its entry in kavoriaCfgOrder() (kavoria_cfg.cpp),
// write its make function (one create<...>() call), and change the entry from Later to Object.
// The order of the table is the order of creation, and so the order in which the objects hear
// the events they register for while being built; do not move entries.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AppSettings.h"
#include "app/DeviceInfo.h"
#include "app/kavoria/kv_global.h"
#include "native/NativeParts.h"

namespace engine {
class AudioEngine;
class Renderer;
}  // namespace engine

struct GameToolsFactories;
namespace cpphelper {
struct Seams;
}

namespace kv {

struct RoomHooks;
struct SessionSeams;
struct SocialSeams;

// The game's bindings of the hook tables that the lower floors declare: each binds every entry of
// its table to what the running game does. The bootstrap binds its installed tables with them; a
// test that installs a table of its own binds it with the same function and replaces no entry
// the game binds. HookTablesTest checks that no entry of any table is left empty.
void bindRoomHooks(RoomHooks& hooks);
void bindSocialSeams(SocialSeams& social);
void bindSessionSeams(SessionSeams& seams);
void bindGameToolsFactories(GameToolsFactories& factories);
// The static entries: the lobby's room entry, the router's big-bonus wheel, a figure's profile.
void bindScreenHooks();

struct BootOptions {
    // The bundle: the folder that holds res/. Empty: defaultBundleRoot().
    std::string bundleRoot;
    // The writable directory. Empty: the engine's default ($KAVORIA_DATA, the user's data folder).
    std::string writablePath;
    // The game server (--server), handed to the frame codec; absent: GameConfig's shipped address.
    std::optional<std::string> serverHost;
    std::optional<int> serverPort;
    // The device's platform code; 5 would be an iPad. This desktop build is 1.
    int platformCode = 1;
    // The random source's seed (--seed); absent: one from the clock. Two runs with the same seed
    // and the same input draw the same pictures.
    std::optional<uint64_t> randomSeed;
    // Not owned; may be null (nothing drawn).
    engine::Renderer* renderer = nullptr;
    // The audio backend: `audio` when given, else what `makeAudio` makes (the platform's, handed
    // the file lookup), else a silent engine that records calls.
    std::unique_ptr<engine::AudioEngine> audio;
    std::function<std::unique_ptr<engine::AudioEngine>(std::function<std::string(const std::string&)> locate)> makeAudio;
    // Builds the native part; empty: the desktop helpers over the writable directory.
    std::function<native::NativeParts(const std::string& writablePath)> nativeParts;
    // A windowed run: the settings' RATE and CONTACT open the system's browser and mail program.
    bool openPages = false;
    // The secret settings; empty: AppSettings::loadFromProcess().
    std::optional<AppSettings> settings;
};

class Bootstrap {
public:
    enum class Kind {
        Object,  // an object the bootstrap makes
        Class,   // a class name the module defines; nothing to make
        Later,   // an object of a module not built yet
    };
    struct Step {
        const char* name;
        Kind kind;
        void (Bootstrap::*make)();
    };

    explicit Bootstrap(BootOptions options = {});
    ~Bootstrap();
    Bootstrap(const Bootstrap&) = delete;
    Bootstrap& operator=(const Bootstrap&) = delete;

    static Bootstrap* find();
    static Bootstrap& get();

    void createEngine();
    void loadNativeWrappers();
    void loadAppMacro();
    void loadKavoriaCfg();

    // The creation order of the global bootstrap module.
    static const std::vector<Step>& kavoriaCfgOrder();

    // Makes a T owned by the bootstrap and installs it as G (a kv::Global) until it is destroyed.
    template <class G, class T, class... A>
    T& create(std::string name, A&&... args) {
        auto* holder = new Installed<G, T>(std::make_unique<T>(std::forward<A>(args)...));
        adopt(std::move(name), std::unique_ptr<Holder>(holder));
        return *holder->object;
    }
    // Makes a T owned by the bootstrap without a global name.
    template <class T, class... A>
    T& own(std::string name, A&&... args) {
        auto* holder = new Owned<T>(std::make_unique<T>(std::forward<A>(args)...));
        adopt(std::move(name), std::unique_ptr<Holder>(holder));
        return *holder->object;
    }
    // Installs an object owned elsewhere (the director's scheduler) as G for the bootstrap's life.
    template <class G, class T>
    T& installHandle(std::string name, T& object) {
        auto* holder = new Handle<G, T>(object);
        adopt(std::move(name), std::unique_ptr<Holder>(holder));
        return object;
    }
    // Runs `fn` when the bootstrap is destroyed, at this point of the reverse order.
    void atDestroy(std::string name, std::function<void()> fn);

    // Names of the objects made, in order of creation.
    const std::vector<std::string>& created() const { return _names; }
    bool wasCreated(std::string_view name) const;

    const BootOptions& options() const { return _options; }
    const AppSettings& settings() const { return *_settings; }

    // The folder holding res/: $KAVORIA_RESOURCES, else the executable's folder when it holds res/,
    // else the source tree's.
    static std::string defaultBundleRoot();

private:
    struct Holder {
        virtual ~Holder() = default;
    };
    template <class T>
    struct Owned : Holder {
        std::unique_ptr<T> object;
        explicit Owned(std::unique_ptr<T> o) : object(std::move(o)) {}
    };
    template <class G, class T>
    struct Installed : Holder {
        std::unique_ptr<T> object;
        typename G::Install install;  // destroyed before the object
        explicit Installed(std::unique_ptr<T> o) : object(std::move(o)), install(*object) {}
    };
    template <class G, class T>
    struct Handle : Holder {
        typename G::Install install;
        explicit Handle(T& o) : install(o) {}
    };
    struct AtDestroy : Holder {
        std::function<void()> fn;
        explicit AtDestroy(std::function<void()> f) : fn(std::move(f)) {}
        ~AtDestroy() override {
            if (fn) fn();
        }
    };
    void adopt(std::string name, std::unique_ptr<Holder> holder);

    // kavoria_cfg's objects.
    void makeDevice();
    void makeScheduler();
    void makeEventCenter();
    void makeTCPConnection();
    void makeHeartBeat();
    void makeSocketUtil();
    void makeInfoTools();
    void makeFacebookTools();
    void makeAuth();
    void makeHall();
    void makeSlots();
    void makeInfo();
    void makeGift();
    void makeFriend();
    void makeBonus();
    void makeBigWin();
    void makeMegaWin();
    void make5OfaKind();
    void makeLevelup();
    void makeSoundConfig();
    void makeAwardEffect();
    void makeAccount();
    void makeUser();
    void makeFriends();
    void makeFriendsRequests();
    void makeLeaderboard();
    void makeHallPlayer();
    void makeMachinePlayers();
    void makeShareInfo();
    void makeGuide();
    void makeTCPConnect();
    void makeLogin();

    BootOptions _options;
    std::optional<AppSettings> _settings;
    std::vector<std::string> _names;
    std::vector<std::unique_ptr<Holder>> _objects;
    bool _engine = false, _native = false, _appMacro = false, _kavoriaCfg = false;
    Bootstrap* _previous = nullptr;
};

}  // namespace kv
