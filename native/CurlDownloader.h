#pragma once
// Desktop downloader on a libcurl multi handle, driven by `poll` (no threads of its own, no
// blocking). Files land in one folder, named by a hash of their address; a partly written file
// keeps the suffix ".part" until its transfer succeeded, so a half file is never handed out.

#include <cstdint>
#include <memory>
#include <string>

#include "native/FileDownloader.h"

namespace native {

class CurlDownloader : public FileDownloader {
public:
    struct Options {
        int64_t maxBytes = 8 * 1024 * 1024;  // larger answers are cut off and dropped
        long timeoutSeconds = 30;
    };

    explicit CurlDownloader(std::string folder);
    CurlDownloader(std::string folder, Options options);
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
    std::unique_ptr<Impl> _impl;
};

}  // namespace native
