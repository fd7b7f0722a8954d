// The stand-in game server on loopback: kavoria-server [--port P] [--state FILE] [--test]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <asio.hpp>

#include "server/AuthService.h"
#include "server/Server.h"

namespace {

constexpr uint16_t kDefaultPort = 7700;

void usage() {
    std::fprintf(stderr, "usage: kavoria-server [--port P] [--state FILE] [--test]\n"
                         "  --port P      TCP port on 127.0.0.1 (0: any free port; default %u)\n"
                         "  --state FILE  keep accounts in FILE across restarts\n"
                         "  --test        enable the test hooks\n",
                 static_cast<unsigned>(kDefaultPort));
}

bool parsePort(const char* s, uint16_t& out) {
    unsigned v = 0;
    const char* end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, v);
    if (ec != std::errc() || p != end || v > 65535) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    standin::Options opt;
    opt.port = kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            if (!parsePort(argv[++i], opt.port)) {
                std::fprintf(stderr, "kavoria-server: bad port \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (a == "--state" && i + 1 < argc) {
            opt.stateFile = argv[++i];
        } else if (a == "--test") {
            opt.testMode = true;
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "kavoria-server: unknown option \"%s\"\n", a.c_str());
            usage();
            return 2;
        }
    }

    try {
        asio::io_context io(1);
        standin::Server server(io, opt);
        standin::registerAuth(server);
        server.start();
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const asio::error_code&, int) {
            server.stop();
            io.stop();
        });
        std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
        std::fflush(stdout);
        if (opt.testMode) server.log("test mode: test hooks enabled");
        io.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavoria-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
