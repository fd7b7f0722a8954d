#pragma once
// File lookup and file access.
//
// Lookup: a relative name ("LoginScene.csb", "res/hall/LoginScene.csb") is tried against each
// search path in order; the first regular file found wins and is remembered in a cache of
// resolved paths until `purgeCachedEntries` (or a change of the search paths) clears it.
// Absolute names pass through untouched. Search paths given relative are taken relative to the
// resource root; the list starts as the resource root alone.
//
// Writes, folder creation, removal and renames take paths; a relative path there is taken
// relative to the writable directory, never to the process's working directory. Every write
// goes to a temporary file in the same folder that is then renamed over the target, so a crash
// never leaves a half-written file.
//
// Bytes travel in std::string. Single-threaded: use it from the main loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/AppIdentity.h"
#include "engine/base/Global.h"

namespace engine {

class FileUtils {
public:
    using NoticeHandler = std::function<void(const std::string& message)>;
    using EnvLookup = std::function<const char*(const char* name)>;

    // Resource root: the working directory; writable directory: `defaultWritablePath(identity)`.
    explicit FileUtils(const AppIdentity& identity = {});

    // Writable directory from the environment: $<identity.dataVariable>, else
    // $XDG_DATA_HOME/<name>, else $HOME/.local/share/<name>; always ends in "/". `env` defaults
    // to std::getenv.
    static std::string defaultWritablePath(const AppIdentity& identity, const EnvLookup& env = {});

    // ---- search paths
    // Changing the root re-resolves the relative search paths against it.
    void setDefaultResourceRootPath(const std::string& path);
    const std::string& getDefaultResourceRootPath() const { return _resourceRoot; }
    // Appends (or, with `front`, prepends) one folder. The same folder may appear twice.
    void addSearchPath(const std::string& path, bool front = false);
    // Replaces the whole list (the resource root is not implied: include "" for it).
    void setSearchPaths(const std::vector<std::string>& paths);
    // The folders as searched: absolute, each ending in "/".
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }

    // Full path of the first match, "" when there is none (with a notice when enabled).
    std::string fullPathForFilename(std::string_view name) const;
    // Every search path's copy of `name`, in search order (a downloaded copy before the bundled
    // one), for a reader that falls back when the first copy is damaged. No notice on a miss.
    std::vector<std::string> fullPathsForFilename(std::string_view name) const;
    void purgeCachedEntries();
    // Missing-file notices: on by default; off means a miss is only reported to the caller.
    void setPopupNotify(bool notify) { _popupNotify = notify; }
    bool isPopupNotify() const { return _popupNotify; }
    // Where notices go; by default to stderr.
    void setNoticeHandler(NoticeHandler handler) { _notice = std::move(handler); }

    // ---- writable directory
    // Ends in "/". The folder is created when asked for, if missing.
    std::string getWritablePath() const;
    void setWritablePath(const std::string& path);

    // ---- reading (names are looked up)
    std::optional<std::string> readFile(std::string_view name) const;
    std::string getStringFromFile(std::string_view name) const;  // "" when unreadable
    bool isFileExist(std::string_view name) const;               // no notice on a miss
    int64_t getFileSize(std::string_view name) const;            // -1 when missing

    // ---- writing (relative paths are under the writable directory)
    bool writeFile(std::string_view path, std::string_view data) const;
    // Temp file in the target's folder, flushed to disk, then renamed over the target.
    static bool writeFileAtomically(const std::string& fullPath, std::string_view data);

    // ---- folders and entries
    // Relative folders are looked up in the search paths.
    bool isDirectoryExist(std::string_view path) const;
    // Creates every missing level; true when the folder exists afterwards.
    bool createDirectory(std::string_view path) const;
    // Creates the last level only; fails when its parent is missing.
    bool createDirectoryLevel(std::string_view path) const;
    bool removeFile(std::string_view path);
    bool removeDirectory(std::string_view path);  // with its contents
    bool renameFile(std::string_view oldPath, std::string_view newPath);
    // Full paths of a folder's entries, sorted; folders end in "/". Relative folders are looked up.
    std::vector<std::string> listFiles(std::string_view dirPath) const;

    static bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

private:
    std::string lookup(std::string_view name, bool notify) const;
    std::string resolveDirectory(std::string_view path) const;
    std::string underWritable(std::string_view path) const;
    void recomposeSearchPaths();
    void forgetCachedPath(const std::string& fullPath);
    void notice(const std::string& message) const;

    std::string _resourceRoot;
    std::vector<std::string> _searchPathSpecs;  // as given
    std::vector<std::string> _searchPaths;      // as searched
    mutable std::unordered_map<std::string, std::string> _cache;
    std::string _writablePath;
    bool _popupNotify = true;
    NoticeHandler _notice;
};

// The instance the owner installed (the bootstrap, or a test).
struct FileUtilsTag {
    static constexpr const char name[] = "FileUtils";
};
using FileUtilsGlobal = Global<FileUtils, FileUtilsTag>;

}  // namespace engine
