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

// A dialog as its menu entry leaves it, with the tile's file picked and the output set; OK
// is pressed by the timed part.
template <class Dlg>
void Prepare(Dlg& d, const QString& output)
{
    d.template findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    if (!output.isNull()) {
        QLineEdit* field = d.template findChild<QLineEdit*>("textEdit_2");
        if (!field) field = d.template findChild<QLineEdit*>("textEdit");
        field->setText(output);
    }
}

void Items(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * normalised_tile::kPoints); }

void BM_MergeTool(benchmark::State& state)
{
    normalised_tile::LasFile();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        Merge d;
        d.ProjectLasList = QStringList{QString::fromStdString(normalised_tile::LasFile())};
        d.InitComboBox();
        d.ClearInputs();
        Prepare(d, QString::fromStdString(Out("merged.las")));
        ModalResponder answers; // the closing question
        state.ResumeTiming();
        d.on_OK_clicked();
        if (d.result() != QDialog::Accepted) state.SkipWithError("the merge did not finish");
    }
    Clean();
    Items(state);
}

void BM_MergeLibrary(benchmark::State& state)
{
    std::vector<std::string> files{normalised_tile::LasFile()};
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        NoProgress progress;
        state.ResumeTiming();
        C_PointOps ops;
        if (ops.LasMerge(files, Out("merged.las"), &progress) != 0.9f) state.SkipWithError("LasMerge failed");
    }
    Clean();
    Items(state);
}

void BM_TileTool(benchmark::State& state)
{
    normalised_tile::LasFile();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        LasTile d;
        d.ProjectLasList = QStringList{QString::fromStdString(normalised_tile::LasFile())};
        d.InitComboBox();
        Prepare(d, QString::fromStdString(Folder().string() + "/"));
        ModalResponder answers;
        state.ResumeTiming();
        d.on_Ok_clicked();
        if (d.result() != QDialog::Accepted) state.SkipWithError("the tiling did not finish");
    }
    Clean();
    Items(state);
}

void BM_TileLibrary(benchmark::State& state)
{
    const std::string prefix = Folder().string() + "/" + fs::path(normalised_tile::LasFile()).stem().string();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        NoProgress progress;
        std::vector<std::string> tiles;
        state.ResumeTiming();
        C_PointOps ops;
        if (!ops.LasTile(normalised_tile::LasFile(), prefix, 500, 500, &progress, tiles))
            state.SkipWithError("LasTile failed");
    }
    Clean();
    Items(state);
}

void BM_NormalizationTool(benchmark::State& state)
{
    Dem();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        LasNormalization d;
        d.ProjectLasList = QStringList{QString::fromStdString(normalised_tile::LasFile())};
        d.ProjectRasterList = QStringList{QString::fromStdString(Dem())};
        d.InitComboBoxes();
        d.ClearInputs();
        Prepare(d, QString::fromStdString(Out("heights.las")));
        d.findChild<QComboBox*>("textEdit")->setCurrentIndex(0);
        ModalResponder answers;
        state.ResumeTiming();
        d.on_Ok_clicked();
        if (d.result() != QDialog::Accepted) state.SkipWithError("the normalisation did not finish");
    }
    Clean();
    Items(state);
}

void BM_NormalizationLibrary(benchmark::State& state)
{
    Dem();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        NoProgress progress;
        state.ResumeTiming();
        C_PointOps ops;
        if (ops.LasheighNormalization(Dem(), normalised_tile::LasFile(), Out("heights.las"), &progress) != 1.9f)
            state.SkipWithError("LasheighNormalization failed");
    }
    Clean();
    Items(state);
}

BENCHMARK(BM_MergeLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MergeTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TileLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TileTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NormalizationLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NormalizationTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
