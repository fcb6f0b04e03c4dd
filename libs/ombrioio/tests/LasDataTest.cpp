// The LAS codec on the real sample files: figures, damaged files and round trips.
#include "LASIO.h"

#include "LasFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using OmbrioIO::CLASIO;
using OmbrioIO::PointCloud;

namespace {

// Expected values for one sample. The rows of kFiles are brace-initialised in this member order,
// so a member inserted in the middle shifts the values of all rows after it.
// RoundTripOfEveryRealFile takes just the file names from the same table.
struct Figures {
    const char* file;
    int format;
    uint32_t points;
    double minX, maxX, minY, maxY, minZ, maxZ;
    // Number of points whose classification is 2, the ground class of the LAS standard.
    uint32_t ground;
};

// Counts and extents as the sample README gives them (rounded to its decimals).
const Figures kFiles[] = {
    {"las/Megaplot.las", 1, 81590, 684766.39, 684993.29, 5017773.08, 5018007.25, 0.00, 29.97, 7389},
    {"las/Topography.las", 1, 73403, 273357.145, 273642.856, 5274357.144, 5274642.848, 788.993, 829.758, 8159},
    {"las/Topography2016.las", 1, 52146, 684800.00, 685150.00, 5018000.00, 5018300.00, 421.55, 505.69, 1775},
    {"las/bcts_1.las", 1, 531662, 885022.37, 885210.15, 629157.18, 629399.99, 325.83, 358.28, 48729},
    {"las/autzen_trim.las", 3, 110000, 636001.76, 637179.22, 848935.20, 849497.90, 406.26, 520.51, 26107},
    {"las/autzen_trim_7.las", 7, 110000, 636001.76, 637179.22, 848935.20, 849497.90, 406.26, 520.51, 26107},
    {"las/file_with_both_wkt_and_geotiff_vlrs.las", 6, 25408, 2445180.00, 2445239.99, 604300.00, 604339.98,
     1352.70, 1403.96, 9808},
    {"formats/1.0_0.las", 0, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/1.0_1.las", 1, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/1.1_0.las", 0, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/1.1_1.las", 1, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/1.2_0.las", 0, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/1.2_1.las", 1, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/1.2_2.las", 2, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/1.2_3.las", 3, 1, 470692.44, 470692.44, 4602888.90, 4602888.90, 16.00, 16.00, 1},
    {"formats/simple1_1.las", 1, 1065, 635619.85, 638982.55, 848899.70, 853535.43, 406.59, 586.38, 276},
    {"formats/1.2-with-color.las", 3, 1065, 635619.85, 638982.55, 848899.70, 853535.43, 406.59, 586.38, 276},
    {"formats/vegetation_1_3.las", 1, 10683, -98451.205, -98447.447, -55975.417, -55969.405, -81460.091,
     -81455.203, 0},
    {"formats/1_4_w_evlr.las", 6, 1000, 1694038.446, 1694539.677, 1816492.706, 1816497.976, 5592.750, 5599.070,
     1000},
    {"formats/las14_pdrf6.las", 6, 135, 487805.976, 487842.961, 5313781.176, 5313818.661, 680.724, 697.797, 0},
    {"formats/dbh.las", 1, 1369, 101.101, 101.695, 151.869, 152.748, 4.129, 4.227, 0},
    {"formats/mvk-thin.las", 1, 6280, 2045001.76, 2049993.92, 1267501.19, 1272499.79, 95.79, 228.73, 1693},
    {"formats/no-points.las", 3, 0, 0, 0, 0, 0, 0, 0, 0},
};

bool NearFigure(double v, double figure) { return std::fabs(v - figure) <= 0.0051; }

} // namespace

TEST(LasData, EverySampleMatchesItsFigures)
{
    for (const Figures& f : kFiles) {
        SCOPED_TRACE(f.file);
        OMBRIO_SAMPLE_OR_SKIP(path, f.file);
        CLASIO io;
        // LoadFile fills the header alone, so format and count can be checked before ReadData
        // fills points. A failed ASSERT leaves the whole test, so the samples further down the
        // table are then not reached; a failed EXPECT lets the loop go on.
        ASSERT_TRUE(io.LoadFile(path));
        EXPECT_EQ(io.header.dataFormatId, f.format);
        EXPECT_EQ(io.header.pointRecordsCount, f.points);
        ASSERT_TRUE(io.ReadData(nullptr));
        ASSERT_EQ(io.points.size(), f.points);
        // With no points the minima and maxima below would keep their start values of 1e300 and
        // -1e300, so the zero extents in the table row are not compared.
        if (f.points == 0) continue;
        EXPECT_TRUE(NearFigure(io.header.minX, f.minX)) << io.header.minX;
        EXPECT_TRUE(NearFigure(io.header.maxY, f.maxY)) << io.header.maxY;
        // The start values lie outside any real coordinate, so the first point replaces both the
        // minimum and the maximum on each axis.
        double mn[3] = {1e300, 1e300, 1e300}, mx[3] = {-1e300, -1e300, -1e300};
        uint32_t ground = 0;
        for (const PointCloud& p : io.points) {
            const double v[3] = {p.x, p.y, p.z};
            // The comma joins both updates into one statement, the body of this brace-less loop.
            // Split at a semicolon, the second update would fall outside the loop, where k no
            // longer exists.
            for (int k = 0; k < 3; ++k) mn[k] = std::min(mn[k], v[k]), mx[k] = std::max(mx[k], v[k]);
            // The comparison adds 1 for a ground point and 0 for others.
            ground += p.classification == 2;
        }
        EXPECT_TRUE(NearFigure(mn[0], f.minX) && NearFigure(mx[0], f.maxX)) << mn[0] << " " << mx[0];
        EXPECT_TRUE(NearFigure(mn[1], f.minY) && NearFigure(mx[1], f.maxY)) << mn[1] << " " << mx[1];
        EXPECT_TRUE(NearFigure(mn[2], f.minZ) && NearFigure(mx[2], f.maxZ)) << mn[2] << " " << mx[2];
        EXPECT_EQ(ground, f.ground);
    }
}

// One point stored under several LAS versions and point formats must decode to the same values.
// The digit after the underscore is the format, as the rows of kFiles confirm.
TEST(LasData, FormatPermutationsGiveTheSamePoint)
{
    for (const char* name : {"1.0_0", "1.0_1", "1.1_0", "1.1_1", "1.2_0", "1.2_1", "1.2_2", "1.2_3"}) {
        SCOPED_TRACE(name);
        OMBRIO_SAMPLE_OR_SKIP(path, std::string("formats/") + name + ".las");
        CLASIO io;
        ASSERT_TRUE(io.LoadFile(path));
        ASSERT_TRUE(io.ReadData(nullptr));
        ASSERT_EQ(io.points.size(), 1u);
        const PointCloud& p = io.points[0];
        // LAS stores coordinates as scaled integers with an offset, so the computed double may
        // differ from the decimal literal in its last bits; hence a small tolerance instead of
        // equality.
        EXPECT_NEAR(p.x, 470692.44, 1e-6);
        EXPECT_NEAR(p.y, 4602888.90, 1e-6);
        EXPECT_NEAR(p.z, 16.00, 1e-6);
        EXPECT_EQ(p.classification, 2);
        // The sample holds return number 2 with a return count of 0. Both are expected as stored,
        // so a reader that adjusted one to suit the other would fail here.
        EXPECT_EQ(p.returnNumber, 2);
        EXPECT_EQ(p.numberOfReturns, 0);
        const int format = io.header.dataFormatId;
        // Point formats 0 and 1 have no colour fields, so colour is compared just for formats 2
        // and 3.
        if (format == 2 || format == 3) {
            EXPECT_EQ(p.red, 255);
            EXPECT_EQ(p.green, 12);
            EXPECT_EQ(p.blue, 234);
        }
    }
}

// Format 7 packs returns and classification differently from format 3, so equal points show that
// both decoding paths agree. Coordinates are compared exactly, without a tolerance.
TEST(LasData, Format3And7GiveIdenticalPoints)
{
    OMBRIO_SAMPLE_OR_SKIP(a, "las/autzen_trim.las");
    OMBRIO_SAMPLE_OR_SKIP(b, "las/autzen_trim_7.las");
    CLASIO ia, ib;
    // The && makes ReadData run only after LoadFile has succeeded.
    ASSERT_TRUE(ia.LoadFile(a) && ia.ReadData(nullptr));
    ASSERT_TRUE(ib.LoadFile(b) && ib.ReadData(nullptr));
    ASSERT_EQ(ia.points.size(), ib.points.size());
    for (size_t i = 0; i < ia.points.size(); ++i) {
        const PointCloud &p = ia.points[i], &q = ib.points[i];
        // ASSERT stops at the first differing point and prints its index; EXPECT could report up
        // to 110000 failures.
        ASSERT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.classification == q.classification &&
                    p.returnNumber == q.returnNumber && p.numberOfReturns == q.numberOfReturns && p.red == q.red &&
                    p.green == q.green && p.blue == q.blue)
            << "point " << i;
    }
}

// The braces give each case its own scope, so the names path and io can be declared again.
TEST(LasData, DamagedFilesGiveTheirFailureOrTheirRecords)
{
    {
        // The header promises one record more than the file holds: refused at opening.
        OMBRIO_SAMPLE_OR_SKIP(path, "edge/1.2-with-color-clipped.las");
        CLASIO io;
        // LoadFile reports the reason for its refusal on standard output. GoogleTest allows one
        // stdout capture at a time, so this one must be ended by GetCapturedStdout before the next
        // begins.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(io.LoadFile(path));
        const std::string said = testing::internal::GetCapturedStdout();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the result is 0 on a match and npos otherwise. The rest of the message is free to
        // change.
        EXPECT_EQ(said.rfind("LAS header exception: the file is truncated: it holds 1064 of its 1065", 0), 0u) << said;
        std::vector<PointCloud> out;
        testing::internal::CaptureStdout();
        // The limits of ±1e12 are far wider than real coordinates, so an empty result comes from
        // the refusal and not from the limits.
        EXPECT_FALSE(OmbrioIO::ReadData(path, -1e12, 1e12, -1e12, 1e12, out));
        // The text is dropped; the call is needed to end the capture.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.empty());
    }
    {
        OMBRIO_SAMPLE_OR_SKIP(path, "edge/bad_vlr_count.las");
        CLASIO io;
        ASSERT_TRUE(io.LoadFile(path));
        // Opening succeeds with two records kept, and the ten points are still read after them.
        EXPECT_EQ(io.header.srs.records.size(), 2u);
        ASSERT_TRUE(io.ReadData(nullptr));
        EXPECT_EQ(io.points.size(), 10u);
    }
    {
        OMBRIO_SAMPLE_OR_SKIP(path, "edge/simple1_3.las");
        CLASIO io;
        ASSERT_TRUE(io.LoadFile(path));
        EXPECT_EQ(io.header.dataFormatId, 4);
        ASSERT_TRUE(io.ReadData(nullptr));
        ASSERT_EQ(io.points.size(), 999u);
        // The wide tolerance checks the magnitude, from 5800800 to 5801000, which is enough to
        // expose a wrong offset or record layout.
        EXPECT_NEAR(io.points[0].y, 5800900, 100);
    }
    {
        OMBRIO_SAMPLE_OR_SKIP(path, "edge/spurious.las");
        CLASIO io;
        ASSERT_TRUE(io.LoadFile(path));
        ASSERT_TRUE(io.ReadData(nullptr));
        EXPECT_EQ(io.points.size(), 1065u);
        // The smallest x in the file must come through as stored, near -124.069, rather than be
        // filtered out.
        const auto lowest = std::min_element(io.points.begin(), io.points.end(),
                                             [](const PointCloud& a, const PointCloud& b) { return a.x < b.x; });
        EXPECT_NEAR(lowest->x, -124.069, 0.001);
    }
}

// Each real file read whole, written with its own header and read back.
TEST(LasData, RoundTripOfEveryRealFile)
{
    ombrio_test::TempDir dir;
    std::vector<std::string> files;
    for (const Figures& f : kFiles) files.push_back(f.file);
    files.push_back("edge/simple1_3.las");
    files.push_back("edge/spurious.las");
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        OMBRIO_SAMPLE_OR_SKIP(path, name);
        CLASIO in;
        ASSERT_TRUE(in.LoadFile(path));
        ASSERT_TRUE(in.ReadData(nullptr));
        // The same name serves all files, so each copy replaces the one before. The back object
        // that read the earlier copy is destroyed at the end of its iteration, before the next
        // write.
        const std::string out = dir.file("copy.las");
        ASSERT_TRUE(in.WriteLas(out));
        CLASIO back;
        ASSERT_TRUE(back.LoadFile(out));
        EXPECT_EQ(back.header.dataFormatId, in.header.dataFormatId);
        EXPECT_EQ(back.header.srs.GetWKT(), in.header.srs.GetWKT());
        ASSERT_TRUE(back.ReadData(nullptr));
        ASSERT_EQ(back.points.size(), in.points.size());
        // Coordinates are written as whole multiples of the scale, so rounding moves them by at
        // most half a step: 0.005 for a scale of 0.01. The 1e-9 absorbs floating-point error.
        const double hx = in.header.scaleX / 2 + 1e-9, hy = in.header.scaleY / 2 + 1e-9, hz = in.header.scaleZ / 2 + 1e-9;
        for (size_t i = 0; i < in.points.size(); ++i) {
            const PointCloud &p = in.points[i], &q = back.points[i];
            // Apart from the coordinates, the fields compared here involve no rescaling and must
            // return exactly equal, GPS time included.
            ASSERT_TRUE(std::fabs(p.x - q.x) <= hx && std::fabs(p.y - q.y) <= hy && std::fabs(p.z - q.z) <= hz &&
                        p.gpsTime == q.gpsTime && p.intensity == q.intensity && p.classification == q.classification &&
                        p.returnNumber == q.returnNumber && p.numberOfReturns == q.numberOfReturns &&
                        p.scanAngleRank == q.scanAngleRank && p.red == q.red && p.blue == q.blue &&
                        p.pointSourceId == q.pointSourceId && p.userData == q.userData &&
                        p.flightLineEdge == q.flightLineEdge && p.scanDirection == q.scanDirection)
                << "point " << i;
        }
        // Written bounds are the points' own, also where the source header lied.
        if (!in.points.empty()) {
            // The reference is computed from the points read, not taken from in.header. An empty
            // file is left out because points[0] would not exist.
            double minX = in.points[0].x;
            for (const PointCloud& p : in.points) minX = std::min(minX, p.x);
            EXPECT_NEAR(back.header.minX, minX, hx);
        }
    }
}
