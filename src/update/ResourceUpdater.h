#pragma once
// The resource updater: brings the download cache "cached_res/" of the writable directory up
// to date with the files an update host lists in its checksum list.
//
// Up to eight download chains run at once; each file is checked against its listed MD5 digest
// before it is stored, and the cache's own checksum list is rewritten every 101 stored files and
// at the end. Downloaded files are data: they are stored and found through the search paths,
// never run. A path that a list names is outside input and is refused, without a request,
// unless it stays inside the cache folder.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Value.h"
#include "update/Md5List.h"
#include "update/UpdateSeams.h"

namespace engine {
class FileUtils;
}

namespace kv {

class ResourceUpdater {
public:
    // Progress events: ("state", "Check File"), ("downloadStart", "0/N"),
    // ("progress", [settled, N]), ("success", "Enter Game").
    using Handler = std::function<void(const std::string& event, const engine::Value& value)>;

    struct Services {
        engine::FileUtils* files = nullptr;
        HttpGetter* http = nullptr;
        Delayer* timers = nullptr;
        VersionStore* versions = nullptr;
        Md5Hex md5;
    };

    // Checksum list paths on the host.
    static constexpr const char* kResourceList = "res/md5.txt";
    static constexpr const char* kSecondList = "md51.txt";
    static constexpr int kMaxChains = 8;
    // Stored files between two writes of the cache list: written at the 101st.
    static constexpr int kListWriteEvery = 100;
    // A file that cannot be written this often in a row is given up (a folder in the way, a full disk).
    static constexpr int kMaxWriteFailures = 3;
    // A checksum list request gives up after kListTimeout seconds (a file's after 60). Failures in
    // a row wait longer each time (retryWait); after kMaxFailures of them a file is given up, and
    // the list is too: the update ends without it and the game starts with what it has.
    static constexpr double kListTimeout = 15;
    static constexpr int kMaxFailures = 8;

    explicit ResourceUpdater(Services services);
    ~ResourceUpdater();
    ResourceUpdater(const ResourceUpdater&) = delete;
    ResourceUpdater& operator=(const ResourceUpdater&) = delete;

    // What the version description announced: the resource version (nothing when the attribute
    // is missing) and the base address of the files (no trailing "/").
    void setResource(std::optional<std::string> resversion, std::string baseAddress);

    void update(Handler handler);
    void updateSecond(Handler handler);
    // Writes what is pending and saves the versions; the update scene calls it once, on "success".
    void updateFinalResInfo();

    std::string getVersion(const std::string& key = "resversion") const;
    void saveVersion(const std::string& key, const std::string& value);
    bool exists(const std::string& path) const;
    void clean() {}

    // The download cache: writable directory + "cached_res/".
    std::string downloadPath() const;

    // Written by the update scene: the last event name and the text shown for it.
    std::string state;
    std::string stateValue;

    // Counters, for the scene and for tests.
    int md5Count() const { return _md5Count; }
    int downloadIndex() const { return _downloadIndex; }
    int errorCount() const { return _errorCount; }
    int maxsave() const { return _maxsave; }
    bool isEnd() const { return _isEnd; }
    const Md5Map& localMd5Map() const { return _localMd5Map; }
    const std::string& downloadUrl() const { return _downloadUrl; }

    // Building blocks, public so that the list handling can be tested on its own.
    void readMd5File(const std::string& md5Str);
    Md5Map readLocalMd5File();
    bool writeLocalMd5File();

private:
    void start(Handler handler, bool second);
    void checkUpdate(const std::string& md5file);
    void downloadNextFile();
    void downloadFile(const std::string& md5PairStr);
    void downloadFileBack(const HttpNotice& notice, const std::string& md5PairStr, int requestId);
    void giveUp(const std::string& path);
    void retryFile(const std::string& md5PairStr, const std::string& path, double firstWait);
    void retryList(const std::string& md5file);
    bool saveFile(const std::string& body, const std::string& filePath);
    void send(const std::string& event, const engine::Value& value);
    void later(double seconds, std::function<void()> fn);

    Services _s;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    std::optional<std::string> _resversion;
    std::string _base;

    std::string _downloadUrl;
    Handler _handler;
    bool _second = false;
    std::vector<std::string> _md5Array;
    int _md5Count = 0;
    int _downloadIndex = 0;
    int _errorCount = 0;
    int _maxsave = 0;
    Md5Map _localMd5Map;
    bool _isEnd = false;
    std::map<std::string, int> _writeFailures;
    std::map<std::string, int> _failures;  // by path: failed requests in a row
    int _listFailures = 0;

    int _nextRequestId = 1;
    std::map<int, std::shared_ptr<HttpRequest>> _requests;
};

}  // namespace kv
