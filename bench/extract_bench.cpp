// Extract by class of a generated 10 M-point file, half of it ground, through the block
// extraction run, side by side with a bare block read of the file and a write of the picked
// records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "BlockExtraction.h"
#include "LASIO.h"
#include "LasFileWriter.h"
#include "PointOps.h"
#include "RecordingProgress.h"
#include "TestData.h"
#include "scattered_las.h"

namespace {

using OmbrioIO::PointCloud;

constexpr int kPoints = 10000000;

using bench_las::Dir;

const std::string& Source()
{
    static const std::string path = bench_las::WriteScattered("source.las", kPoints, 5, [](PointCloud& pt, int i) {
        pt.classification = static_cast<uint8_t>(i % 2 == 0 ? 2 : 1 + 2 * (i % 3));
        pt.gpsTime = i;
    });
    return path;
}

// Blocks of 100,000 read, their ground points copied out and written: the least any extraction does.
void BM_BareBlockReadAndWrite(benchmark::State& state)
{
    const std::string in = Source(), out = Dir().file("bare.las");
    uint64_t written = 0;
    for (auto _ : state) {
        OmbrioIO::CLASIO las, picked;
        las.LoadFile(in);
        picked.header = las.header;
        std::vector<PointCloud> block;
        const int total = static_cast<int>(las.header.pointRecordsCount);
        written = 0;
        for (int start = 0; start < total; start += block_extraction::kBlockSize) {
            block.clear();
            las.ReadData(start, block_extraction::kBlockSize, block);
            picked.points.clear();
            for (const PointCloud& p : block)
                if (p.classification == 2) picked.points.push_back(p);
            if (start == 0)
                picked.WriteLas(out);
            else
                OmbrioIO::AppendLas(out, picked.header, picked.points);
            written += picked.points.size();
        }
    }
    state.counters["written"] = static_cast<double>(written);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_BareBlockReadAndWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The extract by class run: GetClassPoint with a progress step per point, the cumulative
// header, and the block buffers given back after each block.
void BM_ExtractByClass(benchmark::State& state)
{
    const std::string in = Source(), out = Dir().file("class.las");
    C_PointOps ops;
    std::vector<unsigned char> classes{2};
    block_extraction::Settings s;
    s.suffix = "_ExtractByClass";
    s.select = [&](std::vector<PointCloud>& block, std::vector<int>& ids, std::vector<PointCloud>&, CProcessBase* p) {
        return ops.GetClassPoint(classes, block, ids, p);
    };
    s.releaseBuffers = state.range(0) != 0;
    uint64_t written = 0;
    for (auto _ : state) {
        ombrio_test::RecordingProgress progress; // no window, no event processing
        const block_extraction::Result r = block_extraction::RunBlockExtraction(s, {in}, out, &progress);
        if (r.kind != block_extraction::Result::Written) {
            state.SkipWithError(("extraction failed: " + r.message).c_str());
            break;
        }
        written = r.pointsWritten;
    }
    state.counters["written"] = static_cast<double>(written);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ExtractByClass)->ArgName("release")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
