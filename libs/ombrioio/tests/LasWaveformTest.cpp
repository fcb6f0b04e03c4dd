// Waveform data packets after the points travel with the records written through WriteLas and
// AppendLas, found by the header's start field; and records past a header's count are told
// from what legitimately follows the points.
#include "LASIO.h"
#include "LasWaveforms.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::ExpectWaveformsResolve;
using ombrio_test::GetBytes;
using ombrio_test::PutBytes;

std::string WriteBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the path is returned and loaded. Binary mode prevents line-end translation.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Loads a file with waveform data, writes its points in two parts and checks after both that the
// records still lead to their waveforms.
TEST(LasWaveform, WriteAndAppendCarryTheWaveformDataWithTheirStart)
{
    ombrio_test::TempDir dir;
    struct Case {
        const char* name;
        ombrio_test::WaveformLayout layout;
        bool startZeroed; // as files written before the start field was kept
    };
    const Case cases[] = {
        {"1.3 format 4", {3, 4}, false}, {"1.3 format 5", {3, 5}, false}, {"1.4 format 4", {4, 4}, false},
        {"1.4 format 9", {4, 9}, false}, {"1.4 format 10", {4, 10}, false}, {"1.4, start 0", {4, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string generated = ombrio_test::GenerateWaveforms(c.layout);
        std::string bytes = generated;
        // The 64-bit field at byte 227 is the start of the waveform data. It is cleared in the
        // copy alone; the generated bytes remain the reference for the checks.
        if (c.startZeroed) PutBytes<uint64_t>(bytes, 227, 0);
        const std::string in = WriteBytes(dir.file("in.las"), bytes);
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(in));
        EXPECT_TRUE(OmbrioIO::HoldsWaveformData(las.header));
        ASSERT_TRUE(las.ReadData(nullptr));
        ASSERT_EQ(las.points.size(), 1600u);

        // Written in two chunks: the waveform data move behind the appended records.
        const std::string out = dir.file("out.las");
        OmbrioIO::CLASIO writer;
        writer.header = las.header;
        // The first 700 points are written here and the remaining 900 appended, so the data stored
        // behind the first part have to make way.
        writer.points.assign(las.points.begin(), las.points.begin() + 700);
        ASSERT_TRUE(writer.WriteLas(out));
        // A check between the two writes tells a fault of WriteLas from one of AppendLas.
        ExpectWaveformsResolve({generated}, ombrio_test::FileBytes(out));
        std::vector<PointCloud> rest(las.points.begin() + 700, las.points.end());
        ASSERT_TRUE(OmbrioIO::AppendLas(out, writer.header, rest));
        const std::string written = ombrio_test::FileBytes(out);
        ExpectWaveformsResolve({generated}, written);
        const ombrio_test::Stored a = ombrio_test::Parse(bytes), b = ombrio_test::Parse(written);
        EXPECT_TRUE(a.records == b.records);
        EXPECT_EQ(a.tail, b.tail);
        // The 64-bit field at byte 235 exists from 1.4 on and gives the first extended record.
        // Here that record is the waveform data, so the two starts must be equal.
        if (c.layout.minor == 4) {
            EXPECT_EQ(GetBytes<uint64_t>(written, 235), GetBytes<uint64_t>(written, 227));
        }
        const std::string check = ombrio_test::LasCheck(out);
        EXPECT_NE(check.find("PASS"), std::string::npos) << check;
    }
}

TEST(LasWaveform, AnOutputWithoutWavePacketsLeavesTheWaveformDataOut)
{
    ombrio_test::TempDir dir;
    const std::string bytes = ombrio_test::GenerateWaveforms({3, 4});
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(WriteBytes(dir.file("in.las"), bytes)));
    ASSERT_TRUE(las.ReadData(nullptr));
    las.header.dataFormatId = 1;
    const std::string out = dir.file("out.las");
    ASSERT_TRUE(las.WriteLas(out));
    const std::string written = ombrio_test::FileBytes(out);
    // The offset of the points, at byte 96, plus 1600 records of 28 bytes, 44800 in all, must be
    // the whole file: nothing follows the last record.
    EXPECT_EQ(written.size(), GetBytes<uint32_t>(written, 96) + 1600u * 28);
    EXPECT_EQ(GetBytes<uint64_t>(written, 227), 0u);
    // Bits 1 and 2 of the global encoding announce waveform data inside or outside the file, so
    // neither may stay set.
    EXPECT_EQ(GetBytes<uint16_t>(written, 6) & 6, 0);
    OmbrioIO::CLASIO back;
    ASSERT_TRUE(back.LoadFile(out));
    EXPECT_FALSE(OmbrioIO::HoldsWaveformData(back.header));
}

TEST(LasWaveform, RecordsPastTheCountOnlyWhereNothingKnownFollowsThePoints)
{
    ombrio_test::TempDir dir;
    // Changes the header's count without touching the records. The 32-bit count is at byte 107,
    // and a 1.4 header has a 64-bit one at byte 247 as well. The copy taken by value leaves the
    // caller's bytes alone.
    auto counted = [](std::string b, uint64_t n) {
        PutBytes<uint32_t>(b, 107, uint32_t(n));
        if (b[25] == 4) PutBytes<uint64_t>(b, 247, n);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool uncounted;
    };
    // A format 1 record is 28 bytes long; the 27 bytes appended below therefore fall one short of
    // a record.
    const std::string plain = ombrio_test::GenerateRecords({2, 1});
    const Case cases[] = {
        {"1000 of 1600 counted", counted(plain, 1000), true},
        {"all counted, a few bytes after", plain + std::string(27, '\x7f'), false},
        {"waveform data after", ombrio_test::GenerateWaveforms({3, 4}), false},
        {"1000 counted, waveform data after", counted(ombrio_test::GenerateWaveforms({3, 4}), 1000), false},
        {"1000 counted, an extended record after", counted(ombrio_test::GenerateRecords({4, 6, 0, true}), 1000), false},
        {"1.4, 1000 of 1600 counted", counted(ombrio_test::GenerateRecords({4, 6}), 1000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is shared by the cases, and opening it truncates the file, so a shorter case
        // keeps nothing of a longer one.
        const std::string path = WriteBytes(dir.file("f.las"), c.bytes);
        uint64_t declared = 0, held = 0;
        EXPECT_EQ(OmbrioIO::UncountedRecords(path, declared, held), c.uncounted);
        if (c.uncounted) {
            EXPECT_EQ(declared, 1000u);
            EXPECT_EQ(held, 1600u);
        }
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(path));
        ASSERT_TRUE(las.ReadData(nullptr));
        // The header's count decides how many points are read, even where the file holds more
        // records.
        EXPECT_EQ(las.points.size(), size_t(las.header.pointRecordsCount));
    }
    // Empties the list first, so that the last check concerns the missing file alone.
    OmbrioIO::TakeLasRefusals();
    uint64_t declared = 0, held = 0;
    EXPECT_FALSE(OmbrioIO::UncountedRecords(dir.file("missing.las"), declared, held));
    EXPECT_TRUE(OmbrioIO::TakeLasRefusals().empty());
}

} // namespace
