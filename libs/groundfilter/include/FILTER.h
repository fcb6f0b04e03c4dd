// Ground filter: separates ground points from object points by progressive TIN densification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CProcessBase.h"
#include "PointRecords.h"

// The filter settings: a plain 64-byte record, filled by the caller field by field. The default
// constructor sets nothing (value-initialise with FILTER{} for zeros); copies copy all 64 bytes.
//
// How the filter works:
// - Seeds: the box is cut into GridSize cells; each cell's lowest point is its seed. Noise (class 7)
//   is never a seed. A seed that lies deeper than TinDistance + d * tan(SeedSlope) below every
//   neighbouring seed (d being the horizontal distance to that neighbour) is a low outlier; the
//   cell's next lowest point replaces it (up to SeedCandidates points per cell, SeedRounds rounds).
// - A Delaunay triangulation of the seeds, closed by virtual points along the box's border that
//   take the height of their nearest seed, grows iteration by iteration (at most MaxIterations):
//   a point is accepted when its distance to its triangle's plane is at most TinDistance and the
//   angles between that plane and the lines from the point to the triangle's vertices are at most
//   TinAngle; below the plane only the distance counts. Each triangle takes the accepted point nearest its plane per iteration. A triangle
//   whose longest edge is shorter than MinEdgeLength takes no more vertices: the points it accepts
//   are ground without entering the triangulation.
// - Last, every point still open is tested once more against the final triangulation, and is
//   ground when it passes or lies within FinalOffsetCm of its triangle's plane vertically.
// - Candidate seeds need company: a lone point, with fewer than two others within 5 m whose
//   height differs from its own by no more than TinDistance + d * tan(SeedSlope), is not a seed
//   (unless no point of the box has company).
// - Points on the line of an existing vertex (same x and y) are ground when within TinDistance of
//   it in height.
class FILTER {
public:
    int32_t MaxIterations;  // densification iterations at most (the tool passes 25)
    int32_t Reserved0;      // not used
    double TinAngle;        // degrees, greater than 0 and less than 90
    double TinDistance;     // metres, greater than 0
    double GridSize;        // metres, greater than 0: at least the size of the largest building
    double SeedSlope;       // degrees, 0 to 89 (the tool passes 15.0)
    double MinEdgeLength;   // metres, 0 or more (the tool passes 1.5)
    int32_t SeedCandidates; // lowest points of a cell that may serve as its seed, 1 or more (20)
    int32_t SeedRounds;     // rounds of low-outlier screening of the seeds, 0 or more (10)
    int32_t FinalOffsetCm;  // centimetres, 0 or more (20)
    int32_t Reserved1;      // not used

    // Classifies `points` in place: ground points get class 2, points of class 2 that are not
    // ground get class 1; every other field, the order and the count are kept. The box given by
    // the bounds (grown to the points where they lie outside it) is the filtered area.
    // `counters` = {inputs n, current input f, squares B, current square b}; `fraction` is the
    // caller's running progress, advanced within this square's share 1 / (n * B).
    // Returns 0 on success, 1 when cancelled through `progress` (points unchanged), 4 on failure
    // (invalid settings, an absurd grid, no seed; points unchanged). `progress` may be null.
    int LasFilter(std::vector<OmbrioIO::PointCloud>& points, double maxX, double minX, double maxY,
                  double minY, CProcessBase* progress, std::vector<double>& counters, double& fraction);
};

static_assert(sizeof(FILTER) == 64, "FILTER is a 64-byte record");
static_assert(offsetof(FILTER, MaxIterations) == 0, "FILTER layout");
static_assert(offsetof(FILTER, TinAngle) == 8, "FILTER layout");
static_assert(offsetof(FILTER, TinDistance) == 16, "FILTER layout");
static_assert(offsetof(FILTER, GridSize) == 24, "FILTER layout");
static_assert(offsetof(FILTER, SeedSlope) == 32, "FILTER layout");
static_assert(offsetof(FILTER, MinEdgeLength) == 40, "FILTER layout");
static_assert(offsetof(FILTER, SeedCandidates) == 48, "FILTER layout");
static_assert(offsetof(FILTER, SeedRounds) == 52, "FILTER layout");
static_assert(offsetof(FILTER, FinalOffsetCm) == 56, "FILTER layout");
