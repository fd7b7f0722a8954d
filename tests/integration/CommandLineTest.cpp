// Both programs on bad command lines and bad surroundings: one line that names the flag or the
// file, and a non-zero exit, before anything listens; --help prints the options.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ServerProcess.h"

namespace {

struct Ran {
    std::string out;  // stdout and stderr together
    int status = -1;
};

Ran run(const std::string& exe, const std::string& args) {
    Ran r;
    // The shell splits the unquoted arguments. Input from /dev/null gives a program that reads it
    // an immediate end of file, and the echo adds the program's exit status as the last line.
    const std::string cmd = "'" + exe + "' " + args + " 2>&1 </dev/null; echo \"status=$?\"";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    ::pclose(p);
    // Searching from the end finds the echoed line even if the program printed the same word.
    // "status=" has 7 characters, so "oops\nstatus=2\n" gives status 2 and leaves "oops\n", which
    // keeps the added line out of the line count.
    const auto at = r.out.rfind("status=");
    if (at != std::string::npos) {
        r.status = std::stoi(r.out.substr(at + 7));
        r.out.erase(at);
    }
    return r;
}

// Counts line breaks, so a last line without one is not counted.
int lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(CommandLineTest, TheServerStopsAtStartWithOneLineNamingTheFlagOrFile) {
    // The process id keeps test processes running side by side out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("kv-cli-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string negative = (dir / "negative.json").string();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // server reads it.
    std::ofstream(negative) << R"({"accounts": [{"uid": 5, "token": "kvt-0123456789abcdef0123456789abcdef", "chips": -5}]})";
    // The parent folder is never created, so the state file cannot be opened there.
    const std::string unwritable = (dir / "no-such-folder" / "state.db").string();

    // This server keeps its port for the whole test, which makes the last case fail on a port in
    // use.
    linktest::ServerProcess holder;
    ASSERT_TRUE(holder.start((dir / "held.db").string()));
    const std::string taken = std::to_string(holder.port());

    struct Case {
        std::string args, says;
        int status;
    };
    // Status 2 stands for a bad command line, 1 for a file or port that cannot be used. Where the
    // expected text ends in ": ", the reason after it is left open.
    const Case cases[] = {
        {"--port", "--port needs a value", 2},
        {"--port --test", "--port needs a value", 2},
        {"--state", "--state needs a value", 2},
        {"--seed", "--seed needs a value", 2},
        {"--port x", "--port: bad port", 2},
        {"--bogus", "unknown option \"--bogus\"", 2},
        {"--port 0 --state " + negative, negative + ": account entry 1: \"chips\" is out of range", 1},
        {"--port 0 --state " + unwritable, unwritable + ": ", 1},
        {"--port " + taken, "--port " + taken + ": ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = run(KV_SERVER_EXE, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(lines(r.out), 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("listening"), std::string::npos) << r.out;
    }
    std::filesystem::remove_all(dir);
}

TEST(CommandLineTest, TheGameRefusesABadSeedBeforeItStarts) {
    // A missing value, a word, a negative number, trailing letters and a number too large for 64
    // bits.
    for (const char* args : {"--seed", "--seed x", "--seed -3", "--seed 12x", "--seed 99999999999999999999999"}) {
        SCOPED_TRACE(args);
        const Ran r = run(KV_CLIENT_EXE, std::string("--headless --frames 1 ") + args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find("--seed needs a"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("frames in"), std::string::npos) << r.out;
    }
    // The same options with a good seed succeed, so the refusals above come from the seed.
    const Ran ok = run(KV_CLIENT_EXE, "--headless --frames 1 --seed 42");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("ran 1 frames"), std::string::npos) << ok.out;
}

TEST(CommandLineTest, BothProgramsPrintTheirOptionsOnHelp) {
    for (const auto& [exe, name] : {std::pair{std::string(KV_SERVER_EXE), "usage: kavoria-server"},
                                    std::pair{std::string(KV_CLIENT_EXE), "usage: kavoria"}}) {
        SCOPED_TRACE(exe);
        const Ran r = run(exe, "--help");
        EXPECT_EQ(r.status, 0);
        // Searching backwards from position 0 can match only at the start, so the usage line must
        // come first.
        EXPECT_EQ(r.out.rfind(name, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--help"), std::string::npos) << r.out;
    }
}

}  // namespace
