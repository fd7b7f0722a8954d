/*
 * Runs a small HTTP server inside the test process. The constructor arms one accept and starts the
 * thread that runs the io_context; an accepted socket becomes a Session, which is read up to the
 * blank line, answered from the routes and then drained. Handlers run on that thread while the
 * test calls in from its own, so routes, drops and log are shared under one mutex. closedPortBase
 * gives the opposite case, an address where no server is listening.
 */
#pragma once
// An update host on 127.0.0.1 and an ephemeral port for the update tests, served by asio on
// its own thread. Paths answer what the test put there (404 otherwise); a path can be told to
// drop its next connections without an answer. Every request's path is logged.

#include <asio.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

class LoopbackHost {
public:
    LoopbackHost() : _acceptor(_io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        // Arm the accept before the thread starts: run() returns at once when no work is pending.
        accept();
        _thread = std::thread([this] { _io.run(); });
    }
    ~LoopbackHost() {
        // Posted, so that the acceptor is closed on the thread that runs its handlers. stop() lets
        // run() return even while a session is still draining, and without that the join could
        // wait on a client.
        asio::post(_io, [this] {
            asio::error_code ec;
            _acceptor.close(ec);
            _io.stop();
        });
        _thread.join();
    }
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(_acceptor.local_endpoint().port()); }

    void put(const std::string& path, int status, std::string body) {
        std::lock_guard<std::mutex> lock(_mutex);
        _routes[path] = {status, std::move(body)};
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

private:
    struct Session {
        // Each pending handler holds a shared_ptr to its session, so the socket and buffers
        // outlive the operations that use them. The session goes away when the last handler ends
        // without starting another.
        explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        asio::streambuf in;
        std::string out;
        std::array<char, 256> sink{};
    };

    void accept() {
        _acceptor.async_accept([this](asio::error_code ec, asio::ip::tcp::socket s) {
            if (ec) return;
            auto session = std::make_shared<Session>(std::move(s));
            asio::async_read_until(session->socket, session->in, "\r\n\r\n", [this, session](asio::error_code rec, size_t) {
                if (!rec) answer(session);
            });
            // Arm the next accept at once, so a slow client does not hold up others. After an
            // error, such as the close in the destructor, the chain ends.
            accept();
        });
    }

    void answer(const std::shared_ptr<Session>& s) {
        std::istream req(&s->in);
        std::string method, path;
        req >> method >> path;
        int status = 404;
        std::string body = "not here";
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Logged before the drop check, so count() includes dropped requests too.
            _log.push_back(path);
            // With dropNext(path, 2) the count goes 2, 1, 0 and the third request is answered.
            // Drops win over routes and also work for a path without one.
            if (auto d = _drops.find(path); d != _drops.end() && d->second > 0) {
                --d->second;
                asio::error_code ec;
                s->socket.close(ec);
                return;
            }
            if (auto it = _routes.find(path); it != _routes.end()) {
                status = it->second.first;
                body = it->second.second;
            }
        }
        s->out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
        asio::async_write(s->socket, asio::buffer(s->out), [this, s](asio::error_code ec, size_t) {
            if (ec) return;
            asio::error_code ignored;
            // Only the sending side is shut down; closing with unread input could reset the
            // connection and cost the client the end of the answer.
            s->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            drain(s);
        });
    }

    // Keeps the socket until the client has read everything and closed.
    void drain(const std::shared_ptr<Session>& s) {
        s->socket.async_read_some(asio::buffer(s->sink), [this, s](asio::error_code ec, size_t) {
            if (!ec) drain(s);
        });
    }

    // Declared first because the acceptor is built on it, and so destroyed after it.
    asio::io_context _io;
    asio::ip::tcp::acceptor _acceptor;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::map<std::string, std::pair<int, std::string>> _routes;
    std::map<std::string, int> _drops;
    std::vector<std::string> _log;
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
