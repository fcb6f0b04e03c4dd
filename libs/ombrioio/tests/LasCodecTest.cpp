// The LAS codec on fixtures made in code: round trips, reads, bad input and the writers.
#include "LASIO.h"

#include "RecordingProgress.h"
#include "LasFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace las_test;
using OmbrioIO::CLASIO;
using OmbrioIO::PointCloud;
using OmbrioIO::XYZ;
namespace fs = std::filesystem;

namespace {

using CountingProgress = ombrio_test::RecordingProgress;

// Compares a point read back, `a`, with the point that was written, `b`. `format` is the format
// the file really has, so fields that format lacks are expected as zero even where `b` holds a
// value.
void ExpectSamePoint(const PointCloud& a, const PointCloud& b, int format, double scale)
{
    // Coordinates are stored as whole multiples of the scale, so rounding may move each by half a
    // step: 0.005 at a scale of 0.01. The extra 1e-9 absorbs floating-point error at exactly half
    // a step.
    EXPECT_NEAR(a.x, b.x, scale / 2 + 1e-9);
    EXPECT_NEAR(a.y, b.y, scale / 2 + 1e-9);
    EXPECT_NEAR(a.z, b.z, scale / 2 + 1e-9);
    EXPECT_EQ(a.intensity, b.intensity);
    EXPECT_EQ(a.returnNumber, b.returnNumber);
    EXPECT_EQ(a.numberOfReturns, b.numberOfReturns);
    EXPECT_EQ(a.classification, b.classification);
    EXPECT_EQ(a.userData, b.userData);
    EXPECT_EQ(a.scanAngleRank, b.scanAngleRank);
    EXPECT_EQ(a.flightLineEdge, b.flightLineEdge);
    EXPECT_EQ(a.scanDirection, b.scanDirection);
    EXPECT_EQ(a.pointSourceId, b.pointSourceId);
    // Formats 0 and 2 have no GPS time in their records, so the reader must leave it at 0.0
    // instead of picking up neighbouring bytes.
    const bool gps = format != 0 && format != 2;
    EXPECT_EQ(a.gpsTime, gps ? b.gpsTime : 0.0);
    const bool rgb = format == 2 || format == 3 || format == 5 || format == 7 || format == 8 || format == 10;
    EXPECT_EQ(a.red, rgb ? b.red : 0);
    EXPECT_EQ(a.green, rgb ? b.green : 0);
    EXPECT_EQ(a.blue, rgb ? b.blue : 0);
}

// Runs `fn` and returns what it printed to stdout. Google Test allows one stdout capture at a
// time, so calls must not be nested. An ASSERT inside `fn` leaves only the lambda, not the test.
std::string Captured(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

} // namespace

// Every point format written and read back: fields, record length, version and layout.
TEST(LasCodec, RoundTripEveryFormat)
{
    ombrio_test::TempDir dir;
    const auto pts = MakePoints(257, 7);
    struct Case {
        int format, minorIn, minorOut, recordLength, headerSize;
    };
    // `minorIn` is the version asked for and `minorOut` the one written: a format newer than the
    // version raises it, so format 4 asked for as 1.2 becomes 1.3 and format 6 becomes 1.4. The
    // last row asks for format 11, which is written as format 3 with its 34-byte records.
    const Case cases[] = {{0, 2, 2, 20, 227},  {1, 0, 0, 28, 227},  {2, 1, 1, 26, 227},  {3, 2, 2, 34, 227},
                          {4, 2, 3, 57, 235},  {5, 3, 3, 63, 235},  {6, 2, 4, 30, 375},  {7, 4, 4, 36, 375},
                          {8, 4, 4, 38, 375},  {9, 4, 4, 59, 375},  {10, 4, 4, 67, 375}, {11, 2, 2, 34, 227}};
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        const std::string path = dir.file("f" + std::to_string(c.format) + ".las");
        OmbrioIO::PointHeader h = MakeHeader(c.format, c.minorIn, 0.01, 500);
        h.pointRecordsCount = 99999; // ignored: counts come from the points
        // A wrong extent as well: the check of `minX` below fails if the writer copies the
        // caller's value instead of taking it from the points.
        h.minX = -1;
        ASSERT_TRUE(WriteFixture(path, h, pts));
        CLASIO io;
        ASSERT_TRUE(io.LoadFile(path));
        const int format = c.format > 10 ? 3 : c.format;
        EXPECT_EQ(io.header.dataFormatId, format);
        EXPECT_EQ(io.header.versionMinor, c.minorOut);
        EXPECT_EQ(io.header.dataRecordLength, c.recordLength);
        EXPECT_EQ(io.header.headerSize, c.headerSize);
        // With no variable length records the points follow the header directly, except in version
        // 1.0, where two more bytes come between: 227 + 2 = 229.
        EXPECT_EQ(io.header.dataOffset, c.headerSize + (c.minorOut == 0 ? 2u : 0u));
        EXPECT_EQ(io.header.softwareId, "Ombrio");
        EXPECT_EQ(io.header.systemId, "fixture");
        EXPECT_EQ(io.header.pointRecordsCount, pts.size());
        // The exact size shows that nothing is padded or left over after the last record. For
        // format 0 that is 227 + 257 * 20 = 5367 bytes.
        EXPECT_EQ(fs::file_size(path), io.header.dataOffset + pts.size() * c.recordLength);
        ASSERT_TRUE(io.ReadData(nullptr));
        ASSERT_EQ(io.points.size(), pts.size());
        double minX = pts[0].x, maxY = pts[0].y;
        uint32_t firstReturns = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            ExpectSamePoint(io.points[i], pts[i], format, 0.01);
            minX = std::min(minX, pts[i].x);
            maxY = std::max(maxY, pts[i].y);
            firstReturns += pts[i].returnNumber == 1;
        }
        // Half a scale step of tolerance lets the header hold the extent of either the original or
        // the rounded coordinates.
        EXPECT_NEAR(io.header.minX, minX, 0.005);
        EXPECT_NEAR(io.header.maxY, maxY, 0.005);
        // Slot 0 counts the points whose return number is 1, so the array is indexed by return
        // number minus one.
        EXPECT_EQ(io.header.pointRecordsByReturn[0], firstReturns);
    }
}

// Puts one ordinary, one dropped and one extended record through the writer and the reader. The
// ordinary record goes between header and points, the extended one is flagged as such when read
// back, and the order of the kept records does not change.
TEST(LasCodec, SpatialReferenceRecordsWrittenBackByteForByte)
{
    ombrio_test::TempDir dir;
    OmbrioIO::PointHeader h = MakeHeader(6, 4);
    OmbrioIO::VariableLengthRecord keys;
    keys.userId = "LASF_Projection";
    keys.recordId = 34735;
    keys.description = "GeoKeyDirectoryTag";
    keys.data = {1, 0, 1, 0, 0, 0, 1, 0, 0, 4, 0, 0, 1, 0, 2, 0};
    OmbrioIO::VariableLengthRecord wkt;
    wkt.userId = "LASF_Projection";
    wkt.recordId = 2112;
    wkt.extended = true;
    const std::string text = "PROJCS[\"fixture\"]";
    wkt.data.assign(text.begin(), text.end());
    // The stored text ends in a zero byte, which `GetWKT` must leave out, since its result is
    // compared with `text` below.
    wkt.data.push_back(0);
    OmbrioIO::VariableLengthRecord extraBytes; // dropped: written records have no extra bytes
    extraBytes.userId = "LASF_Spec";
    extraBytes.recordId = 4;
    extraBytes.data.assign(192, 0);
    h.srs.records = {keys, extraBytes, wkt};
    const std::string path = dir.file("srs.las");
    ASSERT_TRUE(WriteFixture(path, h, MakePoints(10, 1)));
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    // Only the ordinary record is counted here: the extended one is counted separately and the
    // extra-bytes record was dropped.
    EXPECT_EQ(io.header.recordsCount, 1u);
    // The point data starts after the 375-byte header, one 54-byte record header and its 16 bytes
    // of data, at 445. An extended record does not move this offset.
    EXPECT_EQ(io.header.dataOffset, 375u + 54u + keys.data.size());
    ASSERT_EQ(io.header.srs.records.size(), 2u);
    EXPECT_EQ(io.header.srs.records[0].data, keys.data);
    EXPECT_EQ(io.header.srs.records[0].description, "GeoKeyDirectoryTag");
    EXPECT_TRUE(io.header.srs.records[1].extended);
    EXPECT_EQ(io.header.srs.GetWKT(), text);
    ASSERT_TRUE(io.ReadData(nullptr));
    EXPECT_EQ(io.points.size(), 10u);
}

// Run reads: the clamp of the full-record read, the refusal of the XYZ read, start limits.
TEST(LasCodec, RunReads)
{
    ombrio_test::TempDir dir;
    const std::string four = dir.file("four.las"), twelve = dir.file("twelve.las");
    ASSERT_TRUE(WriteFixture(four, MakeHeader(1), MakePoints(4, 2)));
    ASSERT_TRUE(WriteFixture(twelve, MakeHeader(1), MakePoints(12, 3)));
    struct Case {
        const std::string* file;
        int start, count;
        bool ok;
        size_t points;
        bool okXYZ;
        size_t xyz;
    };
    // The two reads differ when more is asked for than the file holds. For 10 points from a file
    // of 4, the full read gives 4 and the XYZ read refuses. For 10 from start 3 in a file of 12,
    // both give the 9 that remain. A negative start, a start at the point count and a count of
    // zero are refused by both.
    const Case cases[] = {
        {&four, 0, 10, true, 4, false, 0},   {&twelve, 3, 10, true, 9, true, 9}, {&twelve, 12, 1, false, 0, false, 0},
        {&twelve, -1, 5, false, 0, false, 0}, {&twelve, 0, 0, false, 0, false, 0}, {&twelve, 11, 1, true, 1, true, 1},
        {&four, 1, 2, true, 2, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.file + " start " + std::to_string(c.start) + " count " + std::to_string(c.count));
        CLASIO io;
        ASSERT_TRUE(io.LoadFile(*c.file));
        // One element is there beforehand, so the sizes below show both that a read appends and
        // that a refused read leaves the vector's size alone.
        std::vector<PointCloud> out(1); // reads append
        std::vector<XYZ> xyz(1);
        EXPECT_EQ(io.ReadData(c.start, c.count, out), c.ok);
        EXPECT_EQ(out.size(), 1 + c.points);
        EXPECT_EQ(io.ReadData(c.start, c.count, xyz), c.okXYZ);
        EXPECT_EQ(xyz.size(), 1 + c.xyz);
    }
}

// Sequential reads leave out invalid records but still count them as progress, while a read by
// index list hands them over. The damage is made in the file's bytes, after a normal write.
TEST(LasCodec, InvalidPointsDroppedButStepped)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("invalid.las");
    auto pts = MakePoints(10, 4);
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), pts));
    // A scan angle rank of 120 degrees makes points 3 and 7 invalid.
    std::vector<uint8_t> b = ReadBytes(path);
    // The header keeps the start of the point data at byte 96. Reading it from there spares the
    // test from assuming how long the header and its records are.
    const size_t off = Get<uint32_t>(b, 96);
    // Format 1 records are 28 bytes long with the scan angle rank at byte 16, so point 3 is
    // changed at `off` + 100.
    b[off + 3 * 28 + 16] = 120;
    b[off + 7 * 28 + 16] = 120;
    WriteBytes(path, b);
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    CountingProgress progress;
    ASSERT_TRUE(io.ReadData(&progress));
    EXPECT_EQ(io.points.size(), 8u);
    // Progress covers all ten records passed, not the eight kept; otherwise a bar would stop short
    // of its end on files with invalid points.
    EXPECT_EQ(progress.steps, 10);
    EXPECT_EQ(progress.stepNum, 10);
    std::vector<PointCloud> run;
    ASSERT_TRUE(io.ReadData(0, 10, run));
    EXPECT_EQ(run.size(), 8u);
    // The index-list read takes listed points as stored.
    std::vector<int> ids{3};
    std::vector<PointCloud> listed;
    ASSERT_TRUE(io.ReadData(ids, listed, nullptr));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].scanAngleRank, 120);
}

// Entries of an index list are handled one by one: a repeated index gives the point again, and an
// index outside the file is skipped without failing the read.
TEST(LasCodec, IndexListReads)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("ten.las");
    const auto pts = MakePoints(10, 5);
    ASSERT_TRUE(WriteFixture(path, MakeHeader(3), pts));
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    std::vector<int> ids{5, -1, 5, 999999};
    std::vector<PointCloud> out;
    CountingProgress progress;
    ASSERT_TRUE(io.ReadData(ids, out, &progress));
    ASSERT_EQ(out.size(), 2u);
    ExpectSamePoint(out[0], pts[5], 3, 0.01);
    ExpectSamePoint(out[1], pts[5], 3, 0.01);
    // Progress steps once for each list entry, including the two that were skipped.
    EXPECT_EQ(progress.steps, 4);
    std::vector<XYZ> xyz;
    ASSERT_TRUE(io.ReadData(ids, xyz));
    ASSERT_EQ(xyz.size(), 2u);
    EXPECT_NEAR(xyz[1].y, pts[5].y, 0.005);
}

// An object with no file loaded refuses each kind of read without printing, and a failed load
// leaves the previously loaded path and header in place, so the object stays usable.
TEST(LasCodec, ReadsBeforeLoadAndFailedLoadKeepState)
{
    CLASIO empty;
    std::vector<PointCloud> out;
    std::vector<XYZ> xyz;
    std::vector<int> ids{0};
    const std::string printed = Captured([&] {
        EXPECT_FALSE(empty.ReadData(nullptr));
        EXPECT_FALSE(empty.ReadData(0, 1, out));
        EXPECT_FALSE(empty.ReadData(0, 1, xyz));
        EXPECT_FALSE(empty.ReadData(ids, out, nullptr));
        EXPECT_FALSE(empty.ReadData(ids, xyz));
        EXPECT_FALSE(empty.ReadGridSeek(0, 1, 0, 1, ids));
    });
    EXPECT_EQ(printed, ""); // no file was touched

    ombrio_test::TempDir dir;
    const std::string path = dir.file("a.las");
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), MakePoints(3, 6)));
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    const std::string missing = Captured([&] { EXPECT_FALSE(io.LoadFile(dir.file("missing.las"))); });
    EXPECT_EQ(missing, "Unable to Open LAS file!\n");
    EXPECT_EQ(io.path, path);
    EXPECT_EQ(io.header.pointRecordsCount, 3u);

    // The copy must own its list of records: adding one to the copy may not show up in the
    // original.
    CLASIO copy(io);
    copy.header.srs.records.emplace_back();
    EXPECT_TRUE(io.header.srs.records.empty());
}

// Damaged files: each refused with its reason, or read as far as its records really go.
TEST(LasCodec, BadInputRefusedWithReason)
{
    ombrio_test::TempDir dir;
    const std::string good = dir.file("good.las");
    ASSERT_TRUE(WriteFixture(good, MakeHeader(1), MakePoints(20, 8)));
    const std::vector<uint8_t> base = ReadBytes(good);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason; // empty: loads
    };
    // Each edit overwrites one header field of a good format 1 file. Record length 20 is below the
    // 28 bytes format 1 needs, and data offset 200 falls inside the 227-byte header. The huge VLR
    // count still loads, because the walk over the records is bounded by the data offset and not
    // by the count.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "empty"},
        {"signature", [](auto& b) { b[0] = 'X'; }, "signature"},
        {"short header", [](auto& b) { b.resize(100); }, "shorter"},
        {"version 2.0", [](auto& b) { b[24] = 2; }, "version"},
        {"header size 100", [](auto& b) { Put<uint16_t>(b, 94, 100); }, "header size"},
        {"offset inside header", [](auto& b) { Put<uint32_t>(b, 96, 200); }, "inside the header"},
        {"offset past the end", [](auto& b) { Put<uint32_t>(b, 96, 1u << 30); }, "past the end"},
        {"record too short", [](auto& b) { Put<uint16_t>(b, 105, 20); }, "record length"},
        {"format 12", [](auto& b) { b[104] = 12; }, "format"},
        {"compressed", [](auto& b) { b[104] |= 0x80; }, "LAZ"},
        {"zero scale", [](auto& b) { Put<double>(b, 131, 0.0); }, "scale"},
        {"huge VLR count", [](auto& b) { Put<uint32_t>(b, 100, 0xFFFFFFFFu); }, ""},
        {"huge point count", [](auto& b) { Put<uint32_t>(b, 107, 0xFFFFFFF0u); }, "exceeds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the good bytes, so damage does not add up from
        // case to case.
        std::vector<uint8_t> b = base;
        c.damage(b);
        const std::string path = dir.file("bad.las");
        WriteBytes(path, b);
        CLASIO io;
        bool loaded = false;
        const std::string printed = Captured([&] { loaded = io.LoadFile(path); });
        // An empty reason is found by its first character, the terminating zero, and marks a file
        // that must load.
        if (*c.reason) {
            EXPECT_FALSE(loaded);
            // `rfind` with position 0 matches only at the start, so the message must begin with
            // this prefix.
            EXPECT_EQ(printed.rfind("LAS header exception: ", 0), 0u) << printed;
            EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
            EXPECT_TRUE(io.path.empty());
            std::vector<PointCloud> out;
            // The box read opens the file by itself, without the `CLASIO` above, and must refuse
            // it as well.
            EXPECT_FALSE(OmbrioIO::ReadData(path, 0, 1e9, 0, 1e9, out));
        } else {
            EXPECT_TRUE(loaded) << printed;
            EXPECT_TRUE(io.ReadData(nullptr));
            EXPECT_EQ(io.points.size(), 20u);
        }
    }
}

// A record area shorter than the header's count is refused by every read, with the reason,
// and listed among the refusals; a count below the records there reads only the counted ones.
TEST(LasCodec, RecordAreaShorterThanCountIsRefused)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("cut.las");
    const auto pts = MakePoints(20, 9);
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), pts));
    const std::vector<uint8_t> whole = ReadBytes(path);
    std::vector<uint8_t> b = whole;
    // The 20 records take 560 bytes. Cutting 38 leaves 522, which is 18 records of 28 bytes and 18
    // bytes of the nineteenth.
    b.resize(b.size() - 28 - 10); // 18 whole records and a partial one
    WriteBytes(path, b);
    // The list of refusals is shared by the whole process. Taking it here discards entries from
    // earlier tests, so that the single entry expected below is this file's.
    OmbrioIO::TakeLasRefusals();
    CLASIO io;
    // Starts as true so that the check below passes only if `LoadFile` really returned false.
    bool loaded = true;
    std::string printed = Captured([&] { loaded = io.LoadFile(path); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(printed.rfind("LAS header exception: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("truncated: it holds 18 of its 20 point records"), std::string::npos) << printed;
    EXPECT_NE(OmbrioIO::LastLasError().find("truncated"), std::string::npos);
    const auto refused = OmbrioIO::TakeLasRefusals();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].first, path);
    EXPECT_NE(refused[0].second.find("truncated"), std::string::npos);

    io.path = path; // a caller that kept a path from before the file was cut
    io.header = MakeHeader(1);
    // The header now claims 20 points, as it would have before the cut. The reads must therefore
    // compare the count with the file itself and not rely on an earlier check by `LoadFile`.
    io.header.pointRecordsCount = 20;
    Captured([&] {
        EXPECT_FALSE(io.ReadData(nullptr));
        std::vector<PointCloud> run;
        EXPECT_FALSE(io.ReadData(10, 10, run));
        // Record 17 is still whole, but 18 and 19 are not. The read is refused as a whole and
        // gives back no partial result, unlike an index beyond the header's count, which is merely
        // skipped.
        std::vector<int> ids{17, 18, 19};
        std::vector<XYZ> xyz;
        EXPECT_FALSE(io.ReadData(ids, xyz));
        EXPECT_TRUE(xyz.empty());
        std::vector<PointCloud> area;
        EXPECT_FALSE(OmbrioIO::ReadData(path, 0, 1e9, 0, 1e9, area));
        EXPECT_TRUE(area.empty());
    });

    // A header that counts fewer records than the file holds reads the counted ones.
    b = whole;
    Put<uint32_t>(b, 107, 15);
    WriteBytes(path, b);
    ASSERT_TRUE(io.LoadFile(path));
    // Cleared so that the 15 points counted next can only come from this read.
    io.points.clear();
    EXPECT_TRUE(io.ReadData(nullptr));
    EXPECT_EQ(io.points.size(), 15u);
}

// A record list that lies about its count and its lengths costs only the records from the bad one
// on. Points are found through the data offset, so they still read in full.
TEST(LasCodec, VlrsRunningPastDataOffsetStopTheWalk)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("vlr.las");
    OmbrioIO::PointHeader h = MakeHeader(1);
    OmbrioIO::VariableLengthRecord r;
    r.userId = "LASF_Projection";
    r.recordId = 34735;
    r.data.assign(8, 1);
    h.srs.records = {r, r};
    ASSERT_TRUE(WriteFixture(path, h, MakePoints(5, 10)));
    std::vector<uint8_t> b = ReadBytes(path);
    Put<uint32_t>(b, 100, 3);                  // one VLR more than present
    // This is the length field of the second record: 227 for the header, 54 + 8 for the first
    // record, then 20 bytes into the second one's own header. A length of 5000 runs far past the
    // data offset of 351, so only the first record is kept.
    Put<uint16_t>(b, 227 + 54 + 8 + 20, 5000); // second VLR claims more data than there is
    WriteBytes(path, b);
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    EXPECT_EQ(io.header.srs.records.size(), 1u);
    ASSERT_TRUE(io.ReadData(nullptr));
    EXPECT_EQ(io.points.size(), 5u);
}

// Coordinates are stored as 32-bit integers after subtracting the offset and dividing by the
// scale. The writer must refuse what does not fit, before a file exists, rather than store a
// wrapped value.
TEST(LasCodec, WriterRefusesUnrepresentableCoordinates)
{
    ombrio_test::TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double scale, offset, x;
    };
    // The overflow case gives 5e6 / 0.001 = 5e9, above the limit of 2147483647; the underflow case
    // gives -3e7 / 0.01 = -3e9, below -2147483648. The scale cases use a harmless x of 10, so only
    // the scale can be the reason.
    const Case cases[] = {
        {"zero scale", 0.0, 0, 10},
        {"NaN scale", nan, 0, 10},
        {"x overflows int32", 0.001, 0, 5e6},
        {"x underflows int32", 0.01, 0, -3e7},
        {"NaN coordinate", 0.01, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pts = MakePoints(3, 11);
        // The middle point is the bad one, so a check of the first point alone would miss it.
        pts[1].x = c.x;
        const std::string path = dir.file("refused.las");
        bool ok = true;
        const std::string printed = Captured([&] { ok = WriteFixture(path, MakeHeader(1, 2, c.scale, c.offset), pts); });
        EXPECT_FALSE(ok);
        EXPECT_FALSE(printed.empty());
        // All cases share this path, so a file left by any of them would show up here.
        EXPECT_FALSE(fs::exists(path));
    }
    // A coordinate just inside the range is accepted.
    auto pts = MakePoints(3, 11);
    // Divided by the scale of 0.001 this is 2147483647, the largest 32-bit signed value.
    pts[1].x = 2147483.647;
    EXPECT_TRUE(WriteFixture(dir.file("edge.las"), MakeHeader(1, 2, 0.001, 0), pts));
}

TEST(LasCodec, WriteEdgeCases)
{
    ombrio_test::TempDir dir;
    // 0 points: a header-only file.
    const std::string empty = dir.file("empty.las");
    ASSERT_TRUE(WriteFixture(empty, MakeHeader(1), {}));
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(empty));
    EXPECT_EQ(io.header.pointRecordsCount, 0u);
    EXPECT_EQ(fs::file_size(empty), io.header.dataOffset);
    // Reading a file without points succeeds and gives an empty list; it is not treated as a
    // failure.
    EXPECT_TRUE(io.ReadData(nullptr));
    EXPECT_TRUE(io.points.empty());

    // A failing stream makes the write fail.
    if (fs::exists("/dev/full")) {
        // On Linux this device opens normally but fails each write with "no space left". It
        // therefore tests the error path after opening, which has another message than the
        // unopenable path below.
        std::string printed = Captured([&] { EXPECT_FALSE(WriteFixture("/dev/full", MakeHeader(1), MakePoints(100, 1))); });
        EXPECT_NE(printed.find("LAS writer exception"), std::string::npos);
    }
    // An unopenable path.
    const std::string printed =
        Captured([&] { EXPECT_FALSE(WriteFixture(dir.file("no/such/folder.las"), MakeHeader(1), MakePoints(2, 1))); });
    EXPECT_EQ(printed, "Unable to Open LAS file!\n");

    // A stale index beside the output is deleted.
    const std::string out = dir.file("out.las");
    std::vector<uint8_t> junk{1, 2, 3};
    WriteBytes(dir.file("out.ldx"), junk);
    ASSERT_TRUE(WriteFixture(out, MakeHeader(1), MakePoints(2, 1)));
    // An index left behind would describe the points of the file that was replaced.
    EXPECT_FALSE(fs::exists(dir.file("out.ldx")));
}

// An append must bring the header's count, extent and returns up to date from the old file and the
// new points together, and must leave the file untouched when it refuses.
TEST(LasCodec, AppendLasInChunks)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("chunks.las");
    const auto a = MakePoints(50, 12, 1000, 2000, 50);
    // The second batch lies to the right of and below the first, so the append has to raise `maxX`
    // and lower `minY` while `maxY` stays as the first batch set it.
    const auto b = MakePoints(30, 13, 1100, 1900, 20);
    OmbrioIO::PointHeader h = MakeHeader(3);
    ASSERT_TRUE(WriteFixture(path, h, a));
    OmbrioIO::PointHeader cumulative = h;
    cumulative.pointRecordsCount = 1; // ignored: counts come from the file and the points
    // `AppendLas` takes a non-const vector. The cast relies on the call leaving the points
    // unchanged, and `b` is compared with the file afterwards.
    ASSERT_TRUE(OmbrioIO::AppendLas(path, cumulative, const_cast<std::vector<PointCloud>&>(b)));
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    EXPECT_EQ(io.header.pointRecordsCount, 80u);
    EXPECT_EQ(io.header.softwareId, "Ombrio");
    double maxX = a[0].x, minY = a[0].y, maxY = a[0].y;
    for (const auto* v : {&a, &b})
        for (const PointCloud& p : *v) maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    EXPECT_NEAR(io.header.maxX, maxX, 0.005);
    EXPECT_NEAR(io.header.minY, minY, 0.005);
    EXPECT_NEAR(io.header.maxY, maxY, 0.005);
    EXPECT_EQ(io.header.pointRecordsByReturn[0], 13u + 8u); // 1 + i % 4: 13 of 50, 8 of 30
    ASSERT_TRUE(io.ReadData(nullptr));
    ASSERT_EQ(io.points.size(), 80u);
    // Points 49 and 50 are the two sides of the seam: a wrong append position would overwrite or
    // shift one of them.
    ExpectSamePoint(io.points[49], a[49], 3, 0.01);
    ExpectSamePoint(io.points[50], b[0], 3, 0.01);

    // Another scale or format is refused and the file stays as it was.
    const auto before = ReadBytes(path);
    // Old records cannot be reinterpreted under a new scale: the same stored integer would mean a
    // tenth of the distance at 0.001 as at 0.01.
    OmbrioIO::PointHeader other = MakeHeader(3, 2, 0.001);
    std::vector<PointCloud> more = MakePoints(5, 14);
    Captured([&] { EXPECT_FALSE(OmbrioIO::AppendLas(path, other, more)); });
    other = MakeHeader(1);
    Captured([&] { EXPECT_FALSE(OmbrioIO::AppendLas(path, other, more)); });
    EXPECT_EQ(ReadBytes(path), before);

    // A missing file: false, nothing created.
    const std::string missing = dir.file("missing.las");
    const std::string printed = Captured([&] { EXPECT_FALSE(OmbrioIO::AppendLas(missing, h, more)); });
    EXPECT_EQ(printed, "Unable to Open LAS file!\n");
    EXPECT_FALSE(fs::exists(missing));
}

// Points encoded apart and then appended give the file AppendLas gives, batch after batch
// through one reused encoding, for legacy and LAS 1.4 formats (with an extended record);
// encodings for another layout are refused and the file stays as it was.
TEST(LasCodec, AppendOfEncodedPointsWritesTheSameFile)
{
    ombrio_test::TempDir dir;
    for (const auto& [format, minor] : {std::pair{0, 2}, {3, 2}, {6, 4}, {10, 4}}) {
        SCOPED_TRACE(format);
        OmbrioIO::PointHeader h = MakeHeader(format, minor);
        // Extended records exist only from LAS 1.4 on, so only those formats also test that the
        // record is moved behind the appended points.
        if (minor == 4) {
            OmbrioIO::VariableLengthRecord e;
            e.userId = "pylastest";
            e.recordId = 7;
            e.extended = true;
            e.data = {1, 2, 3};
            h.srs.records = {e};
        }
        const std::string plain = dir.file("plain.las"), encoded = dir.file("encoded.las");
        const auto first = MakePoints(20, 31);
        ASSERT_TRUE(WriteFixture(plain, h, first));
        ASSERT_TRUE(WriteFixture(encoded, h, first));
        OmbrioIO::EncodedPoints e;
        // Larger, smaller, then larger again: the reused records must not keep stale bytes.
        for (const auto& [n, seed] : {std::pair{40u, 32u}, {5u, 33u}, {60u, 34u}}) {
            // Batches lie partly outside the first points, so the header's extent has to change
            // too, and the byte comparison covers it.
            std::vector<PointCloud> batch = MakePoints(n, seed, 900, 2100, 80);
            ASSERT_TRUE(OmbrioIO::AppendLas(plain, h, batch));
            ASSERT_TRUE(OmbrioIO::EncodeLas(h, batch, e));
            // The count must follow the present batch, also when the reused encoding held more
            // points before: 5 after 40.
            EXPECT_EQ(e.count, n);
            ASSERT_TRUE(OmbrioIO::AppendLas(encoded, h, e));
            ASSERT_EQ(ReadBytes(encoded), ReadBytes(plain));
        }

        const auto before = ReadBytes(encoded);
        std::vector<PointCloud> more = MakePoints(3, 35);
        // Encoding with the other scale succeeds by itself. The refusal has to come from the
        // append, which compares the layout of the encoding with its target.
        ASSERT_TRUE(OmbrioIO::EncodeLas(MakeHeader(format, minor, 0.001), more, e));
        Captured([&] { EXPECT_FALSE(OmbrioIO::AppendLas(encoded, h, e)); });
        // Picks a format that differs from the file's in each round: 1 when the file has format 0,
        // otherwise 0.
        ASSERT_TRUE(OmbrioIO::EncodeLas(MakeHeader(format == 0 ? 1 : 0, minor), more, e));
        Captured([&] { EXPECT_FALSE(OmbrioIO::AppendLas(encoded, h, e)); });
        EXPECT_EQ(ReadBytes(encoded), before);
    }
    // A coordinate the header cannot hold: refused while encoding.
    std::vector<PointCloud> bad = MakePoints(3, 36);
    bad[1].x = std::numeric_limits<double>::quiet_NaN();
    OmbrioIO::EncodedPoints e;
    const std::string printed = Captured([&] { EXPECT_FALSE(OmbrioIO::EncodeLas(MakeHeader(1), bad, e)); });
    EXPECT_FALSE(printed.empty());
}

// Extended records follow the points, so an append must write them again behind the new points.
// Here the record moves from byte 675, after 10 points of 30 bytes, to byte 885, after 17.
TEST(LasCodec, AppendKeepsExtendedRecordsAfterThePoints)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("evlr.las");
    OmbrioIO::PointHeader h = MakeHeader(6, 4);
    OmbrioIO::VariableLengthRecord e;
    e.userId = "pylastest";
    e.recordId = 42;
    e.extended = true;
    e.data = {9, 8, 7, 6};
    h.srs.records = {e};
    ASSERT_TRUE(WriteFixture(path, h, MakePoints(10, 15)));
    std::vector<PointCloud> more = MakePoints(7, 16);
    ASSERT_TRUE(OmbrioIO::AppendLas(path, h, more));
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    EXPECT_EQ(io.header.pointRecordsCount, 17u);
    ASSERT_EQ(io.header.srs.records.size(), 1u);
    EXPECT_EQ(io.header.srs.records[0].data, e.data);
    // The size is 375 + 510 + 60 + 4 = 949: header, points, the 60-byte header of the extended
    // record and its data. A second, stale copy of the record would make the file longer.
    EXPECT_EQ(fs::file_size(path), io.header.dataOffset + 17u * 30u + 60u + 4u);
    ASSERT_TRUE(io.ReadData(nullptr));
    EXPECT_EQ(io.points.size(), 17u);
}

// Random damage to the header, the VLRs and the first records: every call returns, reads
// stay inside the file (the sanitizers watch), and nothing allocates from a lying field.
TEST(LasCodec, RandomlyDamagedFilesNeverCrash)
{
    ombrio_test::TempDir dir;
    const std::string good = dir.file("good.las");
    OmbrioIO::PointHeader h = MakeHeader(6, 4);
    OmbrioIO::VariableLengthRecord r;
    r.userId = "LASF_Projection";
    r.recordId = 2112;
    r.data.assign(40, 'w');
    OmbrioIO::VariableLengthRecord e = r;
    e.extended = true;
    h.srs.records = {r, e};
    ASSERT_TRUE(WriteFixture(good, h, MakePoints(40, 17)));
    const std::vector<uint8_t> base = ReadBytes(good);
    // A fixed seed repeats the same sequence of damage on each run with the same standard library,
    // so a failing round can be reproduced.
    std::mt19937 rng(99);
    const std::string path = dir.file("fuzz.las");
    testing::internal::CaptureStdout();
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> b = base;
        const int edits = 1 + round % 4;
        for (int k = 0; k < edits; ++k) {
            // Positions run from 0 to 623. The header and the ordinary record end at 469, so edits
            // reach a little over five records into the points; the extended record at the end of
            // the file is not hit by these edits.
            const size_t at = std::uniform_int_distribution<size_t>(0, 375 + 2 * 54 + 80 + 60)(rng) % b.size();
            b[at] = static_cast<uint8_t>(rng());
        }
        // Every fifth round also cuts the file at a random length, which may be zero.
        if (round % 5 == 0) b.resize(std::uniform_int_distribution<size_t>(0, b.size())(rng));
        WriteBytes(path, b);
        CLASIO io;
        if (io.LoadFile(path)) {
            io.ReadData(nullptr);
            std::vector<PointCloud> run;
            io.ReadData(0, 1000, run);
            // The last index lies far beyond the file's 40 points, so the bounds check on listed
            // indexes runs against damaged headers too.
            std::vector<int> ids{0, 5, 39, 1 << 30};
            io.ReadData(ids, run, nullptr);
        }
        std::vector<PointCloud> area;
        // Runs even when the load was refused, since this read opens the file and builds its index
        // on its own path.
        OmbrioIO::ReadData(path, -1e12, 1e12, -1e12, 1e12, area);
        // The shortest record of any format is 20 bytes, so size / 20 bounds the result whatever
        // format and record length the damaged header claims.
        EXPECT_LE(area.size(), b.size() / 20); // never more records than the bytes hold
    }
    testing::internal::GetCapturedStdout();
}

// A LAS 1.4 file with no points whose header says one extended record starts past its end:
// the append must not leave that start behind, where it would claim the appended points.
TEST(LasCodec, AppendClearsStaleExtendedRecordStart)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("stale.las");
    const fs::path fixture = fs::path(OMBRIO_SOURCE_DIR) / "libs/ombrioio/tests/fixtures/append_stale_evlr_start.las";
    ASSERT_TRUE(fs::exists(fixture)) << fixture;
    // The append changes the file, so it works on a copy and leaves the stored fixture as it is.
    fs::copy_file(fixture, path);
    OmbrioIO::PointHeader h = MakeHeader(6, 4);
    std::vector<PointCloud> more = MakePoints(10, 18);
    ASSERT_TRUE(OmbrioIO::AppendLas(path, h, more));
    const std::vector<uint8_t> b = ReadBytes(path);
    // Exactly the header and ten 30-byte records: no extended record may be written for the one
    // the header claimed.
    ASSERT_EQ(b.size(), 375u + 10u * 30u);
    // In a 1.4 header, byte 235 holds the start of the first extended record and byte 243 their
    // number. Both must be zero, or a reader would take point bytes for a record.
    EXPECT_EQ(Get<uint64_t>(b, 235), 0u);
    EXPECT_EQ(Get<uint32_t>(b, 243), 0u);
    CLASIO io;
    ASSERT_TRUE(io.LoadFile(path));
    EXPECT_EQ(io.header.pointRecordsCount, 10u);
    ASSERT_TRUE(io.ReadData(nullptr));
    ASSERT_EQ(io.points.size(), 10u);
    ExpectSamePoint(io.points[9], more[9], 6, 0.01);
}
