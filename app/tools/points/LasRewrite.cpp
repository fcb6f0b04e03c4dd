#include "LasRewrite.h"

#include "HugePages.h"
#include "LASIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace las_rewrite {

using OmbrioIO::PointCloud;
using OmbrioIO::PointHeader;

namespace {

int64_t SquaresAcross(double width, double size)
{
    const double n = std::floor(width / size) + 1;
    if (!std::isfinite(n) || n < 1) return 1;
    return n > 9e15 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(n);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string Folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Standard point record lengths of formats 0 to 10.
constexpr uint16_t kRecordLength[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

} // namespace

Tiling::Tiling(double minX, double maxX, double minY, double maxY, double size)
    : minX_(minX), maxY_(maxY), size_(size), columns_(SquaresAcross(maxX - minX, size)),
      rows_(SquaresAcross(maxY - minY, size))
{
}

int64_t Tiling::Count() const
{
    if (columns_ > std::numeric_limits<int64_t>::max() / rows_) return -1;
    return columns_ * rows_;
}

Square Tiling::At(int64_t number) const
{
    Square s;
    s.number = number;
    s.row = number / columns_;
    s.column = number % columns_;
    s.x0 = minX_ + size_ * static_cast<double>(s.column);
    // Neighbours share their edges exactly.
    s.x1 = minX_ + size_ * static_cast<double>(s.column + 1);
    s.y1 = maxY_ - size_ * static_cast<double>(s.row);
    s.y0 = maxY_ - size_ * static_cast<double>(s.row + 1);
    s.firstColumn = s.column == 0;
    s.lastColumn = s.column == columns_ - 1;
    s.firstRow = s.row == 0;
    s.lastRow = s.row == rows_ - 1;
    return s;
}

bool Tiling::InCore(const Square& s, double x, double y) const
{
    return (s.firstColumn || x >= s.x0) && (s.lastColumn || x < s.x1) && (s.lastRow || y > s.y0) &&
           (s.firstRow || y <= s.y1);
}

void SquareBox(const Square& s, double margin, double& xmin, double& xmax, double& ymin, double& ymax)
{
    xmin = s.x0 - margin - (s.firstColumn ? kOuterReach : 0);
    xmax = s.x1 + margin + (s.lastColumn ? kOuterReach : 0);
    ymin = s.y0 - margin - (s.lastRow ? kOuterReach : 0);
    ymax = s.y1 + margin + (s.firstRow ? kOuterReach : 0);
}

namespace {

constexpr double kOut = -std::numeric_limits<double>::infinity(), kIn = std::numeric_limits<double>::infinity();

bool InBox(const PointCloud& p, double xmin, double xmax, double ymin, double ymax)
{
    return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax;
}

// Whether an area read of the box reads a file of this header extent: the box one step wider
// overlaps it (MultiFileData skips a file whose extent only touches the box).
bool BoxReadsExtent(double xmin, double xmax, double ymin, double ymax, const PointHeader& h)
{
    return std::nextafter(xmin, kOut) < h.maxX && std::nextafter(ymin, kOut) < h.maxY &&
           std::nextafter(xmax, kIn) > h.minX && std::nextafter(ymax, kIn) > h.minY;
}

} // namespace

bool ReadSquare(std::vector<std::string>& files, const Square& s, double margin, std::vector<PointCloud>& out)
{
    if (SquarePoints* ahead = s.ahead; ahead && !ahead->taken && margin == ahead->margin && files.size() == 1 &&
                                       files.front() == ahead->path) {
        ahead->taken = true;
        if (out.empty())
            out.swap(ahead->points);
        else
            out.insert(out.end(), ahead->points.begin(), ahead->points.end());
        std::vector<PointCloud>().swap(ahead->points);
        return true;
    }
    double xmin, xmax, ymin, ymax;
    SquareBox(s, margin, xmin, xmax, ymin, ymax);
    // An area read skips a file whose extent only touches the box, yet the points on that
    // edge are inside it: the last column of an extent a whole number of squares wide starts
    // on the extent's edge. The box is read one step wider and trimmed back.
    const size_t before = out.size();
    const bool ok = OmbrioIO::MultiFileData(files, std::nextafter(xmin, kOut), std::nextafter(xmax, kIn),
                                            std::nextafter(ymin, kOut), std::nextafter(ymax, kIn), out);
    out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                             [&](const PointCloud& p) { return !InBox(p, xmin, xmax, ymin, ymax); }),
              out.end());
    return ok;
}

std::string Unreproducible(const std::string& path)
{
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path)) return {};
    const PointHeader& h = las.header;
    const unsigned format = h.dataFormatId;
    if (format > 10) return {};
    if (h.dataRecordLength > kRecordLength[format])
        return "its point records carry " + std::to_string(h.dataRecordLength - kRecordLength[format]) +
               " extra bytes";
    if (format < 6) return {};
    // Formats 6 to 10 keep classification flags and the scanner channel in byte 15.
    std::ifstream in(path, std::ios::binary);
    in.seekg(h.dataOffset);
    const size_t length = h.dataRecordLength;
    std::vector<char> block(length * 65536);
    uint64_t left = h.pointRecordsCount;
    while (left > 0 && in) {
        const uint64_t n = std::min<uint64_t>(left, 65536);
        in.read(block.data(), static_cast<std::streamsize>(n * length));
        const uint64_t got = static_cast<uint64_t>(in.gcount()) / length;
        for (uint64_t i = 0; i < got; ++i) {
            const auto b = static_cast<unsigned char>(block[i * length + 15]);
            if (b & 0x0F) return "its points carry classification flags";
            if (b & 0x30) return "its points carry a scanner channel";
        }
        if (got < n) break;
        left -= n;
    }
    return {};
}

std::string TemporaryPath(const std::string& input, const std::string& name)
{
    const std::string folder = Folder(input);
    std::string candidate = Join(folder, name);
    if (!Exists(candidate) && !SameFile(candidate, input)) return candidate;
    const size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot);
    for (int n = 1;; ++n) {
        candidate = Join(folder, stem + "_" + std::to_string(n) + ext);
        if (!Exists(candidate)) return candidate;
    }
}

std::string IndexPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool inName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (inName ? path.substr(0, dot) : path) + ".ldx";
}

namespace {

// The header of the points written so far: count, returns 1 to 5 and extent.
void Accumulate(PointHeader& h, const std::vector<PointCloud>& pts, bool first)
{
    if (first) {
        h.pointRecordsCount = 0;
        h.pointRecordsByReturn.fill(0);
        h.minX = h.maxX = pts.front().x;
        h.minY = h.maxY = pts.front().y;
        h.minZ = h.maxZ = pts.front().z;
    }
    for (const PointCloud& p : pts) {
        h.minX = std::min(h.minX, p.x), h.maxX = std::max(h.maxX, p.x);
        h.minY = std::min(h.minY, p.y), h.maxY = std::max(h.maxY, p.y);
        h.minZ = std::min(h.minZ, p.z), h.maxZ = std::max(h.maxZ, p.z);
        if (p.returnNumber >= 1 && p.returnNumber <= 5) ++h.pointRecordsByReturn[p.returnNumber - 1];
    }
    h.pointRecordsCount += static_cast<uint32_t>(pts.size());
}

// The written file holds exactly `count` records of the header's length after its offset.
bool Verify(const std::string& path, uint64_t count)
{
    OmbrioIO::CLASIO check;
    if (!check.LoadFile(path) || check.header.pointRecordsCount != count) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return static_cast<uint64_t>(st.st_size) ==
           check.header.dataOffset + count * static_cast<uint64_t>(check.header.dataRecordLength);
}

} // namespace

namespace {

// Squares read ahead at most: each costs a list even when empty.
constexpr int64_t kMaxSquaresAhead = 1 << 16;
constexpr int kBlock = 1 << 16;

// Reads every point of the input once, in file order, into the reads of the squares whose
// boxes (grown by `margin`) hold it, exactly as ReadSquare would find them. False, with
// nothing kept, when the points would not fit the area-read budget or the file cannot be read.
bool ReadAhead(const std::string& path, const PointHeader& h, const Tiling& tiling, double margin,
               std::vector<SquarePoints>& squares)
{
    const int64_t count = tiling.Count();
    const uint64_t n = h.pointRecordsCount;
    if (count < 1 || count > kMaxSquaresAhead || n > uint64_t(std::numeric_limits<int>::max())) return false;
    // Points near the edges go to two or four squares.
    const double dup = 1.0 + 4.0 * margin / kSquareSize + 0.05;
    if (double(n) * sizeof(PointCloud) * dup > double(OmbrioIO::AreaCacheBudget())) return false;

    struct Box {
        double xmin, xmax, ymin, ymax;
        bool read;
    };
    std::vector<Box> boxes(static_cast<size_t>(count));
    squares.assign(static_cast<size_t>(count), SquarePoints());
    const double area = std::max(1e-9, (h.maxX - h.minX) * (h.maxY - h.minY));
    for (int64_t b = 0; b < count; ++b) {
        const Square s = tiling.At(b);
        Box& box = boxes[static_cast<size_t>(b)];
        SquareBox(s, margin, box.xmin, box.xmax, box.ymin, box.ymax);
        box.read = BoxReadsExtent(box.xmin, box.xmax, box.ymin, box.ymax, h);
        SquarePoints& sq = squares[static_cast<size_t>(b)];
        sq.path = path;
        sq.margin = margin;
        // Room for an even spread of the points over the extent; more is made as needed.
        const double w = std::min(box.xmax, h.maxX) - std::max(box.xmin, h.minX);
        const double hgt = std::min(box.ymax, h.maxY) - std::max(box.ymin, h.minY);
        const double share = w > 0 && hgt > 0 ? std::min(1.0, w * hgt / area) : 0;
        if (box.read && std::isfinite(share)) {
            sq.points.reserve(static_cast<size_t>(double(n) * share * 1.02) + 64);
            HugePages::Advise(sq.points.data(), sq.points.capacity() * sizeof(PointCloud));
        }
    }

    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path)) return false;
    const int64_t columns = tiling.Columns(), rows = tiling.Rows();
    constexpr double slack = 1e-9;
    std::vector<int> ids;
    std::vector<PointCloud> block;
    for (uint64_t start = 0; start < n; start += kBlock) {
        const uint64_t end = std::min<uint64_t>(n, start + kBlock);
        block.clear();
        las.ReadData(static_cast<int>(start), static_cast<int>(end - start), block);
        if (block.size() != end - start) {
            // The run read leaves out invalid records; area reads keep them, as the id read does.
            ids.resize(end - start);
            for (uint64_t i = start; i < end; ++i) ids[i - start] = static_cast<int>(i);
            block.clear();
            las.ReadData(ids, block, nullptr);
            if (block.size() != ids.size()) {
                squares.clear();
                return false;
            }
        }
        for (const PointCloud& p : block) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue; // in no finite box
            // The squares whose boxes may hold p, widened by far more than the rounding of the
            // boxes' edges (the outer squares' reach beyond the extent is their clamp); each is
            // then tested as ReadSquare tests.
            const double dx = margin + slack * (1 + std::fabs(p.x) + std::fabs(h.minX));
            const double dy = margin + slack * (1 + std::fabs(p.y) + std::fabs(h.maxY));
            auto index = [](double v, int64_t last) {
                return static_cast<int64_t>(std::clamp(std::floor(v / kSquareSize), 0.0, double(last)));
            };
            const int64_t c0 = index(p.x - h.minX - dx, columns - 1);
            const int64_t c1 = index(p.x - h.minX + dx, columns - 1);
            const int64_t r0 = index(h.maxY - p.y - dy, rows - 1);
            const int64_t r1 = index(h.maxY - p.y + dy, rows - 1);
            for (int64_t r = r0; r <= r1; ++r)
                for (int64_t c = c0; c <= c1; ++c) {
                    const size_t b = static_cast<size_t>(r * columns + c);
                    const Box& box = boxes[b];
                    if (box.read && InBox(p, box.xmin, box.xmax, box.ymin, box.ymax)) squares[b].points.push_back(p);
                }
        }
    }
    return true;
}

} // namespace

Outcome RewriteLasInPlace(const std::string& path, const Options& options, const SquareStep& step,
                          PointHeader* loaded)
{
    Outcome out;
    OmbrioIO::CLASIO record;
    if (!record.LoadFile(path)) {
        out.kind = Outcome::LoadFailed;
        return out;
    }
    const PointHeader input = record.header;
    if (loaded) *loaded = input;

    const Tiling tiling(input.minX, input.maxX, input.minY, input.maxY);
    const int64_t squares = options.wholeFile ? 1 : tiling.Count();
    out.temporary = TemporaryPath(path, options.tempName);
    const std::string& temp = out.temporary;
    bool first = true;
    auto stop = [&](Outcome::Kind kind) {
        if (!first) std::remove(temp.c_str());
        out.kind = kind;
        return out;
    };

    std::vector<SquarePoints> ahead;
    if (!options.wholeFile && options.readMargin >= 0 && !ReadAhead(path, input, tiling, options.readMargin, ahead))
        ahead.clear();
    // The step's output buffer, large enough at once for the largest square.
    size_t largest = 0;
    for (const SquarePoints& a : ahead) largest = std::max(largest, a.points.size());
    record.points.reserve(largest);
    HugePages::Advise(record.points.data(), record.points.capacity() * sizeof(PointCloud));

    for (int64_t b = 0; b < squares; ++b) {
        Square s;
        if (options.wholeFile) {
            s.x0 = input.minX, s.x1 = input.maxX, s.y0 = input.minY, s.y1 = input.maxY;
            s.firstColumn = s.lastColumn = s.firstRow = s.lastRow = true;
        } else {
            s = tiling.At(b);
            if (!ahead.empty()) s.ahead = &ahead[static_cast<size_t>(b)];
        }
        record.points.clear();
        const StepResult r = step(s, record.points);
        if (r == StepResult::Cancelled) return stop(Outcome::Cancelled);
        if (r == StepResult::Failed) return stop(Outcome::StepFailed);
        if (record.points.empty()) continue;
        Accumulate(record.header, record.points, first);
        const bool ok = first ? record.WriteLas(temp) : OmbrioIO::AppendLas(temp, record.header, record.points);
        first = false;
        out.written += record.points.size();
        if (!ok) return stop(Outcome::WriteFailed);
    }
    record.points.clear();
    record.points.shrink_to_fit();
    std::vector<SquarePoints>().swap(ahead);

    if (first) {
        out.kind = Outcome::Empty;
        return out;
    }
    if (options.keepCount && out.written != input.pointRecordsCount) return stop(Outcome::CountChanged);
    if (!Verify(temp, out.written)) return stop(Outcome::WriteFailed);
    if (std::rename(temp.c_str(), path.c_str()) != 0) return stop(Outcome::WriteFailed);
    std::remove(IndexPath(path).c_str());
    out.kind = Outcome::Rewritten;
    return out;
}

} // namespace las_rewrite
