// A header whose box does not hold the points: area reads, extents and the spatial index (built,
// or loaded from its file) find every point, and the file is noted once per call of the notes.
#include "LASIO.h"

#include "LasFile.h"
#include "LasFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using las_test::ReadBytes;
using las_test::WriteBytes;

// Writes the box into a file's header as stored: max X, min X, max Y, min Y, max Z, min Z.
void PutBox(const std::string& path, double minX, double maxX, double minY, double maxY)
{
    std::vector<uint8_t> b = ReadBytes(path);
    const double v[4] = {maxX, minX, maxY, minY};
    for (size_t k = 0; k < 4; ++k) std::memcpy(&b[179 + 8 * k], &v[k], 8);
    WriteBytes(path, b);
}

size_t CountIn(const std::vector<OmbrioIO::PointCloud>& pts, double xmin, double xmax, double ymin, double ymax)
{
    return size_t(std::count_if(pts.begin(), pts.end(), [&](const OmbrioIO::PointCloud& p) {
        return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax;
    }));
}

TEST(LasHeaderBox, AStaleBoxHidesNoPointFromAreaReadsExtentsOrTheIndex)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("two.las");
    std::vector<OmbrioIO::PointCloud> pts = las_test::MakePoints(3000, 7, 1000, 2000, 100);
    const std::vector<OmbrioIO::PointCloud> east = las_test::MakePoints(3000, 8, 3000, 2000, 100);
    pts.insert(pts.end(), east.begin(), east.end());
    ASSERT_TRUE(las_test::WriteFixture(path, las_test::MakeHeader(1), pts));
    PutBox(path, 1000, 1100, 2000, 2100); // the western square only
    const size_t eastInBox = CountIn(pts, 3010, 3050, 2010, 2050);
    ASSERT_GT(eastInBox, 100u);

    OmbrioIO::TakeBoxNotes();
    for (const char* opening : {"index built", "index loaded from its file"}) {
        SCOPED_TRACE(opening);
        OmbrioIO::las::DropOpening(path);
        std::vector<OmbrioIO::PointCloud> out;
        ASSERT_TRUE(OmbrioIO::ReadData(path, 3010, 3050, 2010, 2050, out));
        EXPECT_EQ(out.size(), eastInBox);
        std::vector<std::string> files{path};
        out.clear();
        ASSERT_TRUE(OmbrioIO::MultiFileData(files, 3010, 3050, 2010, 2050, out));
        EXPECT_EQ(out.size(), eastInBox);

        std::vector<OmbrioIO::LASExtent> extents;
        ASSERT_TRUE(OmbrioIO::CreateLASExtent(files, extents));
        ASSERT_EQ(extents.size(), 1u);
        double minX = 1e300, maxX = -1e300;
        for (const auto& p : pts) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        EXPECT_DOUBLE_EQ(extents[0].minX, minX);
        EXPECT_DOUBLE_EQ(extents[0].maxX, maxX);

        const auto notes = OmbrioIO::TakeBoxNotes();
        ASSERT_EQ(notes.size(), 1u) << "one note per file between takes";
        EXPECT_EQ(notes[0].first, path);
        EXPECT_NE(notes[0].second.find("does not hold its points"), std::string::npos) << notes[0].second;
    }
}

TEST(LasHeaderBox, ABoxThatMissesByLessThanAStepIsWidenedWithoutANote)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("near.las");
    const std::vector<OmbrioIO::PointCloud> pts = las_test::MakePoints(500, 3, 1000, 2000, 10);
    ASSERT_TRUE(las_test::WriteFixture(path, las_test::MakeHeader(1), pts));
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    const OmbrioIO::PointHeader h = las.header;
    // Bounds taken before rounding to the 1 cm grid: half a step inside the points.
    PutBox(path, h.minX + 0.005, h.maxX - 0.005, h.minY + 0.005, h.maxY - 0.005);
    OmbrioIO::TakeBoxNotes();
    OmbrioIO::LASExtent e;
    ASSERT_TRUE(OmbrioIO::PointsExtent(path, e));
    EXPECT_DOUBLE_EQ(e.minX, h.minX);
    EXPECT_DOUBLE_EQ(e.maxX, h.maxX);
    EXPECT_DOUBLE_EQ(e.minY, h.minY);
    EXPECT_DOUBLE_EQ(e.maxY, h.maxY);
    EXPECT_TRUE(OmbrioIO::TakeBoxNotes().empty());
}

} // namespace
