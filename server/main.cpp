// The stand-in game server on loopback: kavoria-server [--port P] [--state FILE] [--test [--seed N]]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string>

#include <asio.hpp>

#include "server/Server.h"
#include "server/Services.h"
#include "server/World.h"

namespace {

constexpr uint16_t kDefaultPort = 7700;
// The wait starts after a tick has ended, so the real period is this plus the time the work takes.
constexpr auto kTickInterval = std::chrono::milliseconds(250);

// In test mode the hooks also take text commands, one per line on standard input; each answer is
// one line on standard output.
class CommandReader {
public:
    // The descriptor closes what it owns when destroyed; with a duplicate, standard input itself
    // stays open.
    CommandReader(asio::io_context& io, standin::World& world) : _in(io, ::dup(STDIN_FILENO)), _world(world) {}
    void start() {
        // Handles one line per callback and then asks for the next. A single read is pending at a
        // time, and its callback holds this, so the reader must outlive the wait.
        asio::async_read_until(_in, asio::dynamic_buffer(_buf), '\n', [this](const asio::error_code& ec, std::size_t n) {
            if (ec) return;  // end of input: no more commands
            // n counts up to and including the line break, while _buf may already hold more. With
            // "a", a break and "b" buffered, n is 2: the line is "a" and "b" stays for the next
            // round.
            std::string line = _buf.substr(0, n - 1);
            _buf.erase(0, n);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) {
                std::string answer;
                // A failed command still gets its one answer line, and the reading goes on.
                try {
                    answer = _world.hooks.command(line);
                } catch (const std::exception& e) {
                    answer = std::string("error ") + e.what();
                }
                std::printf("%s\n", answer.c_str());
                // Output to a pipe is block buffered; without the flush the other side would wait
                // for its answer.
                std::fflush(stdout);
            }
            start();
        });
    }

private:
    asio::posix::stream_descriptor _in;
    std::string _buf;
    standin::World& _world;
};

// Each wait arms the next one only after its tick, so ticks do not overlap. Timer and world are
// held by reference and must outlive the wait; a cancelled wait ends the chain.
void tickEvery(asio::steady_timer& timer, standin::World& world) {
    timer.expires_after(kTickInterval);
    timer.async_wait([&timer, &world](const asio::error_code& ec) {
        if (ec) return;
        world.tick();
        tickEvery(timer, world);
    });
}

void usage(std::FILE* out) {
    std::fprintf(out, "usage: kavoria-server [--port P] [--state FILE] [--test [--seed N]] [--guides-done]\n"
                         "  --port P      TCP port on 127.0.0.1 (0: any free port; default %u)\n"
                         "  --state FILE  keep accounts in the SQLite database FILE across restarts\n"
                         "                (a JSON state of an older server found there is migrated)\n"
                         "  --test        enable the test hooks (commands on standard input)\n"
                         "  --seed N      seed of the spins and draws (test mode only)\n"
                         "  --guides-done new accounts start with every guide finished\n"
                         "  --help        this text\n",
                 static_cast<unsigned>(kDefaultPort));
}

// Takes plain decimal digits up to the end of the text: "7700" passes, while "", "+80", "80x" and
// "70000" fail and leave out unchanged. 0 is accepted.
bool parsePort(const char* s, uint16_t& out) {
    unsigned v = 0;
    const char* end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, v);
    if (ec != std::errc() || p != end || v > 65535) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

// Exit codes: 2 for bad arguments, 1 for an exception while setting up or running, 0 after a
// signal or --help.
int main(int argc, char** argv) {
    standin::Options opt;
    opt.port = kDefaultPort;
    std::optional<uint64_t> seed;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool takesValue = a == "--port" || a == "--state" || a == "--seed";
        // A following option is not taken as the value: "--state --test" is an error rather than a
        // file named "--test".
        if (takesValue && (i + 1 >= argc || argv[i + 1][0] == '\0' || std::strncmp(argv[i + 1], "--", 2) == 0)) {
            std::fprintf(stderr, "kavoria-server: %s needs a value (see --help)\n", a.c_str());
            return 2;
        }
        if (a == "--port") {
            if (!parsePort(argv[++i], opt.port)) {
                std::fprintf(stderr, "kavoria-server: --port: bad port \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (a == "--state") {
            opt.stateFile = argv[++i];
        } else if (a == "--guides-done") {
            opt.guidesDone = true;
        } else if (a == "--test") {
            opt.testMode = true;
        } else if (a == "--seed") {
            uint64_t v = 0;
            const char* t = argv[++i];
            auto [p, ec] = std::from_chars(t, t + std::strlen(t), v);
            // The end must be the terminator, so "12x" is refused; a number beyond 64 bits sets
            // ec.
            if (ec != std::errc() || *p != '\0') {
                std::fprintf(stderr, "kavoria-server: --seed: bad seed \"%s\"\n", t);
                return 2;
            }
            seed = v;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kavoria-server: unknown option \"%s\" (see --help)\n", a.c_str());
            return 2;
        }
    }

    // Checked after the loop, so the two options may come in either order.
    if (seed && !opt.testMode) {
        std::fprintf(stderr, "kavoria-server: --seed needs --test\n");
        return 2;
    }

    // Room for every connection the server takes, and for its files, within the hard limit.
    if (rlimit rl{}; ::getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        // With 1000 connections this asks for 1064 descriptors, or for the hard limit if that is
        // lower. A soft limit already above it is left alone.
        const rlim_t want = std::min<rlim_t>(rl.rlim_max, static_cast<rlim_t>(opt.maxConnections) + 64);
        if (rl.rlim_cur < want) {
            rl.rlim_cur = want;
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
    }

    try {
        // Declared first and so destroyed last: the server, timer, signal set and command reader
        // below are built on it. One thread runs it, so their handlers do not run at the same
        // time.
        asio::io_context io(1);
        standin::Server server(io, opt);
        standin::World world(server);
        // Without a given seed two 32-bit draws fill the upper and lower half of a 64-bit one.
        // This comes before the services are registered, so their draws follow the seed.
        if (seed) world.rng.seed(*seed);
        else world.rng.seed((static_cast<uint64_t>(std::random_device()()) << 32) ^ std::random_device()());
        standin::registerAll(server, world);
        server.start();
        asio::steady_timer ticker(io);
        tickEvery(ticker, world);
        // Empty unless the check below passes, so standard input is not even duplicated otherwise.
        std::optional<CommandReader> commands;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const asio::error_code&, int) {
            server.stop();
            io.stop();
        });
        // Standard input is read only when it is not the terminal of a background job, which
        // reading would stop.
        if (opt.testMode && (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) &&
            ::fcntl(STDIN_FILENO, F_GETFD) != -1) {
            commands.emplace(io, world);
            commands->start();
        }
        // The port is asked from the server, since port 0 lets the system choose one. The flush
        // lets a program that started this one read the port from a pipe.
        std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
        std::fflush(stdout);
        if (opt.testMode) server.log("test mode: test hooks enabled");
        // The repeating tick keeps work pending, so this returns when the signal handler stops the
        // context.
        io.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavoria-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
