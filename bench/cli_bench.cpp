// The command-line tool against a whole core: one read as the tool makes it
// (connect, hello, request, reply). Target: under 20 ms.
#include "bench/bench_smoke.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bridge_wire/dispatch.h"
#include "cli/core_connection.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"

namespace {

namespace ops = pelmora::wire::ops;
namespace wire = pelmora::wire;
using pelmora::cli::CoreConnection;
using pelmora::core::testing::callCore;

// A vault core in this process, listening on a socket in its own temporary directory. When the
// constructor returns, the items exist and the socket has been started, so a benchmark can connect
// at once.
struct ServedVault {
    explicit ServedVault(int items) : core(pelmora::core::CoreConfig{pelmora::core::testing::fastConfig(dir.path() / "data"), 2}) {
        // The directory and the variable naming it must be in place before StartNativeSocket,
        // since socket() expects the core to listen below them.
        std::filesystem::create_directories(dir.path() / "runtime");
        ::setenv("XDG_RUNTIME_DIR", (dir.path() / "runtime").c_str(), 1);
        callCore<ops::CreateVault>(core, std::string("bench master password"), wire::Reserved{});
        callCore<ops::StartNativeSocket>(core);
        for (int i = 0; i < items; ++i) {
            wire::ItemInput input;
            input.title = "Site " + std::to_string(i);
            input.body = wire::ItemBodyDto::Login{"user" + std::to_string(i), "password-" + std::to_string(i),
                                                  {{"https://site" + std::to_string(i) + ".example",
                                                    wire::UrlMatchModeDto::baseDomain}},
                                                  {},
                                                  {}};
            // Overwritten on each pass, so it ends as the id of the highest-numbered item; with no
            // items it stays empty.
            lastId = callCore<ops::CreateItem>(core, input, wire::OptString{}).id;
        }
    }
    std::filesystem::path socket() const { return dir.path() / "runtime" / "pelmora" / "pelmora.sock"; }

    // Must stay declared before the core: the core's configuration uses its path, and members are
    // destroyed in reverse, so the core goes before its directory.
    pelmora::core::testing::TempDir dir;
    pelmora::core::VaultCore core;
    std::string lastId;
};

void BM_ToolReadRoundTrip(benchmark::State& state) {
    ServedVault vault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new connection for each read, as a separate run of the tool would make, so connect and
        // hello are timed along with the request.
        auto connection = CoreConnection::open(vault.socket(), {{"type", "hello"}, {"version", 1}});
        auto reply = connection.request({{"type", "get"}, {"item", vault.lastId}});
        benchmark::DoNotOptimize(reply);
    }
}
// The sizes are worked out when the benchmark is registered, before main(). In a smoke run all
// three become 50.
BENCHMARK(BM_ToolReadRoundTrip)->Arg(::pelmora::bench::size(100))->Arg(::pelmora::bench::size(1000))->Arg(::pelmora::bench::size(5000))->Unit(benchmark::kMillisecond);

// By title, the item is found in the vault's title index.
void BM_ToolReadByTitleRoundTrip(benchmark::State& state) {
    ServedVault vault(static_cast<int>(state.range(0)));
    // Items are numbered from 0, so a vault of 100 ends with "Site 99".
    const auto title = "Site " + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        auto connection = CoreConnection::open(vault.socket(), {{"type", "hello"}, {"version", 1}});
        auto reply = connection.request({{"type", "get"}, {"item", title}});
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ToolReadByTitleRoundTrip)->Arg(::pelmora::bench::size(100))->Arg(::pelmora::bench::size(1000))->Arg(::pelmora::bench::size(5000))->Unit(benchmark::kMillisecond);

// The first look-up after a write: every write drops the title index, so
// this one reads every summary again to rebuild it.
void BM_ToolReadByTitleAfterAWrite(benchmark::State& state) {
    ServedVault vault(static_cast<int>(state.range(0)));
    const auto title = "Site " + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        state.PauseTiming();
        // Repeated in every iteration, because the look-up below builds the index again; done
        // once, only the first pass would measure a rebuild. The write itself falls in the paused
        // stretch and isn't counted.
        callCore<ops::RecordItemUse>(vault.core, vault.lastId, wire::OptString{});
        state.ResumeTiming();
        auto connection = CoreConnection::open(vault.socket(), {{"type", "hello"}, {"version", 1}});
        auto reply = connection.request({{"type", "get"}, {"item", title}});
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ToolReadByTitleAfterAWrite)->Arg(::pelmora::bench::size(1000))->Arg(::pelmora::bench::size(5000))->Unit(benchmark::kMillisecond);

}  // namespace
