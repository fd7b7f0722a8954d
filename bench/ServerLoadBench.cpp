// The stand-in server under load: 50, 200 or 1,000 clients connect at once, each signs in as a
// new guest and takes a seat; once every one is seated they all spin (20,000 spins in all, at
// least 20 each), every request waiting for its reply. The server keeps its accounts in an SQLite
// file (every reply waits for the commit of its group) and runs on its own thread. Only the
// spins are timed: spins per second, the 50th and 99th percentile reply times, spins per commit,
// and beside them the sync rate of the same disk (one 4 KiB write and fdatasync at a time,
// measured in the same run), so that the ratio can be read. A measurement, not a test: run
// "benchmarks --benchmark_filter=ServerLoad".
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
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

constexpr int kSpinsInAll = 20000;
constexpr int kMinSpins = 20;

// Everyone is seated before the first spin: the clients wait here until the last one is.
struct Start {
    int clients = 0;
    int seated = 0;
    std::vector<std::function<void()>> waiting;
    std::function<void()> onAllSeated;
    Clock::time_point at;
    void seat(std::function<void()> go) {
        waiting.push_back(std::move(go));
        if (++seated < clients) return;
        at = Clock::now();
        if (onAllSeated) onAllSeated();
        for (auto& fn : waiting) fn();
        waiting.clear();
    }
};

// Syncs a second the disk of `dir` takes, one small write and fdatasync at a time, for about 1 s.
double syncRate(const std::filesystem::path& dir) {
    const std::string path = (dir / "sync-probe").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    std::array<char, 4096> page{};
    int n = 0;
    const auto t0 = Clock::now();
    double seconds = 0;
    while (seconds < 1.0) {
        if (::pwrite(fd, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size()) || ::fdatasync(fd) != 0) break;
        ++n;
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    ::close(fd);
    std::filesystem::remove(path);
    return seconds > 0 ? n / seconds : 0;
}

class LoadClient : public std::enable_shared_from_this<LoadClient> {
public:
    LoadClient(asio::io_context& io, uint16_t port, std::vector<double>& latencies, int& done, Start& start, int spins)
        : _socket(io), _port(port), _latencies(latencies), _done(done), _start(start), _spins(spins) {}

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
        if (_step == 1) {
            ++_step;
            return _start.seat([self = shared_from_this()] { self->spin(); });
        }
        _latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - _sentAt).count());
        if (_step - 1 >= _spins) return finish();
        ++_step;
        spin();
    }
    void spin() {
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
    Start& _start;
    int _spins;
    std::array<char, 8192> _buf{};
    standin::FrameCutter _cutter;
    std::string _out;
    uint16_t _id = 0;
    int _step = 0;
    bool _finished = false;
    Clock::time_point _sentAt;
};

void BM_ServerLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const int spins = std::max(kMinSpins, kSpinsInAll / clients);
    // Both ends of every connection are in this process.
    if (rlimit rl{}; ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, static_cast<rlim_t>(4 * clients + 256));
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    const auto dir = std::filesystem::temp_directory_path() / ("kv-load-" + std::to_string(::getpid()));
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const double syncs = syncRate(dir);
        asio::io_context serverIo(1);
        standin::Options opt;
        opt.stateFile = (dir / "state.db").string();
        opt.quiet = true;
        opt.accountsPerSecond = opt.accountsPerAddressPerSecond = clients;  // all of them sign up at once
        opt.maxConnections = static_cast<std::size_t>(clients) + 16;
        standin::Server server(serverIo, opt);
        standin::World world(server);
        standin::registerAll(server, world);
        server.start();
        auto guard = asio::make_work_guard(serverIo);
        std::size_t commitsAtStart = 0;
        Start start;
        start.clients = clients;
        // The server is idle then: every client waits for the others.
        start.onAllSeated = [&] { asio::post(serverIo, [&] { commitsAtStart = server.accounts().commits(); }); };
        std::thread serving([&] { serverIo.run(); });

        asio::io_context io(1);
        std::vector<double> latencies;
        int done = 0;
        for (int i = 0; i < clients; ++i)
            std::make_shared<LoadClient>(io, server.port(), latencies, done, start, spins)->start();
        io.run();
        const double seconds = std::chrono::duration<double>(Clock::now() - start.at).count();

        std::size_t commits = 0;
        asio::post(serverIo, [&] {
            commits = server.accounts().commits();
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
        state.counters["disk_syncs_per_s"] = syncs;
        state.counters["spins_per_commit"] = commits > commitsAtStart ? latencies.size() / double(commits - commitsAtStart) : 0.0;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ServerLoad)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
