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
// How the filter works (all in coordinates local to the box):
// - Candidates: noise (class 7) is never ground, nor is an echo followed by a later echo of its
//   pulse (return number below the number of returns): it lies above something. Return fields
//   that are 0 or inconsistent count as last; when no echo is a last one, every echo counts.
// - Seeds: the box is cut into GridSize cells; each cell's lowest point is its seed, among the
//   SeedCandidates lowest points of the cell. Noise (class 7) is never a seed, nor a lone point:
//   one with fewer than two among the points within 5 m whose height differs from its own by no
//   more than TinDistance + d * tan(SeedSlope) (d the horizontal distance), unless no point has
//   company. A cell on the data's edge (a neighbouring cell empty or beyond the box) holding fewer
//   than a quarter of the points of the median occupied cell gives no seed: the few points of such
//   a sliver may all lie in a crown.
// - Low-outlier screen, up to SeedRounds rounds: a seed whose median depth below its neighbouring
//   seeds (those within 1.5 * GridSize: a seed across a data gap says nothing about this one),
//   less d * tan(SeedSlope) each, exceeds TinDistance, and whose depth below the plane
//   through those neighbours, less their mean distance * tan(SeedSlope), exceeds it too, gives
//   way to the first point of its cell that lies above the smaller depth (the cell may end up
//   with no seed). The plane keeps the lowest seeds of a hillside steeper than SeedSlope.
// - High seeds, up to SeedRounds rounds: a seed standing above the plane through its neighbouring
//   seeds (at least three within 1.5 * GridSize; the largest height over that plane and over the
//   planes that leave one neighbour out, so that a neighbour in the same crown does not shield it),
//   less their mean distance * tan(SeedSlope), by more than TinDistance, lies on a roof or a crown
//   that fills its cell; so does a seed standing above any neighbouring seed by more than
//   TinDistance plus a 45 degree rise over their distance (a crown over a cell without a ground
//   return, at the data's edge as much as inside). The cell gives no seed.
// - A Delaunay triangulation of the seeds, closed by virtual vertices along the box's border
//   (the lowest of the heights carried on from the nearest seed and from the seeds around it, each
//   along its local slope, at most 45 degrees: a border set too high would lead the surface up
//   into the canopy along the edge), grows
//   iteration by iteration, at most MaxIterations: a point is accepted when its distance to its
//   triangle's plane is at most TinDistance and, above the plane, the angles between the plane
//   and the lines from the point to the triangle's vertices are at most the angle of its cell:
//   TinAngle, plus the terrain's slope beyond 6 degrees (the slope of the plane through the
//   seeds of the cell and its eight neighbours), grown at most to 35 degrees (a larger TinAngle
//   stays as it is): about the steepest slope loose soil keeps. Above the plane the point also
//   lies at most 1.5 * TinDistance above it measured vertically (1.1 * TinDistance under
//   vegetation, as defined below: step by step the larger allowance leads the surface up the
//   understorey of steep slopes), divided by the cosine of that terrain slope (at most 60
//   degrees): a triangle steeper than the terrain cannot lead the surface up into a canopy whose
//   points lie close to its plane. Each triangle takes the accepted point nearest its plane per
//   iteration. Under vegetation, a triangle that also holds points more than TinDistance below its
//   plane, measured vertically, with company (as for seeds) and no vertex above them by more than
//   TinDistance plus a 45 degree rise, spans a hollow (a narrow valley between seeds on its sides):
//   it takes the deepest of them instead, since the points nearest its plane there are crowns
//   above the floor. A triangle whose longest edge is
//   shorter than MinEdgeLength takes no more vertices: the points it accepts are ground without
//   entering the triangulation.
// - Last, every point still open is tested against the final triangulation and is ground when it
//   passes or lies within a tolerance of its triangle's plane, measured vertically: 5.5 cm per metre
//   of the triangle's longest edge, at most FinalOffsetCm. Dense data thus get a tight tolerance,
//   sparse data a looser one. On slopes the plane strays further from the ground between its
//   vertices, so the tolerance is at least twice the triangle's gradient (rise over run) times
//   5.5 cm per metre of its longest edge (that product taken at most 1 m), beyond FinalOffsetCm;
//   under vegetation (as defined below) only below the plane, since above it that slack takes in
//   the understorey.
// - A point on an existing vertex's position (same x and y) is ground when within TinDistance of
//   it in height.
// - Second opinion, on a grid of 1 m cells (coarser when the points are very sparse): each cell's
//   lowest point. A cell minimum more than TinDistance (plus the SeedSlope rise over two cells)
//   below nearly all the minima within two cells is a low outlier: its points below that level take
//   no part in this terrain and are never made ground by it. The minima are then opened progressively with
//   square windows of radius 1 cell up to GridSize; a cell whose minimum drops by more than
//   tan(SeedSlope) times the window radius from one window to the next lies on an object, unless
//   it holds ground of the triangulation. The other cells give the terrain, interpolated across
//   the object cells. A point the triangulation rejected is ground when it lies within 0.1 m plus
//   0.5 m times the terrain's gradient (rise over run) of that terrain, above or below (0.1 m alone
//   under vegetation, as defined below: there the slack takes in the understorey's tops), and the
//   terrain lies more than TinDistance above the triangulation's surface there: terrain the
//   densification never reached, such as terraces and slopes beyond a breakline. On open ground,
//   where no echo with a later echo of its pulse lies within the same or a neighbouring 10 m block,
//   a point the triangulation rejected is also ground when it lies within one terrain cell times
//   tan(TinAngle), plus 0.5 m times the terrain's gradient, of the terrain: there a point just
//   above the terrain is its roughness, while under vegetation it is the understorey.
// - Last, under vegetation, a ground point standing above another ground point within 3 m by more
//   than TinDistance plus a 45 degree rise over their distance stands on air: it is not ground.
//   Step by step, through small steep triangles, densification can climb a dense understorey whose
//   points each lie close to the triangle they meet.
//
// Settings for mixed terrain (city, forest, steep slopes): GridSize 20, TinAngle 20, TinDistance
// 1.0, with the fixed values the tool passes; the dialog's defaults are 20, 12, 1.0. The mixed set
// was chosen by leave-one-out over the seven ISPRS reference samples: for each sample, the setting
// (GridSize 5 to 30, TinAngle 6 to 25, TinDistance 0.5 to 1.5) with the lowest mean total error on
// the other six is scored on it, among the settings that keep the crowns of a generated steep forest
// out of the ground at every GridSize from 5 to 30. The defaults were chosen the same way among the
// settings the dialog's help gives (TinAngle at most 12) that also keep the crowns of two real
// forest files out and keep their agreement with their ground class: every sample left out picks
// 20, 12, 1.0, so their left-out figures are their in-sample ones.
// On a steep plot of real forest (19 degrees, canopy to every edge), on tiles of its mirrored copies
// (narrow V-shaped valleys and ridges where the copies meet, filtered in 250 m squares) and on a
// V-shaped valley with 30 degree sides under closed canopy, the dialog's defaults but GridSize take
// at most 10 points more than 2 m above the terrain, none more than 3 m, at GridSize 5, 6, 8, 10,
// 12, 20 and 30, and the ground found gives a DEM within 0.1 m RMSE of GridSize 20's.
// Means over the seven samples of type I, type II and total error in %, the largest total error of
// a sample (steep built-up terrain) and kappa; "left out" scores each sample with the setting
// chosen on the other six:
//                  in-sample                          left out
//                  I     II    total  max   kappa     I     II    total  max   kappa
//   recommended    2.29  6.69  3.18   7.98  0.888     2.40  6.58  3.24   8.11  0.886
//   defaults       3.42  5.10  3.60   8.50  0.872     3.42  5.10  3.60   8.50  0.872
class FILTER {
public:
    // Densification iterations at most; each adds at most one vertex per triangle (the tool: 25).
    int32_t MaxIterations;
    int32_t Reserved0; // not used
    // Degrees, greater than 0 and less than 90: the largest angle, on gentle terrain, between the
    // triangle's plane and the lines from a point above it to the triangle's vertices. It grows
    // with the terrain's slope beyond 6 degrees, up to 35. On open ground it also sets how far
    // above the second opinion's terrain a point may lie. Smaller keeps more low vegetation out
    // and rejects more ground at breaklines.
    double TinAngle;
    // Metres, greater than 0: the largest distance from a point to its triangle's plane during
    // densification, above or below; also the height band of a seed's company and screen, the
    // depth that makes a low outlier, and how far the second opinion's terrain must lie above the
    // triangulation before it is trusted there.
    double TinDistance;
    // Metres, greater than 0: the seed cell, and the largest window radius of the second opinion.
    // Every cell needs a ground point, so it must exceed the largest building; smaller cells follow
    // the terrain more closely.
    double GridSize;
    // Degrees, 0 to 89: the terrain slope that seeds may show between each other before one is
    // taken for a low outlier, and that the second opinion's opening allows (the tool: 15.0).
    double SeedSlope;
    // Metres, 0 or more: triangles with a shorter longest edge take no more vertices (the tool: 1.5).
    double MinEdgeLength;
    // The lowest points of a cell that may serve as its seed, 1 or more (the tool: 20).
    int32_t SeedCandidates;
    // Rounds of the low-outlier screen and of the high-seed screen, 0 or more (the tool: 10).
    int32_t SeedRounds;
    // Centimetres, 0 or more: the largest tolerance of the last pass (the tool: 20).
    int32_t FinalOffsetCm;
    int32_t Reserved1; // not used

    // Classifies `points` in place: ground points get class 2, points of class 2 that are not
    // ground get class 1; every other field, the order and the count are kept. The filtered area
    // is the points' extent, grown to the given bounds by at most 2 * GridSize.
    // `counters` = {inputs n, current input f, squares B, current square b}; `fraction` is the
    // caller's running progress, advanced within this square's share 1 / (n * B).
    // Returns 0 on success, 1 when cancelled through `progress` (points unchanged), 4 on failure
    // (invalid settings, a grid of more than max(10^6, 16 n) cells, no seed; points unchanged).
    // `progress` may be null.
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
