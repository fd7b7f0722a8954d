#pragma once
// The update application's path with the download switch on: ask the update hosts in turn for
// the version description, compare versions, then update resources, fetch the second package,
// start the game, or stop at the store alert when another application version is announced.
//
// Showing the update scene and the start itself (archives, search paths, the application
// object) belong to the start-up sequence, which this object calls through `runRootScene`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/ResourceUpdater.h"
#include "update/UpdateProgress.h"
#include "update/VersionInfo.h"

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
    // The start: archives, search paths, the application object. Called at most once.
    std::function<void()> runRootScene;
    // A native alert; the listener gets the index of the pressed button.
    std::function<void(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                       std::function<void(int button)> listener)>
        showAlert;
    std::function<void(const std::string& url)> openUrl;
    std::function<void()> endProgram;
};

class UpdateApp {
public:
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
    // Works once; later calls do nothing.
    void runRootScene();

    const PackageDefine& settings() const { return _settings; }
    const VersionDescription& description() const { return _description; }
    int hostIndex() const { return _hostIndex; }  // 1-based, the next host to ask
    bool alertShown() const { return _alertShown; }
    ResourceUpdater& updater() { return _updater; }
    UpdateProgress& progress() { return _progress; }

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
    std::shared_ptr<HttpRequest> _request;
    bool _once = false;
    bool _alertShown = false;
};

}  // namespace kv
