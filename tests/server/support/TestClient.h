// A small blocking client of the stand-in server for tests: it drives the same io_context as the
// in-process server on the test thread, matches replies by id and keeps the pushes it meets.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "main.pb.h"
#include "server/FrameCutter.h"

namespace standin::testing {

class TestClient {
public:
    TestClient(asio::io_context& io, uint16_t port) : _io(io), _socket(io) {
        _socket.connect({asio::ip::address_v4::loopback(), port});
    }

    void sendRaw(const std::string& bytes) { asio::write(_socket, asio::buffer(bytes)); }

    void send(uint16_t id, const kv::pb::main::Request& req) {
        sendRaw(*standin::encodeFrame(id, req.SerializeAsString()));
    }

    // Lets the server run until nothing is ready, without waiting for anything.
    void settle() {
        if (_io.stopped()) _io.restart();
        for (int i = 0; i < 50 && _io.poll() > 0;) ++i;
    }

    // Drives the io_context until one whole frame has arrived. The deadline only guards a broken
    // server from hanging the suite; passing runs never come near it.
    std::optional<standin::Frame> readFrame() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (auto f = _cutter.next()) return f;
            if (_eof) return std::nullopt;
            bool done = false;
            _socket.async_read_some(asio::buffer(_buf), [&](const asio::error_code& ec, std::size_t n) {
                if (ec) _eof = true;
                else _cutter.feed(std::string_view(_buf.data(), n));
                done = true;
            });
            while (!done) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "no frame arrived";
                    _socket.close();
                    _io.poll();
                    return std::nullopt;
                }
                // A context of the client alone runs out of work after each read and stops.
                if (_io.stopped()) _io.restart();
                _io.run_one_for(std::chrono::milliseconds(100));
            }
        }
    }

    kv::pb::main::Response readReply(uint16_t expectedId) {
        auto f = readFrame();
        kv::pb::main::Response r;
        if (!f) {
            ADD_FAILURE() << "connection closed";
            return r;
        }
        EXPECT_EQ(f->id, expectedId);
        EXPECT_TRUE(r.ParseFromString(f->body));
        return r;
    }

    // Sends a request with the next id and returns its reply; pushes met on the way are kept.
    kv::pb::main::Response call(const kv::pb::main::Request& req) {
        const uint16_t id = _nextId++;
        if (_nextId == 0) _nextId = 1;
        send(id, req);
        for (;;) {
            auto f = readFrame();
            kv::pb::main::Response r;
            if (!f) {
                ADD_FAILURE() << "no reply to request " << id;
                return r;
            }
            EXPECT_TRUE(r.ParseFromString(f->body));
            if (f->id == 0) {
                _pushes.push_back(r);
                continue;
            }
            EXPECT_EQ(f->id, id);
            return r;
        }
    }
    std::string error(const kv::pb::main::Request& req) { return call(req).system().error(); }

    // Every push that has arrived by now, oldest first; they are forgotten once taken.
    std::vector<kv::pb::main::Response> pushes() {
        for (int round = 0; round < 4; ++round) {
            settle();
            asio::error_code ec;
            while (_socket.available(ec) > 0 && !ec) {
                const std::size_t n = _socket.read_some(asio::buffer(_buf), ec);
                if (ec) break;
                _cutter.feed(std::string_view(_buf.data(), n));
                settle();
            }
        }
        while (auto f = _cutter.next()) {
            kv::pb::main::Response r;
            EXPECT_TRUE(r.ParseFromString(f->body));
            EXPECT_EQ(f->id, 0) << "a reply nobody waited for";
            _pushes.push_back(r);
        }
        std::vector<kv::pb::main::Response> out(_pushes.begin(), _pushes.end());
        _pushes.clear();
        return out;
    }

    bool heartbeatAnswered() {
        sendRaw(std::string(4, '\0'));
        auto f = readFrame();
        return f && f->id == 0 && f->body.empty();
    }

    void close() {
        asio::error_code ec;
        _socket.close(ec);
        settle();
    }

private:
    asio::io_context& _io;
    asio::ip::tcp::socket _socket;
    standin::FrameCutter _cutter;
    std::array<char, 8192> _buf{};
    bool _eof = false;
    uint16_t _nextId = 1;
    std::deque<kv::pb::main::Response> _pushes;
};

}  // namespace standin::testing
