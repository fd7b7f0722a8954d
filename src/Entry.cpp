#include "Entry.h"

#include "app/ErrorHandler.h"
#include "app/MyApp.h"
#include "app/ShortCode.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_log.h"
#include "engine/base/StartupTimes.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "update/EngineBindings.h"
#include "update/UpdateApp.h"
#include "update/UpdateScene.h"

namespace kv {
namespace {

// The update application's services over the engine.
struct UpdateServices {
    EngineHttpGetter http;
    SchedulerDelayer timers;
    UserDefaultVersions versions;
    explicit UpdateServices(ShortCode& sc) : http(sc.http), timers(sc.scheduler), versions(sc.userDefault) {}
};

// No scene runs yet: the engine starts with it; else it replaces the running one, without fade.
void enterScene(engine::Scene* scene) {
    engine::Director& d = shortCode().director;
    if (d.getRunningScene() || d.getNextScene())
        d.replaceScene(scene);
    else
        d.runWithScene(scene);
}

}  // namespace

void runEntry(Bootstrap& boot) {
    boot.createEngine();
    boot.own<ErrorHandlerInstall>("__G__TRACKBACK__");
    ShortCode& sc = shortCode();
    // A missing file is only reported to the caller from here on.
    sc.fileUtils.setPopupNotify(false);

    auto& services = boot.own<UpdateServices>("update services", sc);
    auto& view = boot.own<UpdateSceneView>("updateScene view");
    UpdateAppHooks hooks;
    hooks.startApplication = [&boot] { boot.create<MyAppGlobal, MyApp>("MyApp").run(); };
    // The desktop has no native alert: the alert is logged and the update scene stays.
    hooks.showAlert = [](const std::string& title, const std::string& message, const std::vector<std::string>&,
                         std::function<void(int)>) { logWARNING(title + ": " + message); };
    hooks.openUrl = [](const std::string& url) { cclog("open %s", url.c_str()); };
    hooks.endProgram = [&sc] { sc.director.end(); };
    ResourceUpdater::Services updaterServices{&sc.fileUtils, &services.http, &services.timers, &services.versions,
                                              engineMd5()};
    UpdateApp& app = boot.create<UpdateAppGlobal, UpdateApp>("update", PackageDefine::fromSettings(), updaterServices,
                                                             std::move(hooks), &view);
    // runUpdateScene: the scene is entered first; the application object finds it running.
    auto scene = UpdateScene::create(view, boot.options().platformCode);
    engine::startupMark("update scene");
    scene->setUpdater(&app.updater());
    enterScene(scene);
    app.run();
}

}  // namespace kv
