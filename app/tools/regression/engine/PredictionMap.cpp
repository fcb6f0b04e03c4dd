#include "RegressionEngine.h"

#include "EngineSteps.h"
#include "GridLimits.h"
#include "LASIO.h"
#include "LasWkt.h"
#include "RasterIO.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace regression {

using namespace engine_steps;

namespace {

// Cells that no metric reaches.
constexpr double kNoData = -9999.0;
// Points a block or cell needs before its metrics mean anything.
constexpr size_t kMinPoints = 10;
// Cells up to this size are predicted in blocks of kBlockCells x kBlockCells cells.
constexpr double kLargestBlockCell = 30.0;
constexpr int64_t kBlockCells = 10;
// Cells of one strip read in the per-cell pass, which bounds the points held at a time.
constexpr int64_t kStripPieceCells = 64;

// Cells along one side: one more than the whole metres hold whole cells, and never fewer
// than cover the extent (cells need not divide it). -1 when it cannot be counted.
int64_t CellsAlong(double extent, double cell)
{
    const int64_t covering = GridLimits::GridCellsAlong(extent, cell);
    if (covering < 0) return -1;
    const double counted = std::trunc(std::trunc(extent) / cell + 1.0);
    if (!(counted < 9.0e18)) return -1;
    return std::max(int64_t(counted), covering);
}

bool OverlapsStrictly(const OmbrioIO::LASExtent& e, double left, double right, double bottom,
                      double top)
{
    return left < e.maxX && bottom < e.maxY && right > e.minX && top > e.minY;
}

// The coordinate system of the first input that carries one.
std::string FirstWkt(const std::vector<OmbrioIO::LASExtent>& extents)
{
    for (const OmbrioIO::LASExtent& e : extents) {
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(e.path)) continue;
        std::string wkt = OmbrioIO::LasWkt(las.header);
        if (!wkt.empty()) return wkt;
    }
    return std::string();
}

class MapRun {
public:
    MapRun(const RunParameters& params, const TrainedModel& model, CProcessBase* progress,
           RunPrompts& prompts)
        : params(params), model(model), progress(progress), prompts(prompts),
          title(TextsFor(params.method, model.fellBack).failedTitle),
          nVars(CountSelected(params.flags))
    {
    }

    bool Run();

private:
    const RunParameters& params;
    const TrainedModel& model;
    CProcessBase* progress;
    RunPrompts& prompts;
    const QString title;
    const int nVars;

    double minX = 0, maxX = 0, minY = 0, maxY = 0, cell = 0;
    int64_t cols = 0, rows = 0;
    int64_t predicted = 0; // cells given a prediction
    OmbrioIO::CRasterIO raster;

    bool CreateRaster();
    bool BlockPass();
    bool StripPass();
    bool ReadBox(const OmbrioIO::LASExtent& e, double left, double right, double bottom,
                 double top, std::vector<OmbrioIO::PointCloud>& points);
    // Predictions of the cells of a box, nCells of them in the box's cell order; no-data
    // where the points are too few or their metrics cannot be had.
    void Predict(std::vector<OmbrioIO::PointCloud>& points, double left, double right,
                 double bottom, double top, int nCells, double* values);
    bool WriteFailed();
};

bool MapRun::Run()
{
    std::vector<std::string> files;
    for (const OmbrioIO::LASExtent& e : params.extents) files.push_back(e.path);
    if (!OmbrioIO::MultiFileExtent(files, minX, maxX, minY, maxY)) {
        prompts.Warning(title, params.method == RegressionMethod::NeuralNetwork ||
                                       params.method == RegressionMethod::SupportVector
                                   ? Tr(params.method, "Get All Las Files' Extent Error!")
                                   : Tr(params.method, "Get All Las Files's Extent Error!"));
        return false;
    }
    // A degenerate extent holds nothing to map.
    if (!(minX < maxX) || !(minY < maxY)) return false;

    cell = 2 * params.plotSize;
    cols = CellsAlong(maxX - minX, cell);
    rows = CellsAlong(maxY - minY, cell);
    if (!GridLimits::GridWithinLimit(cols, rows)) {
        prompts.Warning(title, Tr(params.method, "The prediction map would have more than 100 "
                                                 "million cells! Please set a larger plot size."));
        return false;
    }
    if (nVars < 1 || nVars != model.m) {
        prompts.Warning(title, Tr(params.method, "Regression Failed!"));
        return false;
    }

    if (progress) {
        progress->Reset();
        progress->SetMessage(params.method == RegressionMethod::LinearEnter ? "Predict....."
                                                                            : "Predicting.....");
        // A cancel made while training is honoured before an earlier map is replaced.
        if (!progress->SetPos(0.0)) {
            progress->SetMessage("Predicting Cancel! Exiting...");
            return false;
        }
    }

    if (!CreateRaster()) return false;
    if (!(cell <= kLargestBlockCell ? BlockPass() : StripPass())) return false;
    if (!raster.Close()) return WriteFailed();
    if (predicted == 0) {
        // A map of no-data alone is no result.
        VSIUnlink(params.outputPath.toStdString().c_str());
        prompts.Warning(title, Tr(params.method, "No cell of the map holds enough points for a prediction!"));
        return false;
    }
    if (progress) progress->SetPos(1.0);
    return true;
}

bool MapRun::CreateRaster()
{
    const std::string wkt = FirstWkt(params.extents);
    const double transform[6] = {minX, cell, 0, maxY, 0, -cell};
    std::copy(transform, transform + 6, raster.geoTransform);
    if (!wkt.empty()) raster.projection = wkt.c_str();
    const std::string path = params.outputPath.toStdString();
    bool created = raster.Createfile(path, int(cols), int(rows), 1, GDT_Float64, "GTiff");
    if (created) {
        GDALRasterBand* band = raster.GetGDALDataset()->GetRasterBand(1);
        created = band && band->SetNoDataValue(kNoData) == CE_None;
    }
    raster.projection = nullptr; // the text dies with this call
    if (created) return true;
    // Nothing half-made is left behind.
    if (raster.GetGDALDataset()) {
        raster.Close();
        VSIUnlink(path.c_str());
    }
    return WriteFailed();
}

bool MapRun::WriteFailed()
{
    prompts.Warning(title, Tr(params.method, "Write TIF File Failed.!"));
    return false;
}

bool MapRun::ReadBox(const OmbrioIO::LASExtent& e, double left, double right, double bottom,
                     double top, std::vector<OmbrioIO::PointCloud>& points)
{
    if (OmbrioIO::ReadData(e.path, left, right, bottom, top, points)) return true;
    prompts.Warning(title, QString::fromStdString(e.path) + " Read Error!");
    return false;
}

void MapRun::Predict(std::vector<OmbrioIO::PointCloud>& points, double left, double right,
                     double bottom, double top, int nCells, double* values)
{
    std::fill(values, values + nCells, kNoData);
    if (points.size() < kMinPoints) {
        std::vector<OmbrioIO::PointCloud>().swap(points);
        return;
    }
    std::unique_ptr<double[]> matrix(
        CalculatePara(params.flags, points, left, right, bottom, top, cell, cell, nCells, nVars));
    if (!matrix) return;
    predicted += nCells;
    for (int i = 0; i < nCells; ++i)
        values[i] = model.PredictData(matrix.get() + size_t(i) * size_t(nVars), nVars);
}

// Blocks of 10 x 10 cells laid on the raster's own grid, so that the metric cells of a block
// are exactly its raster cells, also in the last row and column.
bool MapRun::BlockPass()
{
    if (progress) progress->SetStepNum(int((cols / kBlockCells + 1) * (rows / kBlockCells + 1)));
    std::vector<OmbrioIO::PointCloud> points;
    std::vector<double> values;
    for (int64_t r0 = 0; r0 < rows; r0 += kBlockCells) {
        const int64_t blockRows = std::min(rows - r0, kBlockCells);
        const double top = maxY - double(r0) * cell;
        const double bottom = top - double(blockRows) * cell;
        for (int64_t c0 = 0; c0 < cols; c0 += kBlockCells) {
            const int64_t blockCols = std::min(cols - c0, kBlockCells);
            const double left = minX + double(c0) * cell;
            const double right = left + double(blockCols) * cell;

            std::vector<OmbrioIO::PointCloud>().swap(points);
            for (const OmbrioIO::LASExtent& e : params.extents)
                if (OverlapsStrictly(e, left, right, bottom, top) &&
                    !ReadBox(e, left, right, bottom, top, points))
                    return false;
            const int nCells = int(blockRows * blockCols);
            values.resize(size_t(nCells));
            Predict(points, left, right, bottom, top, nCells, values.data());
            std::vector<OmbrioIO::PointCloud>().swap(points);

            if (!raster.WriteRasterBlock(1, int(c0), int(r0), int(blockCols), int(blockRows),
                                         values.data()))
                return WriteFailed();
            if (!Step(progress)) {
                Say(progress, "Predicting Cancel! Exiting...");
                return false;
            }
        }
    }
    return true;
}

// One cell at a time, each with the points of its own box (edges included, so a point on a
// shared edge counts in both cells) from the files that overlap that box. The points come
// from one read per file and piece of a cell row, and the map is written a row at a time, so
// a cancel stops at a whole row.
bool MapRun::StripPass()
{
    if (progress) progress->SetStepNum(int(cols * rows));
    const size_t files = params.extents.size();
    std::vector<std::vector<OmbrioIO::PointCloud>> filePoints(files);
    std::vector<std::vector<uint32_t>> cellMembers; // per file and cell of the piece
    std::vector<OmbrioIO::PointCloud> points;
    std::vector<double> rowValues(size_t(cols), kNoData);
    bool cancelled = false;

    for (int64_t i = 0; i < rows; ++i) {
        const double top = maxY - double(i) * cell;
        const double bottom = top - cell;
        for (int64_t j0 = 0; j0 < cols; j0 += kStripPieceCells) {
            const int64_t j1 = std::min(cols, j0 + kStripPieceCells);
            const int64_t pieceCells = j1 - j0;
            auto leftOf = [&](int64_t j) { return minX + double(j) * cell; };
            const double pieceLeft = leftOf(j0);
            const double pieceRight = leftOf(j1 - 1) + cell;

            cellMembers.assign(files * size_t(pieceCells), {});
            for (size_t f = 0; f < files; ++f) {
                std::vector<OmbrioIO::PointCloud>& fp = filePoints[f];
                std::vector<OmbrioIO::PointCloud>().swap(fp);
                const OmbrioIO::LASExtent& e = params.extents[f];
                if (!OverlapsStrictly(e, pieceLeft, pieceRight, bottom, top)) continue;
                if (!ReadBox(e, pieceLeft, pieceRight, bottom, top, fp)) return false;
                for (size_t k = 0; k < fp.size(); ++k) {
                    const double x = fp[k].x;
                    const int64_t near = int64_t(std::floor((x - minX) / cell));
                    for (int64_t j = std::max(j0, near - 1); j <= std::min(j1 - 1, near + 1); ++j) {
                        const double left = leftOf(j);
                        if (x >= left && x <= left + cell)
                            cellMembers[f * size_t(pieceCells) + size_t(j - j0)].push_back(uint32_t(k));
                    }
                }
            }

            for (int64_t j = j0; j < j1; ++j) {
                const double left = leftOf(j);
                const double right = left + cell;
                std::vector<OmbrioIO::PointCloud>().swap(points);
                for (size_t f = 0; f < files; ++f) {
                    if (!OverlapsStrictly(params.extents[f], left, right, bottom, top)) continue;
                    for (uint32_t k : cellMembers[f * size_t(pieceCells) + size_t(j - j0)])
                        points.push_back(filePoints[f][k]);
                }
                Predict(points, left, right, bottom, top, 1, &rowValues[size_t(j)]);
                if (!Step(progress)) cancelled = true;
            }
        }
        for (auto& fp : filePoints) std::vector<OmbrioIO::PointCloud>().swap(fp);

        if (!raster.WriteRasterBlock(1, 0, int(i), int(cols), 1, rowValues.data()))
            return WriteFailed();
        if (cancelled) {
            Say(progress, "Predicting Cancel! Exiting...");
            return false;
        }
    }
    return true;
}

} // namespace

bool WritePredictionMap(const RunParameters& params, const TrainedModel& model,
                        CProcessBase* progress, RunPrompts& prompts)
{
    try {
        MapRun run(params, model, progress, prompts);
        return run.Run();
    } catch (const std::bad_alloc&) {
        MemoryError(params.method, prompts);
        return false;
    }
}

} // namespace regression
