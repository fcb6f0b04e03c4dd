// Progressive TIN densification on points in local coordinates, free of LAS records.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

namespace groundfilter {

struct DensifySettings {
    double gridSize = 20.0;     // seed cell size, metres
    double tinAngle = 12.0;     // degrees
    double tinDistance = 1.0;   // metres
    double seedSlope = 15.0;    // degrees, slope allowance of the low-outlier screen
    double minEdgeLength = 1.5; // metres: smaller triangles take no more vertices
    int maxIterations = 25;
    int seedCandidates = 20;
    int seedRounds = 10;
    double finalOffset = 0.2;   // metres: open points this close to the final surface are ground
};

struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// The cell of v along an axis of `count` cells of `size` from `origin`, clamped to the axis.
inline long long CellAlong(double v, double origin, double size, long long count)
{
    return std::min(count - 1, std::max(0LL, static_cast<long long>((v - origin) / size)));
}

enum class DensifyStatus { Ok, Cancelled, NoSeed, TooManyCells };

// Marks ground[i] = 1 for the ground points among x, y, z (all the same size). Points with
// usable[i] == 0 are never seeds nor ground. splitEcho[i] = 1 marks an echo with a later echo of
// its pulse (vegetation above the ground); it may be empty. The box must hold every usable point
// and split echo. `progress` gets the fraction done (0 to 1) and answers false to cancel; it may
// be empty.
DensifyStatus DensifyGround(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& z, const std::vector<char>& usable,
                            const std::vector<char>& splitEcho, const Box& box,
                            const DensifySettings& settings, const std::function<bool(double)>& progress,
                            std::vector<char>& ground);

} // namespace groundfilter
