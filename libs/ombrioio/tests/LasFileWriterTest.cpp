// The shared test writer against the independent checker and against the codec's reader, so
// fixtures written by it are what they claim to be.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "LASIO.h"
#include "LasFileWriter.h"
#include "TestData.h"

using OmbrioIO::PointCloud;

namespace {

// Writes the same 30 points with the shared test writer in each allowed pairing of LAS version and
// point format, then reads them back through CLASIO and passes the files to an external Python
// checker. The two checks are separate: a mistake shared by writer and reader can still fail the
// checker. The files must stay in the temporary folder until the checker has run, which happens
// once, after the loops. A second test covers input the writer has to refuse.
std::vector<PointCloud> SomePoints()
{
    std::vector<PointCloud> pts;
    for (int i = 0; i < 30; ++i) {
        PointCloud p = ombrio_test::LasPoint(500000 + i * 0.5, 5200000 + i * 0.25, 300 + i, 1 + i % 5, 1 + i % 3, 3);
        p.gpsTime = 1000 + i;
        p.intensity = static_cast<uint16_t>(i * 100);
        p.scanAngleRank = static_cast<int8_t>(i - 15);
        p.userData = static_cast<uint8_t>(i);
        p.pointSourceId = 7;
        p.red = static_cast<uint16_t>(i);
        p.green = static_cast<uint16_t>(2 * i);
        p.blue = static_cast<uint16_t>(3 * i);
        p.scanDirection = i % 2;
        p.flightLineEdge = (i / 2) % 2;
        pts.push_back(p);
    }
    return pts;
}

} // namespace

TEST(LasFileWriter, EveryVersionAndFormatPassesTheCheckerAndReadsBack)
{
    const std::string checker = std::string(OMBRIO_TOOLS_DIR) + "/lascheck.py";
    // Without the script the whole test is skipped, including the read-back.
    if (!std::filesystem::exists(checker)) GTEST_SKIP() << "no lascheck.py at " << checker;
    ombrio_test::TempDir dir;
    const std::vector<PointCloud> pts = SomePoints();
    std::string files;
    int written = 0;
    for (int minor : {0, 2, 3, 4})
        for (int format = 0; format <= 10; ++format) {
            // Versions 1.0 and 1.2 take formats 0 to 3, 1.3 takes 0 to 5 and 1.4 takes 0 to 10: 4
            // + 4 + 6 + 11 = 25 files.
            if (minor < 3 && format > 3) continue;
            if (minor == 3 && format > 5) continue;
            SCOPED_TRACE("LAS 1." + std::to_string(minor) + " format " + std::to_string(format));
            const std::string path = dir.file("f" + std::to_string(minor) + "_" + std::to_string(format) + ".las");
            const auto layout =
                ombrio_test::LasLayout().Version(minor).Format(format).Scale(0.001).Offset(500000, 5200000, 0).Wkt(
                    "LOCAL_CS[\"fixture\"]");
            ASSERT_TRUE(ombrio_test::WriteLasFile(path, pts, layout));
            // The quotes keep a path with spaces as one shell argument.
            files += " '" + path + "'";
            ++written;

            OmbrioIO::CLASIO las;
            ASSERT_TRUE(las.LoadFile(path));
            ASSERT_TRUE(las.ReadData(nullptr));
            // Stops the test on a wrong count, because the loop below indexes las.points by the
            // size of pts.
            ASSERT_EQ(las.points.size(), pts.size());
            EXPECT_EQ(las.header.srs.GetWKT(), "LOCAL_CS[\"fixture\"]");
            for (size_t i = 0; i < pts.size(); ++i) {
                const PointCloud &a = las.points[i], &b = pts[i];
                // The coordinates are multiples of the 0.001 scale, so storing them loses nothing
                // beyond floating-point noise.
                EXPECT_NEAR(a.x, b.x, 1e-6);
                EXPECT_NEAR(a.z, b.z, 1e-6);
                EXPECT_EQ(a.classification, b.classification);
                EXPECT_EQ(a.returnNumber, b.returnNumber);
                // Formats 6 to 10 store angles in steps of 0.006 degrees. The step nearest to 14
                // is 2333, or 13.998 degrees, and must still come back as 14.
                EXPECT_EQ(a.scanAngleRank, b.scanAngleRank);
                EXPECT_EQ(a.scanDirection, b.scanDirection);
                EXPECT_EQ(a.flightLineEdge, b.flightLineEdge);
                if (format == 1 || format >= 3) {
                    EXPECT_EQ(a.gpsTime, b.gpsTime);
                }
                // Formats 0, 1, 4, 6 and 9 have no colour. Blue is 3 * i against i and 2 * i, so a
                // mixed-up channel shows from the second point on.
                if (format == 2 || format == 3 || format == 5 || format == 7 || format == 8 || format == 10) {
                    EXPECT_EQ(a.blue, b.blue);
                }
            }
        }
    // One run of the checker over every file: one PASS each.
    const std::string report = ombrio_test::RunCommand("python3 '" + checker + "'" + files + " 2>&1");
    int passed = 0;
    // Searching on from at + 1 finds each later match; npos ends the loop.
    for (size_t at = report.find("result: PASS"); at != std::string::npos; at = report.find("result: PASS", at + 1))
        ++passed;
    EXPECT_EQ(passed, written) << report;
}

TEST(LasFileWriter, RefusesWhatItCannotWrite)
{
    ombrio_test::TempDir dir;
    std::vector<PointCloud> far{ombrio_test::LasPoint(1e12, 0, 0)};
    EXPECT_FALSE(ombrio_test::WriteLasFile(dir.file("far.las"), far)) << "beyond 32-bit records at 1 cm";
    EXPECT_FALSE(ombrio_test::WriteLasFile(dir.file("f11.las"), {}, ombrio_test::LasLayout().Format(11)));
    EXPECT_FALSE(ombrio_test::WriteLasFile(dir.file("no/such/folder.las"), {}));
    // An empty list is accepted, so the two refusals above come from the format and the folder.
    EXPECT_TRUE(ombrio_test::WriteLasFile(dir.file("empty.las"), {}));
}
