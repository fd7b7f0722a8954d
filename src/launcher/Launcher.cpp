/*
 * Runs a start-up update as a chain of callbacks that ends in one call of the runApp hook. start()
 * clears the pass and arms a timer for check(), which settles the current list and requests the
 * launcher archive. onNotice() hands each finished download to its handler, which sends the next
 * request: the archive, the list, then the changed files one by one. Files wait under a staged
 * name until finish() renames them, and end() closes the run from whichever step reached it.
 */
#include "launcher/Launcher.h"

#include <algorithm>
#include <map>

#include "app/kavoria/kv_log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/ZipArchive.h"
#include "update/SafePath.h"

namespace kv {

Launcher::Launcher(std::string server, Services services, Hooks hooks, LauncherView* view)
    : _server(std::move(server)),
      _s(services),
      _hooks(std::move(hooks)),
      _view(view),
      _platform(platformName(_hooks.platformCode)),
      _model(modelName(_hooks.platformCode)) {}

Launcher::~Launcher() {
    *_alive = false;
    // The alive flag is already false here, so a notice delivered from inside cancel() is dropped
    // by the lambda in request().
    if (_request) _request->cancel();
}

std::string Launcher::platformName(int code) {
    switch (code) {
        case 0: return "windows";
        case 2: return "mac";
        case 3: return "android";
        case 4:
        case 5: return "ios";
        case 10: return "winrt";
        case 11: return "wp8";
        default: return "unknown";
    }
}

// Tells apart codes 4 and 5, which platformName() both maps to "ios".
std::string Launcher::modelName(int code) {
    if (code == 4) return "iphone";
    if (code == 5) return "ipad";
    return "unknown";
}

const char* Launcher::retName(UpdateRetType t) {
    switch (t) {
        case UpdateRetType::SUCCESSED: return "SUCCESSED";
        case UpdateRetType::NETWORK_ERROR: return "NETWORK_ERROR";
        case UpdateRetType::MD5_ERROR: return "MD5_ERROR";
        case UpdateRetType::OTHER_ERROR: return "OTHER_ERROR";
    }
    return "";
}

std::string Launcher::updDir() const { return _s.files->getWritablePath() + "upd/"; }

// performWithDelay() returns nothing to cancel, so the callback carries a weak flag and does
// nothing once the launcher is gone.
void Launcher::later(double seconds, std::function<void()> fn) {
    std::weak_ptr<bool> alive = _alive;
    _s.timers->performWithDelay(
        [alive, fn = std::move(fn)] {
            if (auto a = alive.lock(); a && *a) fn();
        },
        seconds);
}

bool Launcher::acceptName(const std::string& name) const {
    // The launcher's own files are not the list's to overwrite, and a staged name would
    // collide with the staging copy of another file.
    if (name == fListName || name == std::string(fListName) + updateFilePostfix) return false;
    // A prefix test: a name such as "lib/launcher.zip.old" is refused along with the archive
    // itself.
    if (name.starts_with(std::string(libDir) + lcherZipName)) return false;
    if (name.ends_with(updateFilePostfix)) return false;
    return resolvesInside(updDir(), name);
}

// For "a/b/c.png" this creates "upd/a/b"; a name without a slash needs nothing, as check() has
// already made "upd/".
bool Launcher::ensureParents(const std::string& name) const {
    auto slash = name.rfind('/');
    if (slash == std::string::npos) return true;
    return _s.files->createDirectory(path(name.substr(0, slash)));
}

// _restarts and _attempt keep their values: the first feeds the cap in restart(), the second keeps
// notices from an earlier pass stale.
void Launcher::start() {
    _current.reset();
    _new.reset();
    _toFetch.clear();
    _fetchIndex = 0;
    _downloaded.clear();
    _toRemove.clear();
    _total = 0;
    _fetched = 0;
    later(0.1, [this] { check(); });
}

// With the cap at 2, the first two calls begin another pass and the third ends with OTHER_ERROR. A
// version mismatch in check() uses up a restart just as a new archive does.
void Launcher::restart() {
    // The entry runs again; a server that keeps sending another archive cannot loop it for ever.
    if (_restarts >= kMaxRestarts) {
        logWARNING("launcher: restarted too often");
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    ++_restarts;
    start();
}

void Launcher::check() {
    _s.files->createDirectory(updDir());
    if (_s.files->isFileExist(path(fListName))) _current = parseFileList(_s.files->getStringFromFile(path(fListName)));
    if (_current) {
        // Stays 1 on other platforms, and when the hook is unset or returns nothing, so a stored
        // list must then carry appVersion 1 to be kept.
        int64_t code = 1;
        if (_platform == "android" || _platform == "ios")
            if (_hooks.appVersionCode)
                if (auto c = _hooks.appVersionCode()) code = *c;
        // Only the stored list can be in _current at this point. If it belongs to another native
        // build, the whole folder goes, and the next pass falls back to the packaged list.
        if (code != _current->appVersion) {
            _s.files->removeDirectory(updDir());
            restart();
            return;
        }
    }
    // Also reached when the stored list exists but does not parse. The packaged list is not
    // compared with the build's version code.
    if (!_current && _s.files->isFileExist(fListName)) _current = parseFileList(_s.files->getStringFromFile(fListName));
    const double cx = _hooks.width / 2, cy = _hooks.height / 2;
    if (_view) _view->showTitle({LauncherConfig::STR_LCHER_HAS_UPDATE, LauncherConfig::LCHER_FONT, 20, cx, cy - 60});
    // onFileList() dereferences _current without a test, so no request may go out without a list.
    if (!_current) {
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    request(std::string(libDir) + lcherZipName, RequestType::LAUNCHER, 30);
}

void Launcher::request(const std::string& name, RequestType type, double timeout) {
    // The lambda keeps its own copy of this number; once a newer request raises _attempt, notices
    // of the older one no longer match.
    int attempt = ++_attempt;
    std::weak_ptr<bool> alive = _alive;
    _request = _s.http->get(_server + urlPath(name), timeout, [this, alive, name, type, attempt](const HttpNotice& n) {
        if (auto a = alive.lock(); !a || !*a) return;
        onNotice(n, name, type, attempt);
    });
    if (!_request) end(UpdateRetType::NETWORK_ERROR);
}

void Launcher::onNotice(const HttpNotice& n, const std::string& name, RequestType type, int attempt) {
    if (attempt != _attempt || _result) return;
    // A progress notice with a nonzero error code is not handled here but falls through to the
    // failure branch below.
    if (n.kind == HttpNotice::Kind::Progress && n.errorCode == 0) {
        if (type == RequestType::RES) showProgress(n.received);
        return;
    }
    if (n.kind != HttpNotice::Kind::Completed || n.status != 200) {
        cclog("launcher: %s failed (%d)", name.c_str(), n.kind == HttpNotice::Kind::Completed ? n.status : n.errorCode);
        end(UpdateRetType::NETWORK_ERROR);
        return;
    }
    switch (type) {
        case RequestType::LAUNCHER: onLauncherArchive(n.body); break;
        case RequestType::FLIST: onFileList(n.body); break;
        case RequestType::RES: onResource(n.body); break;
    }
}

// Compares the download with the stored archive, or with the packaged one if none is stored. Equal
// checksums lead on to the file list; otherwise the new archive is stored and the pass starts
// over.
void Launcher::onLauncherArchive(const std::string& body) {
    _s.files->createDirectoryLevel(path(libDir));
    const std::string stored = path(std::string(libDir) + lcherZipName);
    std::optional<std::string> local;
    if (_s.files->isFileExist(stored))
        local = _s.files->readFile(stored);
    else if (_s.files->isFileExist(std::string(libDir) + lcherZipName))
        local = _s.files->readFile(std::string(libDir) + lcherZipName);
    if (local && launcherChecksum(*local) == launcherChecksum(body)) {
        request(fListName, RequestType::FLIST);
        return;
    }
    // A new archive is only stored, once it has shown itself to be a zip archive; nothing in it is run.
    const std::string staged = stored + updateFilePostfix;
    if (!_s.files->writeFile(staged, body) || !engine::ZipArchive::open(staged)) {
        _s.files->removeFile(staged);
        logWARNING("launcher: the launcher archive is not a zip archive");
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    if (!_s.files->renameFile(staged, stored)) {
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    // The next pass fetches the archive again; if it matches the copy just stored, the file list
    // is requested.
    restart();
}

void Launcher::onFileList(const std::string& body) {
    const std::string newList = path(std::string(fListName) + updateFilePostfix);
    // The raw text is kept because finish() reads it back and makes it the stored list.
    if (!_s.files->writeFile(newList, body)) {
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    _new = parseFileList(body);
    if (!_new) {
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    // Equal versions end the update at once, without comparing single files.
    if (_new->version == _current->version) {
        _s.files->removeFile(newList);
        end(UpdateRetType::SUCCESSED);
        return;
    }
    for (const auto& dir : _new->dirPaths) {
        if (resolvesInside(updDir(), dir))
            _s.files->createDirectory(path(dir));
        else
            logWARNING("launcher: refused folder " + dir);
    }

    std::map<std::string, FileInfo> current;
    // Names are struck from this map as the new list mentions them, so what remains at the end is
    // known only to the old list and becomes _toRemove.
    for (const auto& f : _current->fileInfoList) current[f.name] = f;
    for (const auto& f : _new->fileInfoList) {
        if (!acceptName(f.name)) {
            logWARNING("launcher: refused file " + f.name);
            current.erase(f.name);
            continue;
        }
        auto it = current.find(f.name);
        if (it != current.end()) {
            // Compares list against list; the installed file is not read. A missing or empty code
            // on either side counts as changed.
            bool same = f.code && it->second.code && !f.code->empty() && *f.code == *it->second.code;
            current.erase(it);
            if (same) continue;
            const std::string staged = path(f.name + updateFilePostfix);
            // A staged copy left by an earlier run is reused if it passes the checksum. It goes
            // straight to _downloaded and is not counted in _total.
            if (_s.files->isFileExist(staged)) {
                auto bytes = _s.files->readFile(staged);
                if (bytes && passesChecksum(*bytes, f.code)) {
                    _downloaded.push_back(f);
                    continue;
                }
            }
        }
        _toFetch.push_back(f);
        _total += f.size;
    }
    for (const auto& [name, info] : current)
        if (acceptName(name)) _toRemove.push_back(name);

    const double cx = _hooks.width / 2, cy = _hooks.height / 2;
    if (_view) {
        _view->showProgress({"0%", LauncherConfig::LCHER_FONT, 20, cx, cy - 20}, logoImage, cx, cy + _hooks.logoHeight / 2);
        _view->setTitleText(LauncherConfig::STR_LCHER_UPDATING_TEXT);
    }
    nextFile();
}

// Sizes come from the list. With _total 2000, _fetched 500 and 250 bytes received, the bar gets
// 37.5 and the text, cut to a whole number, "37%". The clamp holds the value at 100 when a file is
// longer than listed.
void Launcher::showProgress(int64_t currentBytes) {
    // Nothing left to fetch counts as done.
    double percent = _total > 0 ? static_cast<double>(_fetched + currentBytes) * 100.0 / static_cast<double>(_total) : 100.0;
    percent = std::clamp(percent, 0.0, 100.0);
    if (_view) _view->setProgress(percent, std::to_string(static_cast<int>(percent)) + "%");
}

// Requests one file at a time; onResource() advances _fetchIndex and calls back here until the
// list is used up.
void Launcher::nextFile() {
    showProgress(0);
    if (_fetchIndex < _toFetch.size()) {
        request(_toFetch[_fetchIndex].name, RequestType::RES);
        return;
    }
    finish();
}

void Launcher::onResource(const std::string& body) {
    const FileInfo& f = _toFetch[_fetchIndex];
    const std::string staged = path(f.name + updateFilePostfix);
    if (!ensureParents(f.name) || !resolvesInside(updDir(), f.name) || !_s.files->writeFile(staged, body)) {
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    if (!passesChecksum(body, f.code)) {
        _s.files->removeFile(staged);
        logWARNING("launcher: checksum mismatch " + f.name);
        end(UpdateRetType::MD5_ERROR);
        return;
    }
    _downloaded.push_back(f);
    // Adds the listed size, not the body's length, so the sum meets _total exactly after the last
    // file.
    _fetched += f.size;
    ++_fetchIndex;
    nextFile();
}

void Launcher::finish() {
    // Files first, the list last: a start cut short here still compares against the old list.
    for (const auto& f : _downloaded) {
        if (!_s.files->renameFile(path(f.name + updateFilePostfix), path(f.name))) {
            end(UpdateRetType::OTHER_ERROR);
            return;
        }
    }
    for (const auto& name : _toRemove) _s.files->removeFile(path(name));
    const std::string newList = path(std::string(fListName) + updateFilePostfix);
    auto text = _s.files->readFile(newList);
    // The text is parsed again before it replaces the stored list, so a damaged staged list ends
    // in OTHER_ERROR instead of being installed.
    if (!text || !parseFileList(*text) || !_s.files->writeFile(path(fListName), *text)) {
        end(UpdateRetType::OTHER_ERROR);
        return;
    }
    _s.files->removeFile(newList);
    end(UpdateRetType::SUCCESSED);
}

// The first result wins: later calls return at once, and onNotice() ignores notices once _result
// is set.
void Launcher::end(UpdateRetType result) {
    if (_result) return;
    _result = result;
    _request.reset();
    if (result != UpdateRetType::SUCCESSED) {
        cclog("launcher: update ended with %s", retName(result));
        _s.files->removeFile(path(fListName));
    }
    if (_hooks.runApp) _hooks.runApp(result);
}

}  // namespace kv
