#pragma once
// The game executable (KV_CLIENT_EXE) as a child process, its standard output and error drained
// into `output` as they come; killed with SIGKILL like a crash when the test ends it or goes.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"

namespace linktest {

class GameProcess {
public:
    GameProcess() = default;
    ~GameProcess() { kill(); }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // `args` after the executable; `env` added to this process's environment.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> all = {KV_CLIENT_EXE};
        all.insert(all.end(), args.begin(), args.end());
        _pid = spawnChild(all, env, -1, fds[1], fds[1], {fds[0], fds[1]});
        close(fds[1]);
        _out = fds[0];
        fcntl(_out, F_SETFL, fcntl(_out, F_GETFL) | O_NONBLOCK);
        return _pid > 0;
    }

    // Reads what the game printed so far; false once it has exited, and then all it printed is
    // read and exitStatus() is known.
    bool drain() {
        read();
        int status = 0;
        if (_pid > 0 && waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            read();  // what it wrote between the read and its exit
            return false;
        }
        return _pid > 0;
    }

    // Waits at most `ms` milliseconds for more output (or the end of it).
    void await(int ms) const {
        pollfd p{_out, POLLIN, 0};
        ::poll(&p, 1, ms);
    }

    void kill() {
        killChild(_pid);
        if (_out >= 0) {
            read();
            close(_out);
            _out = -1;
        }
    }

    // The exit status once drain() has seen the game exit by itself; -1 before, or when killed.
    int exitStatus() const { return _status; }

    std::string output;

private:
    void read() {
        char buf[4096];
        ssize_t n;
        while (_out >= 0 && (n = ::read(_out, buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    }

    pid_t _pid = -1;
    int _out = -1;
    int _status = -1;
};

}  // namespace linktest
