#include "native/CurlDownloader.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include <curl/curl.h>

#include "native/NativeLog.h"

namespace native {

namespace fs = std::filesystem;

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool allowedScheme(const std::string& url) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    return starts("http://") || starts("https://");
}

// The address without query and fragment, for log lines (query strings may carry keys).
std::string withoutQuery(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

struct Transfer {
    std::string url;
    std::string partPath;
    std::string finalPath;
    std::FILE* file = nullptr;
    int64_t written = 0;
    int64_t maxBytes = 0;
    bool tooLarge = false;
};

size_t writeChunk(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->written + static_cast<int64_t>(n) > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // makes curl abort the transfer
    }
    if (std::fwrite(data, 1, n, t->file) != n) return 0;
    t->written += static_cast<int64_t>(n);
    return n;
}

}  // namespace

struct CurlDownloader::Impl {
    std::string folder;
    Options options;
    CURLM* multi = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;

    void finish(CURL* easy, CURLcode result) {
        auto it = transfers.find(easy);
        if (it == transfers.end()) return;
        Transfer& t = *it->second;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (t.file) std::fclose(t.file);
        t.file = nullptr;
        std::error_code ec;
        if (result == CURLE_OK && status == 200) {
            fs::rename(t.partPath, t.finalPath, ec);
            if (ec) log("download: cannot store " + withoutQuery(t.url) + ": " + ec.message());
        } else {
            fs::remove(t.partPath, ec);
            std::string why = t.tooLarge ? "too large" : result != CURLE_OK ? curl_easy_strerror(result)
                                                                             : "status " + std::to_string(status);
            log("download failed: " + withoutQuery(t.url) + " (" + why + ")");
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        transfers.erase(it);
    }
};

CurlDownloader::CurlDownloader(std::string folder) : CurlDownloader(std::move(folder), Options{}) {}

CurlDownloader::CurlDownloader(std::string folder, Options options) : _impl(std::make_unique<Impl>()) {
    globalInit();
    _impl->folder = std::move(folder);
    _impl->options = options;
    _impl->multi = curl_multi_init();
}

CurlDownloader::~CurlDownloader() {
    for (auto& [easy, t] : _impl->transfers) {
        curl_multi_remove_handle(_impl->multi, easy);
        curl_easy_cleanup(easy);
        if (t->file) std::fclose(t->file);
        std::error_code ec;
        fs::remove(t->partPath, ec);
    }
    curl_multi_cleanup(_impl->multi);
}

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
    if (!localPath(url).empty()) return;
    for (const auto& [easy, t] : _impl->transfers)
        if (t->url == url) return;

    std::error_code ec;
    fs::create_directories(_impl->folder, ec);
    auto t = std::make_unique<Transfer>();
    t->url = url;
    t->finalPath = (fs::path(_impl->folder) / fileNameFor(url)).string();
    t->partPath = t->finalPath + ".part";
    t->maxBytes = _impl->options.maxBytes;
    t->file = std::fopen(t->partPath.c_str(), "wb");
    if (!t->file) {
        log("download: cannot write in " + _impl->folder);
        return;
    }
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, _impl->options.timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeChunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_multi_add_handle(_impl->multi, easy);
    _impl->transfers.emplace(easy, std::move(t));
}

std::string CurlDownloader::localPath(const std::string& url) const {
    const fs::path p = fs::path(_impl->folder) / fileNameFor(url);
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

void CurlDownloader::poll() {
    if (_impl->transfers.empty()) return;
    int running = 0;
    curl_multi_perform(_impl->multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(_impl->multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) _impl->finish(msg->easy_handle, msg->data.result);
    }
}

int CurlDownloader::inFlight() const { return static_cast<int>(_impl->transfers.size()); }

void CurlDownloader::wait(int ms) {
    int ready = 0;
    curl_multi_poll(_impl->multi, nullptr, 0, ms, &ready);
}

}  // namespace native
