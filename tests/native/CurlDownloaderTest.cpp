#include "native/CurlDownloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <asio.hpp>

#include "native/NativeLog.h"

namespace {

namespace fs = std::filesystem;
using native::CurlDownloader;

// Answers GET requests on 127.0.0.1 from a table of paths; unknown paths get 404.
class HttpPeer {
public:
    explicit HttpPeer(asio::io_context& io) : _io(io), _acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(_acceptor.local_endpoint().port()); }
    std::map<std::string, std::string> files;
    int requests = 0;

private:
    struct Conn {
        explicit Conn(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        asio::streambuf in;
        std::string out;
    };
    void accept() {
        auto c = std::make_shared<Conn>(_io);
        _acceptor.async_accept(c->socket, [this, c](const std::error_code& ec) {
            if (ec) return;
            asio::async_read_until(c->socket, c->in, "\r\n\r\n", [this, c](const std::error_code& e, size_t) {
                if (e) return;
                ++requests;
                std::istream is(&c->in);
                std::string method, path;
                is >> method >> path;
                auto it = files.find(path);
                if (it == files.end())
                    c->out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                else
                    c->out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                             "\r\nConnection: close\r\n\r\n" + it->second;
                asio::async_write(c->socket, asio::buffer(c->out), [c](const std::error_code&, size_t) {
                    std::error_code ig;
                    c->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ig);
                });
            });
            accept();
        });
    }
    asio::io_context& _io;
    asio::ip::tcp::acceptor _acceptor;
};

class CurlDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) / ("dl-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        previous = native::setLogSink([this](std::string_view l) { logged += std::string(l) + "\n"; });
    }
    void TearDown() override {
        native::setLogSink(previous);
        fs::remove_all(folder);
    }
    // Drives curl and the peer until no transfer is left (bounded in real time, never a fixed wait).
    void finish(CurlDownloader& dl) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (dl.inFlight() > 0 && std::chrono::steady_clock::now() < giveUp) {
            if (io.stopped()) io.restart();
            io.poll();
            dl.wait(5);
            dl.poll();
        }
        ASSERT_EQ(dl.inFlight(), 0);
    }
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    bool partFilesLeft() const {
        if (!fs::exists(folder)) return false;
        for (auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".part") return true;
        return false;
    }

    asio::io_context io;
    fs::path folder;
    std::string logged;
    native::LogSink previous;
};

TEST_F(CurlDownloaderTest, FetchesIntoTheFolderAndAnswersThePathOnlyWhenComplete) {
    HttpPeer peer(io);
    std::string body(50000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
    peer.files["/avatar/12.png"] = body;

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
    EXPECT_EQ(peer.requests, 1);
}

TEST_F(CurlDownloaderTest, FailedOrOversizedTransfersLeaveNoFile) {
    HttpPeer peer(io);
    peer.files["/big.jpg"] = std::string(4096, 'x');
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
