#include "CanopyMetrics.h"

#include "CellDivision.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Cells with fewer points keep 0 in all three grids.
constexpr uint32_t kMinCellPoints = 10;

// Counts of one cell. Counts are exact; the angle sum is kept in single precision, added
// in point order, as the LAI formula has always taken it.
struct CellCounts {
    uint32_t all = 0;
    uint32_t first = 0;      // return number 1
    uint32_t firstAbove = 0; // first returns strictly above the threshold
    uint32_t below = 0;      // any return strictly below the threshold
    float angleSum = 0;      // |scan angle| of the first returns, radians
};

void Count(CellCounts& c, const OmbrioIO::PointCloud& p, float threshold)
{
    ++c.all;
    if (p.z < threshold) ++c.below;
    if (p.returnNumber == 1) {
        ++c.first;
        if (p.z > threshold) ++c.firstAbove;
        c.angleSum += std::abs(int(p.scanAngleRank)) * 3.14159 / 180;
    }
}

// -cos(mean angle) * ln(gap) / G; 0 where G cannot divide.
float EffectiveLai(float angleSum, float count, float gap, float G)
{
    if (!(G > 0)) return 0;
    const float meanAngle = angleSum / count;
    return -std::cos(meanAngle) * std::log(gap) / G;
}

} // namespace

Canopy_Metrics::~Canopy_Metrics()
{
    ReleaseGrids();
}

void Canopy_Metrics::ReleaseGrids()
{
    delete[] coverGrid;
    delete[] gapGrid;
    delete[] laiGrid;
    coverGrid = gapGrid = laiGrid = nullptr;
}

bool Canopy_Metrics::canopy_for_regression(std::vector<OmbrioIO::PointCloud>& pts, double minX,
                                           double maxX, double minY, double maxY,
                                           double cellWidth, double cellHeight)
{
    ReleaseGrids();
    CellDivision cells;
    if (!cells.Set(minX, maxX, minY, maxY, cellWidth, cellHeight)) {
        std::printf("Canopy metrics: cannot divide the box into cells of %g x %g\n", cellWidth,
                    cellHeight);
        return false;
    }
    if (pts.size() > UINT32_MAX) return false;

    try {
        const size_t n = size_t(cells.CellCount());
        std::vector<CellCounts> counts(n);
        const float threshold = heightThreshold;
        // One pass: each point's cell comes from C_GridSeek's filing rule directly, without
        // building the per-square id lists, and points are counted in their order.
        for (const OmbrioIO::PointCloud& p : pts) {
            const int k = cells.CellOf(p.x, p.y);
            if (k >= 0) Count(counts[size_t(k)], p, threshold);
        }

        coverGrid = new float[n]();
        gapGrid = new float[n]();
        laiGrid = new float[n]();
        for (int i = 0; i < cells.rows; ++i) {
            const size_t shared = size_t(cells.SharedRow(i)) * cells.cols;
            for (int j = 0; j < cells.cols; ++j) {
                const CellCounts& c = counts[shared + j];
                if (c.all < kMinCellPoints) continue;
                const size_t k = size_t(i) * cells.cols + j;
                const float all = float(c.all);
                const float gap = float(c.below) / all;
                gapGrid[k] = gap;
                if (c.first == 0 || c.firstAbove == 0) continue;
                const float cover = float(c.firstAbove) / float(c.first);
                coverGrid[k] = cover;
                if (cover < 0.001 || gap == 0) continue;
                laiGrid[k] = EffectiveLai(c.angleSum, all, gap, G);
            }
        }
    } catch (const std::bad_alloc&) {
        ReleaseGrids();
        std::printf("Canopy metrics: not enough memory for the grids\n");
        return false;
    }
    return true;
}

bool Canopy_Metrics::Canpoy_estimation(std::vector<OmbrioIO::PointCloud>& pts)
{
    CellCounts c;
    for (const OmbrioIO::PointCloud& p : pts) Count(c, p, heightThreshold);
    if (c.first == 0) {
        plotCover = 0;
        plotGapFraction = 1;
        plotLAI = 0;
        return true;
    }
    plotCover = float(c.firstAbove) / float(c.first);
    plotGapFraction = plotCover > 0.99999 ? 0.00001f : 1 - plotCover;
    plotLAI = plotCover < 0.0001 ? 0 : EffectiveLai(c.angleSum, float(c.all), plotGapFraction, G);
    return true;
}

bool Canopy_Metrics::canopy_for_estimation(std::vector<OmbrioIO::PointCloud>&, double, double,
                                           double, double, double, double)
{
    return true;
}
