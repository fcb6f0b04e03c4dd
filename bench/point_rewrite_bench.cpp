// The in-place rewrite of a 10 M-point, 1 km² file by a step that keeps every point, side by
// side with a bare block read and write of the same file; and the outlier removal's squares.
// The bare read and write runs on one thread. The rewrite deals the records to their squares
// with up to six threads, then decodes squares ahead, encodes and writes on threads of its
// own while the step runs on the calling thread: compare wall times ("Time").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "LASIO.h"
#include "LasFileWriter.h"
#include "LasRewrite.h"
#include "PointOps.h"
#include "RecordingProgress.h"
#include "TestData.h"
#include "scattered_las.h"

namespace {

using OmbrioIO::PointCloud;
using namespace las_rewrite;

constexpr int kPoints = 10000000;

using bench_las::Dir;

// The generated file, written once; each benchmark copies it.
const std::string& Source()
{
    static const std::string path = bench_las::WriteScattered("source.las", kPoints, 3, [](PointCloud&, int) {});
    return path;
}

std::string FreshCopy()
{
    const std::string p = Dir().file("work.las");
    std::filesystem::copy_file(Source(), p, std::filesystem::copy_options::overwrite_existing);
    std::remove(IndexPath(p).c_str());
    return p;
}

// Reads the file in blocks of 1 M points and writes them to a new file.
void BM_BareReadWrite(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string in = FreshCopy(), out = Dir().file("copy.las");
        state.ResumeTiming();
        OmbrioIO::CLASIO las;
        las.LoadFile(in);
        const int total = static_cast<int>(las.header.pointRecordsCount);
        for (int start = 0; start < total; start += 1000000) {
            las.points.clear();
            las.ReadData(start, 1000000, las.points);
            if (start == 0)
                las.WriteLas(out);
            else
                OmbrioIO::AppendLas(out, las.header, las.points);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_BareReadWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rewrite with every square read through the index and kept whole; the index is built
// inside the run, as the tools' first area read builds it.
void BM_RewriteNoOp(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string in = FreshCopy();
        OmbrioIO::CLASIO las;
        las.LoadFile(in);
        const Tiling tiling(las.header.minX, las.header.maxX, las.header.minY, las.header.maxY);
        std::vector<std::string> files{in};
        std::vector<PointCloud> pts; // one buffer for every square, as the tools keep it
        state.ResumeTiming();
        Options o;
        o.tempName = "FILTER.las";
        o.keepCount = true;
        o.readMargin = 1;
        const Outcome r = RewriteLasInPlace(in, o, [&](const Square& s, std::vector<PointCloud>& keep) {
            pts.clear();
            ReadSquare(files, s, 1, pts);
            for (const PointCloud& p : pts)
                if (tiling.InCore(s, p.x, p.y)) keep.push_back(p);
            return StepResult::Keep;
        });
        if (r.kind != Outcome::Rewritten) {
            state.SkipWithError(("rewrite failed: outcome " + std::to_string(r.kind) + ", " + std::to_string(r.written) + " written").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RewriteNoOp)->Unit(benchmark::kMillisecond)->Iterations(3);

// The outlier removal's run: each square read grown by 1.5 m, outliers removed, core kept.
void BM_OutlierRewrite(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string in = FreshCopy();
        OmbrioIO::CLASIO las;
        las.LoadFile(in);
        const Tiling tiling(las.header.minX, las.header.maxX, las.header.minY, las.header.maxY);
        std::vector<std::string> files{in};
        std::vector<PointCloud> pts;
        C_PointOps ops;
        ombrio_test::RecordingProgress progress; // the tool's dialog counts the steps as this does
        state.ResumeTiming();
        Options o;
        o.tempName = "ETPtemple.las";
        o.readMargin = 1.5;
        const Outcome r = RewriteLasInPlace(in, o, [&](const Square& s, std::vector<PointCloud>& keep) {
            pts.clear();
            ReadSquare(files, s, 1.5, pts);
            if (pts.empty()) return StepResult::Keep;
            double minX = pts[0].x, maxX = minX, minY = pts[0].y, maxY = minY;
            for (const PointCloud& p : pts)
                minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
            progress.SetStepNum(static_cast<int>(pts.size()));
            if (ops.ErroPoints(pts, &progress, minX, minY, maxX, maxY) != 9) return StepResult::Failed;
            for (const PointCloud& p : pts)
                if (tiling.InCore(s, p.x, p.y)) keep.push_back(p);
            return StepResult::Keep;
        });
        if (r.kind != Outcome::Rewritten) {
            state.SkipWithError(("rewrite failed: outcome " + std::to_string(r.kind) + ", " + std::to_string(r.written) + " written").c_str());
            break;
        }
        state.counters["kept"] = static_cast<double>(r.written);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_OutlierRewrite)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
