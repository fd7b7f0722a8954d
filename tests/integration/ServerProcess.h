#pragma once
// kavoria-server as a child process on 127.0.0.1: started with --port and --state, its bound port
// read from the "listening on 127.0.0.1:PORT" line, killed with SIGKILL like a crash.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace linktest {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { kill(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // New accounts start with every guide finished ("--guides-done") unless a test plays the guide.
    bool newPlayerGuides = false;
    // When set: the server's log (standard error) goes to this file.
    std::string logFile;
    // When set: the server runs with at most this many open files (a shell's "ulimit -n").
    int fileLimit = 0;

    // Waits (at most 10 s of real time) for the listening line; false when it never comes.
    // `extra` goes after the port and state options ("--test", "--seed", "7").
    bool start(const std::string& stateFile, int port = 0, const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> args = {KV_SERVER_EXE, "--port", std::to_string(port), "--state", stateFile};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!newPlayerGuides) args.push_back("--guides-done");
        if (fileLimit > 0)
            args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -n " + std::to_string(fileLimit) + " && exec \"$0\" \"$@\""});
        const int err = logFile.empty() ? -1 : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        _pid = spawnChild(args, {}, -1, fds[1], err, {fds[0], fds[1]});
        if (err >= 0) close(err);
        close(fds[1]);
        if (_pid < 0) {
            close(fds[0]);
            _pid = -1;
            return false;
        }
        _out = fds[0];
        std::string line;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            pollfd p{_out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = read(_out, buf, sizeof buf);
            if (n <= 0) return false;
            line.append(buf, static_cast<size_t>(n));
        }
        const std::string prefix = "listening on 127.0.0.1:";
        const size_t at = line.find(prefix);
        if (at == std::string::npos) return false;
        _port = std::stoi(line.substr(at + prefix.size()));
        return _port > 0;
    }

    void kill() {
        killChild(_pid);
        if (_out >= 0) {
            close(_out);
            _out = -1;
        }
    }

    int port() const { return _port; }
    pid_t pid() const { return _pid; }
    bool running() const { return _pid > 0; }

private:
    pid_t _pid = -1;
    int _out = -1;
    int _port = 0;
};

}  // namespace linktest
