/*
 * Fetches a checksum list, compares it with the lists at hand and downloads the files that differ
 * into the cache folder. After setResource, update or updateSecond sets off a run: checkUpdate
 * gets the list, readMd5File fills the queue _md5Array, and several chains each take an entry,
 * download, check and store it, then take the next. Stored and given-up files both count in
 * _downloadIndex; when it reaches _md5Count the run ends, and updateFinalResInfo can save the
 * outcome.
 */
#include "update/ResourceUpdater.h"

#include <algorithm>

#include "app/kavoria/kv_log.h"
#include "engine/platform/FileUtils.h"
#include "update/SafePath.h"

namespace kv {

ResourceUpdater::ResourceUpdater(Services services) : _s(std::move(services)) {}

// The flag goes down before the requests are cancelled: _alive still exists while this body runs,
// so only its value can stop a callback fired by cancel from changing _requests under the loop.
ResourceUpdater::~ResourceUpdater() {
    *_alive = false;
    for (auto& [id, request] : _requests)
        if (request) request->cancel();
}

void ResourceUpdater::setResource(std::optional<std::string> resversion, std::string baseAddress) {
    _resversion = std::move(resversion);
    _base = std::move(baseAddress);
}

std::string ResourceUpdater::downloadPath() const { return _s.files->getWritablePath() + "cached_res/"; }

std::string ResourceUpdater::getVersion(const std::string& key) const { return _s.versions->getString(key); }

void ResourceUpdater::saveVersion(const std::string& key, const std::string& value) {
    _s.versions->setString(key, value);
}

bool ResourceUpdater::exists(const std::string& path) const { return _s.files->isFileExist(path); }

void ResourceUpdater::later(double seconds, std::function<void()> fn) {
    std::weak_ptr<bool> alive = _alive;
    _s.timers->performWithDelay(
        [alive, fn = std::move(fn)] {
            if (auto a = alive.lock(); a && *a) fn();
        },
        seconds);
}

void ResourceUpdater::send(const std::string& event, const engine::Value& value) {
    if (_handler) _handler(event, value);
}

void ResourceUpdater::update(Handler handler) { start(std::move(handler), false); }

void ResourceUpdater::updateSecond(Handler handler) { start(std::move(handler), true); }

// With base B and version 7, update asks for B/res/md5.txt and updateSecond for B/7/md51.txt; the
// files of the run are fetched under the same prefix.
void ResourceUpdater::start(Handler handler, bool second) {
    _handler = std::move(handler);
    _second = second;
    _downloadUrl = _base + "/";
    if (second) _downloadUrl += _resversion.value_or(std::string()) + "/";
    checkUpdate(second ? kSecondList : kResourceList);
}

// A 200 answer clears the failure count; any other status, a failure or an error code goes to
// retryList. A progress notice without an error code is neither and leaves the request running.
void ResourceUpdater::checkUpdate(const std::string& md5file) {
    int id = _nextRequestId++;
    std::weak_ptr<bool> alive = _alive;
    auto request = _s.http->get(_downloadUrl + md5file, kListTimeout, [this, alive, md5file, id](const HttpNotice& n) {
        if (auto a = alive.lock(); !a || !*a) return;
        if (n.kind == HttpNotice::Kind::Completed) {
            _requests.erase(id);
            if (n.status == 200) {
                _listFailures = 0;
                readMd5File(n.body);
            } else {
                retryList(md5file);
            }
        } else if (n.errorCode != 0 || n.kind == HttpNotice::Kind::Failed) {
            _requests.erase(id);
            retryList(md5file);
        }
    });
    send("state", "Check File");
    if (request)
        _requests[id] = std::move(request);
    else
        later(1.0 / 60, [this, md5file] { checkUpdate(md5file); });  // not at once: that would spin
}

// The 8th failure in a row ends the run with the same "success" event as a finished one, so the
// game starts; the raised error count is what tells updateFinalResInfo the difference.
void ResourceUpdater::retryList(const std::string& md5file) {
    ++_listFailures;
    if (_listFailures >= kMaxFailures) {
        logWARNING("update: the checksum list cannot be fetched; starting with the resources at hand");
        ++_errorCount;  // nothing was brought up to date: the versions are not saved
        _isEnd = true;
        send("success", "Enter Game");
        return;
    }
    // The first failure asks again at once; later ones wait longer each time.
    if (_listFailures == 1)
        checkUpdate(md5file);
    else
        later(retryWait(1.0 / 30, _listFailures - 1), [this, md5file] { checkUpdate(md5file); });
}

void ResourceUpdater::retryFile(const std::string& md5PairStr, const std::string& path, double firstWait) {
    const int failures = ++_failures[path];
    if (failures >= kMaxFailures) {
        logWARNING("update: no answer for " + path);
        _failures.erase(path);
        giveUp(path);
        return;
    }
    later(retryWait(firstWait, failures), [this, md5PairStr] { downloadFile(md5PairStr); });
}

// The list found at kResourceList is read first and the cache's own on top, so for a path in both,
// the checksum of the stored download counts.
Md5Map ResourceUpdater::readLocalMd5File() {
    Md5Map local;
    _s.files->createDirectoryLevel(downloadPath());
    if (_s.files->isFileExist(kResourceList)) md52table(local, _s.files->getStringFromFile(kResourceList));
    std::string cacheList = downloadPath() + "md5.txt";
    if (_s.files->isFileExist(cacheList)) {
        std::string text = _s.files->getStringFromFile(cacheList);
        if (!text.empty()) md52table(local, text);
    }
    return local;
}

void ResourceUpdater::readMd5File(const std::string& md5Str) {
    Md5Map remote;
    md52table(remote, md5Str);
    Md5Map local = readLocalMd5File();
    _md5Array.clear();
    for (const auto& [path, sum] : remote) {
        auto it = local.find(path);
        // Sums are compared exactly here, unlike in downloadFileBack: the same digest in another
        // letter case queues a download. Once stored, the file is recorded with the host's
        // spelling, so the next comparison matches.
        if (it == local.end() || it->second.empty() || it->second != sum) _md5Array.push_back(path + "@" + sum);
    }
    _maxsave = 0;
    _errorCount = 0;
    _md5Count = static_cast<int>(_md5Array.size());
    cclog("update queue: %d file(s)", _md5Count);
    // _localMd5Map is not filled on this way out; as _maxsave is 0, updateFinalResInfo does not
    // write it over the cache's list.
    if (_md5Count == 0) {
        send("success", "Enter Game");
        return;
    }
    send("downloadStart", "0/" + std::to_string(_md5Count));
    _downloadIndex = 0;
    _localMd5Map = std::move(local);
    int chains = std::min(kMaxChains, _md5Count);
    for (int i = 1; i <= chains; ++i) later(1.0 + i / 60.0, [this] { downloadNextFile(); });
}

// A chain that finds the queue empty stops here while others may still be downloading. Only the
// last file to settle brings the index up to the total, so callers must raise _downloadIndex
// before calling this; _isEnd keeps the final event to one.
void ResourceUpdater::downloadNextFile() {
    if (!_md5Array.empty()) {
        std::string entry = std::move(_md5Array.back());
        _md5Array.pop_back();
        later(1.0 / 60, [this, entry] { downloadFile(entry); });
    } else if (_downloadIndex >= _md5Count && !_isEnd) {
        _isEnd = true;
        later(0.5, [this] { send("success", "Enter Game"); });
    }
}

// Counts the file as settled, or the run could not end, and as an error, which keeps the versions
// from being saved. Its entry in _localMd5Map stays as it was, so the next comparison can queue it
// again.
void ResourceUpdater::giveUp(const std::string& path) {
    cclog("update: gave up %s", path.c_str());
    ++_downloadIndex;
    ++_errorCount;
    downloadNextFile();
}

void ResourceUpdater::downloadFile(const std::string& md5PairStr) {
    size_t at = md5PairStr.find('@');
    std::string path = md5PairStr.substr(0, at);
    // Refused before any request: the file would be stored outside the cache.
    if (!resolvesInside(downloadPath(), path)) {
        logWARNING("update: refused path " + path);
        giveUp(path);
        return;
    }
    int id = _nextRequestId++;
    std::weak_ptr<bool> alive = _alive;
    auto request = _s.http->get(_downloadUrl + urlPath(path), 60, [this, alive, md5PairStr, id](const HttpNotice& n) {
        if (auto a = alive.lock(); !a || !*a) return;
        downloadFileBack(n, md5PairStr, id);
    });
    if (request)
        _requests[id] = std::move(request);
    else
        later(1.0 / 50, [this, md5PairStr] { downloadFile(md5PairStr); });
}

void ResourceUpdater::downloadFileBack(const HttpNotice& n, const std::string& md5PairStr, int requestId) {
    if (n.kind == HttpNotice::Kind::Progress && n.errorCode == 0) return;
    _requests.erase(requestId);
    size_t at = md5PairStr.find('@');
    std::string path = md5PairStr.substr(0, at);
    if (n.kind != HttpNotice::Kind::Completed) {
        // Asking again for a body that can never be taken would never end.
        if (n.overLimit) {
            logWARNING("update: too large " + path);
            giveUp(path);
            return;
        }
        retryFile(md5PairStr, path, 1.0 / 50);
        return;
    }
    std::string sum = at == std::string::npos ? std::string() : md5PairStr.substr(at + 1);
    // An answer of 400 or above is final for this run; other codes than 200, such as 204, are
    // asked again.
    if (n.status >= 400) {
        giveUp(path);
        return;
    }
    if (n.status != 200) {
        retryFile(md5PairStr, path, 1.0 / 60);
        return;
    }
    _failures.erase(path);
    if (!sameChecksum(_s.md5(n.body), sum)) {
        logWARNING("update: checksum mismatch " + path);
        giveUp(path);
        return;
    }
    // A path that no longer resolves inside the cache also counts as a failed write. The body is
    // not kept, so each new try downloads it again.
    if (!saveFile(n.body, path)) {
        if (++_writeFailures[path] >= kMaxWriteFailures) {
            logWARNING("update: cannot store " + path);
            giveUp(path);
        } else {
            later(1.0 / 60, [this, md5PairStr] { downloadFile(md5PairStr); });
        }
        return;
    }
    _writeFailures.erase(path);
    _localMd5Map[path] = sum;
    ++_maxsave;
    ++_downloadIndex;
    send("progress", engine::Value::list({_downloadIndex, _md5Count}));
    // The counter returns to 0 only when the list was written; after a failed write it stays above
    // 100 and the next stored file tries again.
    if (_maxsave > kListWriteEvery && writeLocalMd5File()) _maxsave = 0;
    downloadNextFile();
}

bool ResourceUpdater::saveFile(const std::string& body, const std::string& filePath) {
    std::string root = downloadPath();
    // Checked again: the folders may have changed while the file was on its way.
    if (!resolvesInside(root, filePath)) return false;
    std::string target = root + filePath;
    if (!_s.files->isFileExist(target)) {
        // For "a/b/c.png" this makes "a", then "a/b" under the root, stopping at the first folder
        // that cannot be made.
        for (size_t slash = filePath.find('/'); slash != std::string::npos; slash = filePath.find('/', slash + 1))
            if (!_s.files->createDirectoryLevel(root + filePath.substr(0, slash))) return false;
    }
    return _s.files->writeFile(target, body);
}

bool ResourceUpdater::writeLocalMd5File() {
    return _s.files->writeFile(downloadPath() + "md5.txt", md5ListText(_localMd5Map));
}

// The list is written even after errors, so that files already stored need not be fetched again.
// The versions are saved only when nothing was given up.
void ResourceUpdater::updateFinalResInfo() {
    if (_maxsave > 0 && writeLocalMd5File()) _maxsave = 0;
    if (_errorCount == 0) {
        if (_resversion && !_resversion->empty() && *_resversion != getVersion("resversion"))
            saveVersion("resversion", *_resversion);
        if (_second) saveVersion("SecondRes", "2");
    } else {
        cclog("error load file %d", _errorCount);
    }
}

}  // namespace kv
