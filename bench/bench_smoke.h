// The smoke run CI makes of every benchmark (PELMORA_BENCH_SMOKE set): each
// case once, on inputs small enough that a sanitized build runs the whole
// set in seconds. It proves the benchmark builds and runs; its timings mean
// nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace pelmora::bench {

inline bool smokeRun()
{
    static const bool on = std::getenv("PELMORA_BENCH_SMOKE") != nullptr;
    return on;
}

// The iterations of a case with a fixed count: one in a smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount n)
{
    return smokeRun() ? 1 : n;
}

// A size (items, bytes, rows): at most kSmokeSize in a smoke run.
inline constexpr std::int64_t kSmokeSize = 50;
inline std::int64_t size(std::int64_t n)
{
    return smokeRun() ? std::min(n, kSmokeSize) : n;
}

// Runs the benchmarks the command line selects. A failure that escapes a
// benchmark (a core call that throws) ends the run with an error instead of
// std::terminate: the process still unwinds, so temporary directories are
// removed and the servers a benchmark started are stopped.
inline int runBenchmarksGuarded()
{
    try {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR OCCURRED: a benchmark threw: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ERROR OCCURRED: a benchmark threw\n");
    }
    return 1;
}

} // namespace pelmora::bench
