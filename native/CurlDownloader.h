#pragma once
// Desktop downloader over the engine's HTTP client, so that the run has one curl multi handle
// for everything it fetches; no threads of its own, no blocking. Files land in one folder, named
// by a hash of their address; a file is written under the suffix ".part" and renamed once whole,
// so a half file is never handed out.

#include <cstdint>
#include <memory>
#include <string>

#include "native/FileDownloader.h"

namespace engine {
class HttpClient;
}

namespace native {

class CurlDownloader : public FileDownloader {
public:
    struct Options {
        int64_t maxBytes = 8 * 1024 * 1024;  // larger answers are cut off and dropped
        long timeoutSeconds = 30;
    };

    // `http`: the run's client, which its owner polls and keeps beyond the downloader. Without
    // one the downloader makes its own and polls it in poll() (tools and tests).
    explicit CurlDownloader(std::string folder, engine::HttpClient* http = nullptr);
    CurlDownloader(std::string folder, Options options, engine::HttpClient* http = nullptr);
    ~CurlDownloader() override;
    CurlDownloader(const CurlDownloader&) = delete;
    CurlDownloader& operator=(const CurlDownloader&) = delete;

    void download(const std::string& url) override;
    std::string localPath(const std::string& url) const override;
    void poll() override;

    // The file name an address is stored under (hash and, when the address shows one, its extension).
    static std::string fileNameFor(const std::string& url);
    int inFlight() const;
    // Waits up to `ms` for socket activity of the transfers; for tools and tests that have no frame loop.
    void wait(int ms);

private:
    struct Impl;
    std::shared_ptr<Impl> _impl;  // the requests' listeners hold it weakly
};

}  // namespace native
