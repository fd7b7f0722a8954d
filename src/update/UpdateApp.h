#pragma once
// The update application's path with the download switch on: ask the update hosts in turn for
// the version description, compare versions, then update resources, fetch the second package,
// start the game, or stop at the store alert when another application version is announced.
//
// `runRootScene` then sets the resource search paths (the download cache's folders ahead of the
// bundle's, so a downloaded copy wins) and hands over to the application object through a hook.
// Showing the update scene is the caller's.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/ResourceUpdater.h"
#include "update/UpdateProgress.h"
#include "update/VersionInfo.h"

namespace engine {
class FileUtils;
}

namespace kv {

// The update switches (`packageDefine`).
struct PackageDefine {
    bool IS_DOWNLOAD_PACKAGE = false;
    // Base addresses (scheme and host, no trailing "/"), asked in turn.
    std::vector<std::string> HOSTS = {"http://update.kavoria.invalid", "https://update.kavoria.invalid"};
    std::string AppVersion = "0.0.0";
    std::string AREA_LIST_URL = "/res/version.xml";
    std::string storeUrl = "https://store.kavoria.invalid/app";

    using EnvLookup = std::function<const char*(const char* name)>;
    // The switches from settings: KAVORIA_DOWNLOAD_PACKAGE ("1", "true", "on"), KAVORIA_UPDATE_HOSTS
    // (addresses separated by ";" or ","), KAVORIA_STORE_URL. Only http and https addresses are
    // kept. `env` defaults to std::getenv.
    static PackageDefine fromSettings(const EnvLookup& env = {});
};

struct UpdateAppHooks {
    // Creates and runs the application object; the search paths are set by then. Called at most once.
    std::function<void()> startApplication;
    // A native alert; the listener gets the index of the pressed button.
    std::function<void(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                       std::function<void(int button)> listener)>
        showAlert;
    std::function<void(const std::string& url)> openUrl;
    std::function<void()> endProgram;
};

class UpdateApp {
public:
    // The version description: each request gives up after kAreaListTimeout seconds, and after
    // kMaxAreaListFailures failures in a row the game starts with the resources it has.
    static constexpr double kAreaListTimeout = 10;
    static constexpr int kMaxAreaListFailures = 8;
    static constexpr const char* kAlertTitle = "游戏更新";
    static constexpr const char* kAlertMessage = "请重新下载并安装最新版本！";
    static constexpr const char* kAlertButton = "下载游戏";

    UpdateApp(PackageDefine settings, ResourceUpdater::Services services, UpdateAppHooks hooks,
              UpdateProgressView* view = nullptr);
    ~UpdateApp();
    UpdateApp(const UpdateApp&) = delete;
    UpdateApp& operator=(const UpdateApp&) = delete;

    // After the update scene is entered: start at once with the switch off, else ask the
    // first host 1/30 s later.
    void run();
    void initAreaList();
    void checkUpdate();
    // Works once; later calls do nothing. Script archives are never loaded: one that is found
    // is logged and skipped. 1/30 s later the search paths are set and the application starts.
    void runRootScene();

    // The 38 search folders, in lookup order (5 and 9 are the same folder).
    static const std::array<const char*, 38>& searchFolders();
    // Adds the folders, each prefixed by `roots`, at the end of the search paths, or in front
    // (still in table order) when `front` is true.
    static void addSeatchPath(engine::FileUtils& files, const std::string& roots = "", bool front = false);

    const PackageDefine& settings() const { return _settings; }
    const VersionDescription& description() const { return _description; }
    int hostIndex() const { return _hostIndex; }  // 1-based, the next host to ask
    bool alertShown() const { return _alertShown; }
    ResourceUpdater& updater() { return _updater; }
    UpdateProgress& progress() { return _progress; }
    const UpdateAppHooks& hooks() const { return _hooks; }

private:
    void retryAreaList();
    void later(double seconds, std::function<void()> fn);

    PackageDefine _settings;
    ResourceUpdater::Services _services;
    UpdateAppHooks _hooks;
    ResourceUpdater _updater;
    UpdateProgress _progress;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    VersionDescription _description;
    int _hostIndex = 1;
    int _attempt = 0;
    int _failures = 0;
    std::shared_ptr<HttpRequest> _request;
    bool _once = false;
    bool _alertShown = false;
};

}  // namespace kv
