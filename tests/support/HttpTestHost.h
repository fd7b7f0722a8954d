#pragma once
// The HTTP host of the tests: 127.0.0.1 on an ephemeral port, served by asio on its own thread, so
// that the client under test can block or poll as it likes. A path answers what the test put
// there (404 "not here" otherwise); every request's path is logged, and its header lines.
//
// Besides plain answers a path can: answer without a Content-Length (the end is the close),
// redirect, never answer, announce more bytes than it sends and then go quiet, or drop its next
// connections unanswered. A TLS hello on this plain port is turned away with 400.

#include <asio.hpp>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

class HttpTestHost {
public:
    HttpTestHost() : _acceptor(_io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        accept();
        _thread = std::thread([this] { _io.run(); });
    }
    ~HttpTestHost() {
        asio::post(_io, [this] {
            asio::error_code ec;
            _acceptor.close(ec);
            for (auto& s : _parked) s->close(ec);
            _parked.clear();
            _io.stop();
        });
        _thread.join();
    }
    HttpTestHost(const HttpTestHost&) = delete;
    HttpTestHost& operator=(const HttpTestHost&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(_acceptor.local_endpoint().port()); }
    std::string url(const std::string& path) const { return base() + path; }

    // `status` with `body` and its Content-Length; `headers` are further header lines, each ending in "\r\n".
    void put(const std::string& path, int status, std::string body, std::string headers = "") {
        set(path, {Kind::Sized, status, std::move(body), std::move(headers), 0});
    }
    // 200 with `body` and no Content-Length: the client learns the end from the close.
    void putUnsized(const std::string& path, std::string body) { set(path, {Kind::Unsized, 200, std::move(body), "", 0}); }
    void putRedirect(const std::string& path, const std::string& to) {
        set(path, {Kind::Sized, 302, "", "Location: " + to + "\r\n", 0});
    }
    // Reads the request and never answers.
    void putSilent(const std::string& path) { set(path, {Kind::Silent, 0, "", "", 0}); }
    // Announces `announced` bytes, sends `body` (fewer), then keeps the connection open and quiet.
    void putStall(const std::string& path, size_t announced, std::string body) {
        set(path, {Kind::Stall, 200, std::move(body), "", announced});
    }
    void remove(const std::string& path) {
        std::lock_guard<std::mutex> lock(_mutex);
        _routes.erase(path);
    }
    // The next `times` requests of `path` get their connection closed without an answer.
    void dropNext(const std::string& path, int times) {
        std::lock_guard<std::mutex> lock(_mutex);
        _drops[path] = times;
    }

    std::vector<std::string> log() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _log;
    }
    int count(const std::string& path) const {
        std::lock_guard<std::mutex> lock(_mutex);
        int n = 0;
        for (auto& p : _log) n += p == path;
        return n;
    }
    int requests() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_log.size());
    }
    // The header lines of each request, in the order of log(), each line ending in "\r\n".
    std::vector<std::string> headers() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _headers;
    }

private:
    enum class Kind { Sized, Unsized, Silent, Stall };
    struct Route {
        Kind kind = Kind::Sized;
        int status = 200;
        std::string body;
        std::string headers;
        size_t announced = 0;
    };
    struct Session {
        explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        asio::streambuf in;
        std::string out;
        std::array<char, 256> sink{};
    };

    void set(const std::string& path, Route r) {
        std::lock_guard<std::mutex> lock(_mutex);
        _routes[path] = std::move(r);
    }

    void accept() {
        _acceptor.async_accept([this](asio::error_code ec, asio::ip::tcp::socket s) {
            if (ec) return;
            auto session = std::make_shared<Session>(std::move(s));
            asio::async_read(session->socket, session->in, asio::transfer_exactly(1),
                             [this, session](asio::error_code rec, size_t) {
                                 if (rec) return;
                                 if (*asio::buffers_begin(session->in.data()) == '\x16') {
                                     send(session, "HTTP/1.1 400 Bad Request\r\n\r\n", true);
                                     return;
                                 }
                                 asio::async_read_until(session->socket, session->in, "\r\n\r\n",
                                                        [this, session](asio::error_code rec2, size_t) {
                                                            if (!rec2) answer(session);
                                                        });
                             });
            accept();
        });
    }

    static const char* reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 302: return "Found";
            case 404: return "Not Found";
            default: return "X";
        }
    }
    static std::string head(int status, const std::string& headers) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n" + headers + "Connection: close\r\n\r\n";
    }
    static std::string length(size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

    void answer(const std::shared_ptr<Session>& s) {
        const std::string text(asio::buffers_begin(s->in.data()), asio::buffers_end(s->in.data()));
        const size_t first = text.find("\r\n");
        const size_t end = text.find("\r\n\r\n");
        const std::string lines = first < end ? text.substr(first + 2, end + 2 - (first + 2)) : "";
        std::istream req(&s->in);
        std::string method, path;
        req >> method >> path;
        Route r{Kind::Sized, 404, "not here", "", 0};
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _log.push_back(path);
            _headers.push_back(lines);
            if (auto d = _drops.find(path); d != _drops.end() && d->second > 0) {
                --d->second;
                asio::error_code ec;
                s->socket.close(ec);
                return;
            }
            if (auto it = _routes.find(path); it != _routes.end()) r = it->second;
        }
        switch (r.kind) {
            case Kind::Sized: return send(s, head(r.status, r.headers + length(r.body.size())) + r.body, true);
            case Kind::Unsized: return send(s, head(r.status, r.headers) + r.body, true);
            case Kind::Silent: return park(s);
            case Kind::Stall: return send(s, head(r.status, r.headers + length(r.announced)) + r.body, false);
        }
    }

    void send(const std::shared_ptr<Session>& s, std::string data, bool close) {
        s->out = std::move(data);
        asio::async_write(s->socket, asio::buffer(s->out), [this, s, close](asio::error_code ec, size_t) {
            if (ec) return;
            if (!close) return park(s);
            asio::error_code ignored;
            s->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            drain(s);
        });
    }
    void park(const std::shared_ptr<Session>& s) { _parked.push_back(std::shared_ptr<asio::ip::tcp::socket>(s, &s->socket)); }

    // Keeps the socket until the client has read everything and closed.
    void drain(const std::shared_ptr<Session>& s) {
        s->socket.async_read_some(asio::buffer(s->sink), [this, s](asio::error_code ec, size_t) {
            if (!ec) drain(s);
        });
    }

    asio::io_context _io;
    asio::ip::tcp::acceptor _acceptor;
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> _parked;  // touched on the host's thread only
    std::thread _thread;
    mutable std::mutex _mutex;
    std::map<std::string, Route> _routes;
    std::map<std::string, int> _drops;
    std::vector<std::string> _log;
    std::vector<std::string> _headers;
};

// A loopback port with nothing listening on it.
inline std::string closedPortBase() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto port = a.local_endpoint().port();
    a.close();
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace testutil
