// The stand-in server under load: 200 clients connect at once, each signs in as a new guest,
// takes a seat and spins 20 times, every request waiting for its reply. The server keeps its
// accounts in an SQLite file (every spin is a committed transaction) and runs on its own thread.
// Reports spins per second over the whole run and the 50th and 99th percentile reply times of
// the spins. A measurement, not a test: run "benchmarks --benchmark_filter=ServerLoad".
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "main.pb.h"
#include "server/FrameCutter.h"
#include "server/Server.h"
#include "server/Services.h"
#include "server/World.h"

namespace {

namespace pb = kv::pb;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 200;
constexpr int kSpins = 20;

class LoadClient : public std::enable_shared_from_this<LoadClient> {
public:
    LoadClient(asio::io_context& io, uint16_t port, std::vector<double>& latencies, int& done)
        : _socket(io), _port(port), _latencies(latencies), _done(done) {}

    void start() {
        auto self = shared_from_this();
        _socket.async_connect({asio::ip::address_v4::loopback(), _port}, [this, self](const asio::error_code& ec) {
            if (ec) return finish();
            _socket.set_option(asio::ip::tcp::no_delay(true));
            pb::main::Request r;
            r.mutable_auth()->mutable_login_by_token()->set_token("");
            send(r);
            read();
        });
    }

private:
    void send(const pb::main::Request& r) {
        _sentAt = Clock::now();
        _out = *standin::encodeFrame(++_id, r.SerializeAsString());
        asio::async_write(_socket, asio::buffer(_out), [self = shared_from_this()](const asio::error_code&, std::size_t) {});
    }
    void read() {
        auto self = shared_from_this();
        _socket.async_read_some(asio::buffer(_buf), [this, self](const asio::error_code& ec, std::size_t n) {
            if (ec) return finish();
            _cutter.feed(std::string_view(_buf.data(), n));
            while (auto f = _cutter.next())
                if (f->id == _id) onReply(f->body);
            if (!_finished) read();
        });
    }
    void onReply(const std::string& body) {
        pb::main::Response r;
        if (!r.ParseFromString(body) || !r.system().error().empty()) return finish();
        if (_step == 0) {
            pb::main::Request join;
            join.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
            join.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
            ++_step;
            return send(join);
        }
        if (_step > 1) _latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - _sentAt).count());
        if (_step > kSpins) return finish();
        ++_step;
        pb::main::Request spin;
        spin.mutable_slots()->mutable_spin()->set_bet(1);
        spin.mutable_slots()->mutable_spin()->set_power(1);
        send(spin);
    }
    void finish() {
        if (_finished) return;
        _finished = true;
        ++_done;
        asio::error_code ignored;
        _socket.close(ignored);
    }

    asio::ip::tcp::socket _socket;
    uint16_t _port;
    std::vector<double>& _latencies;
    int& _done;
    std::array<char, 8192> _buf{};
    standin::FrameCutter _cutter;
    std::string _out;
    uint16_t _id = 0;
    int _step = 0;
    bool _finished = false;
    Clock::time_point _sentAt;
};

void BM_ServerLoad(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("kv-load-" + std::to_string(::getpid()));
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        asio::io_context serverIo(1);
        standin::Options opt;
        opt.stateFile = (dir / "state.db").string();
        opt.quiet = true;
        opt.accountsPerSecond = kClients;  // all of them sign up at once
        standin::Server server(serverIo, opt);
        standin::World world(server);
        standin::registerAll(server, world);
        server.start();
        auto guard = asio::make_work_guard(serverIo);
        std::thread serving([&] { serverIo.run(); });

        asio::io_context io(1);
        std::vector<double> latencies;
        int done = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < kClients; ++i) std::make_shared<LoadClient>(io, server.port(), latencies, done)->start();
        io.run();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

        asio::post(serverIo, [&] {
            server.stop();
            guard.reset();
        });
        serving.join();
        std::sort(latencies.begin(), latencies.end());
        auto pct = [&](double p) {
            return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
        };
        state.counters["clients_done"] = done;
        state.counters["spins"] = static_cast<double>(latencies.size());
        state.counters["spins_per_s"] = latencies.size() / seconds;
        state.counters["p50_ms"] = pct(0.50);
        state.counters["p99_ms"] = pct(0.99);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ServerLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
