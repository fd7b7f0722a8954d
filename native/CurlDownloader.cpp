/*
 * Fetches http and https addresses into a folder under names computed from the address, so the
 * folder itself records what has been fetched. A download starts only if the file is neither there
 * nor on its way; its closing event removes the transfer entry, then stores the body or logs why
 * it failed. The request callbacks hold the shared state weakly, so an event that arrives after
 * the downloader is gone does nothing.
 */
#include "native/CurlDownloader.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/platform/HttpClient.h"
#include "native/NativeLog.h"

namespace native {

namespace fs = std::filesystem;

namespace {

bool allowedScheme(const std::string& url) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    return starts("http://") || starts("https://");
}

// The address without query and fragment, for log lines (query strings may carry keys).
std::string withoutQuery(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

struct CurlDownloader::Impl {
    std::string folder;
    Options options;
    std::unique_ptr<engine::HttpClient> own;
    // The client in use, either own or one passed in. A passed client must outlive the downloader,
    // whose destructor cancels through it.
    engine::HttpClient* http = nullptr;
    std::map<std::string, engine::HttpRequestId> transfers;  // by address

    void finish(const std::string& url, const engine::HttpEvent& ev) {
        // Erased whatever the outcome, so a failed or cancelled address can be requested again.
        transfers.erase(url);
        if (ev.kind == engine::HttpEvent::Kind::Cancelled) return;
        if (ev.kind == engine::HttpEvent::Kind::Completed && ev.status == 200) return store(url, ev.body);
        const std::string why = ev.kind == engine::HttpEvent::Kind::Completed ? "status " + std::to_string(ev.status)
                                : ev.overLimit                                ? std::string("too large")
                                                                              : ev.reason;
        log("download failed: " + withoutQuery(url) + " (" + why + ")");
    }

    // Writes to a ".part" file and renames it only when complete, so localPath never finds a
    // half-written file under the final name.
    void store(const std::string& url, const std::string& body) {
        const std::string finalPath = (fs::path(folder) / fileNameFor(url)).string();
        const std::string partPath = finalPath + ".part";
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::FILE* f = std::fopen(partPath.c_str(), "wb");
        bool ok = f && std::fwrite(body.data(), 1, body.size(), f) == body.size();
        // Buffered bytes may reach the disk only at fclose, so a full disk can first show up here.
        if (f && std::fclose(f) != 0) ok = false;
        if (ok) fs::rename(partPath, finalPath, ec);
        // When ok is true, ec holds the result of the rename; a folder that could not be created
        // shows up earlier as a failed fopen.
        if (!ok || ec) {
            fs::remove(partPath, ec);
            log("download: cannot store " + withoutQuery(url) + " in " + folder);
        }
    }
};

CurlDownloader::CurlDownloader(std::string folder, engine::HttpClient* http)
    : CurlDownloader(std::move(folder), Options{}, http) {}

CurlDownloader::CurlDownloader(std::string folder, Options options, engine::HttpClient* http)
    : _impl(std::make_shared<Impl>()) {
    _impl->folder = std::move(folder);
    _impl->options = options;
    if (!http) {
        _impl->own = std::make_unique<engine::HttpClient>();
        http = _impl->own.get();
    }
    _impl->http = http;
}

CurlDownloader::~CurlDownloader() {
    // The listeners hold the state weakly: their Cancelled notices find nothing.
    for (const auto& [url, id] : _impl->transfers) _impl->http->cancel(id);
}

// The hash covers the whole address, so "a.png?v=1" and "a.png?v=2" get different files, while the
// extension comes from the part before the query: both are 16 hex digits plus ".png". Names must
// stay stable between runs, or files already stored are no longer found.
std::string CurlDownloader::fileNameFor(const std::string& url) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : url) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    std::string name = hex;
    const std::string path = withoutQuery(url);
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = path.substr(dot + 1);
        bool plain = !ext.empty() && ext.size() <= 5;
        for (char c : ext) plain = plain && std::isalnum(static_cast<unsigned char>(c));
        if (plain) name += "." + ext;
    }
    return name;
}

void CurlDownloader::download(const std::string& url) {
    if (!allowedScheme(url)) {
        log("download refused (not http or https): " + withoutQuery(url));
        return;
    }
    // A stored file is never fetched again, even if the server's copy has changed.
    if (!localPath(url).empty() || _impl->transfers.count(url)) return;
    engine::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = static_cast<double>(_impl->options.timeoutSeconds);
    request.maxBodyBytes = static_cast<uint64_t>(_impl->options.maxBytes);
    std::weak_ptr<Impl> state = _impl;
    const engine::HttpRequestId id = _impl->http->get(request, [state, url](const engine::HttpEvent& ev) {
        // Progress must not reach finish, which would drop the transfer while it is still running.
        if (ev.kind == engine::HttpEvent::Kind::Progress) return;
        if (auto impl = state.lock()) impl->finish(url, ev);
    });
    _impl->transfers.emplace(url, id);
}

std::string CurlDownloader::localPath(const std::string& url) const {
    const fs::path p = fs::path(_impl->folder) / fileNameFor(url);
    // With the error code, a missing file or folder gives "" instead of an exception.
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

void CurlDownloader::poll() {
    // Only an own client is polled here; a passed one is left to whoever supplied it, and
    // downloads move on only as that client is driven.
    if (_impl->own) _impl->own->poll();
}

int CurlDownloader::inFlight() const { return static_cast<int>(_impl->transfers.size()); }

void CurlDownloader::wait(int ms) { _impl->http->wait(ms); }

}  // namespace native
