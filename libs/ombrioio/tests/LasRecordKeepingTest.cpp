// Points written back through WriteLas, EncodeLas and AppendLas keep every byte of the records
// they were read from, whichever read gave them; only the fields a caller changed are new. The
// waveform data their records point into go with them.
#include "LASIO.h"
#include "LasRecordBytes.h"
#include "LasRecordGroups.h"
#include "LasWaveforms.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using OmbrioIO::PointCloud;
using ombrio_test::RecordLayout;

std::string WriteBytes(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path. Binary mode keeps bytes that look like line ends as they are. A
    // failed open is not reported here.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Takes six layouts through six ways of reading. What a read gives is written in two parts, one
// through WriteLas and one through EncodeLas and AppendLas, so both writing paths must find the
// same source records again.
TEST(LasRecordKeeping, EveryReadGivesPointsThatWriteBackTheirRecords)
{
    ombrio_test::TempDir dir;
    struct Read {
        const char* name;
        std::function<bool(const std::string&, std::vector<PointCloud>&)> read;
    };
    // The reader objects are local to these lambdas and gone when the points are written, so the
    // points must lead back to their records without the object that read them.
    const Read reads[] = {
        {"whole", [](const std::string& p, std::vector<PointCloud>& out) {
             OmbrioIO::CLASIO las;
             if (!las.LoadFile(p) || !las.ReadData(nullptr)) return false;
             out = las.points;
             return true;
         }},
        {"run", [](const std::string& p, std::vector<PointCloud>& out) {
             OmbrioIO::CLASIO las;
             return las.LoadFile(p) && las.ReadData(100, 300, out);
         }},
        {"ids", [](const std::string& p, std::vector<PointCloud>& out) {
             OmbrioIO::CLASIO las;
             // The ids are out of file order and far apart, so consecutive points seldom come from
             // neighbouring records.
             std::vector<int> ids = {899, 5, 17, 400, 3};
             return las.LoadFile(p) && las.ReadData(ids, out, nullptr);
         }},
        {"box", [](const std::string& p, std::vector<PointCloud>& out) {
             return OmbrioIO::ReadData(p, 500003.5, 500012.5, 4000004.5, 4000020.5, out);
         }},
        {"circle", [](const std::string& p, std::vector<PointCloud>& out) {
             return OmbrioIO::ReadData(p, 500010.0, 4000010.0, 6.0, out);
         }},
        {"groups", [](const std::string& p, std::vector<PointCloud>& out) {
             OmbrioIO::LasRecordGroups groups;
             auto assign = [](double x, double, std::vector<uint32_t>& g) { g.push_back(x < 500015 ? 0 : 1); };
             // Group 1 is appended before group 0, so points from x = 500015 upwards come first
             // and the vector is not in file order.
             return groups.Read(p, 2, assign, 2) && groups.Append(1, out) && groups.Append(0, out);
         }},
    };
    // Old and new record formats, with and without extra bytes, and with and without an extended
    // record after the points.
    for (const RecordLayout& l : {RecordLayout{2, 0, 0, false}, RecordLayout{2, 3, 4, false},
                                  RecordLayout{4, 5, 0, false}, RecordLayout{4, 6, 0, true},
                                  RecordLayout{4, 8, 0, false}, RecordLayout{4, 10, 3, true}}) {
        const std::string bytes = ombrio_test::GenerateRecords(l);
        const std::string in = WriteBytes(dir.file(ombrio_test::LayoutName(l) + ".las"), bytes);
        OmbrioIO::CLASIO input;
        ASSERT_TRUE(input.LoadFile(in));
        for (const Read& r : reads) {
            SCOPED_TRACE(ombrio_test::LayoutName(l) + " " + r.name);
            std::vector<PointCloud> points;
            ASSERT_TRUE(r.read(in, points));
            // An empty result would prove nothing, and the half + 1 below would then step past the
            // end of the vector.
            ASSERT_FALSE(points.empty());
            const std::string out = dir.file("out.las");
            // The first half written whole, the rest appended through an encoding.
            const size_t half = points.size() / 2;
            OmbrioIO::CLASIO writer;
            writer.header = input.header;
            // One more than half keeps the first part from being empty: five points split into
            // three and two, a single point into one and none.
            writer.points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(half + 1));
            ASSERT_TRUE(writer.WriteLas(out));
            std::vector<PointCloud> rest(points.begin() + static_cast<std::ptrdiff_t>(half + 1), points.end());
            OmbrioIO::EncodedPoints encoded;
            ASSERT_TRUE(OmbrioIO::EncodeLas(input.header, rest, encoded));
            ASSERT_TRUE(OmbrioIO::AppendLas(out, writer.header, encoded));
            // The count expected is that of the points read, since box, circle and ids give a part
            // of the input.
            ombrio_test::ExpectRecordsKept(bytes, out, {}, points.size());
        }
    }
}

// Waveform data packets after the points travel with the records written through WriteLas and
// AppendLas, found by the header's start field.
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
        // Byte 227 of the header holds the 64-bit start of the waveform data. It is zeroed in the
        // copy while the generated bytes keep theirs, so the checks below still have a reference
        // with a usable start.
        if (c.startZeroed) ombrio_test::PutBytes<uint64_t>(bytes, 227, 0);
        const std::string in = WriteBytes(dir.file("in.las"), bytes);
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(in));
        // This must hold for the zeroed start too, where the header's start field alone says
        // nothing.
        EXPECT_TRUE(OmbrioIO::HoldsWaveformData(las.header));
        ASSERT_TRUE(las.ReadData(nullptr));
        ASSERT_EQ(las.points.size(), 1600u);

        // Written in two chunks: the waveform data move behind the appended records.
        const std::string out = dir.file("out.las");
        OmbrioIO::CLASIO writer;
        writer.header = las.header;
        // 700 of the 1600 points go out here and the other 900 through AppendLas, so the append
        // has waveform data to move.
        writer.points.assign(las.points.begin(), las.points.begin() + 700);
        ASSERT_TRUE(writer.WriteLas(out));
        // Checked before the append as well, so that a wrong start from WriteLas is not hidden by
        // the one AppendLas writes later.
        ombrio_test::ExpectWaveformsResolve({generated}, ombrio_test::FileBytes(out));
        std::vector<PointCloud> rest(las.points.begin() + 700, las.points.end());
        ASSERT_TRUE(OmbrioIO::AppendLas(out, writer.header, rest));
        const std::string written = ombrio_test::FileBytes(out);
        ombrio_test::ExpectWaveformsResolve({generated}, written);
        const ombrio_test::Stored a = ombrio_test::Parse(bytes), b = ombrio_test::Parse(written);
        // The input with its zeroed start can serve here, because records and tail are compared
        // and the header is not.
        EXPECT_TRUE(a.records == b.records);
        EXPECT_EQ(a.tail, b.tail);
        // In 1.4 the 64-bit field at byte 235 gives the first extended record. The waveform data
        // are that record, so both starts must name the same place, also after the append has
        // moved it.
        if (c.layout.minor == 4) {
            EXPECT_EQ(ombrio_test::GetBytes<uint64_t>(written, 235), ombrio_test::GetBytes<uint64_t>(written, 227));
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
    // A header's record length longer than its format's keeps the bytes after the fields: a
    // caller that changes the format states the new length.
    las.header.dataFormatId = 1;
    // Format 4 records take 57 bytes and format 1 records 28. With the old length, 29 bytes past
    // the fields would be kept in each record.
    las.header.dataRecordLength = 28;
    const std::string out = dir.file("out.las");
    ASSERT_TRUE(las.WriteLas(out));
    const std::string written = ombrio_test::FileBytes(out);
    // The field at byte 96 is the offset of the point data. Adding 1600 * 28 = 44800 bytes must
    // give the exact file size, which leaves no room for waveform data behind the last record.
    EXPECT_EQ(written.size(), ombrio_test::GetBytes<uint32_t>(written, 96) + 1600u * 28);
    EXPECT_EQ(ombrio_test::GetBytes<uint64_t>(written, 227), 0u);
    // Mask 6 covers bits 1 and 2 of the global encoding, which say whether waveform data lie
    // inside or outside the file. Both must be clear once the records hold no wave packets.
    EXPECT_EQ(ombrio_test::GetBytes<uint16_t>(written, 6) & 6, 0);
    OmbrioIO::CLASIO back;
    ASSERT_TRUE(back.LoadFile(out));
    EXPECT_FALSE(OmbrioIO::HoldsWaveformData(back.header));
}

// Records past a header's count are found before whatever follows the points, and told from a
// few bytes too short for a record.
TEST(LasWaveform, RecordsPastTheCountAreFoundBeforeWaveformDataAndExtendedRecords)
{
    ombrio_test::TempDir dir;
    // Lowers the count in the header and leaves the records alone. The string is taken by value,
    // so the generated bytes stay whole. Byte 107 holds the 32-bit count; a 1.4 header, told by
    // its minor version at byte 25, has a 64-bit one at byte 247 that must agree.
    auto counted = [](std::string b, uint64_t n) {
        ombrio_test::PutBytes<uint32_t>(b, 107, uint32_t(n));
        if (b[25] == 4) ombrio_test::PutBytes<uint64_t>(b, 247, n);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool uncounted;
    };
    // Format 1 records take 28 bytes, so the 27 bytes added in the second case are one short of a
    // further record and must not count as one.
    const std::string plain = ombrio_test::GenerateRecords({2, 1});
    const Case cases[] = {
        {"1000 of 1600 counted", counted(plain, 1000), true},
        {"all counted, a few bytes after", plain + std::string(27, '\x7f'), false},
        {"waveform data after", ombrio_test::GenerateWaveforms({3, 4}), false},
        {"1000 counted, waveform data after", counted(ombrio_test::GenerateWaveforms({3, 4}), 1000), true},
        {"1000 counted, an extended record after", counted(ombrio_test::GenerateRecords({4, 6, 0, true}), 1000), true},
        {"1.4 with waveform data as an extended record, 1000 counted", counted(ombrio_test::GenerateWaveforms({4, 9}), 1000),
         true},
        {"1.4, 1000 of 1600 counted", counted(ombrio_test::GenerateRecords({4, 6}), 1000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path. Opening it for writing truncates it, so no bytes of a longer
        // earlier case stay behind the points.
        const std::string path = WriteBytes(dir.file("f.las"), c.bytes);
        uint64_t declared = 0, held = 0;
        EXPECT_EQ(OmbrioIO::UncountedRecords(path, declared, held), c.uncounted);
        // The two numbers are checked just where records are uncounted; nothing is asked of them
        // otherwise.
        if (c.uncounted) {
            EXPECT_EQ(declared, 1000u);
            EXPECT_EQ(held, 1600u);
        }
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(path));
        ASSERT_TRUE(las.ReadData(nullptr));
        // Reading keeps to the header: with 1000 of 1600 records counted, 1000 points are read and
        // the surplus is left alone.
        EXPECT_EQ(las.points.size(), size_t(las.header.pointRecordsCount));
    }
    // Takes out whatever the cases above may have left, so the empty list expected below speaks
    // for the missing file alone.
    OmbrioIO::TakeLasRefusals();
    uint64_t declared = 0, held = 0;
    EXPECT_FALSE(OmbrioIO::UncountedRecords(dir.file("missing.las"), declared, held));
    EXPECT_TRUE(OmbrioIO::TakeLasRefusals().empty());
}

TEST(LasRecordKeeping, ChangedFieldsAreWrittenAndTheRestKept)
{
    ombrio_test::TempDir dir;
    // Formats 1 and 6 stand for the two record shapes: class and scan angle lie at other bytes and
    // have other widths from format 6 on.
    for (int format : {1, 6}) {
        SCOPED_TRACE(format);
        const std::string bytes = ombrio_test::GenerateRecords(RecordLayout{4, format, 2, false});
        const std::string in = WriteBytes(dir.file("in.las"), bytes);
        OmbrioIO::CLASIO las;
        ASSERT_TRUE(las.LoadFile(in) && las.ReadData(nullptr));
        for (PointCloud& p : las.points) {
            p.z += 1.25;
            p.classification = 2;
            p.scanAngleRank = 45;
        }
        const std::string out = dir.file("out.las");
        ASSERT_TRUE(las.WriteLas(out));
        // Coordinates, class and scan angle are the points'; every other bit is the record's.
        std::string changed(20, '\0');
        // Bytes 8 to 11 are the stored z. A set bit in this mask means the point's new value may
        // differ from the record there.
        changed[8] = changed[9] = changed[10] = changed[11] = static_cast<char>(0xFF);
        if (format < 6) {
            // Below format 6 the class is the low five bits of byte 15, and its top three bits are
            // flags that must survive. Byte 16 is the scan angle in whole degrees.
            changed[15] = 0x1F, changed[16] = static_cast<char>(0xFF);
        } else {
            // From format 6 on the class fills byte 16 and the scan angle is a 16-bit number in
            // bytes 18 and 19.
            changed[16] = changed[18] = changed[19] = static_cast<char>(0xFF);
        }
        const ombrio_test::Stored a = ombrio_test::Parse(bytes), b = ombrio_test::Parse(ombrio_test::FileBytes(out));
        ASSERT_EQ(a.records.size(), b.records.size());
        for (size_t i = 0; i < a.records.size(); ++i) {
            for (size_t k = 0; k < a.records[i].size(); ++k) {
                // Bytes past the mask, such as GPS time and the extra bytes, get 0 and are
                // compared whole. For byte 15 in format 1 the mask 0x1F leaves the bits 0xE0 to
                // compare.
                const auto m = static_cast<uint8_t>(k < changed.size() ? changed[k] : 0);
                ASSERT_EQ(uint8_t(a.records[i][k]) & ~m, uint8_t(b.records[i][k]) & ~m) << "record " << i << " byte " << k;
            }
            // The stored z is a whole number of scale steps: 1.25 at a step of 0.01 makes 125.
            EXPECT_EQ(ombrio_test::GetBytes<int32_t>(b.records[i], 8), ombrio_test::GetBytes<int32_t>(a.records[i], 8) + 125);
            EXPECT_EQ(uint8_t(b.records[i][format < 6 ? 15 : 16]) & (format < 6 ? 0x1F : 0xFF), 2);
            // The newer formats store the angle in steps of 0.006 degrees, so 45 becomes 7500;
            // rounding takes up the floating-point error of the product.
            if (format < 6)
                EXPECT_EQ(int8_t(b.records[i][16]), 45);
            else
                EXPECT_EQ(std::lround(ombrio_test::GetBytes<int16_t>(b.records[i], 18) * 0.006), 45);
        }
        EXPECT_EQ(a.vlrs, b.vlrs) << "the extra bytes' description is kept";
    }
}

// Each point encoded alone: no run of records, no record held in memory.
std::string EncodedOneByOne(const OmbrioIO::PointHeader& h, const std::vector<PointCloud>& points)
{
    std::string out;
    for (const PointCloud& p : points) {
        OmbrioIO::EncodedPoints e;
        // A failure gives an empty string, which the callers' comparisons with a non-empty
        // encoding then report.
        if (!OmbrioIO::EncodeLas(h, {p}, e)) return {};
        out.append(e.records.begin(), e.records.end());
    }
    return out;
}

// Encodes one deliberately disordered list of points in three ways and wants the same bytes from
// each. The point-by-point encoding is the reference, as it cannot profit from neighbouring
// points.
TEST(LasRecordKeeping, EncodingsFromHeldRecordsAndRunsMatchPointByPoint)
{
    ombrio_test::TempDir dir;
    for (const RecordLayout& l : {RecordLayout{2, 1, 0, false}, RecordLayout{4, 6, 3, true}}) {
        SCOPED_TRACE(ombrio_test::LayoutName(l));
        const std::string in = WriteBytes(dir.file(ombrio_test::LayoutName(l) + ".las"), ombrio_test::GenerateRecords(l));
        OmbrioIO::CLASIO input;
        ASSERT_TRUE(input.LoadFile(in));
        OmbrioIO::LasRecordGroups groups;
        auto assign = [](double x, double, std::vector<uint32_t>& g) { g.push_back(x < 500015 ? 0 : 1); };
        std::vector<PointCloud> held, other;
        ASSERT_TRUE(groups.Read(in, 2, assign, 2) && groups.Append(1, held) && groups.Append(0, other));
        // The steps below take 40 points from the end of this group and insert at positions up to
        // 110, so it must be large enough.
        ASSERT_GT(held.size(), 300u);
        // The held group's points with some skipped, a stretch backwards, points of the other
        // group, points read from no file and a changed one.
        std::vector<PointCloud> points;
        // Leaves out indices 3, 10, 17 and so on, which breaks the file order into runs of at most
        // six records.
        for (size_t i = 0; i < held.size(); ++i)
            if (i % 7 != 3) points.push_back(held[i]);
        points.insert(points.end(), held.rbegin(), held.rbegin() + 40);
        // These belong to group 0, while the encoding below is asked of group 1.
        points.insert(points.end(), other.begin(), other.begin() + 30);
        for (int k = 0; k < 3; ++k) {
            // The positions rise, 100, 105 and 110, so a later insertion does not shift an earlier
            // one and the next line hits the point just inserted.
            points.insert(points.begin() + 100 + k * 5, held[k]);
            points[static_cast<size_t>(100 + k * 5)].source = 0;
        }
        // Point 10 lies in an ordinary stretch of held records, so one changed point sits among
        // unchanged neighbours.
        points[10].z += 2;
        points[10].classification = 5;
        const std::string expected = EncodedOneByOne(input.header, points);
        // Rules out an empty reference from a failed encoding before anything is compared with it.
        ASSERT_EQ(expected.size(), points.size() * input.header.dataRecordLength);
        OmbrioIO::EncodedPoints fromFile, fromMemory;
        ASSERT_TRUE(OmbrioIO::EncodeLas(input.header, points, fromFile));
        ASSERT_TRUE(groups.Encode(1, input.header, points, fromMemory));
        EXPECT_EQ(std::string(fromFile.records.begin(), fromFile.records.end()), expected);
        EXPECT_EQ(std::string(fromMemory.records.begin(), fromMemory.records.end()), expected);
        // Written for another format, the fields its records hold are carried alike.
        OmbrioIO::PointHeader other3 = input.header;
        other3.dataFormatId = 3;
        other3.dataRecordLength = 34;
        // The same result object is used again, so Encode must replace the records of the previous
        // call, not add to them.
        ASSERT_TRUE(groups.Encode(1, other3, points, fromMemory));
        EXPECT_EQ(std::string(fromMemory.records.begin(), fromMemory.records.end()), EncodedOneByOne(other3, points));
    }
}

// Points whose source file has been swapped must still be written, without taking bits from the
// new file. In format 6 the low six bits of byte 15 are the class flags and the scanner channel;
// the last check wants them zero.
TEST(LasRecordKeeping, PointsOfAFileReplacedSinceTheirReadAreWrittenFromTheirFields)
{
    ombrio_test::TempDir dir;
    const std::string bytes = ombrio_test::GenerateRecords(RecordLayout{4, 6, 0, false});
    const std::string in = WriteBytes(dir.file("in.las"), bytes);
    OmbrioIO::CLASIO las;
    ASSERT_TRUE(las.LoadFile(in) && las.ReadData(nullptr));
    // Another file under the same name: its records are no longer those the points came from.
    std::filesystem::remove(in);
    // The layout differs from the first by its extended record, so the path now names a file with
    // other contents.
    WriteBytes(in, ombrio_test::GenerateRecords(RecordLayout{4, 6, 0, true}));
    const std::string out = dir.file("out.las");
    ASSERT_TRUE(las.WriteLas(out));
    OmbrioIO::CLASIO check;
    ASSERT_TRUE(check.LoadFile(out) && check.ReadData(nullptr));
    ASSERT_EQ(check.points.size(), las.points.size());
    for (size_t i = 0; i < las.points.size(); ++i) {
        const PointCloud &a = las.points[i], &b = check.points[i];
        // Coordinates are compared exactly: writing and reading back must land on the same stored
        // numbers.
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.gpsTime == b.gpsTime && a.intensity == b.intensity &&
                    a.classification == b.classification && a.returnNumber == b.returnNumber)
            << "point " << i;
    }
    // No flag bit comes from the other file's records.
    for (const std::string& rec : ombrio_test::Parse(ombrio_test::FileBytes(out)).records)
        ASSERT_EQ(uint8_t(rec[15]) & 0x3F, 0);
}

} // namespace
