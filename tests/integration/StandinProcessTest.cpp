// kavoria-server as a process in test mode: the text commands on its standard input, the seed
// that repeats a run, and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/support/TestClient.h"

extern char** environ;

namespace {

namespace pb = kv::pb;

class TestModeServer {
public:
    ~TestModeServer() { stop(SIGKILL); }

    bool start(std::vector<std::string> extra) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {KV_SERVER_EXE, "--port", "0", "--test"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&_pid, KV_SERVER_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        _in = in[1];
        _out = out[0];
        if (rc != 0) {
            _pid = -1;
            return false;
        }
        const std::string first = line();
        const std::string prefix = "listening on 127.0.0.1:";
        if (first.rfind(prefix, 0) != 0) return false;
        _port = static_cast<uint16_t>(std::stoi(first.substr(prefix.size())));
        return true;
    }

    // One command and its answer line.
    std::string command(const std::string& cmd) {
        const std::string l = cmd + "\n";
        if (write(_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "write failed";
        return line();
    }

    int stop(int sig) {
        if (_pid <= 0) return -1;
        ::kill(_pid, sig);
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        close(_in);
        close(_out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    uint16_t port() const { return _port; }

private:
    // The next line of its standard output; waits at most 10 s of real time.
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
    int _in = -1, _out = -1;
    uint16_t _port = 0;
    std::string _buf;
};

// Signs in as a new guest, sits at machine 1 and spins once at the smallest bet.
pb::slots::SpinResponse firstSpin(uint16_t port) {
    asio::io_context io;
    standin::testing::TestClient c(io, port);
    pb::main::Request login;
    login.mutable_auth()->mutable_login_by_token()->set_token("");
    c.call(login);
    pb::main::Request join;
    join.mutable_slots()->mutable_join_by_type()->set_machine_id(1);
    join.mutable_slots()->mutable_join_by_type()->set_grade_id(1);
    c.call(join);
    pb::main::Request spin;
    spin.mutable_slots()->mutable_spin()->set_bet(1);
    return c.call(spin).slots().spin();
}

TEST(StandinProcessTest, CommandsOnStandardInputDriveTheHooks) {
    TestModeServer s;
    ASSERT_TRUE(s.start({"--seed", "5"}));
    EXPECT_EQ(s.command("time freeze 1700000000000"), "ok time 1700000000000");
    EXPECT_EQ(s.command("spin 0 jackpot"), "ok spin 0 jackpot");
    EXPECT_EQ(s.command("nonsense").rfind("error", 0), 0u);
    const auto spin = firstSpin(s.port());
    ASSERT_GE(spin.results_size(), 1);
    bool jackpot = false;
    for (const auto& b : spin.results(spin.results_size() - 1).bonuses())
        jackpot = jackpot || b.type() == pb::slots::BONUS_BASE_JACKPOT;
    EXPECT_TRUE(jackpot);
    EXPECT_EQ(s.stop(SIGTERM), 0) << "a clean stop";
}

TEST(StandinProcessTest, TheSameSeedRepeatsTheSpins) {
    std::string first[2];
    for (auto& out : first) {
        TestModeServer s;
        ASSERT_TRUE(s.start({"--seed", "42"}));
        out = firstSpin(s.port()).SerializeAsString();
        s.stop(SIGTERM);
    }
    EXPECT_FALSE(first[0].empty());
    EXPECT_EQ(first[0], first[1]);
}

}  // namespace
