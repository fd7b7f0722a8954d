#pragma once
// Starting and ending the integration tests' child processes (the stand-in server, the game, a
// second player forked from the test): fork, and exec with chosen standard streams; the child dies
// with its test (a server left behind would hold its port and the test runner's output pipe), and
// is ended with SIGKILL like a crash.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace linktest {

namespace detail {
// In the child straight after fork: dies with the parent, or at once when the parent is already
// gone. Async-signal-safe.
inline void dieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
}
}  // namespace detail

// Runs args[0] with `args`, and with `env` added to this process's environment. `in`, `out` and
// `err` become the child's standard streams (-1 keeps this process's); `closeInChild` are the
// pipe ends the child must not keep. The pid, or -1.
inline pid_t spawnChild(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out,
                        int err, std::initializer_list<int> closeInChild) {
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::vector<int> closing(closeInChild);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        detail::dieWithParent(parent);
        if (in >= 0) dup2(in, STDIN_FILENO);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        if (err >= 0) dup2(err, STDERR_FILENO);
        for (int fd : closing)
            if (fd >= 0) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Runs `body` in a forked copy of this process, which exits with what it returns. For a test
// whose second party needs objects of its own that exist once a process. The pid, or -1.
inline pid_t forkChild(const std::function<int()>& body) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        detail::dieWithParent(parent);
        _exit(body());
    }
    return pid;
}

// Waits for the child; its exit status, or -1 when a signal ended it. `pid` is -1 afterwards.
inline int waitChild(pid_t& pid) {
    if (pid <= 0) return -1;
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, 0);
    pid = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends `sig` and reaps: the exit status, or -1 (see waitChild).
inline int endChild(pid_t& pid, int sig) {
    if (pid <= 0) return -1;
    ::kill(pid, sig);
    return waitChild(pid);
}

// SIGKILL and reap; `pid` is -1 afterwards.
inline void killChild(pid_t& pid) { endChild(pid, SIGKILL); }

}  // namespace linktest
