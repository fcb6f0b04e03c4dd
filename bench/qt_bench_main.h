// The main() of a benchmark that needs a QApplication: offscreen unless the caller chose a
// platform.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

// Use it once per program, in place of BENCHMARK_MAIN. The platform variable must be set before
// the QApplication is constructed, because Qt loads its platform plugin there. QApplication also
// sees argc and argv first and removes the options it knows, leaving the rest to the benchmark
// library. The object outlives all the benchmark runs.
#define OMBRIO_QT_BENCHMARK_MAIN()                                                                  \
    int main(int argc, char** argv)                                                                 \
    {                                                                                               \
        if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");               \
        QApplication app(argc, argv);                                                               \
        benchmark::Initialize(&argc, argv);                                                         \
        benchmark::RunSpecifiedBenchmarks();                                                        \
        benchmark::Shutdown();                                                                      \
        return 0;                                                                                   \
    }
