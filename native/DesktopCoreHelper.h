#pragma once
// Desktop `CoreHelper`: one TCP connection on standalone asio, driven by `poll` (io_context::poll,
// no threads). Retry waits and the retry time-out run on the time that `poll(dt)` adds up, so the
// game's frame clock (and a test's virtual clock) governs them.

#include <memory>

#include "native/CoreHelper.h"
#include "native/FileDownloader.h"

namespace asio {
class io_context;
}

namespace native {

class DesktopCoreHelper : public CoreHelper {
public:
    struct Options {
        // Shared with other asio users of the main loop (a test's loopback server); own one when null.
        std::shared_ptr<asio::io_context> io;
        // Null: downloads are unavailable (getFilePath answers "").
        std::unique_ptr<FileDownloader> downloader;
        double retryDelay = 1.0;  // seconds between a failed attempt and the next
        Connectivity pathConnectivity = Connectivity::Four;
    };

    DesktopCoreHelper();
    explicit DesktopCoreHelper(Options options);
    ~DesktopCoreHelper() override;
    DesktopCoreHelper(const DesktopCoreHelper&) = delete;
    DesktopCoreHelper& operator=(const DesktopCoreHelper&) = delete;

    void setListener(CoreHelperListener* listener) override;
    void setParams(const std::string& host, int port) override;
    void setRetryConnectTimeout(double seconds) override;
    void connect(const std::string& host, int port) override;
    void sendMsg(std::span<const uint8_t> bytes) override;
    void close() override;
    void kill() override;
    std::vector<Tile> pathFind(const TileGrid& map, Tile start, Tile dest) override;
    void downloadFile(const std::string& url) override;
    std::string getFilePath(const std::string& url) override;
    void poll(double dt) override;

    // Observations for diagnostics and tests.
    bool isConnected() const;
    bool isConnecting() const;  // an attempt runs or the next one is waiting
    bool isWaitingToRetry() const;  // the last attempt failed, the next one is not yet due
    int connectAttempts() const;  // attempts since the last connect or kill
    uint64_t bytesDropped() const;  // sent while no connection was up
    size_t pendingNotices() const;  // raised by socket completions, not yet delivered by poll
    double clock() const;         // the time `poll` has added up
    asio::io_context& ioContext();

private:
    struct Impl;
    std::shared_ptr<Impl> _impl;
};

}  // namespace native
