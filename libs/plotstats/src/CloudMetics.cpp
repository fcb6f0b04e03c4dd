/*
 * Computes sorted-value statistics for a whole point set or for each cell of a box. The whole-set
 * calls copy one attribute into `values`, sort it, pass it to Summarise and store the resulting
 * columns in the members. The regression calls first bucket the values by cell, then sort and
 * summarise each cell into a fixed-size record. Summarise is always given ascending values, so
 * sorting comes first on every path. The working vector and recordCells are shared between calls,
 * so one object must not serve two threads at once.
 */
#include "CloudMetics.h"

#include "CellDivision.h"
#include "MetricCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

using plotstats::Summary;

// The table members in column order: one list, read by the columns and written by the
// per-cell calls.
constexpr double CCloudMetics::*kElevationMembers[46] = {
    &CCloudMetics::elev_aad_z, &CCloudMetics::elev_canpoy_relief_ratio,
    &CCloudMetics::elev_AIH_1st, &CCloudMetics::elev_AIH_5th, &CCloudMetics::elev_AIH_10th,
    &CCloudMetics::elev_AIH_20th, &CCloudMetics::elev_AIH_25th, &CCloudMetics::elev_AIH_30th,
    &CCloudMetics::elev_AIH_40th, &CCloudMetics::elev_AIH_50th, &CCloudMetics::elev_AIH_60th,
    &CCloudMetics::elev_AIH_70th, &CCloudMetics::elev_AIH_75th, &CCloudMetics::elev_AIH_80th,
    &CCloudMetics::elev_AIH_90th, &CCloudMetics::elev_AIH_95th, &CCloudMetics::elev_AIH_99th,
    &CCloudMetics::elev_AIH_IQ, &CCloudMetics::elev_curt_mean_cube, &CCloudMetics::elev_cv_z,
    &CCloudMetics::elev_IQ, &CCloudMetics::elev_kurtosis_z, &CCloudMetics::elev_madmedian_z,
    &CCloudMetics::elev_max_z, &CCloudMetics::elev_min_z, &CCloudMetics::elev_mean_z,
    &CCloudMetics::elev_median_z, &CCloudMetics::elev_percentile_1st,
    &CCloudMetics::elev_percentile_5th, &CCloudMetics::elev_percentile_10th,
    &CCloudMetics::elev_percentile_20th, &CCloudMetics::elev_percentile_25th,
    &CCloudMetics::elev_percentile_30th, &CCloudMetics::elev_percentile_40th,
    &CCloudMetics::elev_percentile_50th, &CCloudMetics::elev_percentile_60th,
    &CCloudMetics::elev_percentile_70th, &CCloudMetics::elev_percentile_75th,
    &CCloudMetics::elev_percentile_80th, &CCloudMetics::elev_percentile_90th,
    &CCloudMetics::elev_percentile_95th, &CCloudMetics::elev_percentile_99th,
    &CCloudMetics::elev_skewness_z, &CCloudMetics::elev_sqrt_mean_sq,
    &CCloudMetics::elev_stddev_z, &CCloudMetics::elev_variance_z,
};
// The order must match IntensityColumnsOf, since the columns are assigned by index. Dropping an
// entry still compiles: the array would end in a null member pointer, and using that is undefined
// behaviour.
constexpr double CCloudMetics::*kIntensityMembers[42] = {
    &CCloudMetics::int_aad, &CCloudMetics::int_cv, &CCloudMetics::int_AII_1st,
    &CCloudMetics::int_AII_5th, &CCloudMetics::int_AII_10th, &CCloudMetics::int_AII_20th,
    &CCloudMetics::int_AII_25th, &CCloudMetics::int_AII_30th, &CCloudMetics::int_AII_40th,
    &CCloudMetics::int_AII_50th, &CCloudMetics::int_AII_60th, &CCloudMetics::int_AII_70th,
    &CCloudMetics::int_AII_75th, &CCloudMetics::int_AII_80th, &CCloudMetics::int_AII_90th,
    &CCloudMetics::int_AII_95th, &CCloudMetics::int_AII_99th, &CCloudMetics::int_kurtosis,
    &CCloudMetics::int_madmedian, &CCloudMetics::int_max, &CCloudMetics::int_mean,
    &CCloudMetics::int_median_z, &CCloudMetics::int_min, &CCloudMetics::int_skewness,
    &CCloudMetics::int_variance, &CCloudMetics::int_stddev, &CCloudMetics::int_percentile_1st,
    &CCloudMetics::int_percentile_5th, &CCloudMetics::int_percentile_10th,
    &CCloudMetics::int_percentile_20th, &CCloudMetics::int_percentile_25th,
    &CCloudMetics::int_percentile_30th, &CCloudMetics::int_percentile_40th,
    &CCloudMetics::int_percentile_50th, &CCloudMetics::int_percentile_60th,
    &CCloudMetics::int_percentile_70th, &CCloudMetics::int_percentile_75th,
    &CCloudMetics::int_percentile_80th, &CCloudMetics::int_percentile_90th,
    &CCloudMetics::int_percentile_95th, &CCloudMetics::int_percentile_99th,
    &CCloudMetics::int_con_iq,
};

// Regression cells need as many points as the canopy grids.
constexpr uint32_t kMinCellPoints = 10;

// Columns 0-44 go to r[2] to r[46]. Column 45, the variance, is left out of the copy because it
// already stands at r[1], and columns 46-55 fill r[47] to r[56]. r must have room for 57 doubles.
void ElevationRecord(const Summary& s, double* r)
{
    const std::array<double, 56> c = plotstats::ElevationColumnsOf(s);
    r[0] = s.count;
    r[1] = s.variance;
    std::copy(c.begin(), c.begin() + 45, r + 2);   // columns 5-49
    std::copy(c.begin() + 46, c.end(), r + 47);    // density slices
}

// All 42 columns follow from r[2] to r[43]; the zero at r[1] keeps the table columns starting at
// index 2, as in the elevation record.
void IntensityRecord(const Summary& s, double* r)
{
    const std::array<double, 42> c = plotstats::IntensityColumnsOf(s);
    r[0] = s.count;
    r[1] = 0;
    std::copy(c.begin(), c.end(), r + 2);
}

// Integer types are settled at compile time. An empty range counts as finite, so callers must test
// for emptiness themselves.
template <class T>
bool AllFinite(const T* first, const T* last)
{
    if constexpr (std::is_integral_v<T>) return true;
    return std::all_of(first, last, [](T x) { return std::isfinite(x); });
}

// Ascending order of n unsigned keys by their bytes, least significant first; a byte that all
// keys share is skipped. `tmp` holds n keys.
template <class K>
void RadixSortKeys(K* keys, size_t n, K* tmp)
{
    static_assert(std::is_unsigned_v<K>, "unsigned keys");
    constexpr int kBytes = int(sizeof(K));
    // One pass counts every byte position. The counts stay right while the keys move, since
    // reordering does not change how often a byte occurs. They are 32-bit, so n must fit in 32
    // bits.
    uint32_t counts[kBytes][256] = {};
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < kBytes; ++d) ++counts[d][(keys[i] >> (8 * d)) & 0xFF];
    K* src = keys;
    K* dst = tmp;
    for (int d = 0; d < kBytes; ++d) {
        const int shift = 8 * d;
        // If the first key's byte occurs n times, all keys share it and the pass would change
        // nothing. Intensities below 256 need only the low-byte pass this way. Reading src[0]
        // requires at least one key.
        if (counts[d][(src[0] >> shift) & 0xFF] == n) continue;
        uint32_t at[256];
        uint32_t total = 0;
        // Turns counts into first positions: counts 2, 0, 3 give 0, 2, 2.
        for (int b = 0; b < 256; ++b) at[b] = total, total += counts[d][b];
        // Scanning forward keeps keys with equal bytes in their previous order. Without that, this
        // pass would undo the sorting by the lower bytes.
        for (size_t i = 0; i < n; ++i) dst[at[(src[i] >> shift) & 0xFF]++] = src[i];
        std::swap(src, dst);
    }
    // After an odd number of passes the result lies in tmp and must be brought back.
    if (src != keys) std::copy(src, src + n, keys);
}

// Sorts the values of one cell ascending, as std::sort would; `scratch` is reused.
void SortValues(uint16_t* first, uint16_t* last, std::vector<uint64_t>& scratch)
{
    const size_t n = size_t(last - first);
    // Short cells avoid the fixed cost of 256 counters per byte position.
    if (n < 64) return std::sort(first, last);
    // Four 16-bit keys fit in one 64-bit word, rounded up: 65 keys take 17 words.
    scratch.resize((n + 3) / 4);
    RadixSortKeys(first, n, reinterpret_cast<uint16_t*>(scratch.data()));
}

// Finite doubles only: their bits, with the sign bit flipped for positives and every bit for
// negatives, order as the values do.
void SortValues(double* first, double* last, std::vector<uint64_t>& scratch)
{
    const size_t n = size_t(last - first);
    if (n < 64) return std::sort(first, last);
    static_assert(sizeof(double) == sizeof(uint64_t), "64-bit doubles");
    // The first half holds the keys, the second the temporary space of the radix sort.
    scratch.resize(2 * n);
    uint64_t* keys = scratch.data();
    for (size_t i = 0; i < n; ++i) {
        uint64_t u;
        std::memcpy(&u, first + i, sizeof u);
        // As an example, 1.0 has bits 3FF0... and becomes BFF0..., while -1.0 has BFF0... and
        // becomes 400F..., so -1.0 sorts first. Inverting all bits of negatives also puts the
        // larger magnitude first.
        keys[i] = u ^ ((u >> 63) ? ~uint64_t(0) : uint64_t(1) << 63);
    }
    RadixSortKeys(keys, n, keys + n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = keys[i];
        // The inverse mapping: a key with its top bit set came from a positive value and needs
        // only that bit flipped back; any other is inverted whole.
        const uint64_t u = k ^ ((k >> 63) ? uint64_t(1) << 63 : ~uint64_t(0));
        std::memcpy(first + i, &u, sizeof u);
    }
}

// Scratch for the values of all cells, left uninitialised (the scatter fills it). A large
// box writes thousands of interleaved streams into it, so on Linux a large buffer asks for
// huge pages: with 4 KB pages nearly every write would miss the TLB.
template <class T>
class LargeBuffer {
public:
    T* data = nullptr;
    explicit LargeBuffer(size_t count)
    {
        constexpr size_t kHuge = size_t(2) << 20;
        // At least one element is requested, because malloc may return null for zero bytes and
        // that would look like a failure.
        const size_t bytes = std::max<size_t>(1, count) * sizeof(T);
        if (bytes < 8 * kHuge) {
            data = static_cast<T*>(std::malloc(bytes));
        } else {
            // aligned_alloc needs a size that is a multiple of the alignment, so 17 MB becomes 18
            // MB. The 2 MB alignment lets huge pages cover the buffer from its start.
            const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
            data = static_cast<T*>(std::aligned_alloc(kHuge, rounded));
#ifdef __linux__
            // Only a hint: the result is ignored because the buffer works with ordinary pages too.
            if (data) madvise(data, rounded, MADV_HUGEPAGE);
#endif
        }
        // Thrown so that CellRecords handles this failure in the same catch as those of new and
        // the vectors.
        if (!data) throw std::bad_alloc();
    }
    // free suits both malloc and aligned_alloc. No element constructors or destructors run, so T
    // must be a plain value type.
    ~LargeBuffer() { std::free(data); }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
};

// One record per cell: the points' values are bucketed by cell (a counting sort: one pass
// counts, one scatters), then each cell's values are sorted and summarised. Values are
// bucketed in their own type (intensities as 16-bit integers, which sort much faster) and
// widened per cell.
template <class Value, class Fill>
bool CellRecords(const std::vector<OmbrioIO::PointCloud>& pts, double minX, double maxX,
                 double minY, double maxY, double cellW, double cellH, int recordSize,
                 Value value, Fill fill, double*& records, int& recordCells)
{
    // The old records go first, so any failure below leaves null and 0. `records` refers to the
    // object's own member, while recordCells is common to both kinds of regression.
    delete[] records;
    records = nullptr;
    recordCells = 0;
    CellDivision cells;
    // Bucket positions are 32-bit, hence the limit on the number of points.
    if (!cells.Set(minX, maxX, minY, maxY, cellW, cellH) || pts.size() > UINT32_MAX) {
        std::printf("Plot metrics: cannot divide the box into cells of %g x %g\n", cellW, cellH);
        return false;
    }
    try {
        const size_t cellCount = size_t(cells.CellCount());
        // Counts are stored one place to the right, so that after the running sum cell k occupies
        // start[k] up to start[k + 1]. Counts 3, 0, 2 give 0, 3, 0, 2 and then 0, 3, 3, 5. Points
        // with a negative cell index are left out.
        std::vector<uint32_t> start(cellCount + 1, 0);
        for (const OmbrioIO::PointCloud& p : pts) {
            const int k = cells.CellOf(p.x, p.y);
            if (k >= 0) ++start[size_t(k) + 1];
        }
        for (size_t k = 0; k < cellCount; ++k) start[k + 1] += start[k];
        using T = decltype(value(OmbrioIO::PointCloud()));
        LargeBuffer<T> bucketed(start[cellCount]);
        {
            // A copy of the starts that advances as values are placed, since the originals are
            // still needed as cell bounds. The block frees it before the records are allocated.
            std::vector<uint32_t> next(start.begin(), start.end() - 1);
            for (const OmbrioIO::PointCloud& p : pts) {
                const int k = cells.CellOf(p.x, p.y);
                // Must accept exactly the points counted above, or values would run into the next
                // cell.
                if (k >= 0) bucketed.data[next[size_t(k)]++] = value(p);
            }
        }

        // The parentheses zero the array, which gives skipped cells their record of zeros.
        records = new double[cellCount * size_t(recordSize)]();
        Summary s;
        std::vector<double> widened; // reused by every cell
        std::vector<uint64_t> scratch;
        for (int i = 0; i < cells.rows; ++i) {
            // A row that shares another's points copies its records instead of computing them.
            // That row must already be filled, so it has to come earlier.
            const int shared = cells.SharedRow(i);
            for (int j = 0; j < cells.cols; ++j) {
                const size_t k = size_t(i) * cells.cols + j;
                double* r = records + k * recordSize;
                if (shared != i) {
                    const double* from = records + (size_t(shared) * cells.cols + j) * recordSize;
                    std::copy(from, from + recordSize, r);
                    continue;
                }
                T* first = bucketed.data + start[k];
                T* last = bucketed.data + start[k + 1];
                if (uint32_t(last - first) < kMinCellPoints) continue;
                // Must come before sorting: NaN breaks the ordering std::sort relies on, and the
                // bit keys are meant for finite values.
                if (!AllFinite(first, last)) continue;
                SortValues(first, last, scratch);
                const double* sorted;
                if constexpr (std::is_same_v<T, double>) {
                    sorted = first;
                } else {
                    // Widening after the sort keeps the ascending order and leaves the sort on the
                    // smaller type.
                    widened.assign(first, last);
                    sorted = widened.data();
                }
                plotstats::Summarise(sorted, size_t(last - first), s);
                fill(s, r);
            }
        }
        // Set last, so a nonzero count means every record is complete.
        recordCells = int(cellCount);
    } catch (const std::bad_alloc&) {
        // Handles both a failed allocation, where records is still null, and a failure part way
        // through the cells. recordCells is still 0 here.
        delete[] records;
        records = nullptr;
        std::printf("Plot metrics: not enough memory for the cell records\n");
        return false;
    }
    return true;
}

} // namespace

CCloudMetics::~CCloudMetics()
{
    delete[] elevationRecords;
    delete[] intensityRecords;
}

// Works on a copy, so the points keep their order. On failure the untouched Summary still goes
// through the columns, which overwrites the statistics of an earlier call.
bool CCloudMetics::cal_pecentitle_z(std::vector<OmbrioIO::PointCloud>& pts)
{
    values.clear();
    for (const OmbrioIO::PointCloud& p : pts) values.push_back(p.z);
    Summary s;
    const bool ok = !values.empty() && AllFinite(values.data(), values.data() + values.size());
    if (ok) {
        std::sort(values.begin(), values.end());
        plotstats::Summarise(values.data(), values.size(), s);
    }
    const std::array<double, 56> c = plotstats::ElevationColumnsOf(s);
    for (int i = 0; i < 46; ++i) this->*kElevationMembers[i] = c[size_t(i)];
    std::copy(c.begin() + 46, c.end(), density_metrics);
    return ok;
}

// No finiteness test is needed, as intensities are integers; they are widened to double on
// copying.
bool CCloudMetics::cal_normal_intensity(std::vector<OmbrioIO::PointCloud>& pts)
{
    values.clear();
    for (const OmbrioIO::PointCloud& p : pts) values.push_back(p.intensity);
    Summary s;
    const bool ok = !values.empty();
    if (ok) {
        std::sort(values.begin(), values.end());
        plotstats::Summarise(values.data(), values.size(), s);
    }
    const std::array<double, 42> c = plotstats::IntensityColumnsOf(s);
    for (int i = 0; i < 42; ++i) this->*kIntensityMembers[i] = c[size_t(i)];
    return ok;
}

// Reads the members back through the same list that stored them, so column i is the value
// cal_pecentitle_z put there.
std::array<double, 56> CCloudMetics::ElevationColumns() const
{
    std::array<double, 56> c{};
    for (int i = 0; i < 46; ++i) c[size_t(i)] = this->*kElevationMembers[i];
    std::copy(density_metrics, density_metrics + 10, c.begin() + 46);
    return c;
}

std::array<double, 42> CCloudMetics::IntensityColumns() const
{
    std::array<double, 42> c{};
    for (int i = 0; i < 42; ++i) c[size_t(i)] = this->*kIntensityMembers[i];
    return c;
}

// The record size must equal what ElevationRecord writes, 57 doubles, or neighbouring cells would
// overlap.
bool CCloudMetics::elevation_metrics_regression(std::vector<OmbrioIO::PointCloud>& pts,
                                                double MinX, double MaxX, double MinY,
                                                double MaxY, double Xsize, double Ysize)
{
    return CellRecords(pts, MinX, MaxX, MinY, MaxY, Xsize, Ysize, kElevationRecordSize,
                       [](const OmbrioIO::PointCloud& p) { return p.z; }, ElevationRecord,
                       elevationRecords, recordCells);
}

// Keeps the elevation records, but recordCells now counts the cells of this call's box.
bool CCloudMetics::intensity_mertrics_regression(std::vector<OmbrioIO::PointCloud>& pts,
                                                 double MinX, double MaxX, double MinY,
                                                 double MaxY, double Xsize, double Ysize)
{
    return CellRecords(pts, MinX, MaxX, MinY, MaxY, Xsize, Ysize, kIntensityRecordSize,
                       [](const OmbrioIO::PointCloud& p) { return p.intensity; },
                       IntensityRecord, intensityRecords, recordCells);
}
