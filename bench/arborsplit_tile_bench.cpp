// ArborSplit on the generated 1 km² stand of 10 million points (tiles of 500 m, buffer 10 m,
// threshold 2 m): the whole run with its time split into reading, labelling and measuring, the
// F score of the written tops, and a bare indexed read of the same tile boxes for comparison.
#include <benchmark/benchmark.h>

#include "ArborSplit.h"
#include "CProcessBase.h"
#include "generated_stand.h"

#include <chrono>
#include <cstring>

namespace {

// Accumulates the time spent in each phase of a run from the calls the library makes:
// "Segmenting..." starts labelling, the next step count starts measuring, the next part
// offset starts the next tile's read.
class PhaseProgress : public CProcessBase {
public:
    enum Phase { Read, Label, Measure };
    double seconds[3] = {0, 0, 0};

    PhaseProgress() : last_(Clock::now()) {}
    void Finish() { Switch(Read); }

    void SetMessage(const char* text) override
    {
        Message = text ? text : "";
        if (text && std::strcmp(text, "Segmenting...") == 0) Switch(Label);
    }
    bool SetPos(double fraction) override
    {
        Position = fraction;
        return true;
    }
    bool StepIt() override
    {
        Position = NextStepPosition();
        return true;
    }
    void SetPartCount(int count) override { PartCount = count; }
    void SetPartOffset(double offset) override
    {
        PartOffset = offset;
        if (phase_ == Measure) Switch(Read);
    }
    void SetStepNum(int steps) override
    {
        CProcessBase::SetStepNum(steps);
        if (phase_ == Label) Switch(Measure);
    }

private:
    using Clock = std::chrono::steady_clock;
    void Switch(Phase next)
    {
        const Clock::time_point now = Clock::now();
        seconds[phase_] += std::chrono::duration<double>(now - last_).count();
        last_ = now;
        phase_ = next;
    }
    Phase phase_ = Read;
    Clock::time_point last_;
};

void BM_ArborSplitStand(benchmark::State& state)
{
    std::vector<std::string> files{stand_bench::LasFile()};
    const std::string csv = (stand_bench::BenchDir() / "ombrio_bench_stand_PCS.csv").string();
    PhaseProgress progress;
    for (auto _ : state) {
        progress = PhaseProgress();
        if (!ArborSplit(files, csv, 2.0, 10.0, &progress)) state.SkipWithError("ArborSplit failed");
        progress.Finish();
    }
    const stand_bench::Score s = stand_bench::Match(stand_bench::ReadTops(csv));
    state.counters["read_s"] = progress.seconds[PhaseProgress::Read];
    state.counters["label_s"] = progress.seconds[PhaseProgress::Label];
    state.counters["measure_s"] = progress.seconds[PhaseProgress::Measure];
    stand_bench::Report(state, s);
}

// The same tile boxes read bare, ground excluded, as the segmentation reads them.
void BM_ReadDataSamePoints(benchmark::State& state)
{
    const std::string& las = stand_bench::LasFile();
    size_t points = 0;
    for (auto _ : state) {
        points = 0;
        std::vector<OmbrioIO::XYZ> xyz;
        for (int ty = 0; ty < 3; ++ty)
            for (int tx = 0; tx < 3; ++tx) {
                const double left = stand_bench::kX0 + 500.0 * tx, top = stand_bench::kY0 + 1000 - 500.0 * ty;
                const double minX = std::max(left - 10, stand_bench::kX0);
                const double maxX = std::min(left + 510, stand_bench::kX0 + 1000);
                const double minY = std::max(top - 510, stand_bench::kY0);
                const double maxY = std::min(top + 10, stand_bench::kY0 + 1000);
                xyz.clear();
                if (minX < maxX && minY < maxY) OmbrioIO::ReadData(las, minX, maxX, minY, maxY, xyz, 2);
                points += xyz.size();
            }
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(points);
}

} // namespace

BENCHMARK(BM_ArborSplitStand)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadDataSamePoints)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
