// Cost of one StepIt on a shown progress dialog, and how soon a cancel is answered.
#include "CProcessDlg.h"
#include "qt_bench_main.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

static void BM_StepItOnShownDialog(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CProcessDlg dlg(nullptr);
        dlg.show();
        CProcessBase* p = &dlg;
        p->SetPos(0);
        p->SetStepNum(steps);
        bool ok = true;
        for (int i = 0; i < steps; ++i) ok &= p->StepIt();
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * steps);
    state.counters["ns_per_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepItOnShownDialog)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A cancel clicked through the event loop while a long loop steps; reports the time from
// the moment the click was due (a timer 20 ms into the loop) to the first false answer.
static void BM_CancelLatency(benchmark::State& state)
{
    double worstMs = 0;
    for (auto _ : state) {
        CProcessDlg dlg(nullptr);
        dlg.show();
        CProcessBase* p = &dlg;
        p->SetPos(0);
        p->SetStepNum(2000000000);
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        QTimer::singleShot(20, &dlg, [&]() {
            if (auto* b = dlg.findChild<QPushButton*>()) b->click();
        });
        while (p->StepIt()) {
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count();
        if (ms > worstMs) worstMs = ms;
    }
    state.counters["worst_cancel_ms"] = worstMs;
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(5);

OMBRIO_QT_BENCHMARK_MAIN()
