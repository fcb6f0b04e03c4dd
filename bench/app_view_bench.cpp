// The 3D view with a real point file: load time against a plain whole-file read, and frames
// per second drawing the loaded layer and a 2.5-million-point layer. Needs an OpenGL context:
// run under xvfb-run with QT_QPA_PLATFORM=offscreen (Mesa's software renderer).
// Loads and reads are timed warm: the allocator hands back the memory of the previous round.
// With --fresh-memory every large buffer comes new from the system, as in a program's first
// load (page faults included, which cost much more on a virtual machine). That mode is for
// the load figures: the renderer's own per-frame buffers then fault too.
#include "GLWidget.h"
#include "LASIO.h"
#include "ScenceControl.h"

#include <QApplication>
#include <QLabel>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>

namespace {

std::string Sample(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const char* env = std::getenv("OMBRIO_DATA_DIR");
    const fs::path data = env && *env ? fs::path(env) : fs::path(OMBRIO_DATA_DIR);
    std::error_code ec;
    const fs::path file = data / "las" / "bcts_1.las";
    const std::string path = fs::exists(file, ec) ? file.string() : std::string();
    if (path.empty()) state.SkipWithError("sample data absent: las/bcts_1.las");
    return path;
}

// Reading every point of the file with the library, nothing else.
void BM_ReadWholeFile(benchmark::State& state)
{
    const std::string path = Sample(state);
    if (path.empty()) return;
    size_t points = 0;
    // One untimed read first, as for the scene: both are timed warm.
    {
        OmbrioIO::CLASIO warm;
        if (!warm.LoadFile(path) || !warm.ReadData(nullptr)) state.SkipWithError("read failed");
    }
    for (auto _ : state) {
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(path) || !las.ReadData(nullptr)) state.SkipWithError("read failed");
        points = las.points.size();
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->Iterations(10);

// The scene's load: read, sort by height, ramp, origin and point buffers.
void BM_SceneLoad(benchmark::State& state)
{
    const std::string path = Sample(state);
    if (path.empty()) return;
    ScenceControl scene;
    // One untimed load first: the progress bar's first showing loads styles and fonts.
    scene.LoadLasFile(QString::fromStdString(path));
    for (auto _ : state) {
        scene.LoadLasFile(QString::fromStdString(path));
        if (!scene.PointLayer) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

struct ShownView {
    QLabel tool, coordinates;
    ScenceControl* scene = new ScenceControl();
    GLWidget view{nullptr, scene};
    ShownView()
    {
        view.ToolLabel = &tool;
        view.CoordinateLabel = &coordinates;
        view.resize(640, 480);
        view.show();
        QApplication::processEvents();
    }
};

// Frames drawn one after the other; each is finished (glFinish) so its full cost counts.
// Argument 0: pointer moves, which repaint for the readout with the camera unchanged.
// Argument 1: a rotating drag, a new camera every frame, so every frame draws every point.
void DrawFrames(benchmark::State& state, ShownView& v)
{
    const bool rotate = state.range(0) != 0;
    v.view.ResetView();
    v.view.RotationX = -60;
    v.view.LegendOn = true;
    v.view.updateGL(); // buffers are built and uploaded on the first frame
    for (auto _ : state) {
        for (int frame = 0; frame < 100; ++frame) {
            v.view.MouseX = static_cast<float>(frame * 3);
            v.view.MouseY = 240;
            if (rotate) v.view.RotationZ = frame * 0.5;
            v.view.updateGL();
        }
        v.view.makeCurrent();
        glFinish();
    }
    state.counters["points"] = static_cast<double>(v.scene->PointLayer->points.size());
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 100, benchmark::Counter::kIsRate);
}

// The sample loaded into a shown view; false (the benchmark skipped) without a context or file.
bool LoadShown(benchmark::State& state, ShownView& v)
{
    const std::string path = Sample(state);
    if (path.empty()) return false;
    if (!v.view.isValid()) {
        state.SkipWithError("no OpenGL context");
        return false;
    }
    v.scene->LoadLasFile(QString::fromStdString(path));
    if (!v.scene->PointLayer) {
        state.SkipWithError("load failed");
        return false;
    }
    return true;
}

void BM_DrawLoadedFile(benchmark::State& state)
{
    ShownView v;
    if (LoadShown(state, v)) DrawFrames(state, v);
}
BENCHMARK(BM_DrawLoadedFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The view's own cost per frame: no layer, only the gizmo and the pick.
void BM_DrawEmptyView(benchmark::State& state)
{
    ShownView v;
    if (!v.view.isValid()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    v.scene->PointLayer = new OmbrioIO::CLASIO();
    DrawFrames(state, v);
}
BENCHMARK(BM_DrawEmptyView)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The most points the scene holds: the file's points repeated side by side up to 2,500,000.
void BM_DrawMaximumLayer(benchmark::State& state)
{
    ShownView v;
    if (!LoadShown(state, v)) return;
    std::vector<OmbrioIO::PointCloud>& points = v.scene->PointLayer->points;
    const std::vector<OmbrioIO::PointCloud> tile = points;
    const double width = v.scene->PointMaxX - v.scene->PointMinX;
    for (int copy = 1; points.size() < 2500000; ++copy)
        for (const auto& p : tile) {
            if (points.size() == 2500000) break;
            OmbrioIO::PointCloud q = p;
            q.x += copy * width;
            points.push_back(q);
        }
    v.scene->PointCentreX += static_cast<float>(width * 2);
    v.scene->SetScaleRate(v.scene->ComputeScale(v.scene->PointMinX, v.scene->PointMinY,
                                                 static_cast<float>(v.scene->PointMaxX + 4 * width), v.scene->PointMaxY));
    DrawFrames(state, v);
}
BENCHMARK(BM_DrawMaximumLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--fresh-memory") == 0) {
            // A fixed threshold: every block of 1 MB or more is mapped anew and unmapped when freed.
            mallopt(M_MMAP_THRESHOLD, 1 << 20);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
