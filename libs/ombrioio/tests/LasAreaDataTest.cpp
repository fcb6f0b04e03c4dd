// Area reads on two overlapping real files against a brute-force filter of each whole file.
#include "LASIO.h"

#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using OmbrioIO::CLASIO;
using OmbrioIO::PointCloud;
using OmbrioIO::XYZ;

TEST(LasAreaData, RandomAreasOverOverlappingFilesEqualBruteForce)
{
    OMBRIO_SAMPLE_OR_SKIP(megaplot, "las/Megaplot.las");
    OMBRIO_SAMPLE_OR_SKIP(topography, "las/Topography2016.las");
    ombrio_test::TempDir dir;
    std::vector<std::string> files{dir.copy(megaplot), dir.copy(topography)};
    // Both files are held fully in memory, unfiltered, as the reference for each round.
    std::vector<CLASIO> whole(2);
    for (int f = 0; f < 2; ++f) {
        ASSERT_TRUE(whole[f].LoadFile(files[f]));
        ASSERT_TRUE(whole[f].ReadData(nullptr));
    }
    std::vector<OmbrioIO::LASExtent> extents;
    ASSERT_TRUE(OmbrioIO::CreateLASExtent(files, extents));

    // The fixed seed repeats the same areas on each run, so a failing round can be reproduced.
    std::mt19937 rng(11);
    // Over the union, weighted toward the 7 m strip the files share.
    std::uniform_real_distribution<double> ux(684750, 685160), uy(5017760, 5018310), ustrip(5017990, 5018010),
        us(1, 40);
    // Exact equality without tolerance: both sides must decode a record to identical doubles.
    auto same = [](const PointCloud& a, const PointCloud& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.gpsTime == b.gpsTime && a.intensity == b.intensity;
    };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Rounds rotate: remainder 0 puts the box in the strip, 1 the circle, and 2 neither.
        const double xmin = ux(rng), ymin = round % 3 == 0 ? ustrip(rng) : uy(rng);
        const double xmax = xmin + us(rng), ymax = ymin + us(rng);
        const double cx = ux(rng), cy = round % 3 == 1 ? ustrip(rng) : uy(rng), r = us(rng);
        std::vector<PointCloud> multiWant;
        for (int f = 0; f < 2; ++f) {
            const OmbrioIO::PointHeader& h = whole[f].header;
            std::vector<PointCloud> want, circleWant;
            size_t nonGround = 0;
            for (const PointCloud& p : whole[f].points) {
                if (p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax) {
                    want.push_back(p);
                    // Class 2 is the one passed to the XYZ read below, which must leave it out.
                    nonGround += p.classification != 2;
                }
                // The edge is inclusive: with r = 5, a point offset by 3 and 4 lies at exactly 5
                // and counts.
                if (p.x >= cx - r && p.x <= cx + r && p.y >= cy - r && p.y <= cy + r &&
                    std::sqrt((cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y)) <= r)
                    circleWant.push_back(p);
            }
            // Mere contact counts as outside: xmax equal to h.minX expects false, although the
            // point filter above includes its edges.
            const bool inside = !(xmax <= h.minX || ymax <= h.minY || xmin >= h.maxX || ymin >= h.maxY);
            std::vector<PointCloud> got;
            ASSERT_EQ(OmbrioIO::ReadData(files[f], xmin, xmax, ymin, ymax, got), inside);
            ASSERT_EQ(got.size(), want.size());
            // Comparing by index also demands file order; the size check before it keeps the index
            // in range.
            for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(same(got[i], want[i]));
            std::vector<XYZ> xyz;
            ASSERT_EQ(OmbrioIO::ReadData(files[f], xmin, xmax, ymin, ymax, xyz, 2), inside);
            ASSERT_EQ(xyz.size(), nonGround);
            // The answer follows the circle's bounding square, so a circle that misses a corner of
            // the extent can still expect true with no points.
            const bool circleInside = !(cx + r <= h.minX || cy + r <= h.minY || cx - r >= h.maxX || cy - r >= h.maxY);
            std::vector<PointCloud> circle;
            ASSERT_EQ(OmbrioIO::ReadData(files[f], cx, cy, r, circle), circleInside);
            ASSERT_EQ(circle.size(), circleWant.size());
            for (size_t i = 0; i < circle.size(); ++i) ASSERT_TRUE(same(circle[i], circleWant[i]));
            // The combined read must return the files' points one after another in the order of
            // the list, keeping points from both where they overlap.
            if (inside) multiWant.insert(multiWant.end(), want.begin(), want.end());
        }
        std::vector<PointCloud> multi;
        // True is expected in each round, even when the area holds no points.
        ASSERT_TRUE(OmbrioIO::MultiFileData(extents, xmin, xmax, ymin, ymax, multi));
        ASSERT_EQ(multi.size(), multiWant.size());
        for (size_t i = 0; i < multi.size(); ++i) ASSERT_TRUE(same(multi[i], multiWant[i]));
    }
}

// The header extent of spurious.las misses points; an area read still finds them.
TEST(LasAreaData, PointsBeyondTheHeaderExtentAreRead)
{
    OMBRIO_SAMPLE_OR_SKIP(source, "edge/spurious.las");
    ombrio_test::TempDir dir;
    const std::string path = dir.copy(source);
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    ASSERT_TRUE(io.ReadData(nullptr));
    const double xmin = -125, xmax = -123.07, ymin = 44.0, ymax = 44.1;
    size_t want = 0;
    // Each comparison chain adds 0 or 1, with inclusive edges.
    for (const PointCloud& p : io.points) want += p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax;
    std::vector<PointCloud> got;
    ASSERT_TRUE(OmbrioIO::ReadData(path, xmin, xmax, ymin, ymax, got));
    // Only the number of points is compared here, not their order or values.
    EXPECT_EQ(got.size(), want);
}
