/*
 * Builds the long-lived objects of a run in dependency order and takes them down in reverse.
 * loadKavoriaCfg() is the widest entry: it loads the native part, which first creates the engine,
 * then the helper tables, and then walks kavoriaCfgOrder() to make the services, models and views.
 * Every object is adopted into one list and reached elsewhere through its global handle. Each load
 * step has a flag and runs once, so the steps may call one another freely. The bind functions fill
 * hook tables with callbacks, through which lower layers open scenes and dialogs.
 */
#include "app/kavoria/kavoria_cfg.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "StartSettings.h"
#include "app/AppMacroImage.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GameConfig.h"
#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "app/game/GameTools.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/game/CelebrationHooks.h"
#include "app/game/GameScene.h"
#include "app/game/GameScene1V1.h"
#include "app/game/MidLayer.h"
#include "app/game/RoomHooks.h"
#include "app/ui/dialogs/SettingNew.h"
#include "app/ui/scenes/LoadingScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_heart_beat.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/ui/dialogs/FreeChips.h"
#include "engine/base/StartupTimes.h"
#include "app/ui/dialogs/SuperSale.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "app/ui/scenes/SpecialBonusNew.h"
#include "app/kavoria/kv_tcp_connection.h"
#include "app/kavoria/kvv_awardEffect.h"
#include "app/kavoria/kvv_bigwin.h"
#include "app/kavoria/kvv_five_of_a_kind.h"
#include "app/kavoria/kvv_levelup.h"
#include "app/kavoria/kvv_loading.h"
#include "app/kavoria/kvv_megawin.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvv_guide.h"
#include "app/kavoria/kvm_leaderboard.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "app/kavoria/kvm_user.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/PurchaseSheet.h"
#include "native/DesktopPlatformHelper.h"
#include "native/DesktopPurchaseHelper.h"
#include "native/SystemOpener.h"
#include "app/ui/dialogs/SocialBindings.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_auth.h"
#include "app/model/kvm_bonus.h"
#include "app/model/ReceiptConfirmer.h"
#include "app/event_type.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_hall.h"
#include "app/model/kvm_requests.h"
#include "app/model/kvm_slots.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/InfoTools.h"
#include "app/utils/SocketUtil.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/HttpClient.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Node.h"
#include "engine/scene/Director.h"

namespace kv {
namespace {

// The newest living Bootstrap. Each one remembers the one before it, so with A and then B built, B
// is found first, and A again after B is gone. They have to be destroyed in the reverse order of
// their creation.
Bootstrap* g_current = nullptr;

}  // namespace

// _previous takes the old value in the initialiser list, before the body overwrites g_current.
Bootstrap::Bootstrap(BootOptions options) : _options(std::move(options)), _previous(g_current) { g_current = this; }

// Objects are dropped from the back of the list, newest first, so each can still use those made
// before it. The vector's own destructor promises no such order, hence the loop. g_current is put
// back last, which lets object destructors still find this Bootstrap.
Bootstrap::~Bootstrap() {
    // Scenes leave first, while every object their exit handlers reach still exists.
    if (auto* director = engine::Director::instance(); director && _engine) director->end();
    while (!_objects.empty()) _objects.pop_back();
    g_current = _previous;
}

// Gives null when no Bootstrap exists; get() throws in that case instead.
Bootstrap* Bootstrap::find() { return g_current; }

Bootstrap& Bootstrap::get() {
    if (!g_current) throw std::logic_error("the bootstrap is used before it was created");
    return *g_current;
}

// Takes ownership. The position in the list decides when the object is destroyed, so anything it
// depends on has to be adopted earlier.
void Bootstrap::adopt(std::string name, std::unique_ptr<Holder> holder) {
    _names.push_back(std::move(name));
    _objects.push_back(std::move(holder));
}

// Puts a cleanup function into the same list as the objects. Registered after an object, it runs
// before that object is destroyed, so it may hold a reference to it.
void Bootstrap::atDestroy(std::string name, std::function<void()> fn) {
    adopt(std::move(name), std::make_unique<AtDestroy>(std::move(fn)));
}

// Answers from the recorded names, which include those given to atDestroy(), not only those of
// real objects.
bool Bootstrap::wasCreated(std::string_view name) const {
    return std::find(_names.begin(), _names.end(), name) != _names.end();
}

// Finds the directory that contains "res". The environment variable comes first, then the
// program's own directory, then the source tree known at build time or, without one, the current
// directory. A program at /opt/game/run with /opt/game/res beside it gives /opt/game.
std::string Bootstrap::defaultBundleRoot() {
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("KAVORIA_RESOURCES"); env && *env) return env;
    // The error-code forms report a failure here instead of throwing, so an unreadable link just
    // leads on to the next choice.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && fs::is_directory(exe.parent_path() / "res", ec)) return exe.parent_path().string();
#ifdef KV_SOURCE_RES_DIR
    // The build setting names the "res" directory itself, while callers expect the directory above
    // it.
    return fs::path(KV_SOURCE_RES_DIR).parent_path().string();
#else
    return fs::current_path(ec).string();
#endif
}

// ---- The engine (ShortCode) ----

void Bootstrap::createEngine() {
    if (_engine) return;
    // Set before the work starts. The destructor also reads it, to know whether there is a
    // director to end.
    _engine = true;
    // Settings already present are kept, then those passed in the options are taken, and only
    // without either are they read from the process.
    if (!_settings) _settings = _options.settings ? *_options.settings : AppSettings::loadFromProcess();

    const engine::AppIdentity identity = StartSettings::appIdentity();
    auto& files = own<engine::FileUtils>("FileUtils", identity);
    files.setDefaultResourceRootPath(_options.bundleRoot.empty() ? defaultBundleRoot() : _options.bundleRoot);
    // Has to precede UserDefault below, which asks the file object for the path of its store.
    if (!_options.writablePath.empty()) files.setWritablePath(_options.writablePath);
    installHandle<engine::FileUtilsGlobal>("FileUtils instance", files);

    auto& store = own<engine::UserDefault>("UserDefault", engine::UserDefault::defaultFilePath(files));
    installHandle<engine::UserDefaultGlobal>("UserDefault instance", store);

    auto& http = own<engine::HttpClient>("HttpClient");
    http.setUserAgent(identity.name);
    installHandle<engine::HttpClientGlobal>("HttpClient instance", http);
    engine::startupMark("files, saved values, http");

    // Holds the file object by reference. That object was adopted before the audio engine, so it
    // outlives every lookup the audio engine makes.
    auto locate = [&files](const std::string& name) { return files.fullPathForFilename(name); };
    // A ready engine in the options wins; the factory is asked only without one, and it may also
    // return nothing, which leads to the silent engine below.
    if (!_options.audio && _options.makeAudio) _options.audio = _options.makeAudio(locate);
    // The plain pointer is kept because the owning one is emptied below, and ShortCode still needs
    // the engine at the end.
    engine::AudioEngine* audio = _options.audio.get();
    if (_options.audio) {
        // Ownership moves from the options into the object list, so the audio engine is destroyed
        // at its place in the order and not together with the options.
        auto* backend = _options.audio.release();
        adopt("AudioEngine", std::unique_ptr<Holder>(new Owned<engine::AudioEngine>(std::unique_ptr<engine::AudioEngine>(backend))));
    } else {
        audio = &own<engine::NullAudioEngine>("AudioEngine", locate);
    }
    engine::startupMark("audio");

    auto& director = own<engine::Director>("Director", _options.renderer);
    // HTTP notices arrive on the main loop, once per frame before the timers.
    uint64_t poll = director.addPreFrameCallback([&http](float) { http.poll(); });
    // Registered after the director and the HTTP client, so the callback is removed while both
    // still exist.
    atDestroy("HttpClient poll", [&director, poll] { director.removePreFrameCallback(poll); });

    // Made last because it gathers the objects created above. It is therefore the first of them to
    // go, before anything it points to.
    create<ShortCodeGlobal, ShortCode>(
        "ShortCode", ShortCode{director, director.getScheduler(), director.getEventDispatcher(), director.getMedia(),
                               files, store, *audio, http});
}

// ---- The native part (src/cpphelper/init) ----

void Bootstrap::loadNativeWrappers() {
    if (_native) return;
    _native = true;
    // Everything below uses shortCode(), so the engine has to exist; when it does already, this
    // call returns at once.
    createEngine();
    ShortCode& sc = shortCode();
    const std::string writable = sc.fileUtils.getWritablePath();
    // The downloads share the engine's HTTP client (polled before every frame).
    const native::DesktopSettings desktop{writable, {}, &engine::HttpClientGlobal::get()};
    // A factory in the options replaces the desktop parts completely and is given only the
    // writable path.
    native::NativeParts parts = _options.nativeParts ? _options.nativeParts(writable) : native::makeDesktopNativeParts(desktop);
    // The parts are adopted before the wrappers that are built on them, so they are still there
    // while the wrappers are being destroyed.
    auto& held = own<native::NativeParts>("native part", std::move(parts));
    // A windowed run opens the rating page and the contact address with the system's programs.
    if (auto* platform = dynamic_cast<native::DesktopPlatformHelper*>(held.platform.get()); platform && _options.openPages)
        platform->setOpener(native::openWithSystem);
    // The desktop store asks, as a platform store's sheet does, before every purchase.
    if (auto* store = dynamic_cast<native::DesktopPurchaseHelper*>(held.purchase.get()))
        store->setSheet([](const std::string& product, native::DesktopPurchaseHelper::Answer answer) {
            // The store hands over its answer callback and waits; the purchase goes on when the
            // sheet calls it.
            PurchaseSheet::show(product, std::move(answer));
        });
    auto& wrappers = own<cpphelper::NativeWrappers>("CoreHelper, FbHelper, PurchaseHelper, PlatformHelper", held);
    // Events raised by the native part are passed on by name to the engine's dispatcher, without
    // any data.
    wrappers.seams().engineEvent = [&sc](std::string_view name) { sc.eventDispatcher.dispatchCustomEvent(name); };
    // The voice service answers the most recently built chat panel.
    wrappers.seams().voice = {&chatSpeak_sendVolice, &chatSpeak_receiveVolice, &chatSpeak_voiceTooShort};
    // The native part delivers its answers once per frame, before the timers run.
    uint64_t poll = sc.director.addPreFrameCallback([&wrappers](float dt) { wrappers.poll(dt); });
    // Stops the polling before the wrappers are destroyed, since the frame callback refers to
    // them.
    atDestroy("native poll", [&sc, poll] { sc.director.removePreFrameCallback(poll); });
}

// ---- The helper library's tables (src/app/AppMacro) ----

void Bootstrap::loadAppMacro() {
    // The tables are made in the order of their use: the configuration needs the settings that
    // createEngine() fixed, and the hook tables come last because their callbacks reach the
    // others.
    if (_appMacro) return;
    _appMacro = true;
    createEngine();
    create<GameConfigGlobal, GameConfigTable>("GameConfig", GameConfigTable(*_settings));
    create<GlobalVarGlobal, GlobalVarTable>("GlobalVar");
    // The slot helper library's globals (gSlotInfo, liWinMoney, betValue ...).
    create<GameToolsGlobal, GameToolsTable>("GameTools");
    // The factories are filled straight after the table exists, so no later step can find the
    // table without them.
    bindGameToolsFactories(GameTools().factories);
    // The saved game state's codec; ovInit loads the state through it.
    // Saves are written on the store's thread: the game's frame pays only for the state's text.
    create<GameStateGlobal, GameState>("GameState", shortCode().fileUtils, _settings->stateKey, _settings->gameStateKey)
        .setWriteBehind(true);

    // The pending pictures of ovImageBinding.
    create<ImageBindingsGlobal, ImageBindings>("ImageBindings");
    // The one dialog stack of the run (ovPushLayer, ovPopLayer).
    create<DialogStackGlobal, DialogStack>("DialogStack");

    // The hook tables of the floors below, each bound whole here.
    bindRoomHooks(create<RoomHooksGlobal, RoomHooks>("RoomHooks"));
    bindSessionSeams(create<SessionSeamsGlobal, SessionSeams>("SessionSeams"));
    bindSocialSeams(create<SocialSeamsGlobal, SocialSeams>("SocialSeams"));
    bindScreenHooks();
}

// ---- The hook tables ----

void bindRoomHooks(RoomHooks& hooks) {
    // Scenes and dialogs are made inside callbacks, so binding builds nothing; the work happens
    // when the room calls the hook.
    hooks.roomScene = [] { return engine::RefPtr<engine::Scene>(GameScene::create()); };
    hooks.pairScene = [] { return engine::RefPtr<engine::Scene>(GameScene1V1::create()); };
    // The way to the lobby leads through a loading scene rather than to the lobby directly.
    hooks.enterLobby = [] { ovEnterScene(createLoadingScene(1)); };
    hooks.enterLogin = [] { ovEnterScene(createLoginScene()); };
    hooks.settings = [](bool musicGreyed) -> RoomHooks::NodeRef { return SettingNew::create(musicGreyed); };
    hooks.facebookLogout = [] {
        // The room may ask for a logout when no Facebook object exists; then there is nothing to
        // do.
        if (auto* fb = FacebookToolsGlobal::find()) fb->logout();
    };
    // The celebrations, seat figures and bubbles; the social screens.
    bindCelebrationHooks(hooks);
    bindSocialRoomHooks(hooks);
}

void bindSocialSeams(SocialSeams& social) { bindSocialScreenSeams(social); }

void bindSessionSeams(SessionSeams& seams) {
    // The session code reaches saved values, the loading cover, dialogs and the engine's events
    // only through these callbacks, so it needs no knowledge of the screens.
    seams.getValue = [](std::string_view key) { return ovGetValue(key); };
    seams.setValue = [](std::string_view key, const engine::Value& v) { ovSetValue(key, v); };
    seams.showLoading = [] { kvv::gLoading::showLoading(); };
    seams.hideLoading = [] { kvv::gLoading::hideLoading(); };
    seams.engineEvent = [](std::string_view name, const engine::Value& usedata) {
        shortCode().eventDispatcher.dispatchCustomEvent(name, usedata);
    };
    // The login object signs in with Facebook through its flows; without them the login fails.
    seams.facebookLogin = [](std::function<void(const std::string&)> done) {
        // The caller gets exactly one kind of answer, a token string. Both a missing Facebook
        // object and a failed login give an empty one, so the login flow always hears back and
        // does not wait for ever.
        auto* fb = FacebookToolsGlobal::find();
        if (!fb) {
            done(std::string());
            return;
        }
        fb->login([done = std::move(done)](bool ok, const std::string&, const std::string&, const std::string& token) {
            // The other values of the Facebook answer are dropped, and the token is passed on only
            // when the login succeeded.
            done(ok ? token : std::string());
        });
    };
    // A one-button box for the session objects (the bonus service's "Try again!").
    seams.messageBox = [](const std::string& text, std::function<void()> onButton) {
        ovPushLayer(MessageUI::create(1, text, [onButton = std::move(onButton)](const engine::Value&) {
            // The text may be shown without any action behind the button, so an empty callback is
            // allowed.
            if (onButton) onButton();
        }));
    };
    // A close of the session clears the player models; the guide, share texts and the models'
    // initialised flags stay.
    seams.clearModels = [] {
        // Each model is looked up on its own and skipped when absent, so the session can close
        // before all of them are made or after some are gone. The objects stay in place and only
        // their contents are cleared.
        if (auto* m = kvm::UserGlobal::find()) m->clear();
        if (auto* m = kvm::LeaderboardGlobal::find()) m->clear();
        if (auto* m = kvm::HallPlayerGlobal::find()) m->clear();
        if (auto* m = kvm::MachinePlayersGlobal::find()) m->clear();
        if (auto* m = kvm::FriendsGlobal::find()) m->clear();
        if (auto* m = kvm::FriendsRequestsGlobal::find()) m->clear();
    };
    // The chip packages and coupons asked for again from a dialog.
    seams.syncShopLists = [] {
        if (auto* info = InfoToolsGlobal::find()) {
            info->syncChipInfo();
            info->syncCouponInfo();
        }
    };
    // The guide flag goes unchanged to the sale dialog, which serves as the chip store here.
    seams.openChipStore = [](bool guide) { ovPushLayer(SuperSale::create(guide)); };
    // What the link and the models ask of the services and the login object.
    kvm::bindSessionSeams(seams);
}

void bindGameToolsFactories(GameToolsFactories& factories) {
    // The guide gate's overlay.
    factories.guide = [](std::string_view kind, int step, engine::Node* host, std::function<void()> cb) {
        // The guide gate gets a counted reference, and the callback moves into the overlay.
        return engine::RefPtr<engine::Node>(kvv_Guide::create(kind, step, host, std::move(cb)));
    };
    // The chip flights, chip rain and roll-up node.
    bindEffectFactories(factories);
}

void bindScreenHooks() {
    // The table id is optional and is handed on as it came, so an entry without one reaches
    // MidLayer without one.
    setRoomEntry([](int gradeId, int machineId, const std::optional<std::string>& uuid) {
        return engine::RefPtr<engine::Scene>(MidLayer::create(gradeId, machineId, uuid));
    });
    // The router's scene for a big-bonus reply.
    setSpecialBonusWheel([](const engine::Value& reply) -> engine::RefPtr<engine::Scene> {
        // The reply can come wrapped as a pushed message or as the bare response, and both forms
        // are tried in that order. When neither fits, the result is null and no scene is made.
        auto big = kv::pushMessage<kv::pb::bonus::BigBonusResponse>(reply);
        if (!big) big = reply.as<kv::pb::bonus::BigBonusResponse>();
        if (!big) return nullptr;
        return SpecialBonusNew::create(*big);
    });
    bindFigureProfile();
}

// ---- kavoria_cfg ----

const std::vector<Bootstrap::Step>& Bootstrap::kavoriaCfgOrder() {
    using B = Bootstrap;
    // Built on the first call and then shared. An Object step names the member function that makes
    // it; a Class step has none and only marks its place, since there is nothing to construct. The
    // order carries dependencies: EventCenter stands before the connection, heartbeat, socket and
    // login objects, which take it in their constructors, and SoundConfig before the award effect.
    // A new entry has to come after everything its maker uses.
    static const std::vector<Step> order = {
        {"Device", Kind::Object, &B::makeDevice},
        {"Scheduler", Kind::Object, &B::makeScheduler},
        {"Queue", Kind::Class, nullptr},
        {"gEventDispatcher", Kind::Class, nullptr},
        {"EventCenter", Kind::Object, &B::makeEventCenter},
        {"TCPConnection", Kind::Object, &B::makeTCPConnection},
        {"HeartBeat", Kind::Object, &B::makeHeartBeat},
        {"SocketUtil", Kind::Object, &B::makeSocketUtil},
        {"InfoTools", Kind::Object, &B::makeInfoTools},
        {"FacebookTools", Kind::Object, &B::makeFacebookTools},
        {"MessageUI", Kind::Class, nullptr},
        {"gAuth", Kind::Object, &B::makeAuth},
        {"gHall", Kind::Object, &B::makeHall},
        {"gSlots", Kind::Object, &B::makeSlots},
        {"gInfo", Kind::Object, &B::makeInfo},
        {"gGift", Kind::Object, &B::makeGift},
        {"gFriend", Kind::Object, &B::makeFriend},
        {"gBonus", Kind::Object, &B::makeBonus},
        {"gLoading", Kind::Class, nullptr},
        {"gBigWin", Kind::Object, &B::makeBigWin},
        {"gMegaWin", Kind::Object, &B::makeMegaWin},
        {"g5OfaKind", Kind::Object, &B::make5OfaKind},
        {"gLevelup", Kind::Object, &B::makeLevelup},
        // Loading the award celebration loads the sound table.
        {"SoundConfig", Kind::Object, &B::makeSoundConfig},
        {"gAwardEffect", Kind::Object, &B::makeAwardEffect},
        {"gModel", Kind::Class, nullptr},
        {"gAccount", Kind::Object, &B::makeAccount},
        {"gUser", Kind::Object, &B::makeUser},
        {"gFriendInfo", Kind::Class, nullptr},
        {"gFriends", Kind::Object, &B::makeFriends},
        {"gFriendsRequests", Kind::Object, &B::makeFriendsRequests},
        {"gLeaderboard", Kind::Object, &B::makeLeaderboard},
        {"gPlayer", Kind::Class, nullptr},
        {"gHallPlayer", Kind::Object, &B::makeHallPlayer},
        {"gMachinePlayers", Kind::Object, &B::makeMachinePlayers},
        {"gShareInfo", Kind::Object, &B::makeShareInfo},
        {"gGuide", Kind::Object, &B::makeGuide},
        {"MsgTips", Kind::Class, nullptr},
        {"gTCPConnect", Kind::Object, &B::makeTCPConnect},
        {"gLogin", Kind::Object, &B::makeLogin},
    };
    return order;
}

void Bootstrap::loadKavoriaCfg() {
    // Set before the steps run, so a step that leads back here returns instead of building
    // everything twice.
    if (_kavoriaCfg) return;
    _kavoriaCfg = true;
    // The native part has to be loaded before the table is walked, because makeSocketUtil() builds
    // its transport on the CoreHelper instance.
    loadNativeWrappers();
    loadAppMacro();
    // Class steps are passed over. The test of the pointer also guards an Object entry that has no
    // maker.
    for (const Step& step : kavoriaCfgOrder())
        if (step.kind == Kind::Object && step.make) (this->*step.make)();
}

void Bootstrap::makeDevice() {
    // The platform name is fixed, while the platform code comes from the options; makeBonus()
    // later reads the platform from this object.
    create<DeviceGlobal, DeviceInfo>("Device", DeviceInfo{"linux", _options.platformCode});
}

// The tag makes this handle a type of its own and gives it its name.
struct SchedulerTag {
    static constexpr const char name[] = "Scheduler";
};

void Bootstrap::makeScheduler() {
    // The director's scheduler is the global one; kv.Scheduler is a second name for it.
    installHandle<Global<engine::Scheduler, SchedulerTag>>("Scheduler", shortCode().scheduler);
}

void Bootstrap::makeEventCenter() { create<EventCenterGlobal, EventDispatcher>("EventCenter"); }

void Bootstrap::makeTCPConnection() {
    // The same class serves gTCPConnect below. They are two separate objects with a handle each,
    // both using the one EventCenter.
    create<TCPConnectionGlobal, TCPConnectionKeeper>("TCPConnection", EventCenter());
}

void Bootstrap::makeHeartBeat() {
    create<HeartBeatGlobal, HeartBeatTicker>("HeartBeat", shortCode().scheduler, EventCenter());
}

void Bootstrap::makeSocketUtil() {
    // The socket sends through the CoreHelper. Incoming bytes take the other way, through the
    // seams set below.
    auto& socket = create<SocketUtilGlobal, SocketUtil>(
        "SocketUtil", shortCode().scheduler, EventCenter(), SocketTransport::through(CoreHelper::getInstance()));
    // The command line's --server, else the shipped address of GameConfig; handed down once.
    socket.setServer({_options.serverHost.value_or(GameConfig().kServerAddr),
                      _options.serverPort.value_or(GameConfig().kServerPort)});
    if (auto* wrappers = cpphelper::NativeWrappers::find()) {
        // Bytes are passed on as they arrive, and the span is only a view of them, valid for the
        // length of this call.
        wrappers->seams().socketReceive = [&socket](std::span<const uint8_t> bytes) { socket.receive(bytes); };
        // Bytes of an unfinished frame belong to the old connection; kept, they would be joined to
        // the first bytes of the next one.
        wrappers->seams().socketReset = [&socket] { socket.dropPartialFrame(); };
        // Both callbacks refer to the socket object. This cleanup is registered after the socket,
        // so it runs first and no bytes can reach a destroyed object.
        atDestroy("SocketUtil seams", [wrappers] {
            wrappers->seams().socketReceive = nullptr;
            wrappers->seams().socketReset = nullptr;
        });
    }
}

void Bootstrap::makeInfoTools() { create<InfoToolsGlobal, InfoTools>("InfoTools", shortCode().scheduler); }

void Bootstrap::makeFacebookTools() { create<FacebookToolsGlobal, FacebookTools>("FacebookTools"); }

void Bootstrap::makeAuth() { create<kvm::AuthGlobal, kvm::Auth>("gAuth"); }
void Bootstrap::makeHall() { create<kvm::HallGlobal, kvm::Hall>("gHall"); }
void Bootstrap::makeSlots() { create<kvm::SlotsGlobal, kvm::Slots>("gSlots", shortCode().scheduler); }
void Bootstrap::makeInfo() { create<kvm::InfoGlobal, kvm::Info>("gInfo"); }
void Bootstrap::makeGift() { create<kvm::GiftGlobal, kvm::Gift>("gGift"); }
void Bootstrap::makeFriend() { create<kvm::FriendGlobal, kvm::Friend>("gFriend"); }
void Bootstrap::makeBonus() {
    // Both objects made here are services of the reward side, but the receipt confirmer has no
    // entry in the table; it exists once this step has run.
    create<kvm::BonusGlobal, kvm::Bonus>("gBonus", shortCode().scheduler);
    // Paid receipts are confirmed with the reward services: kept ones again at every sign-in, and
    // any that arrives with no screen waiting for it at once.
    auto& receipts = create<kvm::ReceiptConfirmerGlobal, kvm::ReceiptConfirmer>("gReceipts", Device().platform);
    // On the next frame: the kept receipts are the signed-in player's, whose id the login screen
    // takes over from the same event, possibly after this listener.
    auto token = EventCenter().addEventListener(EventType::EVT_LOGIN_SUCCESS, [&receipts](const engine::Value&) {
        // The timer is tied to the confirmer and to a key, which is how the cleanup below finds
        // and cancels it when the run ends before the next frame.
        shortCode().scheduler.scheduleOnce([&receipts](float) { receipts.confirmKept(); }, &receipts, 0, "keptReceipts");
    });
    // A receipt that nobody claims starts a pass over all kept ones. The entry itself is not used,
    // as the confirmer works from what is stored.
    if (auto* wrappers = cpphelper::NativeWrappers::find())
        wrappers->purchase().setUnclaimedReceiptHandler([&receipts](const ReceiptBook::Entry&) { receipts.confirmKept(); });
    atDestroy("gReceipts listeners", [token, &receipts] {
        // All three connections hold a reference to the confirmer, so each is cut before it is
        // destroyed. Every lookup is checked, because the cleanup must also work when one of the
        // others is absent.
        if (auto* sc = ShortCodeGlobal::find()) sc->scheduler.unschedule("keptReceipts", &receipts);
        if (auto* centre = EventCenterGlobal::find()) centre->removeEventListener(EventType::EVT_LOGIN_SUCCESS, token, nullptr);
        if (auto* wrappers = cpphelper::NativeWrappers::find()) wrappers->purchase().setUnclaimedReceiptHandler(nullptr);
    });
}
// The celebration view handles: each holds its layer class, made through create().
void Bootstrap::makeBigWin() { create<kvv::BigWinGlobal, const kvv::SingleAwardClass<kvv::BigWin>>("gBigWin"); }
void Bootstrap::makeMegaWin() { create<kvv::MegaWinGlobal, const kvv::SingleAwardClass<kvv::MegaWin>>("gMegaWin"); }
void Bootstrap::make5OfaKind() {
    create<kvv::FiveOfAKindGlobal, const kvv::SingleAwardClass<kvv::FiveOfAKind>>("g5OfaKind");
}
void Bootstrap::makeLevelup() { create<kvv::LevelupGlobal, const kvv::LevelupClass>("gLevelup"); }
void Bootstrap::makeAwardEffect() {
    // Loading the award module defines the table of kinds, with the sound table made just before.
    kvv::g_AwardEffectType();
    // Made after the table of kinds above, so whoever finds the handle can rely on the kinds being
    // defined.
    create<kvv::AwardEffectGlobal, const kvv::AwardEffectClass>("gAwardEffect");
}
// Has to stay ahead of makeAwardEffect() in the order, whose table of kinds is defined with the
// sounds from here.
void Bootstrap::makeSoundConfig() { create<SoundConfigGlobal, SoundConfigTable>("SoundConfig"); }
void Bootstrap::makeAccount() { create<kvm::AccountGlobal, kvm::Account>("gAccount"); }
void Bootstrap::makeUser() { create<kvm::UserGlobal, kvm::User>("gUser"); }
void Bootstrap::makeFriends() { create<kvm::FriendsGlobal, kvm::Friends>("gFriends"); }
void Bootstrap::makeFriendsRequests() { create<kvm::FriendsRequestsGlobal, kvm::FriendsRequests>("gFriendsRequests"); }
void Bootstrap::makeLeaderboard() { create<kvm::LeaderboardGlobal, kvm::Leaderboard>("gLeaderboard"); }
// Hall and machine room keep separate player lists of the same class, so clearing or filling one
// leaves the other alone.
void Bootstrap::makeHallPlayer() { create<kvm::HallPlayerGlobal, kvm::Players>("gHallPlayer", shortCode().scheduler); }
void Bootstrap::makeMachinePlayers() {
    create<kvm::MachinePlayersGlobal, kvm::Players>("gMachinePlayers", shortCode().scheduler);
}
void Bootstrap::makeShareInfo() { create<kvm::ShareInfoGlobal, kvm::ShareInfo>("gShareInfo"); }

void Bootstrap::makeGuide() { create<kvm::GuideGlobal, kvm::Guide>("gGuide"); }

void Bootstrap::makeTCPConnect() { create<TCPConnectGlobal, TCPConnectionKeeper>("gTCPConnect", EventCenter()); }

// Stands last in the order, when the services and models of the session have been made.
void Bootstrap::makeLogin() { create<LoginGlobal, Login>("gLogin", EventCenter()); }

}  // namespace kv
