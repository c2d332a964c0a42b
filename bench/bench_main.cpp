// main() of the executable that holds the benchmarks of services, screens and
// UI instances: they run inside an application object, offscreen unless
// QT_QPA_PLATFORM says otherwise.
#include "bench/bench_support.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return pelmora::bench::runQtBenchmarks<QApplication>(argc, argv);
}
