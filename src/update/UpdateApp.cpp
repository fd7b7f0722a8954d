/*
 * Runs the start-up update and then hands over to the game. run leads to initAreaList, which asks
 * the hosts in turn for a version description, and checkUpdate turns that into a store alert, an
 * updater run or no update. Failures to get a description also end in runRootScene, which acts
 * once, adds the search folders and calls the startApplication hook; the store alert does not lead
 * there. Callbacks check _alive before they touch the object.
 */
#include "update/UpdateApp.h"

#include <cstdlib>
#include <cstring>

#include "app/kavoria/kv_log.h"
#include "engine/platform/FileUtils.h"
#include "update/Md5List.h"

namespace kv {
namespace {

// More progress notices than this and the request is given up as stuck.
constexpr int kMaxProgressNotices = 100;

// Closing slashes are dropped because initAreaList appends the list's address part directly to the
// host. Empty entries, as between the separators of "a;;b", are skipped without a warning.
std::vector<std::string> addressList(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(";,", start);
        if (end == std::string_view::npos) end = text.size();
        std::string address = trim(text.substr(start, end - start));
        start = end + 1;
        while (!address.empty() && address.back() == '/') address.pop_back();
        if (address.empty()) continue;
        if (isFetchableAddress(address))
            out.push_back(address);
        else
            logWARNING("update host ignored (not an http or https address): " + address);
    }
    return out;
}

}  // namespace

PackageDefine PackageDefine::fromSettings(const EnvLookup& env) {
    auto get = [&env](const char* name) -> const char* { return env ? env(name) : std::getenv(name); };
    PackageDefine d;
    // Only these exact spellings switch the download on; any other value, "TRUE" included,
    // switches it off, while an unset variable keeps the default.
    if (const char* on = get("KAVORIA_DOWNLOAD_PACKAGE"))
        d.IS_DOWNLOAD_PACKAGE = !std::strcmp(on, "1") || !std::strcmp(on, "true") || !std::strcmp(on, "on");
    // A variable that is set replaces the whole host list, even when no entry in it is accepted;
    // run then starts the game without an update.
    if (const char* hosts = get("KAVORIA_UPDATE_HOSTS")) d.HOSTS = addressList(hosts);
    if (const char* store = get("KAVORIA_STORE_URL")) {
        if (isFetchableAddress(store))
            d.storeUrl = store;
        else
            logWARNING("store address ignored (not an http or https address)");
    }
    return d;
}

UpdateApp::UpdateApp(PackageDefine settings, ResourceUpdater::Services services, UpdateAppHooks hooks,
                     UpdateProgressView* view)
    : _settings(std::move(settings)),
      _services(services),
      _hooks(std::move(hooks)),
      _updater(services),
      _progress(&_updater, view) {
    // Once the updater has been started, this listener is the way on to the game; checkUpdate
    // itself does not call runRootScene after that.
    _progress.addListener([this] { runRootScene(); });
}

// The flag is lowered before the cancel, so a notice that cancel sends finds it false and starts
// no new attempt.
UpdateApp::~UpdateApp() {
    *_alive = false;
    if (_request) _request->cancel();
}

void UpdateApp::later(double seconds, std::function<void()> fn) {
    std::weak_ptr<bool> alive = _alive;
    _services.timers->performWithDelay(
        [alive, fn = std::move(fn)] {
            if (auto a = alive.lock(); a && *a) fn();
        },
        seconds);
}

void UpdateApp::run() {
    if (!_settings.IS_DOWNLOAD_PACKAGE) {
        runRootScene();
        return;
    }
    if (_settings.HOSTS.empty()) {
        logWARNING("update: no update host set; starting without update");
        runRootScene();
        return;
    }
    // Counts from 1; initAreaList subtracts 1 when it picks the host.
    _hostIndex = 1;
    later(1.0 / 30, [this] { initAreaList(); });
}

// _failures runs across all hosts, not for each one, and is not reset between them. Clearing
// _request also makes the callback ignore notices that arrive during the wait.
void UpdateApp::retryAreaList() {
    _request.reset();
    if (++_failures >= kMaxAreaListFailures) {
        logWARNING("update: no update host answered; starting with the resources at hand");
        runRootScene();
        return;
    }
    later(retryWait(1.0 / 30, _failures), [this] { initAreaList(); });
}

// Moves _hostIndex on before the answer is known, so each retry asks the next host: with two hosts
// the attempts go 1, 2, 1, 2.
void UpdateApp::initAreaList() {
    if (_hostIndex > static_cast<int>(_settings.HOSTS.size())) _hostIndex = 1;
    std::string url = _settings.HOSTS[_hostIndex - 1] + _settings.AREA_LIST_URL;
    cclog("update: %s", url.c_str());
    ++_hostIndex;
    int attempt = ++_attempt;
    auto progressCount = std::make_shared<int>(0);
    std::weak_ptr<bool> alive = _alive;
    _request = _services.http->get(url, kAreaListTimeout, [this, alive, attempt, progressCount](const HttpNotice& n) {
        if (auto a = alive.lock(); !a || !*a) return;
        // A late notice of an attempt that was already given up starts nothing.
        if (attempt != _attempt || !_request) return;
        if (n.kind == HttpNotice::Kind::Progress && n.errorCode == 0) {
            // The 101st progress notice gives the attempt up. The counter is made anew for each
            // attempt and shared with its callback.
            if (++*progressCount > kMaxProgressNotices) {
                _request->cancel();
                retryAreaList();
            }
            return;
        }
        if (n.kind != HttpNotice::Kind::Completed) {
            retryAreaList();
            return;
        }
        if (n.status == 200) {
            VersionParse parsed = readVersionDescription(n.body);
            if (parsed.ok()) {
                _description = parsed.description;
                // Resources are looked at first, so a description with both resources and areas
                // goes through the update check; one with areas alone starts the game.
                if (_description.resources) {
                    _request.reset();
                    checkUpdate();
                    return;
                }
                if (_description.areas) {
                    _request.reset();
                    runRootScene();
                    return;
                }
            } else {
                logWARNING("update: version description: " + parsed.error);
            }
        }
        // Reached by a status other than 200, a description that cannot be parsed, and one with
        // neither resources nor areas: each counts as a failure and the next host is asked.
        retryAreaList();
    });
    if (!_request) retryAreaList();
}

void UpdateApp::checkUpdate() {
    if (!_description.resources) {
        runRootScene();
        return;
    }
    auto resversion = _description.resversion();
    UpdateStep step = decideUpdate(resversion, _description.appversion(), _settings.AppVersion,
                                   _updater.getVersion("resversion"), _updater.getVersion("SecondRes"));
    // This way does not start the game: the alert's button opens the store address and then ends
    // the program, each through its hook if that is set.
    if (step == UpdateStep::StoreAlert) {
        _alertShown = true;
        if (_hooks.showAlert)
            _hooks.showAlert(kAlertTitle, kAlertMessage, {kAlertButton}, [this](int) {
                if (_hooks.openUrl) _hooks.openUrl(_settings.storeUrl);
                if (_hooks.endProgram) _hooks.endProgram();
            });
        return;
    }
    if (step == UpdateStep::RunRoot) {
        runRootScene();
        return;
    }
    auto base = _description.baseAddress();
    // Checked only now, since the steps above need no base address; a description without a usable
    // one still lets the game start.
    if (!base || !isFetchableAddress(*base)) {
        logWARNING("update: the version description names no http or https base address; starting without update");
        runRootScene();
        return;
    }
    // Must come before update or updateSecond, which build the download address from these values
    // at once.
    _updater.setResource(resversion, *base);
    auto handler = [this](const std::string& event, const engine::Value& value) { _progress.updateHandler(event, value); };
    if (step == UpdateStep::Update)
        _updater.update(handler);
    else
        _updater.updateSecond(handler);
}

// The order matters, as addSeatchPath keeps it. The array size must match the entries: with fewer,
// the rest would be null pointers, which addSeatchPath would join to a string.
const std::array<const char*, 38>& UpdateApp::searchFolders() {
    static const std::array<const char*, 38> folders = {
        "src", "src/libs", "src/libs/protobuf", "src/app", "src/app/kavoria", "src/app/game",
        "src/app/game/machine", "src/app/model", "src/app/kavoria", "src/app/pb", "src/app/ui",
        "src/app/ui/scenes", "src/app/ui/dialogs", "src/app/utils", "res", "res/3dmodel", "res/fonts",
        "res/sounds", "res/sounds/ZiravAzuza", "res/sounds/Dolphin", "res/sounds/Volcano", "res/sounds/1v1",
        "res/hall", "res/hall/bigworld", "res/hall/bigworld/building", "res/hall/bigworld/map", "res/hall/mgm",
        "res/hall/mgm/machine", "res/hall/mgm/map", "res/frameAnim", "res/lover", "res/ZiravAzuza",
        "res/ZiravAzuza/PayTable", "res/common", "res/particle", "res/sounds/SpecialBonus",
        "res/sounds/DailyBonus", "res/sounds/SuperSale"};
    return folders;
}

// The root and the folder are joined as they are, so a root that is not empty must end in "/":
// "x/" gives "x/src".
void UpdateApp::addSeatchPath(engine::FileUtils& files, const std::string& roots, bool front) {
    const auto& folders = searchFolders();
    if (front) {
        // Prepended last to first, so that they stand in table order.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) files.addSearchPath(roots + *it, true);
    } else {
        for (const char* f : folders) files.addSearchPath(roots + f);
    }
}

void UpdateApp::runRootScene() {
    // Several ways lead here, among them the listener of _progress and the failed host search;
    // only the first call starts the game.
    if (_once) return;
    _once = true;
    // This build runs no code from archives, downloaded or shipped.
    for (const char* archive : {"framework.zip", "game.zip"})
        if (_services.files->isFileExist(archive))
            logWARNING(std::string("script archive ") + archive + " found and skipped: no code is loaded from archives");
    later(1.0 / 30, [this] {
        engine::FileUtils& files = *_services.files;
        // Files stored by the updater in this run must be found.
        files.purgeCachedEntries();
        // The cache's folders are added ahead of the second set, so that a downloaded file is
        // looked for before one of the same name there. Both sets must be in place before
        // startApplication, which may load files at once.
        addSeatchPath(files, files.getWritablePath() + "cached_res/");
        addSeatchPath(files);
        if (_hooks.startApplication) _hooks.startApplication();
    });
}

}  // namespace kv
