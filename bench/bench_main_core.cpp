// main() of the benchmarks that need no application object.
#include "bench/bench_smoke.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int status = pelmora::bench::runBenchmarksGuarded();
    benchmark::Shutdown();
    return status;
}
