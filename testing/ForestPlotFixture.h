// Test helper: a generated plot of closed forest on a steep mountain slope, crowns reaching every
// edge of the data, with the true terrain height of every point.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "PointRecords.h"

namespace groundfilter_test {

struct ForestPlot {
    std::vector<OmbrioIO::PointCloud> points;
    std::vector<double> terrain; // true ground height under each point
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The true terrain height at (x, y).
    double slope = 0;
    double x0 = 0, y0 = 0;
    double valley = -1; // x from x0 of the floor of a V-shaped valley along y; negative: none
    double TerrainAt(double x, double y) const
    {
        const double lx = x - x0, ly = y - y0;
        const double across = valley >= 0 ? std::fabs(lx - valley) : lx;
        return 1200 + slope * across + 0.25 * slope * ly + 2.0 * std::sin(lx / 23.0) * std::cos(ly / 17.0);
    }
};

// A plot of width x depth metres at (x0, y0) with `density` pulses per m²: terrain rising `slope`
// metres per metre to the east (or, with valley >= 0, away from a valley floor that far east of
// x0), crowns of 15-30 m on a jittered 5 m lattice from beyond one edge
// to beyond the other, denser (fewer pulses reaching the ground) towards the east. A pulse in a
// crown gives one to three echoes; its last echo reaches the ground only sometimes. Classes: 2 for
// ground echoes, 5 for the rest (the reference).
inline ForestPlot MakeForestPlot(double x0, double y0, double width, double depth, double density, double slope,
                                 unsigned seed, double valley = -1)
{
    ForestPlot plot;
    plot.slope = slope;
    plot.valley = valley;
    plot.x0 = x0;
    plot.y0 = y0;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    struct Tree {
        double x, y, r, h;
    };
    const double lattice = 5.0;
    const int cols = static_cast<int>(std::ceil(width / lattice)) + 3;
    const int rows = static_cast<int>(std::ceil(depth / lattice)) + 3;
    std::vector<Tree> trees;
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j)
            trees.push_back({(i - 1) * lattice + 2 * (u(rng) - 0.5), (j - 1) * lattice + 2 * (u(rng) - 0.5),
                             3.0 + 1.2 * u(rng), 15 + 15 * u(rng)});
    auto crownAt = [&](double x, double y) {
        const int ci = static_cast<int>(std::floor(x / lattice)) + 1, cj = static_cast<int>(std::floor(y / lattice)) + 1;
        double top = 0;
        for (int i = std::max(0, ci - 2); i <= std::min(cols - 1, ci + 2); ++i)
            for (int j = std::max(0, cj - 2); j <= std::min(rows - 1, cj + 2); ++j) {
                const Tree& t = trees[static_cast<size_t>(i) * rows + j];
                const double d = std::hypot(x - t.x, y - t.y);
                if (d < t.r) top = std::max(top, t.h * (1 - 0.5 * std::pow(d / t.r, 1.5)));
            }
        return top;
    };
    const long long pulses = static_cast<long long>(width * depth * density);
    int id = 0;
    for (long long k = 0; k < pulses; ++k) {
        const double x = width * u(rng), y = depth * u(rng);
        const double ground = plot.TerrainAt(x0 + x, y0 + y);
        const double crown = crownAt(x, y);
        // Towards the east the canopy closes: from 30 % of crown pulses reaching the ground to 3 %.
        const double reach = 0.30 - 0.27 * x / width;
        std::vector<std::pair<double, bool>> echoes;
        if (crown > 0) {
            const int inCrown = 1 + static_cast<int>(u(rng) * 2.2);
            double z = crown - 0.5 * u(rng);
            for (int e = 0; e < inCrown; ++e) {
                echoes.push_back({ground + std::max(1.5, z), false});
                z -= 2 + 6 * u(rng);
            }
            if (u(rng) < reach) echoes.push_back({ground + 0.05 * u(rng), true});
        } else {
            echoes.push_back({ground + 0.05 * u(rng), true});
        }
        const int n = static_cast<int>(echoes.size());
        for (int e = 0; e < n; ++e) {
            OmbrioIO::PointCloud p;
            p.x = x0 + x;
            p.y = y0 + y;
            p.z = echoes[e].first;
            p.returnNumber = static_cast<uint8_t>(e + 1);
            p.numberOfReturns = static_cast<uint8_t>(n);
            p.classification = echoes[e].second ? 2 : 5;
            p.gpsTime = 1000.0 + id++;
            plot.points.push_back(p);
            plot.terrain.push_back(ground);
        }
    }
    plot.minX = x0;
    plot.maxX = x0 + width;
    plot.minY = y0;
    plot.maxY = y0 + depth;
    return plot;
}

} // namespace groundfilter_test
