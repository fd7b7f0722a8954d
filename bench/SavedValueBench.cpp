// One saved-value write (ovSetValue: the map changes, then the whole state is encoded,
// enciphered, checksummed and written through a temp file and a rename) at a realistic state
// of a few KB and at 100 KB. Run by hand; figures go in the issue notes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/GameState.h"
#include "app/GlobalVar.h"
#include "SavedStateFill.h"

namespace {

// Switches, two tokens, the gift list and per-user timer records until the JSON reaches `bytes`.
engine::Value stateOfSize(size_t bytes) {
    engine::Value s = engine::Value::map();
    s["music"] = true;
    s["sound"] = true;
    s["notification"] = true;
    s["KavoriaFBLogin"] = false;
    s["kavoria_token"] = std::string(40, 't');
    s["fb_accesstoken"] = std::string(180, 'f');
    s["has_send_gift_friends"] = engine::Value::list({"20241230", "1001", "1002"});
    benchfill::growToSize(s, bytes, 4, 1000);
    return s;
}

using benchfill::tempDir;

// range(1): 1 writes behind (the game's setting): the CPU column is then the game thread's share,
// the text of the state; enciphering and the file go on the store's thread.
void BM_SavedValueWrite(benchmark::State& state) {
    const std::string dir = tempDir();
    kv::GameState store(dir + "gameState.dat", "plumVine", "bench.gameState.secret");
    store.setWriteBehind(state.range(1) != 0);
    kv::GameStateGlobal::Install useStore(store);
    GlobalVarTable globals;
    GlobalVarGlobal::Install useGlobals(globals);
    globals.g_gamedata = stateOfSize(static_cast<size_t>(state.range(0)));
    bool on = false;
    for (auto _ : state) ovSetValue("music", on = !on);
    if (!store.finishSaves()) state.SkipWithError("a write failed");
    state.counters["state_json_bytes"] = static_cast<double>(globals.g_gamedata.dump().size());
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(store.path()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SavedValueWrite)->Args({4 << 10, 0})->Args({100 << 10, 0})->Args({100 << 10, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
