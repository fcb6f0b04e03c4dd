// Reads go by what a header counts where the file holds those records: LAS 1.4 by its 64-bit
// count, whatever the legacy one says. Records a read leaves out as invalid are counted, each
// once, with the reason; every scan angle LAS 1.4 allows is valid in formats 6 to 10.
#include "LASIO.h"
#include "LasRecordBytes.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using ombrio_test::GetBytes;
using ombrio_test::PutBytes;

std::string WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Sets the scan angle of record k (of a format 6 to 10 file) in 0.006 degree steps.
void SetFineAngle(std::string& file, size_t k, int16_t steps)
{
    const size_t at = GetBytes<uint32_t>(file, 96) + k * GetBytes<uint16_t>(file, 105) + 18;
    PutBytes<int16_t>(file, at, steps);
}

TEST(LasHeaderCounts, Las14FormatsZeroToFiveAreReadByTheir64BitCount)
{
    ombrio_test::TempDir dir;
    std::string bytes = ombrio_test::GenerateRecords({4, 1});
    PutBytes<uint32_t>(bytes, 107, 1000); // legacy count; the 64-bit one says 1600
    const std::string path = WriteBytes(dir.file("legacy.las"), bytes);

    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(path));
    EXPECT_EQ(las.header.pointRecordsCount, 1600u);
    ASSERT_TRUE(las.ReadData(nullptr));
    EXPECT_EQ(las.points.size(), 1600u);
    std::vector<OmbrioIO::PointCloud> run;
    ASSERT_TRUE(las.ReadData(1000, 1000, run));
    EXPECT_EQ(run.size(), 600u);
    std::vector<int> ids = {1599};
    std::vector<OmbrioIO::XYZ> listed;
    ASSERT_TRUE(las.ReadData(ids, listed));
    EXPECT_EQ(listed.size(), 1u);

    uint64_t legacy = 0, counted = 0, held = 0;
    ASSERT_TRUE(OmbrioIO::LegacyCountDiffers(path, legacy, counted));
    EXPECT_EQ(legacy, 1000u);
    EXPECT_EQ(counted, 1600u);
    EXPECT_FALSE(OmbrioIO::UncountedRecords(path, counted, held));

    // A legacy count left 0, or equal to the 64-bit one, is no disagreement.
    for (uint32_t fine : {0u, 1600u}) {
        PutBytes<uint32_t>(bytes, 107, fine);
        EXPECT_FALSE(OmbrioIO::LegacyCountDiffers(WriteBytes(dir.file("fine.las"), bytes), legacy, counted)) << fine;
    }
}

TEST(LasHeaderCounts, WideLas14ScanAnglesAreValidAndInvalidRecordsAreCountedOnce)
{
    ombrio_test::TempDir dir;
    OmbrioIO::TakeLeftOutRecords();

    // Format 6: 300 records between 96 and 180 degrees either way (legal), 3 beyond 180.
    std::string wide = ombrio_test::GenerateRecords({4, 6});
    for (size_t k = 0; k < 300; ++k)
        SetFineAngle(wide, k * 5, int16_t((k % 2 ? -1 : 1) * (16000 + int(k) * 46)));
    SetFineAngle(wide, 1, 30000);
    SetFineAngle(wide, 2, -30000);
    for (size_t k : {3, 4, 6}) SetFineAngle(wide, k, k % 2 ? 30001 : -32768);
    const std::string widePath = WriteBytes(dir.file("wide.las"), wide);

    // Format 1: ranks beyond 90 are invalid.
    std::string narrow = ombrio_test::GenerateRecords({2, 1});
    const size_t offset = GetBytes<uint32_t>(narrow, 96);
    for (size_t k : {7, 70, 700, 1599}) narrow[offset + k * 28 + 16] = static_cast<char>(k % 2 ? 91 : -100);
    narrow[offset + 8 * 28 + 16] = static_cast<char>(-90);
    const std::string narrowPath = WriteBytes(dir.file("narrow.las"), narrow);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        OmbrioIO::CLASIO a, b;
        ASSERT_TRUE(a.LoadFile(widePath));
        ASSERT_TRUE(a.ReadData(nullptr));
        EXPECT_EQ(a.points.size(), 1597u);
        std::vector<OmbrioIO::PointCloud> run;
        ASSERT_TRUE(a.ReadData(0, 800, run));
        ASSERT_TRUE(a.ReadData(800, 800, run));
        EXPECT_EQ(run.size(), 1597u);
        ASSERT_TRUE(b.LoadFile(narrowPath));
        std::vector<OmbrioIO::XYZ> xyz;
        ASSERT_TRUE(b.ReadData(0, 1600, xyz));
        EXPECT_EQ(xyz.size(), 1596u);
    }
    const std::vector<OmbrioIO::LeftOutRecords> left = OmbrioIO::TakeLeftOutRecords();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].path, widePath);
    EXPECT_EQ(left[0].count, 3u);
    EXPECT_EQ(left[0].reason, "their scan angle lies outside -180..180 degrees");
    EXPECT_EQ(left[1].path, narrowPath);
    EXPECT_EQ(left[1].count, 4u);
    EXPECT_EQ(left[1].reason, "their scan angle rank lies outside -90..90 degrees");
    EXPECT_TRUE(OmbrioIO::TakeLeftOutRecords().empty());

    // A format that holds angles only up to 90 degrees cannot take the wide ones: records of
    // whole degrees and of values format 1 holds, but for one angle of 96 degrees.
    const size_t wideOffset = GetBytes<uint32_t>(wide, 96);
    for (size_t k = 0; k < 1600; ++k) {
        char* rec = &wide[wideOffset + k * 30];
        rec[14] = char(1 | 3 << 4);
        rec[15] = char(uint8_t(rec[15]) & 0xC7);
        rec[16] = char(k % 32);
        SetFineAngle(wide, k, int16_t((int(k % 61) - 30) * 500));
    }
    OmbrioIO::CLASIO first;
    ASSERT_TRUE(first.LoadFile(narrowPath));
    EXPECT_TRUE(OmbrioIO::WhatWriteWouldLose(first.header, WriteBytes(dir.file("whole.las"), wide)).None());
    SetFineAngle(wide, 9, 16000);
    EXPECT_EQ(OmbrioIO::WhatWriteWouldLose(first.header, WriteBytes(dir.file("one96.las"), wide)).what,
              "scan angles beyond 90 degrees");
}

} // namespace
