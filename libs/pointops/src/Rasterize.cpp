// Rasters of point statistics, read block by block through the spatial index, and the
// whole-array GeoTIFF writer.
#include "PointOps.h"

#include "GridLimits.h"
#include "GridSeek.h"
#include "LasWkt.h"
#include "RasterIO.h"
#include "RasterOutput.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>

namespace {

using pointops::AbandonCreated;
using pointops::SetNoData;

constexpr int kBlock = 20;              // block edge in cells
constexpr double kEmptyHeight = -9999;  // code 3 cells that no point reaches
constexpr uint16_t kUInt16Max = 65535;
constexpr double kReadBudget = 262144; // points held by one area read, by mean density

// Raster type of each attribute code; GDT_Unknown for a code outside the interface.
GDALDataType AttributeType(int attribute)
{
    switch (attribute) {
    case 0:
    case 1:
    case 2: return GDT_UInt16;
    case 3: return GDT_Float64;
    case 4: return GDT_Byte;
    default: return GDT_Unknown;
    }
}

// Value and declared no-data of cells that no point reaches: Float64 heights use -9999; the
// counts of codes 1 and 2 cannot be 0 where a point lies, so 0 is declared for them.
double EmptyValue(int attribute) { return attribute == 3 ? kEmptyHeight : 0; }
bool DeclaresEmpty(int attribute) { return attribute == 1 || attribute == 2 || attribute == 3; }

int StepCount(uint64_t steps) { return int(std::min<uint64_t>(steps, uint64_t(std::numeric_limits<int>::max()))); }

// Statistic of one cell over the listed points; step is called once per point, and once
// more for codes 0 to 2; false when a step was refused.
template <class Ids, class Step>
bool CellValue(const std::vector<OmbrioIO::PointCloud>& pts, const Ids& ids, int attribute, Step&& step,
               double& value)
{
    uint64_t sum = 0;
    double zmax = -std::numeric_limits<double>::infinity();
    int angle = std::abs(int(pts[size_t(ids[0])].scanAngleRank));
    for (int id : ids) {
        const OmbrioIO::PointCloud& p = pts[size_t(id)];
        if (!step()) return false;
        switch (attribute) {
        case 0: sum += p.intensity; break;
        case 1:
        case 2: sum += p.returnNumber; break;
        case 3: zmax = std::max(zmax, p.z); break;
        case 4: angle = std::max(angle, std::abs(int(p.scanAngleRank))); break;
        }
    }
    const uint64_t n = ids.size();
    switch (attribute) {
    case 0: value = double(sum / n); break;
    case 1: value = double(std::min<uint64_t>(sum, kUInt16Max)); break; // a sum cannot wrap
    case 2: value = double(sum / n); break;
    case 3: value = zmax; break;
    default: value = double(angle); break;
    }
    if (attribute <= 2 && !step()) return false;
    return true;
}

// Samples of type from doubles, as one block for WriteRasterBlock.
std::vector<uint8_t> Typed(const std::vector<double>& values, GDALDataType type)
{
    std::vector<uint8_t> bytes(values.size() * size_t(GDALGetDataTypeSizeBytes(type)));
    GDALCopyWords64(values.data(), GDT_Float64, 8, bytes.data(), type, GDALGetDataTypeSizeBytes(type),
                    GPtrDiff_t(values.size()));
    return bytes;
}

void RemoveRaster(const std::string& path) { VSIUnlink(path.c_str()); }

// One-band raster from a whole array, with an optional no-data value and coordinate system.
bool WriteWholeRaster(double originX, double originY, const std::string& path, GDALDataType type,
                      double pixelWidth, double pixelHeight, int cols, int rows, const std::string& driver,
                      void* data, const double* noData, const std::string& wkt)
{
    if (!data || cols <= 0 || rows <= 0) return false;
    OmbrioIO::CRasterIO raster;
    const double transform[6] = {originX, pixelWidth, 0, originY, 0, pixelHeight};
    std::copy(transform, transform + 6, raster.geoTransform);
    if (!wkt.empty()) raster.projection = wkt.c_str();
    if (!raster.Createfile(path, cols, rows, 1, type, driver)) {
        AbandonCreated(raster, path);
        return false;
    }
    if (noData) SetNoData(raster, *noData);
    const bool written = raster.WriteRasterBlock(1, 0, 0, cols, rows, data);
    return raster.Close() && written;
}

} // namespace

bool C_PointOps::WriteTif(double originX, double originY, std::string path, GDALDataType type, double pixelWidth,
                          double pixelHeight, int cols, int rows, std::string driver, void* data)
{
    try {
        return WriteWholeRaster(originX, originY, path, type, pixelWidth, pixelHeight, cols, rows, driver,
                                          data, nullptr, std::string());
    } catch (...) {
        return false;
    }
}

int C_PointOps::LasRastersize(bool, std::vector<std::string>& files, std::string out, double cellX, double cellY,
                              int attribute, CProcessBase* progress)
{
    auto step = [progress]() { return !progress || progress->StepIt(); };
    auto createFailed = [&]() {
        if (progress) progress->SetMessage(("Create " + out + " Failed!").c_str());
        return -1;
    };
    try {
        if (files.empty()) {
            std::cout << "请添加栅格化文件！" << std::endl;
            return -4;
        }
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        uint64_t total = 0;
        std::string wkt;
        // The raster covers where the points are, whatever the headers' boxes say.
        std::vector<OmbrioIO::LASExtent> extents;
        for (size_t k = 0; k < files.size(); ++k) {
            OmbrioIO::CLASIO las;
            OmbrioIO::LASExtent e;
            if (!las.LoadFile(files[k]) || !OmbrioIO::PointsExtent(files[k], e, true)) {
                std::cout << "第" << k + 1 << "个LAS文件格式不正确！" << std::endl;
                return int(k + 1);
            }
            if (k == 0) {
                minX = e.minX, maxX = e.maxX, minY = e.minY, maxY = e.maxY;
            } else {
                minX = std::min(minX, e.minX), maxX = std::max(maxX, e.maxX);
                minY = std::min(minY, e.minY), maxY = std::max(maxY, e.maxY);
            }
            total += las.header.pointRecordsCount;
            if (wkt.empty()) wkt = OmbrioIO::LasWkt(las.header);
            extents.push_back(e);
        }

        const GDALDataType type = AttributeType(attribute);
        const int64_t cols = GridLimits::GridCellsAlong(maxX - minX, cellX);
        const int64_t rows = GridLimits::GridCellsAlong(maxY - minY, cellY);
        // Above the limit the raster is refused before anything is created.
        if (type == GDT_Unknown || !GridLimits::GridWithinLimit(cols, rows)) return createFailed();

        OmbrioIO::CRasterIO raster;
        const double transform[6] = {minX, cellX, 0, maxY, 0, -cellY};
        std::copy(transform, transform + 6, raster.geoTransform);
        if (!wkt.empty()) raster.projection = wkt.c_str();
        if (!raster.Createfile(out, int(cols), int(rows), 1, type, "GTiff")) {
            AbandonCreated(raster, out);
            return createFailed();
        }
        if (DeclaresEmpty(attribute)) SetNoData(raster, EmptyValue(attribute));
        if (progress) progress->SetStepNum(StepCount(total));

        std::vector<OmbrioIO::PointCloud> read;
        std::vector<std::vector<OmbrioIO::PointCloud>> blockPoints;
        bool anyPoint = false;
        // Every point belongs to one cell, computed once from the raster's own origin: a
        // cell holds its left and bottom edges, and the cells along the union's right and top
        // edges hold those edges too. The block boxes are read with a margin and the points filed by that
        // cell, so a point on a block edge is counted exactly once.
        const double marginX = 0.01 * cellX, marginY = 0.01 * cellY;
        // Neighbouring blocks of a row are read together, up to about kReadBudget points by
        // the headers' mean density: one area read then costs a few long runs of records
        // instead of many short ones.
        const int64_t blockCols = (cols + kBlock - 1) / kBlock, blockRows = (rows + kBlock - 1) / kBlock;
        const double perBlock = double(total) / double(blockCols * blockRows);
        const int64_t group = std::max<int64_t>(1, std::min<int64_t>(blockCols, int64_t(kReadBudget / std::max(perBlock, 1.0))));

        // A row of blocks is written in one window: the same file as block by block, without
        // flushing and reading back the raster's strips for every block.
        std::vector<double> rowValues;
        for (int64_t bi = 0; bi < blockRows; ++bi) {
            const int64_t row0 = bi * kBlock;
            const int h = int(std::min<int64_t>(kBlock, rows - row0));
            rowValues.assign(size_t(cols) * size_t(h), EmptyValue(attribute));
            const double top = maxY - kBlock * cellY * double(bi);
            const double yhi = maxY - double(row0) * cellY, ylo = maxY - double(row0 + h) * cellY;
            for (int64_t g0 = 0; g0 < blockCols; g0 += group) {
                const int64_t g1 = std::min(blockCols, g0 + group);
                const int64_t colEnd = std::min(cols, g1 * kBlock);
                read.clear();
                const double xlo = minX + double(g0 * kBlock) * cellX, xhi = minX + double(colEnd) * cellX;
                if (!OmbrioIO::MultiFileData(extents, xlo - marginX, xhi + marginX, ylo - marginY, yhi + marginY, read)) {
                    raster.Close();
                    return -2;
                }
                blockPoints.resize(size_t(g1 - g0));
                for (auto& b : blockPoints) b.clear();
                for (const OmbrioIO::PointCloud& p : read) {
                    double c = std::floor((p.x - minX) / cellX);
                    double row = std::ceil((maxY - p.y) / cellY) - 1;
                    // Points on the extent's right or top edge belong to the last column or
                    // the top row.
                    if (c == double(cols) && p.x <= maxX) c = double(cols - 1);
                    if (row == -1 && p.y <= maxY) row = 0;
                    const double r = row - double(row0);
                    if (!(c >= double(g0 * kBlock) && c < double(colEnd) && r >= 0 && r < h)) continue;
                    const int64_t col = int64_t(c);
                    const int64_t bj = col / kBlock;
                    OmbrioIO::PointCloud q = p;
                    // Filed at its cell's centre, where the lookup below asks for it.
                    q.x = minX + kBlock * cellX * double(bj) + (double(col - bj * kBlock) + 0.5) * cellX;
                    q.y = top - (r + 0.5) * cellY;
                    blockPoints[size_t(bj - g0)].push_back(q);
                }

                for (int64_t bj = g0; bj < g1; ++bj) {
                    const int64_t col0 = bj * kBlock;
                    const int w = int(std::min<int64_t>(kBlock, cols - col0));
                    const double left = minX + kBlock * cellX * double(bj);
                    std::vector<OmbrioIO::PointCloud>& pts = blockPoints[size_t(bj - g0)];

                    C_GridSeek grid;
                    grid.cellSizeX = cellX;
                    grid.cellSizeY = cellY;
                    grid.minX = left;
                    grid.maxX = left + kBlock * cellX;
                    grid.maxY = top;
                    grid.minY = top - kBlock * cellY;
                    if (!grid.SetGridIndex(pts)) {
                        raster.Close();
                        return -2;
                    }
                    if (pts.empty()) continue;
                    anyPoint = true;
                    for (int r = 0; r < h; ++r) {
                        for (int c = 0; c < w; ++c) {
                            grid.GetGridPoints(left + (c + 0.5) * cellX, top - (r + 0.5) * cellY);
                            if (grid.resultIds.empty()) continue;
                            double& cell = rowValues[size_t(r) * size_t(cols) + size_t(col0 + c)];
                            if (!CellValue(pts, grid.resultIds, attribute, step, cell)) {
                                raster.Close();
                                return -4;
                            }
                        }
                    }
                }
            }
            std::vector<uint8_t> typedRow = Typed(rowValues, type);
            if (!raster.WriteRasterBlock(1, 0, int(row0), int(cols), h, typedRow.data())) {
                raster.Close();
                return createFailed();
            }
            if (!step()) {
                raster.Close();
                return -4;
            }
        }
        if (!raster.Close()) return createFailed();
        if (!anyPoint) {
            // No point lies in the grid: an empty raster is no product.
            RemoveRaster(out);
            return -2;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

bool C_PointOps::LasRastersize(std::string lasPath, std::string out, double cellX, double cellY, int attribute)
{
    try {
        if (attribute < 0 || attribute > 3) return false;
        OmbrioIO::CLASIO las;
        // The grid is laid over where the points are, whatever the header's box says.
        if (!las.LoadFile(lasPath) || !las.ReadData(nullptr) || !OmbrioIO::BoxOverPoints(lasPath, las.header))
            return false;
        const OmbrioIO::PointHeader& h = las.header;
        if (!(cellX > 0) || !(cellY > 0)) return false;
        const double spanX = std::floor((h.maxX - h.minX) / cellX), spanY = std::floor((h.maxY - h.minY) / cellY);
        if (!(spanX >= 0 && spanX < 1e9 && spanY >= 0 && spanY < 1e9)) return false;
        const int64_t cols = int64_t(spanX) + 1, rows = int64_t(spanY) + 1;
        if (!GridLimits::GridWithinLimit(cols, rows)) return false;

        std::vector<std::vector<int>> cells(size_t(cols * rows));
        bool anyPoint = false;
        for (size_t i = 0; i < las.points.size(); ++i) {
            const double c = (las.points[i].x - h.minX) / cellX, r = (h.maxY - las.points[i].y) / cellY;
            // Points outside the header's extent (files that lie) belong to no cell.
            if (!(c > -1 && c < double(cols) && r > -1 && r < double(rows))) continue;
            cells[size_t(int64_t(r) * cols + int64_t(c))].push_back(int(i));
            anyPoint = true;
        }
        if (!anyPoint) return false;
        std::vector<double> values(cells.size(), EmptyValue(attribute));
        auto noStep = []() { return true; };
        for (size_t k = 0; k < cells.size(); ++k)
            if (!cells[k].empty()) CellValue(las.points, cells[k], attribute, noStep, values[k]);
        const GDALDataType type = AttributeType(attribute);
        std::vector<uint8_t> data = Typed(values, type);
        const double empty = EmptyValue(attribute);
        return WriteWholeRaster(h.minX, h.maxY, out, type, cellX, -cellY, int(cols), int(rows), "GTiff",
                                          data.data(), DeclaresEmpty(attribute) ? &empty : nullptr,
                                          OmbrioIO::LasWkt(h));
    } catch (...) {
        return false;
    }
}
