// The polygon clip over ten million generated points, through the calls its menu entry makes,
// against the union rule written apart (PolygonUnionReference.h), over its overlapping shapes
// with holes on a 1000 m square, with whole rows of points at the height of vertices (where a
// ring passes through and where it turns back) and of horizontal edges. The file is streamed to disk
// and the points are generated again for the reference, so neither side holds them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "BlockExtraction.h"
#include "ClipByPolygon.h"
#include "NoProgress.h"
#include "PolygonUnionReference.h"
#include "TestData.h"

namespace {

namespace pu = polygon_union;

constexpr uint32_t kPoints = 10000000;
constexpr double kScale = 0.01, kX0 = 500000, kY0 = 5200000;
constexpr int32_t kSide = 100000;      // grid steps along each side: 1000 m
constexpr int32_t kVertexRow = 40000;  // y = 400 m: vertices of all three shapes
constexpr int32_t kEdgeRow = 25000;    // y = 250 m: horizontal edges of a hole
constexpr size_t kHeaderSize = 227;    // LAS 1.2
constexpr size_t kRecordSize = 28;     // point format 1

uint64_t Mix(uint64_t z)
{
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

struct Stored {
    int32_t X, Y, Z;
};

// Point i, as stored: anywhere on the square, one in 40 on the vertex row and one in 40 on the
// edge row.
Stored PointAt(uint32_t i)
{
    const uint64_t r = Mix(i);
    Stored s{int32_t(r % (kSide + 1)), int32_t((r >> 24) % (kSide + 1)), int32_t((r >> 48) % 3000)};
    if (i % 40 == 0) s.Y = kVertexRow;
    if (i % 40 == 1) s.Y = kEdgeRow;
    return s;
}

// A coordinate as a LAS reader decodes it.
double X(int32_t v) { return v * kScale + kX0; }
double Y(int32_t v) { return v * kScale + kY0; }

template <class T>
void Put(char* at, T v)
{
    std::memcpy(at, &v, sizeof v);
}
template <class T>
T Get(const char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// LAS 1.2, point format 1, each point's number in its GPS time; written a chunk at a time, the
// header's bounds last.
void WriteGenerated(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(out);
    std::vector<char> header(kHeaderSize, 0);
    out.write(header.data(), std::streamsize(header.size()));
    int32_t lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    std::vector<char> chunk;
    for (uint32_t i = 0; i < kPoints; ++i) {
        const Stored s = PointAt(i);
        const int32_t v[3] = {s.X, s.Y, s.Z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        char rec[kRecordSize] = {};
        Put(rec, s.X);
        Put(rec + 4, s.Y);
        Put(rec + 8, s.Z);
        Put(rec + 12, uint16_t(i % 4096));
        rec[14] = 0x09; // return 1 of 1
        rec[15] = 1;
        Put(rec + 20, double(i));
        chunk.insert(chunk.end(), rec, rec + kRecordSize);
        if (chunk.size() >= (1u << 22) || i + 1 == kPoints) {
            out.write(chunk.data(), std::streamsize(chunk.size()));
            chunk.clear();
        }
    }
    char* h = header.data();
    std::memcpy(h, "LASF", 4);
    h[24] = 1;
    h[25] = 2;
    Put(h + 94, uint16_t(kHeaderSize));
    Put(h + 96, uint32_t(kHeaderSize));
    h[104] = 1;
    Put(h + 105, uint16_t(kRecordSize));
    Put(h + 107, kPoints);
    Put(h + 111, kPoints);
    const double offset[3] = {kX0, kY0, 0};
    for (int k = 0; k < 3; ++k) {
        Put(h + 131 + 8 * k, kScale);
        Put(h + 155 + 8 * k, offset[k]);
        Put(h + 179 + 16 * k, hi[k] * kScale + offset[k]);
        Put(h + 187 + 16 * k, lo[k] * kScale + offset[k]);
    }
    out.seekp(0);
    out.write(header.data(), std::streamsize(header.size()));
    ASSERT_TRUE(out.good());
}

// The numbers of the points a LAS file of this test's layout holds, in file order; each record
// is checked against the point of its number.
std::vector<uint32_t> NumbersIn(const std::string& path)
{
    std::vector<uint32_t> numbers;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::vector<char> header(kHeaderSize);
    in.read(header.data(), std::streamsize(header.size()));
    const char* h = header.data();
    EXPECT_EQ(h[104] & 0x3f, 1) << "point format";
    EXPECT_EQ(Get<uint16_t>(h + 105), kRecordSize);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Get<double>(h + 131 + 8 * k), kScale);
        EXPECT_EQ(Get<double>(h + 155 + 8 * k), k == 0 ? kX0 : kY0);
    }
    if (h[104] != 1 || Get<uint16_t>(h + 105) != kRecordSize) return numbers;
    const uint32_t count = Get<uint32_t>(h + 107);
    in.seekg(Get<uint32_t>(h + 96));
    numbers.reserve(count);
    std::vector<char> chunk(kRecordSize * 65536);
    size_t wrong = 0;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(count - done, 65536);
        in.read(chunk.data(), std::streamsize(n * kRecordSize));
        if (!in) {
            ADD_FAILURE() << "the records end after " << done << " of " << count;
            break;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const char* rec = chunk.data() + k * kRecordSize;
            const double t = Get<double>(rec + 20);
            const uint32_t i = uint32_t(t);
            const Stored s = i < kPoints ? PointAt(i) : Stored{};
            if (double(i) != t || i >= kPoints || Get<int32_t>(rec) != s.X || Get<int32_t>(rec + 4) != s.Y ||
                Get<int32_t>(rec + 8) != s.Z)
                ++wrong;
            numbers.push_back(i);
        }
        done += n;
    }
    EXPECT_EQ(wrong, 0u) << "records that are not the point of their number";
    return numbers;
}

// A vertex on the half step between grid columns, at a whole step's height, in metres from the
// square's corner.
pu::Vertex V(double xMetres, double yMetres)
{
    return {X(int32_t(xMetres * 100)) + 0.005, Y(int32_t(yMetres * 100))};
}

TEST(PolygonClipUnion, TenMillionPointsAreTheUnionOfTheShapesEachOnce)
{
    ombrio_test::TempDir dir;
    const std::string in = dir.file("generated.las"), shp = dir.file("shapes.shp"), out = dir.file("clip.las");
    WriteGenerated(in);

    pu::WriteShapes(shp, pu::OverlappingShapes(V));
    const std::vector<pu::Shape> stored = pu::ReadShapes(shp);
    ASSERT_EQ(stored.size(), 3u);

    // The reference, point by point, and what the fixture puts to work.
    const pu::UnionRule rule(stored);
    const pu::UnionRule aOuter({{stored[0].front()}}), bOuter({{stored[1].front()}});
    std::vector<uint32_t> expected;
    size_t onVertexRow = 0, onEdgeRow = 0, inBoth = 0, bHoleInA = 0, inHoleOnly = 0;
    for (uint32_t i = 0; i < kPoints; ++i) {
        const Stored s = PointAt(i);
        const double x = X(s.X), y = Y(s.Y);
        const int keeper = rule.Keeper(x, y);
        if (keeper >= 0) {
            expected.push_back(i);
            onVertexRow += s.Y == kVertexRow;
            onEdgeRow += s.Y == kEdgeRow;
            inBoth += keeper == 0 && rule.InShape(1, x, y);
            bHoleInA += keeper == 0 && bOuter.Keeper(x, y) == 0 && !rule.InShape(1, x, y);
        } else if (aOuter.Keeper(x, y) == 0) {
            ++inHoleOnly;
        }
    }
    EXPECT_GT(onVertexRow, 10000u);
    EXPECT_GT(onEdgeRow, 10000u);
    EXPECT_GT(inBoth, 10000u);
    EXPECT_GT(bHoleInA, 10000u);
    EXPECT_GT(inHoleOnly, 10000u);

    std::vector<std::vector<std::vector<std::vector<double>>>> shapes;
    bool openFailed = false;
    ASSERT_TRUE(ClipByPolygon::ReadShapes(shp, shapes, openFailed));
    ombrio_test::NoProgress progress;
    const block_extraction::Result r = ClipByPolygon::ClipShapes(shapes, {in}, out, &progress);
    ASSERT_EQ(r.kind, block_extraction::Result::Written) << r.message;
    EXPECT_EQ(r.pointsWritten, expected.size());

    const std::vector<uint32_t> got = NumbersIn(out);
    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end(), [](uint32_t p, uint32_t q) { return p >= q; }) == got.end())
        << "each point once, in file order";
    std::vector<uint32_t> sorted = got, missing, extra;
    std::sort(sorted.begin(), sorted.end());
    std::set_difference(expected.begin(), expected.end(), sorted.begin(), sorted.end(), std::back_inserter(missing));
    std::set_difference(sorted.begin(), sorted.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    auto where = [](const std::vector<uint32_t>& v) {
        std::string s;
        for (size_t k = 0; k < std::min<size_t>(v.size(), 5); ++k)
            s += " #" + std::to_string(v[k]) + " (" + std::to_string(X(PointAt(v[k]).X)) + ", " +
                 std::to_string(Y(PointAt(v[k]).Y)) + ")";
        return s;
    };
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(missing.empty()) << missing.size() << " kept by the rule but not written:" << where(missing);
    EXPECT_TRUE(extra.empty()) << extra.size() << " written but not kept by the rule:" << where(extra);
    std::cout << got.size() << " of " << kPoints << " points clipped; " << onVertexRow << " at a vertex height, "
              << inBoth << " in two shapes, " << bHoleInA << " in a hole of one and inside another\n";
}

} // namespace
