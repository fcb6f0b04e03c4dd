// CrownRaster on the generated stand's 2000 x 2000-cell CHM of 0.5 m (the tiled path): the run
// time, the F score of the written tops, trees written twice, and the recall along the
// raster's east and south edges against the whole.
#include <benchmark/benchmark.h>

#include "CProcessBase.h"
#include "ChmSegment.h"
#include "generated_stand.h"

namespace {

class QuietProgress : public CProcessBase {
public:
    void SetMessage(const char* text) override { Message = text ? text : ""; }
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
    void SetPartOffset(double offset) override { PartOffset = offset; }
};

void BM_CrownRasterStand(benchmark::State& state)
{
    const std::string& chm = stand_bench::ChmFile();
    const std::string csv = (stand_bench::BenchDir() / "ombrio_bench_stand_chm.csv").string();
    for (auto _ : state) {
        Cchm_segment seg;
        seg.chmPath = chm;
        seg.csvPath = csv;
        seg.labelPath = csv + ".tif";
        seg.shpPath = csv + ".shp";
        seg.maskPath = csv + "masktemp.tif";
        QuietProgress progress;
        if (!seg.raster_input() || !seg.seed_location(&progress)) state.SkipWithError("CrownRaster failed");
    }
    const stand_bench::Score s = stand_bench::Match(stand_bench::ReadTops(csv));
    state.counters["trees"] = double(s.written);
    state.counters["duplicates"] = double(s.duplicates);
    state.counters["precision"] = s.precision;
    state.counters["recall"] = s.recall;
    state.counters["F"] = s.f;
    state.counters["edge_recall"] = s.edgeRecall;
}

} // namespace

BENCHMARK(BM_CrownRasterStand)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
