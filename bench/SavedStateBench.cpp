// One save of the saved-state store (JSON, XXTEA, HMAC, temp file, fsync, rename) at a small
// and a large record, and the encode step alone. Run by hand; figures go in the issue notes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/platform/SavedStateStore.h"
#include "SavedStateFill.h"

namespace {

engine::Value stateOfSize(size_t bytes) {
    engine::Value s = engine::Value::map();
    s["music"] = true;
    s["kavoria_token"] = std::string(40, 't');
    benchfill::growToSize(s, bytes, 8, 0);
    return s;
}

using benchfill::tempDir;

void BM_SavedStateSave(benchmark::State& state) {
    const std::string dir = tempDir();
    engine::SavedStateStore store(dir + "gameState.dat", "plumVine", "bench secret");
    const engine::Value record = stateOfSize(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        if (!store.save(record)) state.SkipWithError("save failed");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(store.path()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SavedStateSave)->Arg(4 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);

void BM_SavedStateEncode(benchmark::State& state) {
    const engine::Value record = stateOfSize(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(engine::SavedStateStore::encode(record, "plumVine", "bench secret"));
}
BENCHMARK(BM_SavedStateEncode)->Arg(4 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace
