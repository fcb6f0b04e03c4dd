// The LAS to raster and LAS to text dialogs run from their OK slots offscreen, side by side
// with the library call each makes, on a generated 10 M-point, 1 km x 1 km file: a 1 m raster
// of the highest z, and a CSV with every attribute, each written afresh to the same path. The
// dialogs' own share is the difference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <random>

#include "Format_Convert.h"
#include "LASIO.h"
#include "LasExport.h"
#include "LasFileWriter.h"
#include "LasToRaster.h"
#include "PointOps.h"
#include "RecordingProgress.h"
#include "TestData.h"
#include "qt_bench_main.h"

namespace {

constexpr int kPoints = 10000000;

using QuietProgress = ombrio_test::RecordingProgress;

const ombrio_test::TempDir& Dir()
{
    static ombrio_test::TempDir dir;
    return dir;
}

// Written once, with its spatial index built outside the timing.
const std::string& Source()
{
    static const std::string path = [] {
        const std::string p = Dir().file("tile.las");
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0, 1000), h(0, 30);
        ombrio_test::LasFileWriter writer(p, ombrio_test::LasLayout().Offset(500000, 6000000));
        for (int i = 0; i < kPoints; ++i) {
            OmbrioIO::PointCloud q = ombrio_test::LasPoint(500000 + u(rng), 6000000 + u(rng), 100 + h(rng), 1,
                                                          uint16_t(1 + i % 3), 3);
            q.intensity = uint16_t(i % 4000);
            q.gpsTime = 1000 + i * 1e-4;
            writer.Add(q);
        }
        writer.Close();
        std::vector<int> ids;
        OmbrioIO::CLASIO las;
        if (las.LoadFile(p)) las.ReadGridSeek(500000, 500010, 6000000, 6000010, ids);
        return p;
    }();
    return path;
}

// Answers the closing question No, and any other message box by its escape button.
class AutoAnswer {
public:
    AutoAnswer()
    {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (QAbstractButton* no = box->button(QMessageBox::No))
                    no->click();
                else
                    box->reject();
            }
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

template <class Dlg>
void RunDialog(const std::function<void(Dlg&)>& set)
{
    Dlg d(nullptr);
    d.ProjectLasList = QStringList{QString::fromStdString(Source())};
    d.InitComboBox();
    d.ClearInputs();
    d.template findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    set(d);
    AutoAnswer answer;
    d.template findChild<QPushButton*>("Ok")->click();
    // A TXT run leaves its finished progress window; the CSV run asked and closed it.
}

void BM_LasRastersizeAlone(benchmark::State& state)
{
    const std::string in = Source(), out = Dir().file("out.tif");
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
        std::vector<std::string> files{in};
        QuietProgress progress;
        C_PointOps ops;
        if (ops.LasRastersize(true, files, out, 1, 1, 3, &progress) != 0) state.SkipWithError("LasRastersize failed");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LasRastersizeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LasToRasterDialog(benchmark::State& state)
{
    const QString out = QString::fromStdString(Dir().file("out.tif"));
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.toLocal8Bit().constData());
        state.ResumeTiming();
        RunDialog<LasToRaster>([&](LasToRaster& d) {
            d.findChild<QLineEdit*>("X")->setText("1");
            d.findChild<QLineEdit*>("Y")->setText("1");
            d.findChild<QLineEdit*>("textEdit")->setText(out);
        });
    }
    if (!QFileInfo::exists(out)) state.SkipWithError("no raster written");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LasToRasterDialog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LAS2TxTAlone(benchmark::State& state)
{
    const std::string in = Source(), out = Dir().file("out.csv");
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
        QuietProgress progress;
        if (!OmbrioIO::LAS2TxT(in, "xyztiarcunRGBped", ",", out, &progress)) state.SkipWithError("LAS2TxT failed");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LAS2TxTAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LasToAsciiDialogCsv(benchmark::State& state)
{
    const QString out = QString::fromStdString(Dir().file("out.csv"));
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.toLocal8Bit().constData());
        state.ResumeTiming();
        RunDialog<Format_Convert>([&](Format_Convert& d) {
            d.findChild<QComboBox*>("ExportFormat")->setCurrentIndex(1);
            d.findChild<QLineEdit*>("textEdit")->setText(out);
        });
    }
    if (!QFileInfo::exists(out)) state.SkipWithError("no table written");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LasToAsciiDialogCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

OMBRIO_QT_BENCHMARK_MAIN()
