/*
 * Computes metrics cell by cell for one LAS file and writes them as CSV text. CellMetricsTable
 * lays the grid over the points, writes the header line, then visits the cells column by column,
 * reading each cell's points and passing them to one shared metrics object. A cell that yields
 * metrics becomes one line, built with AppendFixed6 and flushed at once. Cells with too few points
 * are skipped, so the table can have fewer rows than the grid has cells.
 */
#include "CellMetricsTable.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "CProcessBase.h"
#include "CellBoxRead.h"
#include "CloudMetics.h"
#include "GridLimits.h"
#include "LASIO.h"

namespace {

constexpr size_t kMinPoints = 10;

const char* const kLevels[] = {"1st", "5th", "10th", "20th", "25th", "30th", "40th", "50th",
                               "60th", "70th", "75th", "80th", "90th", "95th", "99th"};

std::string Levels(const char* prefix)
{
    std::string s;
    for (const char* level : kLevels) s += std::string(",") + prefix + level;
    return s;
}

// Appends the values, each after a comma.
void AppendValues(std::string& line, const double* values, size_t n)
{
    for (size_t i = 0; i < n; ++i) AppendFixed6(line, values[i]);
}

} // namespace

// Values whose millionths are not near a rounding tie are written from the rounded integer,
// which gives printf's digits without its cost; the rest go through printf.
void AppendFixed6(std::string& line, double v)
{
    const double scaled = v * 1e6;
    // Below 9e15 a double still holds whole numbers exactly, and the result fits an int64_t. NaN
    // and infinity fall through to printf.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9e15) {
        const double r = std::nearbyint(scaled);
        // The product v * 1e6 is itself rounded, so near a half it could tip the wrong way. For
        // 0.0000005 it is about 0.5, the distance to a tie is about 0, and printf decides.
        if (std::fabs(std::fabs(scaled - r) - 0.5) > 1e-3) {
            int64_t n = int64_t(r);
            char digits[32];
            int len = 0;
            // The sign bit keeps the minus of values that round to zero: -0.0000001 gives
            // -0.000000, as printf does.
            const bool negative = n < 0 || (n == 0 && std::signbit(v));
            uint64_t u = n < 0 ? uint64_t(-n) : uint64_t(n);
            // Digits are collected from the last to the first and appended in reverse. For 1.25, n
            // is 1250000: six decimals 000052, the point, then 1, which reads back as 1.250000.
            for (int i = 0; i < 6; ++i, u /= 10) digits[len++] = char('0' + u % 10);
            digits[len++] = '.';
            // Runs at least once, so values below 1 get a 0 before the point.
            do {
                digits[len++] = char('0' + u % 10);
                u /= 10;
            } while (u);
            line += ',';
            if (negative) line += '-';
            while (len) line += digits[--len];
            return;
        }
    }
    // The largest double has 309 digits before the point; with comma, sign, point and six decimals
    // that is 318 characters, which fits.
    char buffer[400];
    const int len = std::snprintf(buffer, sizeof buffer, ",%.6f", v);
    line.append(buffer, size_t(len));
}

std::string MetricsHeader(MetricsKind kind)
{
    // The names must stay in the order in which the rows are filled: centre, cell sizes, then the
    // metric columns. Elevation has 2 + 15 + 6 + 4 + 15 + 4 + 10 = 56 of those.
    if (kind == MetricsKind::Elevation) {
        std::string s = "x,y,XSize,YSize,elev_aad_z,elev_canpoy_relief_ratio" + Levels("elev_AIH_") +
                        ",elev_AIH_IQ,elev_curt_mean_cube,elev_cv_z,elev_IQ,elev_kurtosis_z,elev_madmedian_z,"
                        "elev_max_z,elev_min_z,elev_mean_z,elev_median_z" +
                        Levels("elev_percentile_") + ",elev_skewness_z,elev_sqrt_mean_sq,elev_stddev_z,elev_variance_z";
        for (int i = 0; i < 10; ++i) s += ",density_metrics[" + std::to_string(i) + "]";
        return s;
    }
    return "x,y,XSize,YSize,int_aad,int_cv" + Levels("int_AII_") +
           ",int_kurtosis,int_madmedian,int_max,int_mean,int_median_z,int_min,int_skewness,int_variance,int_stddev" +
           Levels("int_percentile_") + ",int_con_iq";
}

MetricsRunResult CellMetricsTable(const std::string& lasPath, const std::string& csvPath, double cellSizeX,
                                  double cellSizeY, double heightBreak, MetricsKind kind, CProcessBase* progress,
                                  const std::function<bool(const OmbrioIO::PointHeader&)>& confirm)
{
    CCloudMetics metrics;
    OmbrioIO::CLASIO las;
    // The grid is laid over where the points are, whatever the header's box says.
    if (!las.LoadFile(lasPath) || !OmbrioIO::BoxOverPoints(lasPath, las.header, true))
        return MetricsRunResult::LoadFailed;
    const OmbrioIO::PointHeader& h = las.header;
    if (confirm && !confirm(h)) return MetricsRunResult::Declined;

    const int64_t w = GridLimits::GridCellsAlongInclusive(h.maxX - h.minX, cellSizeX);
    const int64_t hgt = GridLimits::GridCellsAlongInclusive(h.maxY - h.minY, cellSizeY);
    if (w < 0 || hgt < 0 || !GridLimits::GridWithinLimit(w, hgt)) return MetricsRunResult::TooLarge;
    const int W = int(w), H = int(hgt);

    std::FILE* csv = std::fopen(csvPath.c_str(), "wb");
    if (!csv) return MetricsRunResult::CreateFailed;
    std::string line = MetricsHeader(kind) + '\n';
    // A header that cannot be written keeps the loop below from starting.
    bool written = std::fputs(line.c_str(), csv) >= 0 && std::fflush(csv) == 0;

    if (progress) {
        if (kind == MetricsKind::Intensity) progress->SetPartOffset(progress->Position);
        progress->SetStepNum(W * H);
    }

    MetricsRunResult result = MetricsRunResult::Done;
    int64_t rows = 0;
    std::vector<OmbrioIO::PointCloud> points, kept;
    const double cells[2] = {cellSizeX, cellSizeY};
    for (int i = 0; i < W && written && result == MetricsRunResult::Done; ++i) {
        // The right edge uses the same expression as the next cell's left edge, so rounding leaves
        // no gap or overlap between neighbours.
        const double x0 = h.minX + i * cellSizeX, x1 = h.minX + (i + 1) * cellSizeX;
        for (int j = 0; j < H; ++j) {
            // Asked before the cell is read, so a cancel leaves this cell out of the table.
            if (progress && !progress->StepIt()) {
                progress->SetMessage(kind == MetricsKind::Elevation ? "Elevation Metrics Computing Cancel! Exiting..."
                                                                    : "Intensity Metrics Computing Cancel! Exiting...");
                result = MetricsRunResult::Cancelled;
                break;
            }
            const double y0 = h.minY + j * cellSizeY, y1 = h.minY + (j + 1) * cellSizeY;
            if (!cell_box::Read(lasPath, h, x0, x1, y0, y1, points)) {
                result = MetricsRunResult::ReadFailed;
                break;
            }
            if (points.size() < kMinPoints) continue;
            bool ok;
            if (kind == MetricsKind::Elevation) {
                kept.clear();
                for (const OmbrioIO::PointCloud& p : points)
                    if (p.z > heightBreak) kept.push_back(p);
                // The limit counts again after the height filter: 14 points with only 6 above the
                // break give no row.
                ok = kept.size() >= kMinPoints && metrics.cal_pecentitle_z(kept);
            } else {
                ok = metrics.cal_normal_intensity(points);
            }
            if (!ok) continue;

            // With minX 500 and cells of 15, column 2 starts at 530 and its centre is 537.5.
            const double centre[2] = {x0 + cellSizeX * 0.5, y0 + cellSizeY * 0.5};
            line.clear();
            AppendValues(line, centre, 2);
            AppendValues(line, cells, 2);
            if (kind == MetricsKind::Elevation) {
                // These are the results of the calculation just made for this cell, so they must
                // be read before the next cell is computed.
                const auto values = metrics.ElevationColumns();
                AppendValues(line, values.data(), values.size());
            } else {
                const auto values = metrics.IntensityColumns();
                AppendValues(line, values.data(), values.size());
            }
            line.erase(0, 1); // the comma before the first value
            line += '\n';
            // Each row is flushed, so a stopped run leaves every finished row in the table.
            if (std::fputs(line.c_str(), csv) < 0 || std::fflush(csv) != 0) {
                written = false;
                break;
            }
            ++rows;
        }
    }
    if (progress) progress->SetPartOffset(progress->Position);

    // Closed on every path out of the loop, since closing can also report a failed write.
    const bool closed = std::fclose(csv) == 0;
    // Tested before the row count, so a failed write with no rows is reported as WriteFailed.
    // Cancelled and ReadFailed stay as they are, and their tables are kept.
    if (result == MetricsRunResult::Done && (!written || !closed)) result = MetricsRunResult::WriteFailed;
    if (result == MetricsRunResult::Done && rows == 0) result = MetricsRunResult::NoRows;
    // An empty or broken table is removed; a device or other special file is left alone.
    std::error_code ec;
    if ((result == MetricsRunResult::NoRows || result == MetricsRunResult::WriteFailed) &&
        std::filesystem::is_regular_file(csvPath, ec))
        std::filesystem::remove(csvPath, ec);
    return result;
}
