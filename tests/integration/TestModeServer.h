#pragma once
// kavoria-server in test mode as a child process on 127.0.0.1, its test commands written to its
// standard input and answered one line each on its standard output (docs/server.md); its log
// (standard error) is the test's, or read by the test when asked for. Killed with SIGKILL at the
// end; a test that crashes takes its server with it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace linktest {

class TestModeServer {
public:
    TestModeServer() = default;
    ~TestModeServer() { kill(); }
    TestModeServer(const TestModeServer&) = delete;
    TestModeServer& operator=(const TestModeServer&) = delete;

    // New accounts start with every guide finished ("--guides-done") unless a test plays the guide.
    bool newPlayerGuides = false;

    // `extra` goes after the port, state and test options ("--seed", "19"); an empty `stateFile`
    // keeps the accounts in memory only. With `readLog` the log goes to log() instead of the
    // test's output.
    bool start(const std::string& stateFile, const std::vector<std::string>& extra = {}, bool readLog = false) {
        int in[2], out[2], err[2] = {-1, -1};
        if (pipe(in) != 0) return false;
        if (pipe(out) != 0 || (readLog && pipe(err) != 0)) {
            close(in[0]), close(in[1]);
            return false;
        }
        std::vector<std::string> args = {KV_SERVER_EXE, "--port", "0", "--test"};
        if (!stateFile.empty()) args.insert(args.end(), {"--state", stateFile});
        if (!newPlayerGuides) args.push_back("--guides-done");
        args.insert(args.end(), extra.begin(), extra.end());
        _pid = spawnChild(args, {}, in[0], out[1], err[1], {in[0], in[1], out[0], out[1], err[0], err[1]});
        close(in[0]);
        close(out[1]);
        _in = in[1];
        _out = out[0];
        if (err[1] >= 0) {
            close(err[1]);
            _err = err[0];
            fcntl(_err, F_SETFL, fcntl(_err, F_GETFL) | O_NONBLOCK);
        }
        if (_pid < 0) return false;
        const std::string first = line();
        const std::string prefix = "listening on 127.0.0.1:";
        if (first.rfind(prefix, 0) != 0) return false;
        _port = std::stoi(first.substr(prefix.size()));
        return _port > 0;
    }

    // One command; its answer line ("ok ...", "error ..."), or "no answer" after 10 s.
    std::string command(const std::string& cmd) {
        const std::string l = cmd + "\n";
        if (write(_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "write failed";
        return line();
    }
    bool ok(const std::string& cmd) { return command(cmd).rfind("ok", 0) == 0; }

    // What the server has logged so far (with `readLog`).
    const std::string& log() {
        char b[4096];
        ssize_t n;
        while (_err >= 0 && (n = read(_err, b, sizeof b)) > 0) _log.append(b, static_cast<std::size_t>(n));
        return _log;
    }

    void kill() { stop(SIGKILL); }
    // Ends it with `sig`: its exit status, -1 when the signal ended it.
    int stop(int sig) {
        const int status = endChild(_pid, sig);
        for (int* fd : {&_in, &_out, &_err})
            if (*fd >= 0) close(*fd), *fd = -1;
        return status;
    }

    int port() const { return _port; }

private:
    std::string line() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto nl = _buf.find('\n');
            if (nl != std::string::npos) {
                std::string l = _buf.substr(0, nl);
                _buf.erase(0, nl + 1);
                return l;
            }
            if (std::chrono::steady_clock::now() > giveUp) return "no answer";
            pollfd p{_out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char b[256];
            const ssize_t n = read(_out, b, sizeof b);
            if (n <= 0) return "closed";
            _buf.append(b, static_cast<std::size_t>(n));
        }
    }

    pid_t _pid = -1;
    int _in = -1, _out = -1, _err = -1;
    int _port = 0;
    std::string _buf, _log;
};

}  // namespace linktest
