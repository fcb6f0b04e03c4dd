/*
 * Turns the points of one LAS file into a one-band raster of canopy values. CanopyRasterRun loads
 * the header, lets the caller decline, sizes the grid and creates the output, then walks it in
 * blocks from the top left. For each block Run reads the points of its box, estimates the cells
 * and copies them into a strip as wide as the raster. The strip is reused, so each row of blocks
 * is written before the next one starts. The outcome is settled after the raster is closed.
 */
#include "CanopyRasterRun.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "CProcessBase.h"
#include "CanopyMetrics.h"
#include "CellBoxRead.h"
#include "CellDivision.h"
#include "GridLimits.h"
#include "LASIO.h"
#include "LasWkt.h"
#include "RasterIO.h"

namespace {

constexpr size_t kMinPoints = 10;
constexpr int kBlock = 10;

// trunc(trunc(extent) / cell + 1): the extent is cut to whole units first.
int64_t CellsAlong(double extent, double cell)
{
    if (!std::isfinite(extent) || !(cell > 0)) return -1;
    // An extent of 100.7 in cells of 15 becomes 100 / 15 + 1 = 7.67, so 7 cells. The -1 above
    // reaches the caller as TooLarge.
    return GridLimits::GridCellsAlongInclusive(std::trunc(extent), cell);
}

const char* CancelText(CanopyGrid grid, bool cellPass, bool estimated)
{
    switch (grid) {
    case CanopyGrid::Cover: return "Canopy Cover Estimation Cancel! Exiting...";
    case CanopyGrid::Lai: return "LAI Estimation Cancel! Exiting...";
    case CanopyGrid::GapFraction:
        // The spelling without a space appears only when blocks are single cells and the block
        // just finished got an estimate.
        return cellPass && estimated ? "GapFraction Estimation Cancel! Exiting..."
                                     : "Gap Fraction Estimation Cancel! Exiting...";
    }
    return "";
}

class Run {
public:
    Run(const CanopyParams& p, CanopyGrid grid, const OmbrioIO::PointHeader& h, OmbrioIO::CRasterIO& raster)
        : p_(p), grid_(grid), h_(h), raster_(raster)
    {
    }

    // One block of cols x rows cells at (col0, row0) into the strip of its row of blocks: its
    // box is exactly its cells, so the metrics' grid matches the block cell for cell.
    CanopyRunResult Block(int col0, int row0, int cols, int rows, bool* estimated)
    {
        // Rows count down from maxY, as in the raster. With minX 500, 15 unit cells, col0 10 and
        // cols 10, the box runs from 650 to 800 in x.
        const double left = h_.minX + col0 * p_.cellSizeX;
        const double right = left + cols * p_.cellSizeX;
        const double top = h_.maxY - row0 * p_.cellSizeY;
        const double bottom = top - rows * p_.cellSizeY;
        // Filled first, so a block with too few points or a failed estimate still reaches the
        // strip as no data.
        values_.assign(size_t(cols) * size_t(rows), kCanopyNoData);
        *estimated = false;
        if (!cell_box::Read(p_.lasPath, h_, left, right, bottom, top, points_)) return CanopyRunResult::ReadFailed;
        // A block under 10 points cannot hold a cell with 10, so the metrics are skipped.
        if (points_.size() >= kMinPoints) *estimated = Estimate(left, right, bottom, top, cols, rows);
        if (*estimated) any = true;
        const size_t width = size_t(raster_.width);
        strip_.resize(width * size_t(rows));
        // values_ is packed cols wide, strip_ is as wide as the raster. With cols 10, width 25 and
        // col0 10, row 2 goes from index 20 to index 60.
        for (int i = 0; i < rows; ++i)
            std::copy_n(values_.begin() + ptrdiff_t(size_t(i) * size_t(cols)), cols,
                        strip_.begin() + ptrdiff_t(size_t(i) * width + size_t(col0)));
        return CanopyRunResult::Done;
    }

    // Writes the first `cols` columns of the strip at row0. Writing a row of blocks at once
    // spares a flush of the raster per block.
    bool WriteStrip(int row0, int rows, int cols)
    {
        if (cols <= 0) return true;
        const size_t width = size_t(raster_.width);
        if (size_t(cols) == width) return raster_.WriteRasterBlock(1, 0, row0, cols, rows, strip_.data());
        // After a cancel only the left columns are current, and the rest may still hold the
        // previous strip. The filled part is repacked so its rows follow each other without gaps.
        std::vector<float> part(size_t(cols) * size_t(rows));
        for (int i = 0; i < rows; ++i)
            std::copy_n(strip_.begin() + ptrdiff_t(size_t(i) * width), cols, part.begin() + ptrdiff_t(size_t(i) * size_t(cols)));
        return raster_.WriteRasterBlock(1, 0, row0, cols, rows, part.data());
    }

    bool any = false;

private:
    // Fills values_ from the metrics; a cell under 10 points keeps no data. True when a cell
    // got an estimate.
    bool Estimate(double left, double right, double bottom, double top, int cols, int rows)
    {
        Canopy_Metrics m;
        m.heightThreshold = p_.heightBreak;
        if (grid_ == CanopyGrid::Lai) m.G = p_.leafAngle;
        if (!m.canopy_for_regression(points_, left, right, bottom, top, p_.cellSizeX, p_.cellSizeY)) return false;
        if (!cells_.Set(left, right, bottom, top, p_.cellSizeX, p_.cellSizeY)) return false;
        // source and counts_ are indexed with cols and rows below, so a grid of another shape
        // would put values in the wrong cells.
        if (cells_.cols != cols || cells_.rows != rows) {
            std::fprintf(stderr, "Canopy raster: a block of %d x %d cells gave a %d x %d grid\n", cols, rows,
                         cells_.cols, cells_.rows);
            return false;
        }
        counts_.assign(size_t(cols) * size_t(rows), 0);
        for (const OmbrioIO::PointCloud& pt : points_) {
            const int k = cells_.CellOf(pt.x, pt.y);
            // A negative index means the point lies in no cell of the block.
            if (k >= 0) ++counts_[size_t(k)];
        }
        const float* source = grid_ == CanopyGrid::Cover ? m.coverGrid : grid_ == CanopyGrid::GapFraction ? m.gapGrid : m.laiGrid;
        bool estimated = false;
        for (int i = 0; i < rows; ++i) {
            const size_t shared = size_t(cells_.SharedRow(i)) * size_t(cols);
            for (int j = 0; j < cols; ++j) {
                // The limit applies again per cell: 12 points split 7 and 5 pass the block check
                // but leave both cells without data.
                if (counts_[shared + size_t(j)] < kMinPoints) continue;
                const size_t k = size_t(i) * size_t(cols) + size_t(j);
                values_[k] = source[k];
                estimated = true;
            }
        }
        return estimated;
    }

    const CanopyParams& p_;
    CanopyGrid grid_;
    const OmbrioIO::PointHeader& h_;
    OmbrioIO::CRasterIO& raster_;
    CellDivision cells_;
    // The buffers below are kept between blocks to reuse their memory; each block refills them,
    // while strip_ gathers a whole row of blocks.
    std::vector<OmbrioIO::PointCloud> points_;
    std::vector<float> values_;
    std::vector<float> strip_; // one row of blocks
    std::vector<uint32_t> counts_;
};

} // namespace

CanopyRunResult CanopyRasterRun(const CanopyParams& p, CanopyGrid grid, CProcessBase* progress,
                                const std::function<bool(const OmbrioIO::PointHeader&)>& confirm)
{
    OmbrioIO::CLASIO las;
    // The grid is laid over where the points are, whatever the header's box says.
    if (!las.LoadFile(p.lasPath) || !OmbrioIO::BoxOverPoints(p.lasPath, las.header, true))
        return CanopyRunResult::LoadFailed;
    const OmbrioIO::PointHeader& h = las.header;
    // Asked before the output is created, so a declined input leaves an existing raster untouched.
    if (confirm && !confirm(h)) return CanopyRunResult::Declined;

    const int64_t w = CellsAlong(h.maxX - h.minX, p.cellSizeX);
    const int64_t hgt = CellsAlong(h.maxY - h.minY, p.cellSizeY);
    // Checked in 64 bits, before the counts are narrowed to int.
    if (w < 0 || hgt < 0 || !GridLimits::GridWithinLimit(w, hgt)) return CanopyRunResult::TooLarge;
    const int W = int(w), H = int(hgt);

    OmbrioIO::CRasterIO raster;
    raster.geoTransform[0] = h.minX;
    raster.geoTransform[1] = p.cellSizeX;
    raster.geoTransform[2] = 0;
    raster.geoTransform[3] = h.maxY;
    raster.geoTransform[4] = 0;
    // Negative because row numbers grow as y falls, matching the boxes Run::Block computes.
    raster.geoTransform[5] = -p.cellSizeY;
    const std::string wkt = OmbrioIO::LasWkt(h);
    // The raster gets a pointer into wkt, so the string has to stay alive and unchanged while the
    // raster uses it.
    raster.projection = wkt.empty() ? nullptr : wkt.c_str();
    if (!raster.Createfile(p.rasterPath, W, H, 1, GDT_Float32, "GTiff")) return CanopyRunResult::CreateFailed;
    GDALRasterBand* band = raster.GetGDALDataset()->GetRasterBand(1);
    if (band->SetNoDataValue(kCanopyNoData) != CE_None) {
        raster.Close();
        std::remove(p.rasterPath.c_str());
        return CanopyRunResult::CreateFailed;
    }

    // Cells of 30 x 30 make exactly 900 and still go in blocks of 10 x 10; 31 x 30 makes 930 and
    // goes cell by cell.
    const bool cellPass = p.cellSizeX * p.cellSizeY > 900;
    const int step = cellPass ? 1 : kBlock;
    // Rounds up: 25 columns in steps of 10 give (25 + 9) / 10 = 3 blocks, the last 5 columns wide.
    const int blockCols = (W + step - 1) / step, blockRows = (H + step - 1) / step;
    if (progress) progress->SetStepNum(int(int64_t(blockCols) * blockRows));

    Run run(p, grid, h, raster);
    CanopyRunResult result = CanopyRunResult::Done;
    for (int row0 = 0; row0 < H && result == CanopyRunResult::Done; row0 += step) {
        const int rows = std::min(H - row0, step);
        int done = 0; // columns of the strip filled
        for (int col0 = 0; col0 < W; col0 += step) {
            bool estimated = false;
            const int cols = std::min(W - col0, step);
            result = run.Block(col0, row0, cols, rows, &estimated);
            if (result != CanopyRunResult::Done) break;
            // Advanced before the cancel check, so the block just finished is still written.
            done = col0 + cols;
            if (progress && !progress->StepIt()) {
                progress->SetMessage(CancelText(grid, cellPass, estimated));
                result = CanopyRunResult::Cancelled;
                break;
            }
        }
        // A cancelled run keeps its finished columns. After a failed read the strip is dropped,
        // and a failed write replaces even Cancelled.
        if (result != CanopyRunResult::ReadFailed && !run.WriteStrip(row0, rows, done)) result = CanopyRunResult::WriteFailed;
    }
    if (progress) progress->SetPartOffset(progress->Position);

    // Close runs whatever the result, but its failure does not hide an earlier error.
    if (!raster.Close() && (result == CanopyRunResult::Done || result == CanopyRunResult::Cancelled))
        return CanopyRunResult::WriteFailed;
    // Only a finished run is tested for estimates; a cancelled raster stays. The file is removed
    // after it has been closed.
    if (result == CanopyRunResult::Done && !run.any) {
        std::remove(p.rasterPath.c_str());
        return CanopyRunResult::NoEstimate;
    }
    return result;
}
