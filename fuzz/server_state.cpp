// The stand-in server's state on load: arbitrary bytes as the file named by --state, read as an
// SQLite database when they start like one, else as a JSON state to migrate. A file that loads
// must hold only valid accounts; one that does not must be left exactly as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "server/Accounts.h"

namespace {

// On tmpfs when there is one: a load writes (and syncs) the database.
std::string scratch() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    const auto dir = base / ("kv-fuzz-state-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / "state.db").string();
}

void clear(const std::string& path) {
    std::error_code ec;
    for (const char* s : {"", "-wal", "-shm", "-journal", ".migrating", ".migrating-wal", ".migrating-shm", ".pre-sqlite.json"})
        std::filesystem::remove(path + s, ec);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch();
    clear(path);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    { std::ofstream(path, std::ios::binary) << bytes; }
    try {
        standin::AccountStore store;
        store.open(path);
        for (uint32_t uid : store.uids()) {
            const standin::Account* a = store.peek(uid);
            if (!a || a->uid != uid || a->chips < 0 || a->exp < 0 || a->level < 1 ||
                !standin::isWellFormedToken(a->token) || store.byToken(a->token) != store.byUid(uid))
                std::abort();
        }
        // The loaded store writes and loads back the same accounts.
        const std::size_t n = store.size();
        store.create();
        standin::AccountStore again;
        again.open(path);
        if (again.size() != n + 1) std::abort();
    } catch (const std::runtime_error&) {
        if (slurp(path) != bytes) std::abort();  // a refused file is never changed
    }
    return 0;
}
