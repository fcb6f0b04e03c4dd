// Area reads through the ".ldx" index and reads over file lists, on fixtures made in code.
#include "LASIO.h"

#include "LasFile.h"
#include "LasFixtures.h"
#include "ReadOnlyFolder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

using namespace las_test;
using OmbrioIO::CLASIO;
using OmbrioIO::PointCloud;
using OmbrioIO::XYZ;
namespace fs = std::filesystem;

namespace {

std::vector<PointCloud> ReadAll(const std::string& path)
{
    CLASIO io;
    EXPECT_TRUE(io.LoadFile(path));
    EXPECT_TRUE(io.ReadData(nullptr));
    return io.points;
}

bool Same(const PointCloud& a, const PointCloud& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.gpsTime == b.gpsTime && a.classification == b.classification;
}

void ExpectSameList(const std::vector<PointCloud>& got, const std::vector<PointCloud>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(Same(got[i], want[i])) << "point " << i;
}

struct Box {
    double xmin, xmax, ymin, ymax;
};

bool InBox(const PointCloud& p, const Box& b) { return p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax; }

bool Overlaps(const CLASIO& io, const Box& b)
{
    return b.xmin < io.header.maxX && b.ymin < io.header.maxY && b.xmax > io.header.minX && b.ymax > io.header.minY;
}

std::string Captured(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

struct FileState {
    uint64_t inode = 0;
    int64_t mtimeNs = 0;
};

// Whether a temporary index file ("<base>.tmp" and a suffix) was left in `folder`.
bool TemporaryIndexLeft(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
    return false;
}

FileState StateOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

// Brute force against the index, over two overlapping files, for boxes, class-excluding
// boxes, circles, id lists and the multi-file forms.
TEST(LasArea, ReadsEqualBruteForceFilter)
{
    ombrio_test::TempDir dir;
    const std::string a = dir.file("a.las"), b = dir.file("b.las");
    ASSERT_TRUE(WriteFixture(a, MakeHeader(1), MakePoints(20000, 21, 1000, 2000, 100)));
    ASSERT_TRUE(WriteFixture(b, MakeHeader(3), MakePoints(15000, 22, 1060, 2070, 80)));
    const std::vector<std::string> paths{a, b};
    std::vector<std::vector<PointCloud>> all{ReadAll(a), ReadAll(b)};
    std::vector<CLASIO> heads(2);
    ASSERT_TRUE(heads[0].LoadFile(a) && heads[1].LoadFile(b));

    std::mt19937 rng(5);
    std::uniform_real_distribution<double> ux(990, 1150), uy(1990, 2160), us(0.5, 40);
    for (int round = 0; round < 150; ++round) {
        const double x0 = ux(rng), y0 = uy(rng);
        const Box box{x0, x0 + us(rng), y0, y0 + us(rng)};
        const double cx = ux(rng), cy = uy(rng), r = us(rng);
        std::vector<PointCloud> multiWant, multiCircleWant;
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE("round " + std::to_string(round) + " file " + std::to_string(f));
            std::vector<PointCloud> want, circleWant;
            std::vector<XYZ> xyzWant;
            std::vector<int> idsWant;
            for (size_t i = 0; i < all[f].size(); ++i) {
                const PointCloud& p = all[f][i];
                if (InBox(p, box)) {
                    want.push_back(p);
                    idsWant.push_back(int(i));
                    if (p.classification != 2) xyzWant.push_back(XYZ{p.x, p.y, p.z});
                }
                if (InBox(p, {cx - r, cx + r, cy - r, cy + r}) &&
                    std::sqrt((cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y)) <= r)
                    circleWant.push_back(p);
            }
            const CLASIO& h = heads[f];
            const bool inside = Overlaps(h, box);
            std::vector<PointCloud> got;
            EXPECT_EQ(OmbrioIO::ReadData(paths[f], box.xmin, box.xmax, box.ymin, box.ymax, got), inside);
            if (inside) ExpectSameList(got, want);
            std::vector<int> ids;
            CLASIO io = h;
            EXPECT_EQ(io.ReadGridSeek(box.xmin, box.xmax, box.ymin, box.ymax, ids), inside);
            if (inside) {
                EXPECT_EQ(ids, idsWant);
            }
            std::vector<XYZ> xyz;
            EXPECT_EQ(OmbrioIO::ReadData(paths[f], box.xmin, box.xmax, box.ymin, box.ymax, xyz, 2), inside);
            if (inside) {
                ASSERT_EQ(xyz.size(), xyzWant.size());
                for (size_t i = 0; i < xyz.size(); ++i) ASSERT_EQ(xyz[i].z, xyzWant[i].z);
            }
            std::vector<PointCloud> circle;
            const bool circleInside = Overlaps(h, {cx - r, cx + r, cy - r, cy + r});
            EXPECT_EQ(OmbrioIO::ReadData(paths[f], cx, cy, r, circle), circleInside);
            if (circleInside) ExpectSameList(circle, circleWant);
            if (inside) multiWant.insert(multiWant.end(), want.begin(), want.end());
            if (circleInside) multiCircleWant.insert(multiCircleWant.end(), circleWant.begin(), circleWant.end());
        }
        std::vector<std::string> files = paths;
        std::vector<PointCloud> multi;
        EXPECT_TRUE(OmbrioIO::MultiFileData(files, box.xmin, box.xmax, box.ymin, box.ymax, multi));
        ExpectSameList(multi, multiWant);
        std::vector<PointCloud> multiCircle;
        EXPECT_TRUE(OmbrioIO::MultiFileData(files, cx, cy, r, multiCircle));
        ExpectSameList(multiCircle, multiCircleWant);
    }
}

// 3,200 points over 0.12 m lay cells of 0.012 m: x = 0.06 is filed under cell 4 by the build's
// multiplication but lies in cell 5 by division, so a query that finds its cells another way
// than the build filed the points misses those on a box edge.
TEST(LasArea, PointsOnBoxEdgesNearCellBoundariesAreFound)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("fine.las");
    std::vector<PointCloud> pts = MakePoints(3200, 7, 0, 0, 1);
    for (size_t i = 0; i < pts.size(); ++i) {
        pts[i].x = double(i % 13) / 100.0;
        pts[i].y = double(i / 13 % 13) / 100.0;
    }
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), pts));
    const std::vector<PointCloud> all = ReadAll(path);
    for (int k = 1; k < 12; ++k) {
        const double edge = k / 100.0;
        for (const Box& box : {Box{0, edge, 0, 0.12}, Box{edge, 0.12, 0, 0.12}, Box{0, 0.12, 0, edge}, Box{0, 0.12, edge, 0.12}}) {
            size_t want = 0;
            for (const PointCloud& p : all) want += InBox(p, box);
            std::vector<PointCloud> got;
            ASSERT_TRUE(OmbrioIO::ReadData(path, box.xmin, box.xmax, box.ymin, box.ymax, got));
            EXPECT_EQ(got.size(), want) << "box " << box.xmin << " " << box.xmax << " " << box.ymin << " " << box.ymax;
        }
    }
}

// Box limits: touching sides, degenerate boxes, the circle's inclusive edge, class exclusion.
TEST(LasArea, BoxAndCircleLimits)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("grid.las");
    // Points on a 1 m lattice 0..10 x 0..10 with an exact scale, every fifth ground.
    std::vector<PointCloud> pts;
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) {
            PointCloud p;
            p.x = 100 + x, p.y = 200 + y, p.z = 1;
            p.classification = (x + y) % 5 == 0 ? 2 : 1;
            pts.push_back(p);
        }
    ASSERT_TRUE(WriteFixture(path, MakeHeader(0, 2, 0.25), pts));
    std::vector<std::string> files{path};
    struct Case {
        const char* name;
        Box box;
        bool single;
        size_t points;
        bool multi; // true with no file read when the box only touches
    };
    const Case cases[] = {
        {"touches the left side", {90, 100, 200, 210}, false, 0, true},
        {"touches the top side", {100, 110, 210, 220}, false, 0, true},
        {"overlaps a corner", {109, 120, 209, 220}, true, 4, true},
        {"xmin equals xmax inside", {103, 103, 200, 210}, true, 11, false},
        {"a single lattice point", {105, 105, 205, 205}, true, 1, false},
        {"inverted box", {105, 104, 200, 210}, false, 0, false},
        {"whole file", {0, 1000, 0, 1000}, true, 121, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PointCloud> out;
        EXPECT_EQ(OmbrioIO::ReadData(path, c.box.xmin, c.box.xmax, c.box.ymin, c.box.ymax, out), c.single);
        EXPECT_EQ(out.size(), c.points);
        std::vector<PointCloud> multi;
        EXPECT_EQ(OmbrioIO::MultiFileData(files, c.box.xmin, c.box.xmax, c.box.ymin, c.box.ymax, multi), c.multi);
    }
    // The circle keeps points exactly at distance r from (100, 200): (105, 200), (100, 205), (103, 204), (104, 203).
    std::vector<PointCloud> circle;
    ASSERT_TRUE(OmbrioIO::ReadData(path, 100.0, 200.0, 5.0, circle));
    size_t atRadius = 0;
    for (const PointCloud& p : circle) atRadius += std::hypot(p.x - 100, p.y - 200) == 5.0;
    EXPECT_EQ(atRadius, 4u);
    // Class 2 excluded: no ground point comes back.
    std::vector<XYZ> xyz;
    ASSERT_TRUE(OmbrioIO::ReadData(path, 0, 1000, 0, 1000, xyz, 2));
    EXPECT_EQ(xyz.size(), 121u - 25u);
}

TEST(LasArea, IndexBuiltOnceReusedAndRebuiltWhenStale)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("tile.las"), ldx = dir.file("tile.ldx");
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), MakePoints(5000, 31)));
    std::vector<PointCloud> first, second;
    ASSERT_TRUE(OmbrioIO::ReadData(path, 1010, 1050, 2010, 2050, first));
    ASSERT_TRUE(fs::exists(ldx));
    EXPECT_FALSE(TemporaryIndexLeft(dir.path()));
    const FileState built = StateOf(ldx);
    ASSERT_TRUE(OmbrioIO::ReadData(path, 1010, 1050, 2010, 2050, second));
    ExpectSameList(second, first);
    EXPECT_EQ(StateOf(ldx).inode, built.inode);
    EXPECT_EQ(StateOf(ldx).mtimeNs, built.mtimeNs);

    // Rewritten under the same name: fresh index, new points.
    const auto fresh = MakePoints(3000, 32);
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), fresh));
    std::vector<PointCloud> after;
    ASSERT_TRUE(OmbrioIO::ReadData(path, 1010, 1050, 2010, 2050, after));
    std::vector<PointCloud> want;
    for (const PointCloud& p : ReadAll(path))
        if (InBox(p, {1010, 1050, 2010, 2050})) want.push_back(p);
    ExpectSameList(after, want);

    // An index left from an older file (copied in beside a changed LAS file) is stale.
    const std::string other = dir.file("other.las");
    ASSERT_TRUE(WriteFixture(other, MakeHeader(1), MakePoints(5000, 31)));
    std::vector<PointCloud> tmp;
    ASSERT_TRUE(OmbrioIO::ReadData(other, 1010, 1050, 2010, 2050, tmp));
    const auto staleBytes = ReadBytes(dir.file("other.ldx"));
    ASSERT_TRUE(WriteFixture(other, MakeHeader(1), fresh));
    WriteBytes(dir.file("other.ldx"), staleBytes);
    std::vector<PointCloud> fromStale;
    const std::string printed = Captured([&] { ASSERT_TRUE(OmbrioIO::ReadData(other, 1010, 1050, 2010, 2050, fromStale)); });
    EXPECT_NE(printed.find("LAS Index header exception: "), std::string::npos);
    ExpectSameList(fromStale, want);
}

// A damaged index file is reported, replaced, and the read still succeeds. An opening keeps
// the index it has, so the damage is met when the file is next opened.
TEST(LasArea, DamagedIndexReplaced)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("tile.las"), ldx = dir.file("tile.ldx");
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), MakePoints(5000, 41)));
    std::vector<PointCloud> want;
    ASSERT_TRUE(OmbrioIO::ReadData(path, 1000, 1100, 2000, 2100, want));
    const auto good = ReadBytes(ldx);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"garbage", [](auto& b) { b.assign(300, 0x5A); }},
        {"empty", [](auto& b) { b.clear(); }},
        {"cut short", [](auto& b) { b.resize(b.size() - 4); }},
        {"an id out of range", [](auto& b) { Put<uint32_t>(b, b.size() - 4, 0xFFFFFFF0u); }},
        {"cell table", [](auto& b) { Put<uint32_t>(b, 144 + 4, 0xFFFFFFFFu); }},
        {"grid size", [](auto& b) { Put<uint32_t>(b, 120, 0x7FFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        c.damage(b);
        WriteBytes(ldx, b);
        std::vector<PointCloud> held;
        EXPECT_EQ(Captured([&] { EXPECT_TRUE(OmbrioIO::ReadData(path, 1000, 1100, 2000, 2100, held)); }), "");
        ExpectSameList(held, want);
        OmbrioIO::las::DropOpening(path);
        std::vector<PointCloud> got;
        const std::string printed = Captured([&] { EXPECT_TRUE(OmbrioIO::ReadData(path, 1000, 1100, 2000, 2100, got)); });
        EXPECT_EQ(printed.rfind("LAS Index header exception: ", 0), 0u) << printed;
        ExpectSameList(got, want);
        EXPECT_EQ(ReadBytes(ldx), good);
    }
}

TEST(LasArea, IndexPlacesAndUnwritableFolder)
{
    ombrio_test::TempDir dir;
    // A dot in the folder name, none in the file name: the index sits beside the file.
    fs::create_directory(dir.path() / "plots.2024");
    const std::string bare = (dir.path() / "plots.2024" / "tile").string();
    ASSERT_TRUE(WriteFixture(bare, MakeHeader(1), MakePoints(500, 51)));
    std::vector<PointCloud> out;
    ASSERT_TRUE(OmbrioIO::ReadData(bare, 1000, 1100, 2000, 2100, out));
    EXPECT_EQ(out.size(), 500u);
    EXPECT_TRUE(fs::exists(bare + ".ldx"));
    EXPECT_FALSE(fs::exists(dir.file("plots.ldx")));

    // A folder nobody may write to: the index lives in memory and reads still succeed.
    fs::create_directory(dir.path() / "locked");
    const std::string locked = (dir.path() / "locked" / "tile.las").string();
    ASSERT_TRUE(WriteFixture(locked, MakeHeader(1), MakePoints(500, 52)));
    const std::string folder = (dir.path() / "locked").string();
    ombrio_test::ReadOnlyFolder readOnly(folder);
    if (!readOnly.locked()) GTEST_SKIP() << "cannot make a folder read-only here";
    for (int round = 0; round < 2; ++round) {
        std::vector<PointCloud> got;
        ASSERT_TRUE(OmbrioIO::ReadData(locked, 1000, 1100, 2000, 2100, got));
        EXPECT_EQ(got.size(), 500u);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "locked" / "tile.ldx"));
    EXPECT_FALSE(TemporaryIndexLeft(dir.path() / "locked"));
}

TEST(LasArea, PointsOutsideTheHeaderExtentAreFound)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("spurious.las");
    auto pts = MakePoints(2000, 61, 1000, 2000, 100);
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), pts));
    // The header claims x from 1050 only; points reach 1000.
    std::vector<uint8_t> b = ReadBytes(path);
    Put<double>(b, 187, 1050.0);
    WriteBytes(path, b);
    std::vector<PointCloud> got;
    ASSERT_TRUE(OmbrioIO::ReadData(path, 900, 1060, 2000, 2100, got));
    size_t want = 0;
    for (const PointCloud& p : ReadAll(path)) want += p.x <= 1060;
    EXPECT_EQ(got.size(), want);
}

TEST(LasArea, ExtentsOverFileLists)
{
    ombrio_test::TempDir dir;
    const std::string a = dir.file("a.las"), b = dir.file("b.las"), missing = dir.file("missing.las");
    ASSERT_TRUE(WriteFixture(a, MakeHeader(1), MakePoints(100, 71, 1000, 2000, 50)));
    ASSERT_TRUE(WriteFixture(b, MakeHeader(1), MakePoints(100, 72, 1040, 1980, 50)));
    CLASIO ha, hb;
    ASSERT_TRUE(ha.LoadFile(a) && hb.LoadFile(b));

    std::vector<std::string> files{a, missing, b};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    const std::string printed = Captured([&] { EXPECT_TRUE(OmbrioIO::MultiFileExtent(files, minX, maxX, minY, maxY)); });
    EXPECT_EQ(printed, "Unable to Open LAS file!\n");
    EXPECT_EQ(minX, ha.header.minX);
    EXPECT_EQ(maxX, hb.header.maxX);
    EXPECT_EQ(minY, hb.header.minY);
    EXPECT_EQ(maxY, ha.header.maxY);

    std::vector<OmbrioIO::LASExtent> extents(3);
    Captured([&] { EXPECT_TRUE(OmbrioIO::CreateLASExtent(files, extents)); });
    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents[1].path, b);
    EXPECT_EQ(extents[1].minZ, hb.header.minZ);

    std::vector<std::string> none{missing};
    Captured([&] { EXPECT_FALSE(OmbrioIO::MultiFileExtent(none, minX, maxX, minY, maxY)); });
    std::vector<std::string> empty;
    EXPECT_FALSE(OmbrioIO::MultiFileExtent(empty, minX, maxX, minY, maxY));
    EXPECT_FALSE(OmbrioIO::CreateLASExtent(empty, extents));
    EXPECT_TRUE(extents.empty());
    std::vector<PointCloud> out;
    EXPECT_FALSE(OmbrioIO::MultiFileData(empty, 0, 1, 0, 1, out));
    std::vector<OmbrioIO::LASExtent> noExtents;
    EXPECT_FALSE(OmbrioIO::MultiFileData(noExtents, 0, 1, 0, 1, out));
}

// A file that fails inside a multi-file read does not hide the files after it.
TEST(LasArea, MultiFileReadKeepsGoingAfterAFailedFileMended)
{
    ombrio_test::TempDir dir;
    const std::string a = dir.file("a.las"), b = dir.file("b.las");
    ASSERT_TRUE(WriteFixture(a, MakeHeader(1), MakePoints(100, 81)));
    ASSERT_TRUE(WriteFixture(b, MakeHeader(1), MakePoints(100, 82)));
    std::vector<std::string> files{a, b};
    std::vector<OmbrioIO::LASExtent> extents;
    ASSERT_TRUE(OmbrioIO::CreateLASExtent(files, extents));
    WriteBytes(a, {1, 2, 3}); // a goes bad after its extent was taken
    std::vector<PointCloud> out;
    Captured([&] { EXPECT_FALSE(OmbrioIO::MultiFileData(extents, 0, 1e6, 0, 1e6, out)); });
    EXPECT_EQ(out.size(), 100u);
}

namespace {

// The points of `path` inside the box, by a pass over the whole file.
std::vector<PointCloud> BruteForce(const std::string& path, const Box& b)
{
    std::vector<PointCloud> want;
    for (const PointCloud& p : ReadAll(path))
        if (InBox(p, b)) want.push_back(p);
    return want;
}

// Writes `index` as the file's index with a valid fingerprint and checksum, as a crafted
// or buggy writer would.
void SealIndex(const std::string& path, const OmbrioIO::las::SpatialIndex& index)
{
    std::shared_ptr<OmbrioIO::las::OpenFile> file = OmbrioIO::las::OpenLas(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(OmbrioIO::las::SaveIndex(OmbrioIO::las::IndexPathFor(path), index, file->MakeFingerprint()));
}

// A box read over a file whose index was spoilt: the index is refused with its message, the
// points are those of the brute-force filter, and the index on disk is the good one again.
void ExpectIndexRefusedAndRebuilt(const std::string& path, const Box& box, const std::vector<PointCloud>& want,
                                  const std::vector<uint8_t>& good)
{
    OmbrioIO::las::DropOpening(path);
    std::vector<PointCloud> got;
    const std::string printed =
        Captured([&] { EXPECT_TRUE(OmbrioIO::ReadData(path, box.xmin, box.xmax, box.ymin, box.ymax, got)); });
    EXPECT_NE(printed.find("LAS Index header exception: "), std::string::npos) << printed;
    ExpectSameList(got, want);
    EXPECT_EQ(ReadBytes(OmbrioIO::las::IndexPathFor(path)), good);
}

OmbrioIO::las::SpatialIndex FreshIndex(const std::string& path)
{
    std::shared_ptr<OmbrioIO::las::OpenFile> file = OmbrioIO::las::OpenLas(path);
    EXPECT_TRUE(file);
    return *OmbrioIO::las::BuildIndex(*file);
}

} // namespace

// The grid of an index file (origin, cell size, columns, rows) is checked: by the checksum
// against damage, and against the grid a build derives from the LAS header when sealed.
TEST(LasArea, DamagedIndexGridHeaderRebuilt)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("tile.las"), ldx = dir.file("tile.ldx");
    // A strip twice as wide as high, so that columns and rows differ.
    std::vector<PointCloud> pts = MakePoints(1065, 61, 1000, 2000, 120);
    for (PointCloud& p : pts) p.y = 2000 + std::round((p.y - 2000) * 50) / 100;
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), pts));
    const Box all{900, 1200, 1900, 2200};
    const std::vector<PointCloud> want = BruteForce(path, all);
    ASSERT_EQ(want.size(), 1065u);
    std::vector<PointCloud> first;
    ASSERT_TRUE(OmbrioIO::ReadData(path, all.xmin, all.xmax, all.ymin, all.ymax, first));
    const auto good = ReadBytes(ldx);
    const OmbrioIO::las::SpatialIndex fresh = FreshIndex(path);
    ASSERT_NE(fresh.cols, fresh.rows);

    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"one byte of the cell size", [&] { auto b = good; b[112 + 6] ^= 0x10; WriteBytes(ldx, b); }},
        {"columns and rows swapped", [&] {
             auto b = good;
             Put<uint32_t>(b, 120, Get<uint32_t>(good, 124));
             Put<uint32_t>(b, 124, Get<uint32_t>(good, 120));
             WriteBytes(ldx, b);
         }},
        {"origin moved", [&] { auto b = good; Put<double>(b, 96, Get<double>(good, 96) + 50); WriteBytes(ldx, b); }},
        {"sealed: cell size doubled", [&] { auto i = fresh; i.cellSize *= 2; SealIndex(path, i); }},
        {"sealed: origin moved", [&] { auto i = fresh; i.originX += 50; SealIndex(path, i); }},
        {"sealed: columns and rows swapped with a fitting cell table", [&] {
             auto i = fresh;
             std::swap(i.cols, i.rows);
             SealIndex(path, i);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        ExpectIndexRefusedAndRebuilt(path, all, want, good);
    }
}

// An index whose checksum matches is still refused when its ids are not each record once,
// ascending in each cell, each inside its cell.
TEST(LasArea, IndexIdsNotAPermutationRebuilt)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("tile.las"), ldx = dir.file("tile.ldx");
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), MakePoints(3000, 62)));
    const Box box{1010, 1070, 2005, 2090};
    const std::vector<PointCloud> want = BruteForce(path, box);
    std::vector<PointCloud> first;
    ASSERT_TRUE(OmbrioIO::ReadData(path, box.xmin, box.xmax, box.ymin, box.ymax, first));
    ExpectSameList(first, want);
    const auto good = ReadBytes(ldx);
    const OmbrioIO::las::SpatialIndex fresh = FreshIndex(path);
    ASSERT_GT(fresh.cellStart[1], 2u) << "the first cell must hold a few points";

    using Index = OmbrioIO::las::SpatialIndex;
    struct Case {
        const char* name;
        std::function<void(Index&)> damage;
    };
    const Case cases[] = {
        {"an id twice", [](Index& i) { i.ids[1] = i.ids[0]; }},
        {"an id past the last point", [](Index& i) { i.ids[i.cellStart[1] - 1] = 3000; }},
        {"two ids of different cells swapped",
         [](Index& i) { std::swap(i.ids[0], i.ids[i.ids.size() - 1]); }},
        {"ids of a cell out of order", [](Index& i) { std::swap(i.ids[0], i.ids[1]); }},
        {"a cell boundary moved", [](Index& i) { ++i.cellStart[1]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Index crafted = fresh;
        c.damage(crafted);
        SealIndex(path, crafted);
        ExpectIndexRefusedAndRebuilt(path, box, want, good);
    }
}

// Several processes read one file at once, each building and saving its index again and
// again: every read is right, no process ever sees a partial index, and one valid index is
// left with no temporary files beside it.
TEST(LasArea, RacingIndexBuildersLeaveOneValidIndex)
{
    ombrio_test::TempDir dir;
    const std::string path = dir.file("tile.las"), ldx = dir.file("tile.ldx");
    ASSERT_TRUE(WriteFixture(path, MakeHeader(1), MakePoints(60000, 63)));
    const Box box{1020, 1060, 2030, 2070};
    const std::vector<PointCloud> want = BruteForce(path, box);
    ASSERT_FALSE(want.empty());
    const fs::path logs = dir.path() / "logs";
    fs::create_directory(logs);

    constexpr int kProcesses = 4, kRounds = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string log = (logs / ("child" + std::to_string(p) + ".txt")).string();
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            std::cout.flush();
            if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(3);
            int bad = 0;
            for (int round = 0; round < kRounds; ++round) {
                // Dropping the cached state and the file makes this process build and save again.
                if ((round + p) % 3 == 0) OmbrioIO::las::ForgetFile(path);
                std::vector<PointCloud> got;
                if (!OmbrioIO::ReadData(path, box.xmin, box.xmax, box.ymin, box.ymax, got) || got.size() != want.size()) {
                    ++bad;
                    continue;
                }
                for (size_t i = 0; i < got.size(); ++i) bad += !Same(got[i], want[i]);
            }
            std::cout.flush();
            ::_exit(bad == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    for (int p = 0; p < kProcesses; ++p) {
        const auto text = ReadBytes((logs / ("child" + std::to_string(p) + ".txt")).string());
        EXPECT_EQ(std::string(text.begin(), text.end()).find("LAS Index header exception"), std::string::npos)
            << std::string(text.begin(), text.end());
    }

    // ForgetFile may have removed the index last; a read then leaves one again.
    std::vector<PointCloud> got;
    ASSERT_TRUE(OmbrioIO::ReadData(path, box.xmin, box.xmax, box.ymin, box.ymax, got));
    ExpectSameList(got, want);
    std::shared_ptr<OmbrioIO::las::OpenFile> file = OmbrioIO::las::OpenLas(path);
    ASSERT_TRUE(file);
    std::string error;
    EXPECT_TRUE(OmbrioIO::las::LoadIndex(ldx, *file, error)) << error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path() != logs) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tile.las", "tile.ldx"}));
}
