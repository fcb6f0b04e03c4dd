// A terrain surface from the lowest points of a fine grid, opened progressively: a second opinion
// on the ground, independent of the triangulation's growth.
#pragma once

#include "TinDensify.h"

#include <vector>

namespace groundfilter {

struct MorphSettings {
    double cell = 1.0;      // metres
    double slope = 0.2;     // rise over run the opening tolerates between window sizes
    double maxRadius = 10;  // metres: the largest window radius, half the largest object
    double lowDepth = 1.0;  // metres below the surrounding minima that make a low outlier
};

// The provisional terrain: a grid of heights at cell centres, no-data free.
struct TerrainGrid {
    double minX = 0, minY = 0, cell = 1;
    long long cols = 0, rows = 0;
    std::vector<double> z;
    // Bilinear height at (px, py); the gradient (rise over run) from central differences.
    double At(double px, double py) const;
    double GradientAt(double px, double py) const;
};

enum class MorphStatus { Ok, Cancelled, Empty };

// Builds the terrain of the usable points. A cell holding a point with anchor[i] = 1 (ground already
// found) is terrain. low[i] = 1 marks the low outliers met on the way.
MorphStatus BuildTerrain(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                         const std::vector<char>& usable, const Box& box, const MorphSettings& settings,
                         const std::vector<char>& anchor, TerrainGrid& terrain, std::vector<char>& low);

} // namespace groundfilter
