// Records dealt into groups: each group holds its records in file order, whatever thread of
// the sweeps read them, and a file the groups cannot be made from is refused.
#include "LasRecordGroups.h"

#include "LasFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace las_test;
using OmbrioIO::LasRecordGroups;
using OmbrioIO::PointCloud;

namespace {

// Left and right halves (a strip in the middle in both), and a corner group over them.
void Halves(double x, double y, std::vector<uint32_t>& groups)
{
    if (x < 1051) groups.push_back(0);
    if (x >= 1049) groups.push_back(1);
    if (y < 2010) groups.push_back(2);
}

TEST(LasRecordGroups, GroupsHoldTheirRecordsInFileOrderDecodedWhole)
{
    ombrio_test::TempDir dir;
    for (int format : {1, 3, 7}) {
        SCOPED_TRACE(format);
        // Enough records for several threads to share each sweep.
        const std::vector<PointCloud> pts = MakePoints(300000, 7 + format);
        const std::string path = dir.file("f" + std::to_string(format) + ".las");
        ASSERT_TRUE(WriteFixture(path, MakeHeader(format, format >= 6 ? 4 : 2), pts));
        OmbrioIO::CLASIO io;
        ASSERT_TRUE(io.LoadFile(path));
        ASSERT_TRUE(io.ReadData(nullptr));
        for (unsigned threads : {1u, 3u}) {
            LasRecordGroups groups;
            ASSERT_TRUE(groups.Read(path, 4, Halves, threads));
            for (uint32_t g = 0; g < 4; ++g) {
                std::vector<PointCloud> want, got{io.points.front()};
                for (const PointCloud& p : io.points) {
                    std::vector<uint32_t> of;
                    Halves(p.x, p.y, of);
                    if (std::find(of.begin(), of.end(), g) != of.end()) want.push_back(p);
                }
                ASSERT_EQ(groups.Count(g), want.size());
                groups.Append(g, got); // appended after what the vector held
                ASSERT_EQ(got.size(), want.size() + 1);
                for (size_t i = 0; i < want.size(); ++i) {
                    const PointCloud &a = got[i + 1], &b = want[i];
                    ASSERT_TRUE(a.gpsTime == b.gpsTime && a.x == b.x && a.y == b.y && a.z == b.z &&
                                a.intensity == b.intensity && a.classification == b.classification &&
                                a.returnNumber == b.returnNumber && a.red == b.red && a.pointSourceId == b.pointSourceId)
                        << "group " << g << ", point " << i;
                }
                groups.Release(g);
            }
        }
    }
}

TEST(LasRecordGroups, RefusesWhatItCannotDeal)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("f.las");
    ASSERT_TRUE(WriteFixture(path, MakeHeader(3), MakePoints(1000, 3)));
    LasRecordGroups groups;
    // A group past the count given.
    EXPECT_FALSE(groups.Read(path, 2, Halves, 2));
    // Fewer records than the header counts.
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(bytes.size() - 34 * 10);
    const std::string shorter = dir.file("short.las");
    WriteBytes(shorter, bytes);
    EXPECT_FALSE(groups.Read(shorter, 3, Halves, 2));
    EXPECT_FALSE(groups.Read(dir.file("missing.las"), 3, Halves, 2));
    // No record in any group.
    ASSERT_TRUE(groups.Read(path, 3, [](double, double, std::vector<uint32_t>&) {}, 2));
    std::vector<PointCloud> none;
    groups.Append(1, none);
    EXPECT_EQ(groups.Count(1), 0u);
    EXPECT_TRUE(none.empty());
}

} // namespace
