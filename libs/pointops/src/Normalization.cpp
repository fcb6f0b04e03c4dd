// Heights above ground: each point's z less the DEM cell that holds it.
#include "PointOps.h"

#include "LasWkt.h"
#include "PathChecks.h"
#include "RasterIO.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>

using OmbrioIO::PointCloud;

namespace {

constexpr int kChunk = 100000;
// Largest DEM window read at once; a wider chunk window is read block by block.
constexpr int64_t kMaxWindowCells = int64_t(16) << 20;

constexpr float kDone = 1.9f;
constexpr float kDemUnreadable = 0.1f;
constexpr float kLasUnreadable = 0.2f;
constexpr float kNotCovered = 0.3f;
constexpr float kCancelled = 0.4f;
constexpr float kSampleType = 0.5f;
constexpr float kNotWritten = 0.6f;

// trunc(v) limited to [lo, hi]; a value that is not a number gives lo.
int64_t TruncClamped(double v, int64_t lo, int64_t hi)
{
    if (!(v > double(lo))) return lo;
    if (!(v < double(hi))) return hi;
    return std::max(lo, std::min(hi, static_cast<int64_t>(v)));
}

template <typename T>
double SampleOf(const unsigned char* buffer, size_t index)
{
    T s;
    std::memcpy(&s, buffer + index * sizeof(T), sizeof(T));
    return double(s);
}

// What makes a DEM cell hold no ground: the band's declared no-data value, if any.
struct NoData {
    bool declared = false;
    double value = 0;
};

// One DEM sample, read by its type, as the 32-bit float the heights are taken from; NaN for a
// cell without data: not finite, the declared no-data value, or outside -100..10000.
float SampleAt(const unsigned char* buffer, size_t index, GDALDataType type, const NoData& nd)
{
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    double v = 0;
    switch (type) {
    case GDT_Byte: v = double(buffer[index]); break;
    case GDT_Int16: v = SampleOf<int16_t>(buffer, index); break;
    case GDT_UInt16: v = SampleOf<uint16_t>(buffer, index); break;
    case GDT_Int32: v = SampleOf<int32_t>(buffer, index); break;
    case GDT_UInt32: v = SampleOf<uint32_t>(buffer, index); break;
    case GDT_Float32: v = SampleOf<float>(buffer, index); break;
    case GDT_Int64: v = SampleOf<int64_t>(buffer, index); break;
    case GDT_UInt64: v = SampleOf<uint64_t>(buffer, index); break;
    case GDT_Float64: v = SampleOf<double>(buffer, index); break;
    default: return kNone;
    }
    // A Float32 band's no-data value may be written with more digits than the float holds.
    if (nd.declared && (v == nd.value || (type == GDT_Float32 && float(v) == float(nd.value)))) return kNone;
    const float f = float(v);
    if (!std::isfinite(f) || f < -100 || f > 10000) return kNone;
    return f;
}

bool ReadableType(GDALDataType type)
{
    switch (type) {
    case GDT_Byte:
    case GDT_Int16:
    case GDT_UInt16:
    case GDT_Int32:
    case GDT_UInt32:
    case GDT_Float32:
    case GDT_Int64:
    case GDT_UInt64:
    case GDT_Float64: return true;
    default: return false;
    }
}

// Which edges of the DEM fall short of the extent, and by how much, in words; empty when the
// DEM covers it (edges may coincide).
std::string Shortfall(double ox, double oy, double east, double south, const OmbrioIO::PointHeader& h)
{
    std::ostringstream why;
    why.precision(10);
    const struct {
        const char* edge;
        double by;
    } edges[] = {{"west", ox - h.minX}, {"east", h.maxX - east}, {"north", h.maxY - oy}, {"south", south - h.minY}};
    const char* sep = "The DEM falls short of the file's extent: its ";
    bool any = false;
    for (const auto& e : edges) {
        if (!(e.by > 0) && !std::isnan(e.by)) continue;
        why << sep << e.edge << " edge by " << e.by;
        sep = ", its ";
        any = true;
    }
    if (!any) return {};
    why << ".";
    return why.str();
}

// The DEM window of one chunk, clamped to the raster, and each point's cell in it.
struct Window {
    int64_t col0 = 0, row0 = 0, cols = 0, rows = 0;
};

// Fills dem[i] with the DEM value of each point's cell (NaN without data), reading the window in blocks of at
// most kMaxWindowCells cells into `buffer`; false when a read fails.
bool SampleWindow(OmbrioIO::CRasterIO& raster, const NoData& nd, const Window& w, const std::vector<int64_t>& col,
                  const std::vector<int64_t>& row, std::vector<unsigned char>& buffer, std::vector<float>& dem)
{
    const size_t n = col.size();
    const int64_t blockCols = std::min(w.cols, kMaxWindowCells);
    const int64_t blockRows = std::max<int64_t>(1, std::min(w.rows, kMaxWindowCells / blockCols));
    const int64_t across = (w.cols + blockCols - 1) / blockCols;
    const int64_t down = (w.rows + blockRows - 1) / blockRows;
    const int bytes = GDALGetDataTypeSizeBytes(raster.dataType);

    auto blockOf = [&](size_t i) { return (row[i] / blockRows) * across + col[i] / blockCols; };
    auto sample = [&](int64_t block, size_t i) {
        const int64_t x0 = (block % across) * blockCols;
        const int64_t y0 = (block / across) * blockRows;
        const int64_t bw = std::min(blockCols, w.cols - x0);
        dem[i] = SampleAt(buffer.data(), size_t((row[i] - y0) * bw + (col[i] - x0)), raster.dataType, nd);
    };
    auto read = [&](int64_t block) {
        const int64_t x0 = (block % across) * blockCols;
        const int64_t y0 = (block / across) * blockRows;
        const int64_t bw = std::min(blockCols, w.cols - x0);
        const int64_t bh = std::min(blockRows, w.rows - y0);
        buffer.resize(size_t(bw * bh) * size_t(bytes));
        return raster.GetRasterGrayBlock(1, int(w.col0 + x0), int(w.row0 + y0), int(bw), int(bh),
                                         buffer.data());
    };

    if (across * down == 1) {
        if (!read(0)) return false;
        for (size_t i = 0; i < n; ++i) sample(0, i);
        return true;
    }
    // Points grouped by block (a counting sort), each block read once.
    std::vector<size_t> start(size_t(across * down) + 1, 0);
    for (size_t i = 0; i < n; ++i) ++start[size_t(blockOf(i)) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<size_t> order(n);
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) order[fill[size_t(blockOf(i))]++] = i;
    for (int64_t b = 0; b < across * down; ++b) {
        if (start[size_t(b)] == start[size_t(b) + 1]) continue;
        if (!read(b)) return false;
        for (size_t k = start[size_t(b)]; k < start[size_t(b) + 1]; ++k) sample(b, order[k]);
    }
    return true;
}

float NotWritten()
{
    std::cout << "Write normalized LAS file failed!" << std::endl;
    return kNotWritten;
}

} // namespace

float C_PointOps::LasheighNormalization(std::string dem, std::string las, std::string out,
                                        CProcessBase* progress)
{
    failureReason.clear();
    OmbrioIO::CRasterIO raster;
    if (!raster.LoadFile(dem)) {
        std::cout << "请输入有效栅格文件路径！" << std::endl;
        return kDemUnreadable;
    }
    // Rows and columns are taken as south and east.
    failureReason = OmbrioIO::NorthUpRefusal(dem, raster.geoTransform);
    if (!failureReason.empty()) return kDemUnreadable;
    OmbrioIO::CLASIO input;
    if (!input.LoadFile(las)) {
        std::cout << "请输入有效LAS文件路径！" << std::endl;
        return kLasUnreadable;
    }
    if (PathChecks::SameFile(out, las) || PathChecks::SameFile(out, dem)) return NotWritten();

    const OmbrioIO::PointHeader& h = input.header;
    // Heights from a DEM in another coordinate system would be wrong wherever its cells fall.
    const std::string lasWkt = OmbrioIO::LasWkt(h), demWkt = raster.projection ? raster.projection : "";
    if (OmbrioIO::CoordinateSystemsDiffer(lasWkt, demWkt)) {
        failureReason = "The LAS file is in \"" + OmbrioIO::CoordinateSystemName(lasWkt) + "\" and the DEM in \"" +
                        OmbrioIO::CoordinateSystemName(demWkt) + "\".";
        return kNotCovered;
    }
    const double ox = raster.originX, oy = raster.originY;
    const double pw = raster.pixelWidth, ph = raster.pixelHeight;
    const int W = raster.GetWidth(), H = raster.GetHeight();
    if (!(ox <= h.minX && ox + W * pw >= h.maxX && oy + H * ph <= h.minY && oy >= h.maxY)) {
        std::cout << "LAS文件与栅格文件区域不匹配，禁止归一化！" << std::endl;
        failureReason = Shortfall(ox, oy, ox + W * pw, oy + H * ph, h);
        return kNotCovered;
    }
    NoData noData;
    noData.declared = raster.DeclaredNoData(&noData.value);

    const int64_t count = h.pointRecordsCount;
    progress->SetStepNum(int(std::min<int64_t>(4 * count + 1, INT_MAX)));

    std::vector<PointCloud> chunk;
    std::vector<int64_t> col, row;
    std::vector<float> ground;
    std::vector<unsigned char> window;
    OmbrioIO::PointHeader appendHeader = h;
    bool created = false;
    // Points over DEM cells without data: once one is met nothing more is written, the rest
    // of the file is only counted, and what was written is removed.
    int64_t holes = 0;
    const auto refuseHoles = [&]() {
        if (created) std::remove(out.c_str());
        failureReason = std::to_string(holes) + (holes == 1 ? " point lies" : " points lie") +
                        " over DEM cells without data. Fill the DEM's holes first (for example with gdal_fillnodata).";
        return kNotCovered;
    };
    for (int64_t s = 0; s < count; s += kChunk) {
        if (!ReadableType(raster.dataType)) return kSampleType;

        chunk.clear();
        if (!input.ReadData(int(s), kChunk, chunk)) {
            std::cout << "请输入有效LAS文件路径！" << std::endl;
            return kLasUnreadable;
        }
        const size_t n = chunk.size();
        if (n == 0) continue;

        double minX = chunk[0].x, maxX = minX, minY = chunk[0].y, maxY = minY;
        for (const PointCloud& p : chunk) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
            if (!progress->StepIt()) return kCancelled;
        }

        // The chunk's window, clamped to the raster so that points on its right or bottom
        // edge read the last column or row.
        const int64_t c0 = TruncClamped((minX - ox) / pw, 0, W - 1);
        const int64_t c1 = TruncClamped((maxX - ox) / pw, 0, W - 1);
        const int64_t r0 = TruncClamped((maxY - oy) / ph, 0, H - 1);
        const int64_t r1 = TruncClamped((minY - oy) / ph, 0, H - 1);
        Window w;
        w.col0 = std::min(c0, c1);
        w.row0 = std::min(r0, r1);
        w.cols = std::max(c0, c1) - w.col0 + 1;
        w.rows = std::max(r0, r1) - w.row0 + 1;

        col.assign(n, -1);
        row.assign(n, -1);
        for (size_t i = 0; i < n; ++i)
            if (!progress->StepIt()) return kCancelled;
        for (size_t i = 0; i < n; ++i) {
            col[i] = TruncClamped((chunk[i].x - ox) / pw, w.col0, w.col0 + w.cols - 1) - w.col0;
            row[i] = TruncClamped((chunk[i].y - oy) / ph, w.row0, w.row0 + w.rows - 1) - w.row0;
            if (!progress->StepIt()) return kCancelled;
        }

        ground.assign(n, 0);
        if (!SampleWindow(raster, noData, w, col, row, window, ground)) {
            std::cout << "请输入有效栅格文件路径！" << std::endl;
            return kDemUnreadable;
        }
        for (size_t i = 0; i < n; ++i) {
            if (std::isnan(ground[i])) ++holes;
            const double height = chunk[i].z - ground[i];
            chunk[i].z = (height < 0 || height > 200) ? 0 : height;
            if (!progress->StepIt()) return kCancelled;
        }
        if (holes > 0) continue;

        // Counts and bounds of the written file come from its points.
        if (!created) {
            OmbrioIO::CLASIO writer;
            writer.header = h;
            writer.points.swap(chunk);
            const bool ok = writer.WriteLas(out);
            writer.points.swap(chunk);
            if (!ok) return NotWritten();
            created = true;
        } else {
            if (!OmbrioIO::AppendLas(out, appendHeader, chunk)) return NotWritten();
        }
    }
    if (holes > 0) return refuseHoles();
    return progress->StepIt() ? kDone : kCancelled;
}
