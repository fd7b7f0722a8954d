#pragma once
// The older launcher: a self-contained start-up updater beside the update application.
//
// It compares the file list of its server with the stored (or packaged) one, downloads every
// changed file into "upd/" of the writable directory as name + ".upd", checks each, moves
// them into place at the end, removes the files the new list no longer names, and then runs
// the application object. There are no retries: any failure starts the game with what is in
// place, and the stored list is dropped so that the next start compares against the
// packaged one.
//
// Nothing downloaded is run: the launcher archive "lib/launcher.zip" is only checked to be a
// zip archive and stored.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/FileList.h"
#include "update/UpdateSeams.h"

namespace engine {
class FileUtils;
}

namespace kv {

// The launcher's settings (`launcher.config`).
struct LauncherConfig {
    static constexpr int DEBUG = 1;
    static constexpr bool DEBUG_FPS = true;
    static constexpr bool DEBUG_MEM = false;
    static constexpr bool LOAD_DEPRECATED_API = false;
    static constexpr bool LOAD_SHORTCODES_API = true;
    static constexpr const char* CONFIG_SCREEN_ORIENTATION = "landscape";
    static constexpr int CONFIG_SCREEN_WIDTH = 960;
    static constexpr int CONFIG_SCREEN_HEIGHT = 640;
    static constexpr const char* CONFIG_SCREEN_AUTOSCALE = "FIXED_HEIGHT";
    static constexpr const char* LCHER_FONT = "res/fonts/FZPangWa-M18T.ttf";
    static constexpr const char* STR_LCHER_HAS_UPDATE = "正在检测更新,请耐心等待...";
    static constexpr const char* STR_LCHER_UPDATING_TEXT = "正在更新数据资源,请耐心等待...";
};

// What the launcher draws, as its scene shows it.
class LauncherView {
public:
    struct Label {
        std::string text;
        std::string font;
        int size = 20;
        double x = 0, y = 0;
    };
    virtual ~LauncherView() = default;
    // The first text ("checking"), later changed to the "updating" text.
    virtual void showTitle(const Label& label) = 0;
    virtual void setTitleText(const std::string& text) = 0;
    // The progress text "0%" and the logo with the bar over it that fills from bottom to top.
    virtual void showProgress(const Label& percentLabel, const std::string& logoImage, double logoX, double logoY) = 0;
    virtual void setProgress(double percent, const std::string& text) = 0;
};

class Launcher {
public:
    enum class RequestType { LAUNCHER = 0, FLIST = 1, RES = 2 };
    enum class UpdateRetType { SUCCESSED = 0, NETWORK_ERROR = 1, MD5_ERROR = 2, OTHER_ERROR = 3 };

    static constexpr const char* fListName = "flist";
    static constexpr const char* libDir = "lib/";
    static constexpr const char* lcherZipName = "launcher.zip";
    static constexpr const char* updateFilePostfix = ".upd";
    static constexpr const char* logoImage = "launcher/logo.png";
    static constexpr double kDefaultTimeout = 30;
    // Restarts caused by a new launcher archive within one process; one is all a fresh archive needs.
    static constexpr int kMaxRestarts = 2;

    struct Services {
        engine::FileUtils* files = nullptr;
        HttpGetter* http = nullptr;
        Delayer* timers = nullptr;
    };
    struct Hooks {
        // The application object is loaded and run; called once per start, with the result.
        std::function<void(UpdateRetType)> runApp;
        // The native build version code; nothing when the call fails.
        std::function<std::optional<int64_t>()> appVersionCode;
        int platformCode = 1;  // the device's platform code
        double width = LauncherConfig::CONFIG_SCREEN_WIDTH, height = LauncherConfig::CONFIG_SCREEN_HEIGHT;
        double logoHeight = 0;
    };

    // `server`: the launcher server's base address, ending in "/" (its path ends in "udp/").
    Launcher(std::string server, Services services, Hooks hooks, LauncherView* view = nullptr);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // The scene entered: the check runs 0.1 s later.
    void start();

    static std::string platformName(int code);
    static std::string modelName(int code);
    static const char* retName(UpdateRetType t);

    const std::string& platform() const { return _platform; }
    const std::string& model() const { return _model; }
    std::string updDir() const;
    std::optional<UpdateRetType> result() const { return _result; }
    int restarts() const { return _restarts; }
    int64_t totalBytes() const { return _total; }

private:
    void check();
    void restart();
    void request(const std::string& name, RequestType type, double timeout = kDefaultTimeout);
    void onNotice(const HttpNotice& n, const std::string& name, RequestType type, int attempt);
    void onLauncherArchive(const std::string& body);
    void onFileList(const std::string& body);
    void nextFile();
    void onResource(const std::string& body);
    void finish();
    void end(UpdateRetType result);
    void showProgress(int64_t currentBytes);
    // A list name the launcher may touch: relative, inside "upd/", not one of its own files.
    bool acceptName(const std::string& name) const;
    std::string path(const std::string& name) const { return updDir() + name; }
    bool ensureParents(const std::string& name) const;
    void later(double seconds, std::function<void()> fn);

    std::string _server;
    Services _s;
    Hooks _hooks;
    LauncherView* _view;
    std::string _platform, _model;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    std::optional<FileList> _current;
    std::optional<FileList> _new;
    std::vector<FileInfo> _toFetch;
    size_t _fetchIndex = 0;
    std::vector<FileInfo> _downloaded;
    std::vector<std::string> _toRemove;
    int64_t _total = 0;
    int64_t _fetched = 0;
    std::optional<UpdateRetType> _result;
    int _restarts = 0;
    int _attempt = 0;
    std::shared_ptr<HttpRequest> _request;
};

}  // namespace kv
