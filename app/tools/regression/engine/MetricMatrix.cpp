/*
 * Turns the points of a box of cells into the row-major matrix that training and prediction both
 * read. CalculatePara lets the canopy and cloud calculators compute their grids and records for
 * the whole box, then picks the selected metrics out of them cell by cell. One numbering ties this
 * together: a metric's flag index is also its place in kMetricNames, lies in one range of
 * kMetricGroups and decides which record it is read from. ColumnMax, ColumnMin and IsNotFinite
 * serve the callers that inspect such matrices.
 */
#include "RegressionEngine.h"

#include "CanopyMetrics.h"
#include "CellDivision.h"
#include "CloudMetics.h"

#include <limits>
#include <new>

const char* const kMetricNames[kMetricCount] = {
    "Elev P01", "Elev P05", "Elev P10", "Elev P20", "Elev P25", "Elev P30", "Elev P40",
    "Elev P50", "Elev P60", "Elev P70", "Elev P75", "Elev P80", "Elev P90", "Elev P95",
    "Elev P99", "Elev D10", "Elev D20", "Elev D30", "Elev D40", "Elev D50", "Elev D60",
    "Elev D70", "Elev D80", "Elev D90", "Elev D100", "Int P01", "Int P05", "Int P10",
    "Int P20", "Int P25", "Int P30", "Int P40", "Int P50", "Int P60", "Int P70",
    "Int P75", "Int P80", "Int P90", "Int P95", "Int P99", "Effective LAI", "GAP Fraction",
    "Canopy Cover"};

// The ranges follow on without a gap and add up to kMetricCount: 15 + 10 + 15 + 1 + 1 + 1 = 43.
// The flag constants below must move with them.
const MetricGroup kMetricGroups[kMetricGroupCount] = {
    {"Elevation Percentile", 0, 15, true}, {"Elevation Density", 15, 10, true},
    {"Intensity Percentile", 25, 15, true}, {"Effective LAI", 40, 1, false},
    {"GAP Fraction", 41, 1, false},        {"Canopy Cover", 42, 1, false}};

namespace {

constexpr int kFirstDensityFlag = 15;
constexpr int kFirstIntensityFlag = 25;
constexpr int kLaiFlag = 40;
constexpr int kGapFlag = 41;
constexpr int kCoverFlag = 42;
static_assert(kCoverFlag == kMetricCount - 1, "canopy cover is the last flag");

} // namespace

void SetDefaultFlags(int* flags)
{
    for (int i = 0; i < kMetricCount; ++i)
        flags[i] = (i < kFirstDensityFlag || i >= kLaiFlag) ? 1 : 0;
}

int CountSelected(const int* flags)
{
    int count = 0;
    // Only the value 1 counts as selected, the same test CalculatePara uses to fill columns, so
    // the count and the columns cannot disagree.
    for (int i = 0; i < kMetricCount; ++i) count += flags[i] == 1 ? 1 : 0;
    return count;
}

double* CalculatePara(const int* flags, std::vector<OmbrioIO::PointCloud>& pixeldata, double MinX,
                      double MaxX, double MinY, double MaxY, double Xsize, double Ysize,
                      int pixelnum, int paranum)
{
    // The records and grids are read for cells 0 .. pixelnum - 1, so the division must give
    // exactly that many cells.
    CellDivision division;
    const bool divided = division.Set(MinX, MaxX, MinY, MaxY, Xsize, Ysize);
    if (!divided || pixelnum < 1 || division.CellCount() != pixelnum || paranum < 1 ||
        paranum != CountSelected(flags)) {
        // Swapping with an empty vector gives the memory back, which clear() need not do; callers
        // rely on the points being gone on failure too.
        std::vector<OmbrioIO::PointCloud>().swap(pixeldata);
        return nullptr;
    }

    Canopy_Metrics canopy;
    CCloudMetics cloud;
    canopy.canopy_for_regression(pixeldata, MinX, MaxX, MinY, MaxY, Xsize, Ysize);
    cloud.elevation_metrics_regression(pixeldata, MinX, MaxX, MinY, MaxY, Xsize, Ysize);
    cloud.intensity_mertrics_regression(pixeldata, MinX, MaxX, MinY, MaxY, Xsize, Ysize);
    std::vector<OmbrioIO::PointCloud>().swap(pixeldata);

    if (!canopy.laiGrid || !canopy.gapGrid || !canopy.coverGrid || !cloud.elevationRecords ||
        !cloud.intensityRecords || cloud.recordCells < pixelnum)
        return nullptr;

    // The product is taken in size_t, since cells times metrics can pass the range of int.
    double* matrix = new (std::nothrow) double[size_t(pixelnum) * size_t(paranum)];
    if (!matrix) return nullptr;

    for (int k = 0; k < pixelnum; ++k) {
        const double* elevation = cloud.elevationRecords + size_t(k) * CCloudMetics::kElevationRecordSize;
        const double* intensity = cloud.intensityRecords + size_t(k) * CCloudMetics::kIntensityRecordSize;
        double* row = matrix + size_t(k) * size_t(paranum);
        int column = 0;
        // Columns are packed in flag order: with flags 0, 15 and 42 set, they land in columns 0, 1
        // and 2. Flag 27 reads the intensity percentile at offset 27 - 25 = 2, "Int P10". The
        // earlier paranum check keeps column inside the row.
        for (int flag = 0; flag < kMetricCount; ++flag) {
            if (flags[flag] != 1) continue;
            double v;
            if (flag < kFirstDensityFlag)
                v = elevation[CCloudMetics::kElevationPercentileAt + flag];
            else if (flag < kFirstIntensityFlag)
                v = elevation[CCloudMetics::kElevationDensityAt + flag - kFirstDensityFlag];
            else if (flag < kLaiFlag)
                v = intensity[CCloudMetics::kIntensityPercentileAt + flag - kFirstIntensityFlag];
            else if (flag == kLaiFlag)
                v = canopy.laiGrid[k];
            else if (flag == kGapFlag)
                v = canopy.gapGrid[k];
            else
                v = canopy.coverGrid[k];
            row[column++] = v;
        }
    }
    return matrix;
}

double ColumnMax(const double* matrix, int column, int stride, int rows)
{
    // Row 0 is the starting value without a test, so a NaN there stays the result: no comparison
    // with it is true.
    double best = matrix[column];
    for (int i = 1; i < rows; ++i) {
        const double v = matrix[size_t(i) * size_t(stride) + size_t(column)];
        if (v > best) best = v;
    }
    return best;
}

double ColumnMin(const double* matrix, int column, int stride, int rows)
{
    double best = matrix[column];
    for (int i = 1; i < rows; ++i) {
        const double v = matrix[size_t(i) * size_t(stride) + size_t(column)];
        if (v < best) best = v;
    }
    return best;
}

bool IsNotFinite(double v)
{
    // NaN is the one value that differs from itself.
    if (v != v) return true;
    return v > std::numeric_limits<double>::max() || v < -std::numeric_limits<double>::max();
}
