#pragma once
// A blocking client of the stand-in server over one real connection, for tests against the server
// process: requests numbered in turn, the reply to the last one read (pushes skipped).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "main.pb.h"
#include "server/FrameCutter.h"

namespace linktest {

namespace pb = kv::pb;

// A blocking client of one connection; nothing when the connection is gone.
class WireClient {
public:
    // From `from` (an address of the loopback net, 127.0.0.1 by default).
    explicit WireClient(int port, const char* from = nullptr) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in b{};
            b.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &b.sin_addr);
            if (::bind(_fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) close();
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd >= 0 && ::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
        int one = 1;
        if (_fd >= 0) ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~WireClient() { close(); }
    void close() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

    bool send(const pb::main::Request& r) {
        if (_fd < 0) return false;
        _id = _id == 65535 ? 1 : static_cast<uint16_t>(_id + 1);
        const auto frame = standin::encodeFrame(_id, r.SerializeAsString());
        return ::send(_fd, frame->data(), frame->size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame->size());
    }
    bool open() const { return _fd >= 0; }
    // The reply to the last request sent.
    std::optional<pb::main::Response> reply() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (_fd >= 0 && std::chrono::steady_clock::now() < deadline) {
            while (auto f = _cutter.next()) {
                if (f->id != _id) continue;
                pb::main::Response r;
                if (!r.ParseFromString(f->body)) return std::nullopt;
                return r;
            }
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[8192];
            const ssize_t n = ::recv(_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                close();
                break;
            }
            _cutter.feed(std::string_view(buf, static_cast<size_t>(n)));
        }
        return std::nullopt;
    }
    std::optional<pb::main::Response> call(const pb::main::Request& r) {
        if (!send(r)) return std::nullopt;
        return reply();
    }

private:
    int _fd = -1;
    uint16_t _id = 0;
    standin::FrameCutter _cutter;
};

}  // namespace linktest
