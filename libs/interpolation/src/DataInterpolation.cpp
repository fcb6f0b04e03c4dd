/*
 * Turns LAS point clouds into a one-band Float64 GeoTIFF of heights, by inverse distance weighting
 * or by kriging. The multi-file calls share one route: the joint extent fixes the grid, the grid
 * is cut into blocks, and each block is read with a margin, computed possibly on its own thread,
 * and written in order by the calling thread. The single-file calls load the whole cloud and fill
 * one array, which is written in one go. Worker threads read cell size, filters and power straight
 * from the object, so these must not change during a run.
 */
#include "DataInterpolation.h"
#include "PathChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <system_error>

#include <gdal_priv.h>

#include "GridLimits.h"
#include "GridSeek.h"
#include "LASIO.h"
#include "LasWkt.h"
#include "ParallelParts.h"
#include "RasterIO.h"

namespace {

// Enlarged searches grow the box to k cells on each side, k = 2 .. kMaxWiden.
constexpr int kMaxWiden = 19;
// Kriging solves at most this many samples per cell (the nearest ones).
constexpr size_t kMaxKrigingSamples = 256;

struct BlockLayout {
    int size;   // cells per block side
    int buffer; // cells read around a block
};

// The tests run from fine to coarse and each one overwrites the last, so the highest threshold
// passed by either side decides. A cell of 25 x 5 passes the tests for 10 and 20 and ends with
// blocks of 7 cells and a margin of 2. The comparisons are strict: a cell of exactly 10 keeps 20
// and 4.
BlockLayout LayoutFor(double cellWidth, double cellHeight)
{
    BlockLayout l{20, 4};
    if (cellWidth > 10 || cellHeight > 10) l = {10, 3};
    if (cellWidth > 20 || cellHeight > 20) l = {7, 2};
    if (cellWidth > 30 || cellHeight > 30) l = {3, 1};
    if (cellWidth > 100 || cellHeight > 100) l = {1, 0};
    return l;
}

// The error_code overload keeps a missing or locked file from throwing, since this runs on paths
// that are already reporting another failure.
void RemoveFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Height 0 is only a centre to search from: the enlarged searches pair it with a half height of
// 1e6 or 1e8, so real terrain heights fall inside the box.
OmbrioIO::PointCloud Query(double x, double y)
{
    OmbrioIO::PointCloud p;
    p.x = x;
    p.y = y;
    p.z = 0;
    return p;
}

// An enlarged search: the points in a box of the given half sizes around (x, y), from the octree,
// which is built at the block's first enlarged search.
void WidenedSearch(C_GridSeek& index, bool& octreeReady, std::vector<OmbrioIO::PointCloud>& points, double x,
                   double y, std::array<double, 3> half, double resolution)
{
    // The flag belongs to the caller's block, so the tree is built at most once per block, and not
    // at all when every cell finds enough points in the grid index. The resolution counts only in
    // the call that builds.
    if (!octreeReady) {
        index.Transform(points);
        index.SetOctreeIndex(resolution);
        octreeReady = true;
    }
    index.OctreeCubicSearch(Query(x, y), half.data());
}

// The highest first return of the list (a cell's surface); no data when none is a first return.
double HighestFirstReturn(const std::vector<int>& list, const std::vector<OmbrioIO::PointCloud>& points)
{
    // Starting from minus infinity lets heights below zero win: -3 and -7 give -3. It also marks
    // the case where no first return was met.
    double best = -std::numeric_limits<double>::infinity();
    for (int id : list) {
        const OmbrioIO::PointCloud& p = points[static_cast<size_t>(id)];
        if (p.returnNumber == 1) best = std::max(best, p.z);
    }
    return std::isinf(best) ? C_DataInterpolation::kNoData : best;
}

// Declares the band's no-data value; false when the driver refuses it.
bool DeclareNoData(OmbrioIO::CRasterIO& raster)
{
    GDALDataset* ds = raster.GetGDALDataset();
    GDALRasterBand* band = ds ? ds->GetRasterBand(1) : nullptr;
    return band && band->SetNoDataValue(C_DataInterpolation::kNoData) == CE_None;
}

// Grid size by ceil over an extent; false (with a console line) when it is empty, absurd or
// not a number.
bool GridSize(double minX, double maxX, double minY, double maxY, double cellWidth, double cellHeight,
              int64_t& columns, int64_t& rows)
{
    // The negated comparison also refuses NaN, which a plain "<= 0" would let through; infinity is
    // caught by isfinite.
    if (!(cellWidth > 0) || !(cellHeight > 0) || !std::isfinite(cellWidth) || !std::isfinite(cellHeight)) {
        std::cout << "Interpolation: the cell size must be a positive number." << std::endl;
        return false;
    }
    const int64_t c = GridLimits::GridCellsAlong(maxX - minX, cellWidth);
    const int64_t r = GridLimits::GridCellsAlong(maxY - minY, cellHeight);
    if (c < 1 || r < 1) {
        std::cout << "Interpolation: the points' extent holds no cell." << std::endl;
        return false;
    }
    if (!GridLimits::GridWithinLimit(c, r)) {
        std::cout << "Interpolation: the grid of " << c << " x " << r
                  << " cells is too large; use a larger cell size." << std::endl;
        return false;
    }
    // Assigned only after every test has passed, so on failure the caller's values stay as they
    // were.
    columns = c;
    rows = r;
    return true;
}

} // namespace

// The active filters are joined by "or": with both on, a point of the class passes even as a later
// return. With both off nothing passes, a case IdwCell and KrigingCell each treat in their own
// way.
bool C_DataInterpolation::Passes(const OmbrioIO::PointCloud& p) const
{
    return (filterByClass && p.classification == classValue) || (firstReturnsOnly && p.returnNumber == 1);
}

// Horizontal distance only: the point's height and the unnamed third argument play no part.
double C_DataInterpolation::Distance(OmbrioIO::PointCloud p, GridCoVa node, double)
{
    const double dx = p.x - node.x, dy = p.y - node.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Computes the sum of z / d^power over the sum of 1 / d^power, for the listed points that meet
// every active filter and lie within the radius. With power 2, a height of 10 at distance 1 and 20
// at distance 2 give (10 + 5) / (1 + 0.25) = 12. On false, value is left untouched, and the
// single-file IDW relies on that to keep its no-data default.
bool C_DataInterpolation::Weigh(const std::vector<int>& ids, const std::vector<OmbrioIO::PointCloud>& points,
                                GridCoVa node, double radius, double& value) const
{
    const bool square = power == 2.0;
    double sumZ = 0, sumW = 0;
    for (int id : ids) {
        const OmbrioIO::PointCloud& p = points[static_cast<size_t>(id)];
        if (filterByClass && p.classification != classValue) continue;
        if (firstReturnsOnly && p.returnNumber != 1) continue;
        // A point right on the node has distance 0 and would divide by zero, so its height is the
        // answer. It counts whatever the radius, and the first such point in the list wins over
        // duplicates.
        if (p.x == node.x && p.y == node.y) {
            value = p.z;
            return true;
        }
        const double dx = p.x - node.x, dy = p.y - node.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d <= radius) {
            const double dp = square ? d * d : std::pow(d, power);
            sumZ += p.z / dp;
            sumW += 1.0 / dp;
        }
    }
    if (sumW == 0) return false;
    value = sumZ / sumW; // all-zero heights weigh to 0, a real value
    return true;
}

// Gives 0, not kNoData, when no point gets a weight, so a caller cannot tell that case from a real
// height of 0.
double C_DataInterpolation::BlockIDW(std::vector<int>& ids, std::vector<OmbrioIO::PointCloud>& points,
                                     GridCoVa node, double radius, double)
{
    double value = 0;
    return Weigh(ids, points, node, radius, value) ? value : 0;
}

// Starts from the points the grid index lists for the cell and widens the box until the list is
// good enough. Without a filter that means two points of any kind; with a filter, two points of
// which at least one passes. First-return runs then take the highest first return, the others
// weigh the list.
double C_DataInterpolation::IdwCell(C_GridSeek& index, bool& octreeReady,
                                    std::vector<OmbrioIO::PointCloud>& points, double x, double y,
                                    double radius)
{
    const GridCoVa node{x, y, 0};
    index.GetGridPoints(x, y);
    for (int k = 1; k <= kMaxWiden; ++k) {
        // The half sizes grow by one cell per step: with cells 5 wide, k = 2 reaches 10 to each
        // side and k = 3 reaches 15. Only the block's own points are searched, so the reach also
        // ends at the margin that was read.
        if (k >= 2) WidenedSearch(index, octreeReady, points, x, y, {k * cellWidth, k * cellHeight, 1e8}, 30.0);
        std::vector<int>& list = index.resultIds;
        const size_t n = list.size();
        size_t m = 0;
        for (int id : list)
            if (Passes(points[static_cast<size_t>(id)])) ++m;
        const bool weighed = (n >= 2 && m >= 1 && !firstReturnsOnly) ||
                             (n >= 2 && m == 0 && !filterByClass && !firstReturnsOnly);
        if (weighed) {
            double value = 0;
            // The radius does not steer the widening. Once a list is good enough the search ends
            // here, and if all its usable points lie beyond the radius the cell gets no data.
            return Weigh(list, points, node, radius, value) ? value : kNoData;
        }
        if (n >= 2 && m >= 1) return HighestFirstReturn(list, points);
        // A box that already lists every point of the block cannot list more when it grows.
        if (k >= 2 && n >= points.size()) break;
    }
    return kNoData;
}

// Widens like IdwCell but asks for three passing samples. A real kriging solve happens only when
// the class filter is on alone, because first-return runs give the highest first return instead.
double C_DataInterpolation::KrigingCell(C_GridSeek& index, bool& octreeReady,
                                        std::vector<OmbrioIO::PointCloud>& points, double x, double y)
{
    // Without a filter no point is ever a sample.
    if (!filterByClass && !firstReturnsOnly) return kNoData;
    std::vector<TPoint3D<double>> samples;
    index.GetGridPoints(x, y);
    for (int k = 1; k <= kMaxWiden; ++k) {
        if (k >= 2) WidenedSearch(index, octreeReady, points, x, y, {k * cellWidth, k * cellHeight, 1e6}, 50.0);
        const std::vector<int>& list = index.resultIds;
        // Refilled on every pass: samples kept from the smaller box would enter twice and give the
        // kriging matrix equal rows.
        samples.clear();
        for (int id : list) {
            const OmbrioIO::PointCloud& p = points[static_cast<size_t>(id)];
            if (Passes(p)) samples.push_back({p.x, p.y, p.z});
        }
        if (samples.size() >= 3) {
            if (firstReturnsOnly) return HighestFirstReturn(list, points);
            if (samples.size() > kMaxKrigingSamples) {
                // The solve is cubic: keep the nearest samples (stable, so ties keep list order).
                std::stable_sort(samples.begin(), samples.end(),
                                 [x, y](const TPoint3D<double>& a, const TPoint3D<double>& b) {
                                     const double da = (a.x - x) * (a.x - x) + (a.y - y) * (a.y - y);
                                     const double db = (b.x - x) * (b.x - x) + (b.y - y) * (b.y - y);
                                     return da < db;
                                 });
                samples.resize(kMaxKrigingSamples);
            }
            try {
                return kigingIn(samples, x, y, static_cast<int>(samples.size()));
            } catch (...) {
                // Whatever the solve throws, the cell falls back to the plain mean of its samples,
                // so one bad cell does not end the run. Heights 10, 12 and 17 give 13; at least
                // three samples are present, so the division holds.
                double sum = 0;
                for (const TPoint3D<double>& s : samples) sum += s.z;
                return sum / static_cast<double>(samples.size());
            }
        }
        if (k >= 2 && list.size() >= points.size()) break;
    }
    return kNoData;
}

float C_DataInterpolation::IDW(std::vector<std::string> files, std::string out, double radius,
                               CProcessBase* progress)
{
    return GridFiles(files, out, radius, CellRule::InverseDistance, progress);
}

// The unnamed resolution-like arguments are ignored here. The radius is passed as 0 because the
// kriging rule never reads it.
float C_DataInterpolation::KrigingInterpolation(std::vector<std::string> files, std::string out, double,
                                                float, CProcessBase* progress)
{
    return GridFiles(files, out, 0, CellRule::Kriging, progress);
}

// Returns kDone, kNoInput, kNotCreated or kCancelled, or the 1-based position of an input that
// could not be read. All inputs are opened and measured before the raster is created, so a bad
// input leaves the output path untouched.
float C_DataInterpolation::GridFiles(const std::vector<std::string>& files, const std::string& out,
                                     double radius, CellRule rule, CProcessBase* progress)
{
    // Reset first, so a run that returns before the blocks start reports no threads.
    threadsUsed = 0;
    try {
        if (progress) progress->SetMessage("Processing...");
        const BlockLayout layout = LayoutFor(cellWidth, cellHeight);
        const int B = layout.size, U = layout.buffer;

        if (files.empty()) {
            std::cout << "请添加栅格化文件！" << std::endl;
            return kNoInput;
        }

        // Extents once per run; the block reads test each file against them.
        std::vector<OmbrioIO::LASExtent> extents;
        extents.reserve(files.size());
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        std::string wkt; // the coordinate system of the first input that has one
        for (size_t i = 0; i < files.size(); ++i) {
            OmbrioIO::CLASIO las;
            if (!las.LoadFile(files[i])) {
                std::cout << "第" << i << "个LAS文件格式不正确！" << std::endl;
                return static_cast<float>(i + 1);
            }
            // Where the points are, whatever the header's box says: the grid must reach them all.
            OmbrioIO::LASExtent e;
            if (!OmbrioIO::PointsExtent(files[i], e, true)) {
                std::cout << "第" << i << "个LAS文件格式不正确！" << std::endl;
                return static_cast<float>(i + 1);
            }
            // The first file must seed the box: with coordinates around 500000, the initial 0
            // would otherwise remain the minimum and stretch the grid to the origin.
            if (i == 0 || e.minX < minX) minX = e.minX;
            if (i == 0 || e.maxX > maxX) maxX = e.maxX;
            if (i == 0 || e.minY < minY) minY = e.minY;
            if (i == 0 || e.maxY > maxY) maxY = e.maxY;
            if (wkt.empty()) wkt = OmbrioIO::LasWkt(las.header);
            extents.push_back(e);
        }

        // Has to come before Createfile, because the inputs are read again block by block while
        // the output is being written.
        for (const std::string& f : files) {
            if (PathChecks::SameFile(f, out)) {
                std::cout << "Interpolation: the output path is one of the input files: " << out << std::endl;
                return kNotCreated;
            }
        }

        int64_t columns = 0, rows = 0;
        if (!GridSize(minX, maxX, minY, maxY, cellWidth, cellHeight, columns, rows)) return kNotCreated;

        auto raster = std::make_unique<OmbrioIO::CRasterIO>();
        // The origin is the upper left corner and rows run downwards, hence the negative height.
        // With minX 100, maxY 200 and cells of 10, the first cell covers x 100 to 110 and y 190 to
        // 200.
        raster->geoTransform[0] = minX;
        raster->geoTransform[1] = cellWidth;
        raster->geoTransform[2] = 0;
        raster->geoTransform[3] = maxY;
        raster->geoTransform[4] = 0;
        raster->geoTransform[5] = -cellHeight;
        if (!wkt.empty()) raster->projection = wkt.c_str();
        if (!raster->Createfile(out, static_cast<int>(columns), static_cast<int>(rows), 1, GDT_Float64, "GTiff")) {
            // Asked before the reset, which drops the dataset. If no dataset was ever made,
            // whatever already lies at the output path is not deleted.
            const bool made = raster->GetGDALDataset() != nullptr; // made, then refused a setting
            raster.reset();
            if (made) RemoveFile(out);
            return kNotCreated;
        }
        // A run that fails after creation leaves no half-written raster behind.
        auto fail = [&](const char* why) {
            std::cout << "Interpolation: " << why << ": " << out << std::endl;
            // The raster is closed before the removal, since some platforms refuse to delete an
            // open file.
            raster.reset();
            RemoveFile(out);
            return kNotCreated;
        };
        if (!DeclareNoData(*raster)) return fail("the no-data value could not be set");

        // Integer division rounded up: 45 columns in blocks of 20 give 64 / 20 = 3 blocks, the
        // last one 5 cells wide.
        const int64_t blockCols = (columns + B - 1) / B;
        const int64_t blockRows = (rows + B - 1) / B;
        if (progress) progress->SetStepNum(static_cast<int>(blockCols * blockRows));

        // Blocks are read and written in order on this thread, which alone reports progress; the
        // cells of up to `ahead` blocks are computed meanwhile, each block on a thread of its own
        // with its own points and index, so every cell comes out as a sequential run makes it.
        struct Block {
            int64_t col = 0, row = 0;
            int width = 0, height = 0;
            std::vector<OmbrioIO::PointCloud> points;
            std::vector<double> buffer;
            std::future<int64_t> cells; // the cells a sample reached; declared last, so waited for first
        };
        // As many blocks as the threads this process may use (its CPU affinity and the thread
        // limit); with one, each block is computed here when it is written, starting no thread.
        const unsigned threads = parallel_parts::Threads();
        threadsUsed = threads;
        const size_t ahead = threads;
        // A deque, because adding at the back and removing at the front leave references to the
        // other elements valid; running workers hold a reference to their Block. A vector would
        // move the blocks when it grows.
        std::deque<Block> pending;
        int64_t valued = 0; // cells that a sample reached
        float ended = kDone;
        // Writes the oldest pending block; false when the run ends here (failed or cancelled).
        auto writeOldest = [&]() {
            Block& b = pending.front();
            // Waits for the block's thread, or computes the block here when it was deferred. An
            // exception thrown in the worker comes out at this call and reaches the handlers at
            // the end of GridFiles.
            valued += b.cells.get();
            if (!raster->WriteRasterBlock(1, static_cast<int>(b.col * B), static_cast<int>(b.row * B), b.width,
                                          b.height, b.buffer.data())) {
                ended = fail("a block could not be written");
                return false;
            }
            // Ends the life of the block that b refers to, so b must not be used after this.
            pending.pop_front();
            // Kriging counts a step once a block is written, while inverse distance counts it when
            // the block has been read. A cancelled run keeps the raster with the blocks written so
            // far.
            if (rule == CellRule::Kriging && progress && !progress->StepIt()) {
                ended = kCancelled;
                return false;
            }
            return true;
        };
        for (int64_t j = 0; j < blockRows; ++j) {
            // Edges are worked out from the block number, not added up, so rounding does not build
            // up over many blocks. With maxY 200, blocks of 20 and cells of 1, block row 1 runs
            // from 180 down to 160.
            const double top = maxY - static_cast<double>(j * B) * cellHeight;
            const double bottom = maxY - static_cast<double>((j + 1) * B) * cellHeight;
            const int height = static_cast<int>(std::min<int64_t>(B, rows - j * B));
            for (int64_t i = 0; i < blockCols; ++i) {
                const double left = minX + static_cast<double>(i * B) * cellWidth;
                const double right = minX + static_cast<double>((i + 1) * B) * cellWidth;
                const int width = static_cast<int>(std::min<int64_t>(B, columns - i * B));

                // The margin lets cells at the block's rim see neighbours on the other side. The
                // last blocks may reach past the grid here; only width and height are cut to it.
                const double readMinX = left - U * cellWidth, readMaxX = right + U * cellWidth;
                const double readMinY = bottom - U * cellHeight, readMaxY = top + U * cellHeight;
                std::vector<OmbrioIO::PointCloud> points;
                if (!OmbrioIO::MultiFileData(extents, readMinX, readMaxX, readMinY, readMaxY, points))
                    return fail("the points of a block could not be read");

                if (rule == CellRule::InverseDistance && progress && !progress->StepIt()) {
                    // The blocks before this one are written, as a run without read-ahead leaves them.
                    while (!pending.empty())
                        if (!writeOldest()) return ended;
                    return kCancelled;
                }

                pending.emplace_back();
                Block& block = pending.back();
                block.col = i;
                block.row = j;
                block.width = width;
                block.height = height;
                // Hands the points over without copying them; the worker needs them in the Block,
                // which outlives this loop turn.
                block.points.swap(points);
                // Filled with no data up front, so a block without points can return at once and
                // still be written properly.
                block.buffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kNoData);
                // The edges are captured by value because they change with the next loop turn
                // while the worker may still run. Only the block is held by reference. The worker
                // writes to its own block and leaves the raster and the progress object to the
                // calling thread.
                auto cells = [this, &block, top, left, radius, rule, readMinX, readMaxX, readMinY, readMaxY] {
                    std::vector<OmbrioIO::PointCloud>& points = block.points;
                    const int width = block.width, height = block.height;
                    int64_t reached = 0;
                    if (points.empty()) return reached;
                    C_GridSeek index;
                    index.cellSizeX = cellWidth;
                    index.cellSizeY = cellHeight;
                    // The index spans the read box, margin included, not just the block's cells.
                    index.minX = readMinX;
                    index.maxX = readMaxX;
                    index.minY = readMinY;
                    index.maxY = readMaxY;
                    index.SetGridIndex(points);
                    bool octreeReady = false; // built on the first enlarged search of the block
                    for (int row = 0; row < height; ++row) {
                        // Values are taken at cell centres: with top 180 and cells 1 high, row 0
                        // lies at 179.5.
                        const double y = top - (row + 0.5) * cellHeight;
                        for (int col = 0; col < width; ++col) {
                            const double x = left + (col + 0.5) * cellWidth;
                            const double v = rule == CellRule::InverseDistance
                                                 ? IdwCell(index, octreeReady, points, x, y, radius)
                                                 : KrigingCell(index, octreeReady, points, x, y);
                            // Rows are packed by the block's own, possibly cut, width, as
                            // WriteRasterBlock is told.
                            block.buffer[static_cast<size_t>(row) * width + col] = v;
                            if (v != kNoData) ++reached;
                        }
                    }
                    return reached;
                };
                try {
                    block.cells = std::async(threads > 1 ? std::launch::async : std::launch::deferred, cells);
                } catch (const std::system_error&) {
                    block.cells = std::async(std::launch::deferred, cells); // no thread to be had
                }
                // Bounds the memory in use: with four threads, adding the fourth block makes the
                // loop wait for the oldest and write it. With one thread each block is written
                // before the next is read.
                if (pending.size() >= ahead && !writeOldest()) return ended;
            }
        }
        while (!pending.empty())
            if (!writeOldest()) return ended;
        // A grid that no point of the asked kind reaches is no product.
        if (valued == 0) return fail("no point of the asked kind lies in the extent");
        // The last blocks reach the disk at close: a full disk or a size limit shows only there.
        if (!raster->Close()) {
            std::cout << "Interpolation: the raster could not be completed: " << out << std::endl;
            RemoveFile(out);
            return kNotCreated;
        }
        return kDone;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take this case
        // too. Memory running out in a worker also ends up here.
        std::cout << "Interpolation: out of memory." << std::endl;
        return kNotCreated;
    } catch (const std::exception& e) {
        std::cout << "Interpolation: " << e.what() << std::endl;
        return kNotCreated;
    }
}

namespace {

// Loads a whole file for the single-file operations; false with a console line on failure.
bool LoadWhole(const std::string& las, const std::string& out, OmbrioIO::CLASIO& file)
{
    if (PathChecks::SameFile(las, out)) {
        std::cout << "Interpolation: the output path is the input file: " << out << std::endl;
        return false;
    }
    // The grid is laid over where the points are, whatever the header's box says.
    if (!file.LoadFile(las) || !file.ReadData(nullptr) || !OmbrioIO::BoxOverPoints(las, file.header)) {
        std::cout << "Interpolation: cannot read " << las << std::endl;
        return false;
    }
    return true;
}

// Whole-grid size of the single-file operations: trunc + 1 over the header extent.
bool WholeGridSize(const OmbrioIO::PointHeader& h, double cellWidth, double cellHeight, int64_t& columns,
                   int64_t& rows)
{
    if (!(cellWidth > 0) || !(cellHeight > 0) || !std::isfinite(cellWidth) || !std::isfinite(cellHeight))
        return false;
    // One cell more than rounding up gives when the extent divides evenly: 100 over cells of 10
    // makes 11, so a point on the far edge still has a cell. An extent of 95 makes 10.
    const int64_t c = GridLimits::GridCellsAlongInclusive(h.maxX - h.minX, cellWidth);
    const int64_t r = GridLimits::GridCellsAlongInclusive(h.maxY - h.minY, cellHeight);
    if (!GridLimits::GridWithinLimit(c, r)) {
        std::cout << "Interpolation: the grid is too large or empty." << std::endl;
        return false;
    }
    columns = c;
    rows = r;
    return true;
}

bool WriteWhole(const std::string& out, const OmbrioIO::PointHeader& h, double cellWidth, double cellHeight,
                int64_t columns, int64_t rows, double* values)
{
    OmbrioIO::CRasterIO raster;
    raster.geoTransform[0] = h.minX;
    raster.geoTransform[1] = cellWidth;
    raster.geoTransform[2] = 0;
    raster.geoTransform[3] = h.maxY;
    raster.geoTransform[4] = 0;
    raster.geoTransform[5] = -cellHeight;
    const std::string wkt = OmbrioIO::LasWkt(h);
    if (!wkt.empty()) raster.projection = wkt.c_str();
    if (!raster.Createfile(out, static_cast<int>(columns), static_cast<int>(rows), 1, GDT_Float64, "GTiff"))
        return false;
    const bool written = DeclareNoData(raster) &&
                         raster.WriteRasterBlock(1, 0, 0, static_cast<int>(columns), static_cast<int>(rows), values);
    // Close stands first so that it runs even when writing failed; the file is then closed by the
    // time it is removed.
    if (raster.Close() && written) return true;
    RemoveFile(out);
    return false;
}

} // namespace

// Each cell weighs the points the grid index lists for it, or the six nearest when that list is
// empty. There is no stepwise widening as in the multi-file run, and the filters act only inside
// Weigh.
bool C_DataInterpolation::IDW(std::string las, std::string out, double radius)
{
    try {
        OmbrioIO::CLASIO file;
        if (!LoadWhole(las, out, file)) return false;
        const OmbrioIO::PointHeader& h = file.header;
        int64_t columns = 0, rows = 0;
        if (!WholeGridSize(h, cellWidth, cellHeight, columns, rows)) return false;

        std::vector<OmbrioIO::PointCloud>& points = file.points;
        C_GridSeek index;
        index.cellSizeX = cellWidth;
        index.cellSizeY = cellHeight;
        index.minX = h.minX;
        index.minY = h.minY;
        index.maxX = h.maxX;
        index.maxY = h.maxY;
        if (!index.SetGridIndex(points)) return false;
        index.Transform(points);
        index.SetOctreeIndex(50.0);

        std::unique_ptr<double[]> values(new double[static_cast<size_t>(columns * rows)]());
        // The member only borrows the array that values owns, so it is set back to null before the
        // array goes. Being a member, it also rules out two single-file runs at once on the same
        // object.
        grid = values.get();
        for (int64_t row = 0; row < rows; ++row) {
            for (int64_t col = 0; col < columns; ++col) {
                const GridCoVa node{h.minX + (col + 0.5) * cellWidth, h.maxY - (row + 0.5) * cellHeight, 0};
                index.GetGridPoints(node.x, node.y);
                // The nearest points may lie beyond the radius; Weigh then skips them and the cell
                // stays without data.
                if (index.resultIds.empty() && !points.empty()) index.OctreeNKSearch(Query(node.x, node.y), 6);
                double v = kNoData; // kept when no point gets a weight
                Weigh(index.resultIds, points, node, radius, v);
                grid[row * columns + col] = v;
            }
        }
        const bool written = WriteWhole(out, h, cellWidth, cellHeight, columns, rows, grid);
        grid = nullptr;
        return written;
    } catch (const std::exception& e) {
        grid = nullptr;
        std::cout << "Interpolation: " << e.what() << std::endl;
        return false;
    }
}

// Estimates each cell from its k nearest points, with neither the class nor the first-return
// filter applied. The resolution goes to the octree and does not set the cell size.
bool C_DataInterpolation::KrigingInterpolation(std::string las, std::string out, float resolution, int k)
{
    try {
        if (k < 1 || !(resolution > 0)) return false;
        OmbrioIO::CLASIO file;
        if (!LoadWhole(las, out, file)) return false;
        const OmbrioIO::PointHeader& h = file.header;
        int64_t columns = 0, rows = 0;
        if (!WholeGridSize(h, cellWidth, cellHeight, columns, rows)) return false;

        std::vector<OmbrioIO::PointCloud>& points = file.points;
        // A copy with all heights at 0 makes the neighbour search purely horizontal. It keeps the
        // order of points, so the ids found in it also index the real points, whose heights are
        // used for the samples.
        std::vector<OmbrioIO::XYZ> flat(points.size());
        for (size_t i = 0; i < points.size(); ++i) flat[i] = {points[i].x, points[i].y, 0.0};
        C_GridSeek index;
        index.Transform(flat);
        index.SetOctreeIndex(resolution);

        std::unique_ptr<double[]> values(new double[static_cast<size_t>(columns * rows)]);
        grid = values.get();
        // Cells skipped below, and all of them when the cloud is empty, keep this value.
        std::fill(grid, grid + columns * rows, kNoData);
        std::vector<TPoint3D<double>> samples;
        for (int64_t row = 0; row < rows && !points.empty(); ++row) {
            for (int64_t col = 0; col < columns; ++col) {
                const double x = h.minX + (col + 0.5) * cellWidth, y = h.maxY - (row + 0.5) * cellHeight;
                index.OctreeNKSearch(Query(x, y), k);
                samples.clear();
                for (int id : index.resultIds) {
                    const OmbrioIO::PointCloud& p = points[static_cast<size_t>(id)];
                    samples.push_back({p.x, p.y, p.z});
                }
                if (samples.size() < 2) continue; // no estimate from fewer than two samples
                double v = 0;
                try {
                    v = kigingIn(samples, x, y, static_cast<int>(samples.size()));
                } catch (...) {
                    double sum = 0;
                    for (const TPoint3D<double>& s : samples) sum += s.z;
                    v = samples.empty() ? 0 : sum / static_cast<double>(samples.size());
                }
                grid[row * columns + col] = v;
            }
        }
        const bool written = WriteWhole(out, h, cellWidth, cellHeight, columns, rows, grid);
        grid = nullptr;
        return written;
    } catch (const std::exception& e) {
        grid = nullptr;
        std::cout << "Interpolation: " << e.what() << std::endl;
        return false;
    }
}
