#pragma once
// Fetches files by address into local storage, without blocking the main loop: `poll` is called
// once per frame and moves the transfers on.

#include <map>
#include <vector>
#include <string>

namespace native {

class FileDownloader {
public:
    virtual ~FileDownloader() = default;
    // Starts fetching the address unless its file is already there or on its way.
    virtual void download(const std::string& url) = 0;
    // The local file of the address once it is complete, else "".
    virtual std::string localPath(const std::string& url) const = 0;
    virtual void poll() = 0;
};

// Scriptable stand-in: records the addresses asked for; a test decides which have a file.
class FileDownloaderDouble : public FileDownloader {
public:
    void download(const std::string& url) override { _requested.push_back(url); }
    std::string localPath(const std::string& url) const override {
        auto it = _files.find(url);
        return it == _files.end() ? std::string() : it->second;
    }
    void poll() override { ++_polls; }

    void setFile(const std::string& url, const std::string& path) { _files[url] = path; }
    const std::vector<std::string>& requested() const { return _requested; }
    int polls() const { return _polls; }

private:
    std::vector<std::string> _requested;
    std::map<std::string, std::string> _files;
    int _polls = 0;
};

}  // namespace native
