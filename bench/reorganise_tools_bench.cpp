// The merge, tile and height normalisation tools run offscreen from their OK slot on a
// generated 1 km² file of 10 million points, each beside its library call alone with a progress
// object that does nothing. The file is normalised_tile's; the DEM (1 m Float32 cells over the
// same square) is written once beside it. Outputs are removed between iterations, untimed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gdal_priv.h>

#include "LasNormalization.h"
#include "LasTile.h"
#include "Merge.h"
#include "ModalResponder.h"
#include "NoProgress.h"
#include "PointOps.h"
#include "normalised_tile.h"
#include "qt_bench_main.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

using ombrio_test::NoProgress;

fs::path Folder()
{
    static const fs::path dir = [] {
        const fs::path d = fs::path(normalised_tile::LasFile()).parent_path() / "ombrio_bench_reorganise";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string Out(const std::string& name) { return (Folder() / name).string(); }

// Removes the last iteration's outputs and writes back what is still dirty, so no run pays
// for the writes of the one before.
void Clean()
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder(), ec))
        if (e.path().filename() != "ground.tif") fs::remove(e.path(), ec);
    ::sync();
}

const std::string& Dem()
{
    static const std::string path = [] {
        const std::string p = Out("ground.tif");
        GDALAllRegister();
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(p.c_str(), 1000, 1000, 1,
                                                                                   GDT_Float32, nullptr);
        double t[6] = {normalised_tile::kX0, 1, 0, normalised_tile::kY0 + normalised_tile::kSide, 0, -1};
        ds->SetGeoTransform(t);
        std::vector<float> row(1000);
        for (int r = 0; r < 1000; ++r) {
            for (int c = 0; c < 1000; ++c) row[size_t(c)] = -5.0f + 0.003f * float(c + r);
            if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, r, 1000, 1, row.data(), 1000, 1, GDT_Float32, 0, 0) !=
                CE_None)
                break;
        }
        GDALClose(GDALDataset::ToHandle(ds));
        return p;
    }();
    return path;
}

void Items(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints); }

QString Tile() { return QString::fromStdString(normalised_tile::LasFile()); }

// A dialog as its menu entry leaves it, with the tile's file picked and the output set by
// `prepare`; the timed part is its OK slot up to the closing question, which is answered.
template <class Dlg>
void ToolRun(benchmark::State& state, void (*prepare)(Dlg&), void (Dlg::*ok)())
{
    normalised_tile::LasFile();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        Dlg d;
        d.ProjectLasList = QStringList{Tile()};
        prepare(d);
        ModalResponder answers;
        state.ResumeTiming();
        (d.*ok)();
        if (d.result() != QDialog::Accepted) state.SkipWithError("the tool did not finish");
    }
    Clean();
    Items(state);
}

// The library call alone; `call` answers whether it succeeded.
void LibraryRun(benchmark::State& state, const std::function<bool(NoProgress&)>& call)
{
    normalised_tile::LasFile();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        NoProgress progress;
        state.ResumeTiming();
        if (!call(progress)) state.SkipWithError("the library call failed");
    }
    Clean();
    Items(state);
}

void BM_MergeTool(benchmark::State& state)
{
    ToolRun<Merge>(
        state,
        [](Merge& d) {
            d.InitComboBox();
            d.ClearInputs();
            d.findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
            d.findChild<QLineEdit*>("textEdit")->setText(QString::fromStdString(Out("merged.las")));
        },
        &Merge::on_OK_clicked);
}

void BM_MergeLibrary(benchmark::State& state)
{
    std::vector<std::string> files{normalised_tile::LasFile()};
    LibraryRun(state, [&](NoProgress& p) { return C_PointOps().LasMerge(files, Out("merged.las"), &p) == 0.9f; });
}

void BM_TileTool(benchmark::State& state)
{
    ToolRun<LasTile>(
        state,
        [](LasTile& d) {
            d.InitComboBox();
            d.findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
            d.findChild<QLineEdit*>("textEdit")->setText(QString::fromStdString(Folder().string() + "/"));
        },
        &LasTile::on_Ok_clicked);
}

void BM_TileLibrary(benchmark::State& state)
{
    const std::string prefix = Folder().string() + "/" + fs::path(normalised_tile::LasFile()).stem().string();
    LibraryRun(state, [&](NoProgress& p) {
        std::vector<std::string> tiles;
        return C_PointOps().LasTile(normalised_tile::LasFile(), prefix, 500, 500, &p, tiles);
    });
}

void BM_NormalizationTool(benchmark::State& state)
{
    Dem();
    ToolRun<LasNormalization>(
        state,
        [](LasNormalization& d) {
            d.ProjectRasterList = QStringList{QString::fromStdString(Dem())};
            d.InitComboBoxes();
            d.ClearInputs();
            d.findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
            d.findChild<QComboBox*>("textEdit")->setCurrentIndex(0);
            d.findChild<QLineEdit*>("textEdit_2")->setText(QString::fromStdString(Out("heights.las")));
        },
        &LasNormalization::on_Ok_clicked);
}

void BM_NormalizationLibrary(benchmark::State& state)
{
    Dem();
    LibraryRun(state, [](NoProgress& p) {
        return C_PointOps().LasheighNormalization(Dem(), normalised_tile::LasFile(), Out("heights.las"), &p) == 1.9f;
    });
}

BENCHMARK(BM_MergeLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MergeTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TileLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TileTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NormalizationLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NormalizationTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

OMBRIO_QT_BENCHMARK_MAIN()
