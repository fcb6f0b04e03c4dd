// Area reads of files whose records are not in scan order: the same points in the same order
// whether they come from disk or from the in-memory copy in index order, within the budget.
#include "LASIO.h"

#include "LasAreaCache.h"
#include "LasFile.h"
#include "LasFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace las_test;
using OmbrioIO::CLASIO;
using OmbrioIO::PointCloud;
using OmbrioIO::XYZ;

namespace {

// Restores the default budget after each test.
class LasAreaOrder : public testing::Test {
protected:
    void SetUp() override { saved_ = OmbrioIO::AreaCacheBudget(); }
    void TearDown() override { OmbrioIO::SetAreaCacheBudget(saved_); }

private:
    uint64_t saved_ = 0;
};

bool SameAll(const PointCloud& a, const PointCloud& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.gpsTime == b.gpsTime && a.intensity == b.intensity &&
           a.scanAngleRank == b.scanAngleRank && a.returnNumber == b.returnNumber &&
           a.classification == b.classification && a.userData == b.userData &&
           a.numberOfReturns == b.numberOfReturns && a.red == b.red && a.green == b.green && a.blue == b.blue &&
           a.flightLineEdge == b.flightLineEdge && a.scanDirection == b.scanDirection &&
           a.pointSourceId == b.pointSourceId;
}

std::vector<PointCloud> ReadAll(const std::string& path)
{
    CLASIO io;
    EXPECT_TRUE(io.LoadFile(path));
    EXPECT_TRUE(io.ReadData(nullptr));
    return io.points;
}

bool HasCopy(const std::string& path)
{
    std::shared_ptr<OmbrioIO::las::OpenFile> f = OmbrioIO::las::OpenLas(path);
    if (!f || !f->areaCache) return false;
    std::lock_guard<std::mutex> lock(f->areaCache->mutex);
    return f->areaCache->copy != nullptr;
}

// Everything the area reads give for one set of areas, to compare between paths.
struct Results {
    std::vector<std::vector<PointCloud>> boxes, circles;
    std::vector<std::vector<XYZ>> withoutGround;
    std::vector<std::vector<int>> ids;
    // Reads by the list ListOf(ids) gives.
    std::vector<std::vector<PointCloud>> listed;
    std::vector<std::vector<XYZ>> listedXyz;
    std::vector<bool> answers;
};

// The ids of an area backwards, with ids outside the file and one id twice.
std::vector<int> ListOf(const std::vector<int>& ids)
{
    std::vector<int> list(ids.rbegin(), ids.rend());
    list.insert(list.begin() + long(list.size() / 2), {-1, 1 << 30});
    if (!ids.empty()) list.push_back(ids[ids.size() / 2]);
    return list;
}

struct Area {
    double xmin, xmax, ymin, ymax;
};

const Area kAreas[] = {
    {1010, 1050, 2010, 2050},      // inside
    {1000, 1100, 2000, 2100},      // the whole extent
    {1033.5, 1035.5, 2071, 2073},  // a 2 m box
    {1020.37, 1020.37, 2000, 2100}, // a line: xmin equal to xmax
    {900, 1001, 1900, 2001},       // over a corner of the extent
    {1099.99, 1200, 2050, 2060},   // along the last column
    {1150, 1200, 2000, 2100},      // outside
};

// The fixed areas, and boxes whose edges lie on the boundaries of the file's index cells.
std::vector<Area> AreasOf(const std::string& path)
{
    std::vector<Area> areas(std::begin(kAreas), std::end(kAreas));
    std::shared_ptr<OmbrioIO::las::OpenFile> f = OmbrioIO::las::OpenLas(path);
    EXPECT_TRUE(f);
    if (!f) return areas;
    const std::shared_ptr<OmbrioIO::las::SpatialIndex> ix = OmbrioIO::las::BuildIndex(*f);
    const double x0 = ix->originX, y0 = ix->originY, cs = ix->cellSize;
    areas.push_back({x0 + 2 * cs, x0 + 5 * cs, y0 + 3 * cs, y0 + 7 * cs});
    areas.push_back({x0 + cs, x0 + 4 * cs, y0 + 2 * cs, y0 + 2 * cs}); // a line on a row boundary
    return areas;
}

Results ReadAreas(const std::string& path)
{
    Results r;
    for (const Area& a : AreasOf(path)) {
        r.boxes.emplace_back();
        r.answers.push_back(OmbrioIO::ReadData(path, a.xmin, a.xmax, a.ymin, a.ymax, r.boxes.back()));
        r.withoutGround.emplace_back();
        r.answers.push_back(OmbrioIO::ReadData(path, a.xmin, a.xmax, a.ymin, a.ymax, r.withoutGround.back(), 2));
        const double cx = (a.xmin + a.xmax) / 2, cy = (a.ymin + a.ymax) / 2, radius = (a.ymax - a.ymin) / 2;
        r.circles.emplace_back();
        r.answers.push_back(OmbrioIO::ReadData(path, cx, cy, radius, r.circles.back()));
        CLASIO io;
        EXPECT_TRUE(io.LoadFile(path));
        r.ids.emplace_back();
        r.answers.push_back(io.ReadGridSeek(a.xmin, a.xmax, a.ymin, a.ymax, r.ids.back()));
        std::vector<int> list = ListOf(r.ids.back());
        r.listed.emplace_back();
        r.answers.push_back(io.ReadData(list, r.listed.back(), nullptr));
        r.listedXyz.emplace_back();
        r.answers.push_back(io.ReadData(list, r.listedXyz.back()));
    }
    return r;
}

// The reads as the index defines them: every point of the file inside the area, in file order.
Results BruteForce(const std::string& path)
{
    const std::vector<PointCloud> all = ReadAll(path);
    CLASIO io;
    EXPECT_TRUE(io.LoadFile(path));
    const OmbrioIO::PointHeader& h = io.header;
    Results r;
    for (const Area& a : AreasOf(path)) {
        const bool overlaps = !(a.xmax <= h.minX || a.ymax <= h.minY || a.xmin >= h.maxX || a.ymin >= h.maxY);
        const double cx = (a.xmin + a.xmax) / 2, cy = (a.ymin + a.ymax) / 2, radius = (a.ymax - a.ymin) / 2;
        const bool circleOverlaps = !(cx + radius <= h.minX || cy + radius <= h.minY || cx - radius >= h.maxX ||
                                      cy - radius >= h.maxY);
        r.boxes.emplace_back();
        r.withoutGround.emplace_back();
        r.circles.emplace_back();
        r.ids.emplace_back();
        for (size_t i = 0; i < all.size(); ++i) {
            const PointCloud& p = all[i];
            if (overlaps && p.x >= a.xmin && p.x <= a.xmax && p.y >= a.ymin && p.y <= a.ymax) {
                r.boxes.back().push_back(p);
                r.ids.back().push_back(int(i));
                if (p.classification != 2) r.withoutGround.back().push_back(XYZ{p.x, p.y, p.z});
            }
            if (circleOverlaps && p.x >= cx - radius && p.x <= cx + radius && p.y >= cy - radius &&
                p.y <= cy + radius && std::sqrt((cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y)) <= radius)
                r.circles.back().push_back(p);
        }
        r.answers.insert(r.answers.end(), {overlaps, overlaps, circleOverlaps, overlaps, true, true});
        r.listed.emplace_back();
        r.listedXyz.emplace_back();
        for (int id : ListOf(r.ids.back())) {
            if (id < 0 || size_t(id) >= all.size()) continue;
            r.listed.back().push_back(all[size_t(id)]);
            r.listedXyz.back().push_back(XYZ{all[size_t(id)].x, all[size_t(id)].y, all[size_t(id)].z});
        }
    }
    return r;
}

bool SameAll(const XYZ& a, const XYZ& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

template <class Point>
void ExpectSameList(const char* what, const std::vector<Point>& got, const std::vector<Point>& want)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(SameAll(got[i], want[i])) << i;
}

void ExpectSame(const Results& got, const Results& want)
{
    ASSERT_EQ(got.answers, want.answers);
    ASSERT_EQ(got.boxes.size(), want.boxes.size());
    for (size_t a = 0; a < want.boxes.size(); ++a) {
        SCOPED_TRACE("area " + std::to_string(a));
        ExpectSameList("box", got.boxes[a], want.boxes[a]);
        ExpectSameList("circle", got.circles[a], want.circles[a]);
        ExpectSameList("without ground", got.withoutGround[a], want.withoutGround[a]);
        EXPECT_EQ(got.ids[a], want.ids[a]);
        ExpectSameList("listed", got.listed[a], want.listed[a]);
        ExpectSameList("listed coordinates", got.listedXyz[a], want.listedXyz[a]);
    }
}

// Points sorted into scan lines (x within rows of y), then written in that order and shuffled.
std::vector<PointCloud> ScanOrder(std::vector<PointCloud> pts)
{
    std::stable_sort(pts.begin(), pts.end(), [](const PointCloud& a, const PointCloud& b) {
        return std::floor(a.y) != std::floor(b.y) ? a.y < b.y : a.x < b.x;
    });
    return pts;
}

std::vector<PointCloud> Shuffled(std::vector<PointCloud> pts, unsigned seed)
{
    std::shuffle(pts.begin(), pts.end(), std::mt19937(seed));
    return pts;
}

// The file with `extra` bytes added to every record, as some writers leave them.
void AddExtraBytes(const std::string& path, uint16_t extra)
{
    std::vector<uint8_t> b = ReadBytes(path);
    const uint32_t offset = Get<uint32_t>(b, 96);
    const uint16_t length = Get<uint16_t>(b, 105);
    const uint32_t count = Get<uint32_t>(b, 107);
    std::vector<uint8_t> out(b.begin(), b.begin() + offset);
    for (uint32_t i = 0; i < count; ++i) {
        const auto rec = b.begin() + offset + size_t(i) * length;
        out.insert(out.end(), rec, rec + length);
        for (uint16_t k = 0; k < extra; ++k) out.push_back(uint8_t(i + k));
    }
    Put<uint16_t>(out, 105, uint16_t(length + extra));
    WriteBytes(path, out);
}

// Reads until the file's copy is made; false when it never is.
bool ReadUntilCopied(const std::string& path)
{
    for (int round = 0; round < 200 && !HasCopy(path); ++round) {
        std::vector<PointCloud> out;
        OmbrioIO::ReadData(path, 1000, 1100, 2000, 2100, out);
    }
    return HasCopy(path);
}

} // namespace

// Box, class-excluding, circle and id reads of shuffled files give the points in file order,
// and reads by a list of ids the listed points, alike from disk, from the copy, and when the
// copy does not fit the budget; for point formats with and without colour, LAS 1.4 records,
// records with extra bytes, and a scale and offset that put area edges between stored values.
TEST_F(LasAreaOrder, SamePointsInSameOrderThroughEveryPath)
{
    struct Case {
        const char* name;
        int format, minor;
        uint16_t extra;
        double scale, offset;
    };
    const Case cases[] = {{"format 1", 1, 2, 0, 0.01, 0},
                          {"format 3", 3, 2, 0, 0.01, 0},
                          {"format 6", 6, 4, 0, 0.01, 0},
                          {"extra bytes", 1, 2, 6, 0.01, 0},
                          {"odd scale and offset", 1, 2, 0, 0.003, 999.9985}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ombrio_test::TempDir dir;
        const std::string scan = dir.file("scan.las"), mixed = dir.file("shuffled.las");
        const std::vector<PointCloud> pts = ScanOrder(MakePoints(6000, 71));
        ASSERT_TRUE(WriteFixture(scan, MakeHeader(c.format, c.minor, c.scale, c.offset), pts));
        ASSERT_TRUE(WriteFixture(mixed, MakeHeader(c.format, c.minor, c.scale, c.offset), Shuffled(pts, 72)));
        if (c.extra) {
            AddExtraBytes(scan, c.extra);
            AddExtraBytes(mixed, c.extra);
        }
        for (const std::string& path : {scan, mixed}) {
            SCOPED_TRACE(path);
            const Results want = BruteForce(path);

            OmbrioIO::SetAreaCacheBudget(0);
            ExpectSame(ReadAreas(path), want);
            ExpectSame(ReadAreas(path), want);
            EXPECT_FALSE(HasCopy(path));

            // Far too small for the file: read from disk however often.
            OmbrioIO::SetAreaCacheBudget(1000);
            for (int round = 0; round < 3; ++round) ExpectSame(ReadAreas(path), want);
            EXPECT_FALSE(HasCopy(path));
            EXPECT_LE(OmbrioIO::las::AreaCacheCharged(), 1000u);

            OmbrioIO::SetAreaCacheBudget(uint64_t(1) << 30);
            ASSERT_TRUE(ReadUntilCopied(path));
            ExpectSame(ReadAreas(path), want);
            EXPECT_TRUE(HasCopy(path));
        }
    }
}

// Copies of several files share the budget: the least recently used one is given up for a new
// one, the copies never hold more than the budget, and every read stays right.
TEST_F(LasAreaOrder, CopiesStayWithinTheBudget)
{
    ombrio_test::TempDir dir;
    std::vector<std::string> files;
    for (int f = 0; f < 3; ++f) {
        files.push_back(dir.file("tile" + std::to_string(f) + ".las"));
        ASSERT_TRUE(WriteFixture(files.back(), MakeHeader(1), MakePoints(5000, 80 + f)));
    }
    // Room for two copies of 5000 records of 28 bytes, not three.
    const uint64_t budget = 2 * 5000 * (28 + 4) + 5000 * 2;
    OmbrioIO::SetAreaCacheBudget(budget);
    std::vector<Results> want;
    for (const std::string& f : files) want.push_back(BruteForce(f));
    for (int round = 0; round < 2; ++round) {
        for (size_t f = 0; f < files.size(); ++f) {
            ASSERT_TRUE(ReadUntilCopied(files[f]));
            EXPECT_LE(OmbrioIO::las::AreaCacheCharged(), budget);
            ExpectSame(ReadAreas(files[f]), want[f]);
        }
        EXPECT_FALSE(HasCopy(files[0]));
        EXPECT_TRUE(HasCopy(files[1]));
        EXPECT_TRUE(HasCopy(files[2]));
    }
    // A smaller budget gives copies up at once.
    OmbrioIO::SetAreaCacheBudget(budget / 2);
    EXPECT_LE(OmbrioIO::las::AreaCacheCharged(), budget / 2);
    OmbrioIO::SetAreaCacheBudget(0);
    EXPECT_EQ(OmbrioIO::las::AreaCacheCharged(), 0u);
    for (size_t f = 0; f < files.size(); ++f) ExpectSame(ReadAreas(files[f]), want[f]);
}

// A file changed under its copy is read anew: rewritten under the same name, one record
// changed in place with its timestamp put back, or replaced by rename with such a file.
TEST_F(LasAreaOrder, FileChangedUnderTheCopyIsNoticed)
{
    OmbrioIO::SetAreaCacheBudget(uint64_t(1) << 30);
    ombrio_test::TempDir dir;
    const std::string path = dir.file("tile.las");
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), Shuffled(MakePoints(6000, 91), 92)));
    ASSERT_TRUE(ReadUntilCopied(path));

    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), Shuffled(MakePoints(6000, 93), 94)));
    ExpectSame(ReadAreas(path), BruteForce(path));
    ASSERT_TRUE(ReadUntilCopied(path));

    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::vector<uint8_t> b = ReadBytes(path);
    const uint32_t offset = Get<uint32_t>(b, 96);
    const size_t middle = offset + size_t(3000) * 28;
    Put<int32_t>(b, middle + 8, Get<int32_t>(b, middle + 8) + 12345); // z of the middle record
    WriteBytes(path, b);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ExpectSame(ReadAreas(path), BruteForce(path));

    // Replaced by rename with a file of the same size and timestamp whose header and first and
    // last records are the same: only the middle record differs.
    ASSERT_TRUE(ReadUntilCopied(path));
    b = ReadBytes(path);
    Put<int32_t>(b, middle + 8, Get<int32_t>(b, middle + 8) - 777);
    const std::string next = dir.file("tile.next");
    WriteBytes(next, b);
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
    const Results renamed = BruteForce(path);
    ExpectSame(ReadAreas(path), renamed);
}
