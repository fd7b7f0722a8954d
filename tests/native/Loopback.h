#pragma once
// Loopback peers for the native tests, on the same io_context as the helper under test, and a pump
// that waits for socket events (never for a fixed time) while the virtual clock stands still.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio.hpp>

namespace nativetest {

using Bytes = std::vector<uint8_t>;

// Runs ready handlers until `done` holds; gives up after a generous real-time bound so that a
// broken build fails instead of hanging.
inline bool pumpUntil(asio::io_context& io, const std::function<void()>& step, const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(5));
        step();
    }
    return true;
}

// A port nobody listens on (bound once to get it from the system, then released).
inline int freePort(asio::io_context& io) {
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    int port = a.local_endpoint().port();
    a.close();
    return port;
}

// A TCP server on 127.0.0.1 that keeps what it receives and can echo it, write to, or close its
// clients from its side.
class LoopbackServer {
public:
    struct Client {
        explicit Client(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        std::array<uint8_t, 4096> buffer{};
        Bytes received;
        bool sawEof = false;
    };

    LoopbackServer(asio::io_context& io, int port = 0, bool echo = false)
        : _io(io), _acceptor(io, {asio::ip::make_address("127.0.0.1"), static_cast<asio::ip::port_type>(port)}),
          _echo(echo) {
        _port = _acceptor.local_endpoint().port();
        accept();
    }

    // Going away closes every client socket, as a stopped server process would.
    ~LoopbackServer() {
        stopListening();
        for (auto& c : _clients) closeClient(*c);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return _port; }
    size_t accepted() const { return _clients.size(); }
    Client& client(size_t i) { return *_clients.at(i); }
    Client& last() { return *_clients.back(); }

    void write(Client& c, Bytes bytes) {
        auto data = std::make_shared<Bytes>(std::move(bytes));
        asio::async_write(c.socket, asio::buffer(*data), [data](const std::error_code&, size_t) {});
    }
    void closeClient(Client& c) {
        std::error_code ec;
        c.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        c.socket.close(ec);
    }
    void stopListening() {
        std::error_code ec;
        _acceptor.close(ec);
    }

private:
    void accept() {
        auto c = std::make_shared<Client>(_io);
        _acceptor.async_accept(c->socket, [this, c](const std::error_code& ec) {
            if (ec) return;
            _clients.push_back(c);
            read(c);
            accept();
        });
    }
    void read(const std::shared_ptr<Client>& c) {
        c->socket.async_read_some(asio::buffer(c->buffer), [this, c](const std::error_code& ec, size_t n) {
            if (ec) {
                c->sawEof = true;
                return;
            }
            c->received.insert(c->received.end(), c->buffer.begin(), c->buffer.begin() + n);
            if (_echo) write(*c, Bytes(c->buffer.begin(), c->buffer.begin() + n));
            read(c);
        });
    }

    asio::io_context& _io;
    asio::ip::tcp::acceptor _acceptor;
    bool _echo;
    int _port = 0;
    std::vector<std::shared_ptr<Client>> _clients;
};

}  // namespace nativetest
