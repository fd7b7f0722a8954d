/*
 * Fetches files over real HTTP from a test host and checks what the downloader leaves on disk. A
 * transfer starts with download, moves on only while somebody polls, and yields a local path once
 * the file is complete. The fixture gives each test its own folder and collects the log text, so
 * tests can check for leftover part files and for what was written about a failure. One test hands
 * in a shared HTTP client, and then that client is polled instead of the downloader.
 */
#include "native/CurlDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "engine/platform/HttpClient.h"
#include "native/NativeLog.h"
#include "support/HttpTestHost.h"

namespace {

namespace fs = std::filesystem;
using native::CurlDownloader;

using HttpPeer = testutil::HttpTestHost;

class CurlDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's folders.
        folder = fs::path(::testing::TempDir()) / ("dl-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder is removed and not created again, so a download has to cope with a folder
        // that does not exist yet.
        fs::remove_all(folder);
        // The sink captures this fixture, so TearDown must put the previous one back before the
        // fixture is destroyed.
        previous = native::setLogSink([this](std::string_view l) { logged += std::string(l) + "\n"; });
    }
    void TearDown() override {
        native::setLogSink(previous);
        fs::remove_all(folder);
    }
    // Drives curl until no transfer is left (bounded in real time, never a fixed wait); the host
    // answers from its own thread.
    void finish(CurlDownloader& dl) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (dl.inFlight() > 0 && std::chrono::steady_clock::now() < giveUp) {
            dl.wait(5);
            dl.poll();
        }
        // A fatal assertion in a helper leaves only the helper; the calling test goes on with its
        // next line.
        ASSERT_EQ(dl.inFlight(), 0);
    }
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    bool partFilesLeft() const {
        // Iterating over a missing folder would throw, and a missing folder holds no part files
        // anyway.
        if (!fs::exists(folder)) return false;
        for (auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".part") return true;
        return false;
    }

    fs::path folder;
    std::string logged;
    native::LogSink previous;
};

TEST_F(CurlDownloaderTest, FetchesIntoTheFolderAndAnswersThePathOnlyWhenComplete) {
    HttpPeer peer;
    std::string body(50000, '\0');
    // The bytes run from 0 to 252 and start over, so zero bytes and line ends are in the body and
    // any text-mode handling would show.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
    peer.put("/avatar/12.png", 200, body);

    CurlDownloader dl(folder.string());
    const std::string url = peer.base() + "/avatar/12.png";
    EXPECT_EQ(dl.localPath(url), "");
    dl.download(url);
    dl.download(url);  // already on its way
    EXPECT_EQ(dl.inFlight(), 1);
    EXPECT_EQ(dl.localPath(url), "") << "no path while the transfer runs";
    finish(dl);

    const std::string path = dl.localPath(url);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).extension(), ".png");
    EXPECT_EQ(read(path), body);
    EXPECT_FALSE(partFilesLeft());

    dl.download(url);  // already there: nothing is fetched again
    EXPECT_EQ(dl.inFlight(), 0);
    // Three calls to download led to one request: the second met a running transfer and the third
    // a finished file.
    EXPECT_EQ(peer.requests(), 1);
}

TEST_F(CurlDownloaderTest, RunsOnTheSharedHttpClientWhichItsOwnerPolls) {
    HttpPeer peer;
    peer.put("/a.png", 200, "png bytes");
    peer.putSilent("/never.png");
    engine::HttpClient http;
    auto dl = std::make_unique<CurlDownloader>(folder.string(), &http);
    const std::string url = peer.base() + "/a.png";
    dl->download(url);
    dl->download(peer.base() + "/never.png");
    EXPECT_EQ(http.pendingCount(), 2u) << "the transfers are the shared client's";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the first file only; the silent address keeps the count at 1.
    while (dl->inFlight() > 1 && std::chrono::steady_clock::now() < giveUp) {
        http.wait(5);
        http.poll();
    }
    ASSERT_EQ(dl->inFlight(), 1);
    EXPECT_EQ(read(dl->localPath(url)), "png bytes");
    // Gone with a transfer under way: the client's notice for it reaches nobody.
    dl.reset();
    http.poll();
    EXPECT_EQ(http.pendingCount(), 0u);
}

TEST_F(CurlDownloaderTest, FailedOrOversizedTransfersLeaveNoFile) {
    HttpPeer peer;
    peer.put("/big.jpg", 200, std::string(4096, 'x'));
    // The 4096-byte body is four times this limit, while the other address was never given to the
    // host and ends in status 404.
    CurlDownloader dl(folder.string(), {.maxBytes = 1024, .timeoutSeconds = 30});
    const std::string missing = peer.base() + "/missing.png?key=abc123";
    const std::string big = peer.base() + "/big.jpg";
    dl.download(missing);
    dl.download(big);
    finish(dl);
    EXPECT_EQ(dl.localPath(missing), "");
    EXPECT_EQ(dl.localPath(big), "");
    EXPECT_FALSE(partFilesLeft());
    EXPECT_NE(logged.find("status 404"), std::string::npos) << logged;
    EXPECT_NE(logged.find("too large"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("abc123"), std::string::npos) << "query strings stay out of the log";
}

TEST_F(CurlDownloaderTest, OnlyWebAddressesAreFetched) {
    CurlDownloader dl(folder.string());
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x.png", "../../etc/passwd", ""}) {
        dl.download(url);
        EXPECT_EQ(dl.inFlight(), 0) << url;
        EXPECT_EQ(dl.localPath(url), "") << url;
    }
}

TEST_F(CurlDownloaderTest, AFileStoredEarlierIsUsedWithoutFetching) {
    const std::string url = "http://127.0.0.1:1/pic.png";
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // downloader looks for it.
    std::ofstream(folder / CurlDownloader::fileNameFor(url)) << "old";
    CurlDownloader dl(folder.string());
    EXPECT_EQ(read(dl.localPath(url)), "old");
    dl.download(url);
    EXPECT_EQ(dl.inFlight(), 0);
    // Names stay inside the folder whatever the address holds.
    for (const char* u : {"http://h/../../x", "http://h/a.b/c", "http://h/p.toolongext", "http://h/%2e%2e/.png"}) {
        const std::string name = CurlDownloader::fileNameFor(u);
        EXPECT_EQ(name.find('/'), std::string::npos) << u;
        EXPECT_EQ(name.find(".."), std::string::npos) << u;
    }
}

}  // namespace
