#pragma once
// The game executable (KV_CLIENT_EXE) run to its end with the given options: its exit status and
// everything it wrote to stdout and stderr.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace linktest {

struct ClientRun {
    int status = -1;  // -1: it did not start, or did not exit by itself
    std::string output;
};

// A shell command run to its end: its status and everything it wrote to stdout.
inline ClientRun runCommand(const std::string& cmd) {
    ClientRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline ClientRun runClient(const std::string& args) {
    return runCommand(std::string("\"") + KV_CLIENT_EXE + "\" " + args + " 2>&1");
}

}  // namespace linktest
