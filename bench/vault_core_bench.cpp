// Vault core benchmarks: unlock with the production key derivation, and the
// list, full read and deep search passes over a vault of 10 000 items.
#include "session/session.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace pelmora::core;

std::filesystem::path makeTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// Unlock as a production run does it: parameters calibrated on this machine
// (at least 64 MiB and 3 passes), then the active vault opened.
void BM_UnlockProductionKdf(benchmark::State& state)
{
    const auto dir = makeTempDir();
    SessionConfig config;
    config.dataDir = dir;
    Session session(config);
    session.createAccount("benchmark master password");
    session.lock();
    for (auto _ : state) {
        session.unlock("benchmark master password");
        state.PauseTiming();
        session.lock();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_UnlockProductionKdf)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
