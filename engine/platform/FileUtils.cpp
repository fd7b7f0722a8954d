/*
 * Finds, reads, writes and manages files by name. Relative names are read through an ordered list
 * of search folders, with found paths cached, while changes to files go to the writable folder;
 * absolute paths bypass both. The search folders are derived from the resource root and the given
 * specs, so each change to either must rebuild them, which also empties the cache. Removing or
 * renaming a file drops its cached path. Writing a file does not create its parent folder, so that
 * has to exist beforehand.
 */
#include "engine/platform/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace engine {

namespace {

// Lets callers append a name directly. An empty string becomes the root "/".
std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

bool isRegularFile(const std::string& p) {
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string currentDirectory() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    return ec ? std::string("./") : withSlash(p.string());
}

// The size test keeps the root: "/a//" becomes "/a", but "/" stays.
std::string trimTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// The single spec "" stands for the resource root itself.
FileUtils::FileUtils(const AppIdentity& identity)
    : _resourceRoot(currentDirectory()), _searchPathSpecs{""}, _writablePath(defaultWritablePath(identity)) {
    recomposeSearchPaths();
}

// Takes the first usable source: the application's own variable, XDG_DATA_HOME, HOME, then a
// hidden folder in the current directory. The first is used as it stands, without the
// application's folder added. With the name "demo" and only HOME=/home/u set, the result is
// "/home/u/.local/share/demo/". An unset variable and an empty one count the same.
std::string FileUtils::defaultWritablePath(const AppIdentity& identity, const EnvLookup& env) {
    auto get = [&](const char* name) -> std::string {
        const char* v = env ? env(name) : std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    const std::string folder = identity.name + "/";
    if (!identity.dataVariable.empty())
        if (auto v = get(identity.dataVariable.c_str()); !v.empty()) return withSlash(v);
    // XDG says a relative XDG_DATA_HOME is to be ignored.
    if (auto v = get("XDG_DATA_HOME"); isAbsolutePath(v)) return withSlash(v) + folder;
    if (auto v = get("HOME"); !v.empty()) return withSlash(v) + ".local/share/" + folder;
    return currentDirectory() + "." + folder;
}

// ---- search paths

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    // A relative root is joined to the current directory now, so a later change of directory does
    // not move it.
    _resourceRoot = withSlash(isAbsolutePath(path) ? path : currentDirectory() + path);
    recomposeSearchPaths();
}

// Folders are tried in list order, so one added in front overrides files of the same name further
// back.
void FileUtils::addSearchPath(const std::string& path, bool front) {
    if (front)
        _searchPathSpecs.insert(_searchPathSpecs.begin(), path);
    else
        _searchPathSpecs.push_back(path);
    recomposeSearchPaths();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    // Replaces the whole list, so "" must be among the paths if the resource root itself is still
    // to be searched.
    _searchPathSpecs = paths;
    recomposeSearchPaths();
}

void FileUtils::recomposeSearchPaths() {
    _searchPaths.clear();
    _searchPaths.reserve(_searchPathSpecs.size());
    // With the root "/app/", spec "img" gives "/app/img/" and spec "" gives "/app/".
    for (const auto& s : _searchPathSpecs) _searchPaths.push_back(isAbsolutePath(s) ? withSlash(s) : withSlash(_resourceRoot + s));
    // A name resolved under the old list may resolve elsewhere under the new one.
    _cache.clear();
}

// Returns an empty string when nothing is found. An absolute path comes back without any check
// that it exists. Only hits are cached, so a file that appears after a miss is found next time; a
// cached hit is not checked again, which is why removals must drop it.
std::string FileUtils::lookup(std::string_view name, bool notify) const {
    if (name.empty()) return {};
    if (isAbsolutePath(name)) return std::string(name);
    std::string key(name);
    if (auto it = _cache.find(key); it != _cache.end()) return it->second;
    for (const auto& dir : _searchPaths) {
        std::string candidate = dir + key;
        if (isRegularFile(candidate)) {
            _cache.emplace(key, candidate);
            return candidate;
        }
    }
    if (notify && _popupNotify) notice("file not found: " + key);
    return {};
}

std::string FileUtils::fullPathForFilename(std::string_view name) const { return lookup(name, true); }

// Lists each match in search order, skipping the cache, which holds just one path per name. Unlike
// the single lookup, it also checks that an absolute path exists.
std::vector<std::string> FileUtils::fullPathsForFilename(std::string_view name) const {
    std::vector<std::string> out;
    if (name.empty()) return out;
    if (isAbsolutePath(name)) {
        if (isRegularFile(std::string(name))) out.emplace_back(name);
        return out;
    }
    for (const auto& dir : _searchPaths) {
        std::string candidate = dir + std::string(name);
        if (isRegularFile(candidate)) out.push_back(std::move(candidate));
    }
    return out;
}

void FileUtils::purgeCachedEntries() { _cache.clear(); }

void FileUtils::forgetCachedPath(const std::string& fullPath) {
    // The cache is keyed by name, and several names can lead to one path, so the whole map is
    // walked.
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (it->second == fullPath)
            it = _cache.erase(it);
        else
            ++it;
    }
}

void FileUtils::notice(const std::string& message) const {
    if (_notice)
        _notice(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

// ---- writable directory

std::string FileUtils::getWritablePath() const {
    std::error_code ec;
    fs::create_directories(_writablePath, ec);  // a failure shows up at the first write
    return _writablePath;
}

void FileUtils::setWritablePath(const std::string& path) {
    // Only stores the path; the folder is created when getWritablePath is called.
    _writablePath = withSlash(isAbsolutePath(path) ? path : currentDirectory() + path);
}

std::string FileUtils::underWritable(std::string_view path) const {
    if (isAbsolutePath(path)) return std::string(path);
    return _writablePath + std::string(path);
}

// ---- reading

std::optional<std::string> FileUtils::readFile(std::string_view name) const {
    std::string full = lookup(name, true);
    if (full.empty()) return std::nullopt;
    std::ifstream in(full, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // An empty file skips the read and gives an empty string, not nullopt.
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        in.seekg(0, std::ios::beg);
        in.read(data.data(), size);
        // A short read counts as failure, so callers do not receive part of a file.
        if (in.gcount() != size) return std::nullopt;
    }
    return data;
}

// A missing file and an empty one look alike here; readFile tells them apart.
std::string FileUtils::getStringFromFile(std::string_view name) const { return readFile(name).value_or(std::string()); }

bool FileUtils::isFileExist(std::string_view name) const {
    if (isAbsolutePath(name)) return isRegularFile(std::string(name));
    // Asks without a notice, because a missing file is an ordinary answer here.
    return !lookup(name, false).empty();
}

int64_t FileUtils::getFileSize(std::string_view name) const {
    std::string full = isAbsolutePath(name) ? std::string(name) : lookup(name, false);
    struct stat st {};
    // -1 means no regular file, which keeps it distinct from 0 for an empty one.
    if (full.empty() || ::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// ---- writing

bool FileUtils::writeFile(std::string_view path, std::string_view data) const {
    if (path.empty()) return false;
    return writeFileAtomically(underWritable(path), data);
}

// Writes a temporary file and renames it over the target, so a reader opening the path sees either
// the old content or the complete new one.
bool FileUtils::writeFileAtomically(const std::string& fullPath, std::string_view data) {
    if (fullPath.empty() || fullPath.back() == '/') return false;
    static std::atomic<unsigned> counter{0};
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // Process id and counter keep simultaneous writers, in this process or another, off each
    // other's file.
    std::string tmp = fullPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = data.data();
    size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        // write may accept fewer bytes than asked, so the loop moves on by what was taken and
        // retries when a signal interrupts it.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must be on disk before the rename makes it the file's content.
    if (ok && ::fsync(fd) != 0) ok = false;
    // Closes even after an earlier failure, to release the descriptor, and counts an error
    // reported only now. The rename happens only if all steps so far succeeded.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), fullPath.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable; best effort.
    auto slash = fullPath.find_last_of('/');
    // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
    std::string dir = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : fullPath.substr(0, slash));
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// ---- folders and entries

std::string FileUtils::resolveDirectory(std::string_view path) const {
    if (path.empty()) return {};
    if (isAbsolutePath(path)) return std::string(path);
    for (const auto& dir : _searchPaths) {
        std::string candidate = dir + std::string(path);
        if (isDirectory(candidate)) return candidate;
    }
    return {};
}

bool FileUtils::isDirectoryExist(std::string_view path) const {
    std::string full = resolveDirectory(path);
    return !full.empty() && isDirectory(full);
}

bool FileUtils::createDirectory(std::string_view path) const {
    if (path.empty()) return false;
    std::string full = trimTrailingSlashes(underWritable(path));
    std::error_code ec;
    fs::create_directories(full, ec);
    // Success means the folder is there at the end, whether or not this call made it.
    return isDirectory(full);
}

bool FileUtils::createDirectoryLevel(std::string_view path) const {
    if (path.empty()) return false;
    std::string full = trimTrailingSlashes(underWritable(path));
    if (isDirectory(full)) return true;
    // Makes one level only, so a missing parent is a failure. The second test accepts a folder
    // that someone else created after the first one.
    return ::mkdir(full.c_str(), 0755) == 0 || isDirectory(full);
}

bool FileUtils::removeFile(std::string_view path) {
    if (path.empty()) return false;
    std::string full = underWritable(path);
    // Folders are refused here; removeDirectory handles them.
    if (!isRegularFile(full)) return false;
    forgetCachedPath(full);
    return ::unlink(full.c_str()) == 0;
}

bool FileUtils::removeDirectory(std::string_view path) {
    if (path.empty()) return false;
    std::string full = trimTrailingSlashes(underWritable(path));
    if (!isDirectory(full)) return false;
    std::error_code ec;
    fs::remove_all(full, ec);
    // Cached names under the folder would now point at nothing.
    std::string prefix = withSlash(full);
    for (auto it = _cache.begin(); it != _cache.end();) {
        // The closing slash in the prefix keeps neighbours: "/d/a/" matches "/d/a/x" but not
        // "/d/ab/x".
        if (it->second.compare(0, prefix.size(), prefix) == 0)
            it = _cache.erase(it);
        else
            ++it;
    }
    // False can also mean that only part of the contents was deleted.
    return !ec && !isDirectory(full);
}

bool FileUtils::renameFile(std::string_view oldPath, std::string_view newPath) {
    if (oldPath.empty() || newPath.empty()) return false;
    std::string from = underWritable(oldPath), to = underWritable(newPath);
    // An existing file at the new path is replaced. The cache is touched only once the rename has
    // succeeded.
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    forgetCachedPath(from);
    forgetCachedPath(to);
    return true;
}

std::vector<std::string> FileUtils::listFiles(std::string_view dirPath) const {
    std::vector<std::string> out;
    // Only the first search folder containing this directory is listed; matches in later ones are
    // not merged in.
    std::string full = resolveDirectory(dirPath);
    if (full.empty() || !isDirectory(full)) return out;
    std::string base = withSlash(full);
    std::error_code ec;
    for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = base + it->path().filename().string();
        // A separate error code keeps one entry that cannot be examined from ending the loop; it
        // is listed without a slash.
        std::error_code tec;
        if (it->is_directory(tec)) entry.push_back('/');
        out.push_back(std::move(entry));
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace engine
