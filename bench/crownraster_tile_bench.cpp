// CrownRaster on the generated stand's 2000 x 2000-cell CHM of 0.5 m (the tiled path): the run
// time, the F score of the written tops, trees written twice, and the recall along the
// raster's east and south edges against the whole.
#include <benchmark/benchmark.h>

#include "ChmSegment.h"
#include "RecordingProgress.h"
#include "generated_stand.h"

namespace {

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
        ombrio_test::RecordingProgress progress;
        if (!seg.raster_input() || !seg.seed_location(&progress)) state.SkipWithError("CrownRaster failed");
    }
    const stand_bench::Score s = stand_bench::Match(stand_bench::ReadTops(csv));
    stand_bench::Report(state, s);
}

} // namespace

BENCHMARK(BM_CrownRasterStand)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
