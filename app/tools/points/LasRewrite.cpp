#include "LasRewrite.h"

#include "HugePages.h"
#include "LASIO.h"
#include "LasRecordGroups.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string Unreproducible(const std::string& path)
{
    uint64_t counted = 0, held = 0;
    if (OmbrioIO::UncountedRecords(path, counted, held))
        return "it holds " + std::to_string(held) + " point records, but its header counts " + std::to_string(counted);
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path)) return {};
    const int64_t total = las.header.pointRecordsCount;
    constexpr int kChunk = 1 << 20;
    std::vector<PointCloud> chunk;
    int64_t read = 0;
    for (int64_t start = 0; start < total; start += kChunk) {
        chunk.clear();
        if (!las.ReadData(static_cast<int>(start), kChunk, chunk)) break;
        read += static_cast<int64_t>(chunk.size());
    }
    if (read == total) return {};
    return std::to_string(total - read) + " of its " + std::to_string(total) +
           " point records cannot be read as valid points";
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

// The written file holds exactly `count` records of the header's length after its offset,
// then its extended records.
bool Verify(const std::string& path, uint64_t count)
{
    OmbrioIO::CLASIO check;
    if (!check.LoadFile(path) || check.header.pointRecordsCount != count) return false;
    uint64_t extended = 0;
    for (const OmbrioIO::VariableLengthRecord& r : check.header.srs.records)
        if (r.extended) extended += 60 + r.data.size();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return static_cast<uint64_t>(st.st_size) ==
           check.header.dataOffset + count * static_cast<uint64_t>(check.header.dataRecordLength) + extended;
}

bool ReadBytes(int fd, uint8_t* data, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, data, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r, n -= static_cast<size_t>(r), offset += static_cast<uint64_t>(r);
    }
    return true;
}

bool WriteBytes(int fd, const uint8_t* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w, n -= static_cast<size_t>(w);
    }
    return true;
}

std::vector<uint8_t> Prefix(const std::string& path, uint64_t n)
{
    std::vector<uint8_t> bytes(n);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const bool ok = ReadBytes(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    return ok ? bytes : std::vector<uint8_t>{};
}

template <class T>
T Get(const std::vector<uint8_t>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

template <class T>
void Put(std::vector<uint8_t>& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof(T));
}

size_t StandardHeaderSize(int minor) { return minor >= 4 ? 375 : minor == 3 ? 235 : 227; }

// What lies between the input's public header block and its points (user data after the
// header, the VLRs as stored, bytes before the points), as the input holds it: where `temp`, as
// the writer wrote it, holds other bytes there, `kept` is made as `temp` with the input's bytes
// in place of its own (`made`). False after a failed read or write.
bool KeepBytesBeforePoints(const std::string& input, const PointHeader& in, const std::string& temp,
                           const std::string& kept, bool& made)
{
    made = false;
    const std::vector<uint8_t> source = Prefix(input, in.dataOffset);
    std::vector<uint8_t> head = Prefix(temp, 227);
    if (source.size() < 227 || head.size() < 227) return false;
    const size_t sourceStart = std::min<size_t>(in.headerSize, StandardHeaderSize(in.versionMinor));
    const size_t headSize = Get<uint16_t>(head, 94);
    const uint64_t dataOffset = Get<uint32_t>(head, 96);
    head = Prefix(temp, dataOffset);
    if (head.size() < dataOffset || headSize > dataOffset) return false;
    if (head.size() - headSize == source.size() - sourceStart &&
        std::equal(head.begin() + static_cast<std::ptrdiff_t>(headSize), head.end(),
                   source.begin() + static_cast<std::ptrdiff_t>(sourceStart)))
        return true;
    const uint64_t newOffset = headSize + (source.size() - sourceStart);
    if (newOffset > std::numeric_limits<uint32_t>::max() || headSize + (in.headerSize - sourceStart) > 65535)
        return false;
    std::vector<uint8_t> out(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(headSize));
    out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(sourceStart), source.end());
    Put<uint16_t>(out, 94, static_cast<uint16_t>(headSize + (in.headerSize - sourceStart)));
    Put<uint32_t>(out, 96, static_cast<uint32_t>(newOffset));
    Put<uint32_t>(out, 100, in.recordsCount);
    // The starts of what follows the points (waveform data, extended records) move with them.
    const int minor = head[25];
    const uint64_t shift = newOffset - dataOffset; // modulo 2^64 where the bytes grew fewer
    if (minor >= 3 && headSize >= 235 && Get<uint64_t>(out, 227) != 0)
        Put<uint64_t>(out, 227, Get<uint64_t>(out, 227) + shift);
    if (minor >= 4 && headSize >= 375 && Get<uint64_t>(out, 235) != 0)
        Put<uint64_t>(out, 235, Get<uint64_t>(out, 235) + shift);

    const int from = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    const int to = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (to < 0) {
        ::close(from);
        return false;
    }
    struct stat st {};
    bool written = ::fstat(from, &st) == 0 && WriteBytes(to, out.data(), out.size());
    std::vector<uint8_t> buffer(size_t(4) << 20);
    for (uint64_t at = dataOffset, end = static_cast<uint64_t>(st.st_size); written && at < end;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - at));
        written = ReadBytes(from, buffer.data(), n, at) && WriteBytes(to, buffer.data(), n);
        at += n;
    }
    ::close(from);
    written = (::close(to) == 0) && written;
    if (!written) std::remove(kept.c_str());
    made = written;
    return written;
}

// Squares read ahead at most: each costs a count even when empty.
constexpr int64_t kMaxSquaresAhead = 1 << 16;
// Threads of the sweeps through the input.
constexpr unsigned kPassThreads = 6;
// Squares after the step's own whose points are decoded while it works.
constexpr int64_t kDecodesAhead = 2;
// Squares whose points may be on their way to the file at once.
constexpr size_t kTurns = 2;

// Starts fn on a thread of its own, or runs it here when no thread can be started.
template <class R, class Fn>
std::future<R> Launch(Fn&& fn)
{
    try {
        return std::async(std::launch::async, fn);
    } catch (const std::system_error&) {
        std::promise<R> done;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                done.set_value();
            } else {
                done.set_value(fn());
            }
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        return done.get_future();
    }
}

// Whether the task succeeded, once it is done; true when there is none.
bool Settled(std::shared_future<bool>& task)
{
    if (!task.valid()) return true;
    try {
        return task.get();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

class ReadsAhead;

struct SquarePoints {
    ReadsAhead* reads = nullptr;
    bool taken = false;
    size_t count = 0;
    std::vector<PointCloud> points; // decoded
    std::future<void> decoding;
};

// The records of the input each square's read would give, dealt out to the squares in two
// sweeps through the input, and their decoding: a square's points are decoded on a thread of
// their own while the step works on the squares before it. Buffers handed back by the steps
// serve the next squares, so their memory is made once.
class ReadsAhead {
public:
    ReadsAhead() = default;
    ReadsAhead(const ReadsAhead&) = delete;
    ReadsAhead& operator=(const ReadsAhead&) = delete;
    ~ReadsAhead()
    {
        for (SquarePoints& sq : squares_)
            if (sq.decoding.valid()) sq.decoding.wait();
    }

    // Deals each record to the squares whose boxes (grown by `margin`) hold it, exactly as
    // ReadSquare would find them. False when the points would not fit the area-read budget
    // or the file cannot be read.
    bool Read(const std::string& path, const PointHeader& h, const Tiling& tiling, double margin);

    SquarePoints* At(int64_t b) { return &squares_[static_cast<size_t>(b)]; }
    // Whether a read of these files with this margin is the read the squares were dealt for.
    bool Serves(const std::vector<std::string>& files, double margin) const
    {
        return margin == margin_ && files.size() == 1 && files.front() == path_;
    }
    size_t Largest() const { return largest_; }
    // Starts the decoding of square b's points, unless it started or the square is past the end.
    void Prepare(int64_t b);
    // Hands the square's points to a read: the decoded buffer itself when `out` is empty.
    bool Hand(SquarePoints& sq, std::vector<PointCloud>& out);
    // Lets go of square b's points once its step is done; its records stay for the encoding.
    void Release(int64_t b);
    // EncodeLas of the points kept for square b, the records they were read from taken from
    // those dealt to the square where it holds them; then lets go of the square's records.
    bool Encode(int64_t b, const PointHeader& header, const std::vector<PointCloud>& points,
                OmbrioIO::EncodedPoints& out);
    // Lets go of square b's records when nothing of it is encoded.
    void Drop(int64_t b) { records_.Release(static_cast<uint32_t>(b)); }

private:
    void Decode(SquarePoints& sq);
    std::vector<PointCloud> TakeSpare();
    void Recycle(std::vector<PointCloud>&& v);

    OmbrioIO::LasRecordGroups records_;
    std::string path_; // the input
    double margin_ = 0;
    std::vector<SquarePoints> squares_;
    size_t largest_ = 0; // points of the largest square
    std::mutex spareMutex_;
    std::vector<std::vector<PointCloud>> spare_;
};

bool ReadsAhead::Read(const std::string& path, const PointHeader& h, const Tiling& tiling, double margin)
{
    const int64_t count = tiling.Count();
    const uint64_t n = h.pointRecordsCount;
    if (count < 1 || count > kMaxSquaresAhead || n > uint64_t(std::numeric_limits<int>::max())) return false;
    // Points near the edges go to two or four squares.
    const double dup = 1.0 + 4.0 * margin / kSquareSize + 0.05;
    // What is held at once: the records as stored, and a note on each.
    const double held = std::max<double>(sizeof(PointCloud), h.dataRecordLength + 2.0);
    if (double(n) * held * dup > double(OmbrioIO::AreaCacheBudget())) return false;

    struct Box {
        double xmin, xmax, ymin, ymax;
        bool read;
    };
    std::vector<Box> boxes(static_cast<size_t>(count));
    for (int64_t b = 0; b < count; ++b) {
        Box& box = boxes[static_cast<size_t>(b)];
        SquareBox(tiling.At(b), margin, box.xmin, box.xmax, box.ymin, box.ymax);
        box.read = BoxReadsExtent(box.xmin, box.xmax, box.ymin, box.ymax, h);
    }
    const double minX = h.minX, maxY = h.maxY, lastColumn = double(tiling.Columns() - 1),
                 lastRow = double(tiling.Rows() - 1);
    const int64_t columns = tiling.Columns();
    const double slackX = margin + 1e-9 * (1 + std::fabs(minX)), slackY = margin + 1e-9 * (1 + std::fabs(maxY));
    const Box* box0 = boxes.data();
    auto assign = [=](double x, double y, std::vector<uint32_t>& squares) {
        if (!std::isfinite(x) || !std::isfinite(y)) return; // in no finite box
        // The squares whose boxes may hold the point, widened by far more than the rounding
        // of the boxes' edges (the outer squares' reach beyond the extent is their clamp);
        // each is then tested as ReadSquare tests.
        constexpr double inv = 1.0 / kSquareSize;
        auto index = [](double v, double last) -> int64_t {
            const double q = v * inv;
            if (!(q > 0)) return 0;
            return static_cast<int64_t>(q >= last ? last : q);
        };
        const double dx = slackX + 1e-9 * std::fabs(x), dy = slackY + 1e-9 * std::fabs(y);
        const double u = x - minX, v = maxY - y;
        const int64_t c0 = index(u - dx, lastColumn), c1 = index(u + dx, lastColumn);
        const int64_t r0 = index(v - dy, lastRow), r1 = index(v + dy, lastRow);
        for (int64_t r = r0; r <= r1; ++r)
            for (int64_t c = c0; c <= c1; ++c) {
                const int64_t b = r * columns + c;
                const Box& box = box0[b];
                if (box.read && x >= box.xmin && x <= box.xmax && y >= box.ymin && y <= box.ymax)
                    squares.push_back(static_cast<uint32_t>(b));
            }
    };
    if (!records_.Read(path, static_cast<uint32_t>(count), assign, kPassThreads)) return false;

    path_ = path;
    margin_ = margin;
    squares_.resize(static_cast<size_t>(count));
    for (size_t b = 0; b < squares_.size(); ++b) {
        SquarePoints& sq = squares_[b];
        sq.reads = this;
        sq.count = records_.Count(static_cast<uint32_t>(b));
        largest_ = std::max(largest_, sq.count);
    }
    return true;
}

std::vector<PointCloud> ReadsAhead::TakeSpare()
{
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (spare_.empty()) return {};
    auto largest = std::max_element(spare_.begin(), spare_.end(),
                                    [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    std::vector<PointCloud> v = std::move(*largest);
    spare_.erase(largest);
    return v;
}

void ReadsAhead::Recycle(std::vector<PointCloud>&& v)
{
    if (v.capacity() == 0) return;
    v.clear();
    std::lock_guard<std::mutex> lock(spareMutex_);
    spare_.push_back(std::move(v));
}

void ReadsAhead::Decode(SquarePoints& sq)
{
    std::vector<PointCloud> points = TakeSpare();
    if (points.capacity() < sq.count) {
        // Made large enough for any square, so it serves every square after this one.
        std::vector<PointCloud>().swap(points);
        points.reserve(largest_);
        HugePages::Advise(points.data(), points.capacity() * sizeof(PointCloud));
    }
    const auto b = static_cast<uint32_t>(&sq - squares_.data());
    if (!records_.Append(b, points)) throw std::bad_alloc();
    sq.points.swap(points);
}

void ReadsAhead::Prepare(int64_t b)
{
    if (b < 0 || b >= static_cast<int64_t>(squares_.size())) return;
    SquarePoints& sq = squares_[static_cast<size_t>(b)];
    if (sq.taken || sq.decoding.valid() || sq.count == 0) return;
    sq.decoding = Launch<void>([this, &sq] { Decode(sq); });
}

bool ReadsAhead::Hand(SquarePoints& sq, std::vector<PointCloud>& out)
{
    sq.taken = true;
    try {
        if (sq.decoding.valid())
            sq.decoding.get();
        else
            Decode(sq);
        if (out.empty())
            out.swap(sq.points);
        else
            out.insert(out.end(), sq.points.begin(), sq.points.end());
    } catch (const std::exception&) {
        return false;
    }
    Recycle(std::move(sq.points));
    return true;
}

void ReadsAhead::Release(int64_t b)
{
    SquarePoints& sq = squares_[static_cast<size_t>(b)];
    if (sq.decoding.valid()) sq.decoding.wait();
    sq.decoding = std::future<void>();
    sq.taken = true;
    Recycle(std::move(sq.points));
}

bool ReadsAhead::Encode(int64_t b, const PointHeader& header, const std::vector<PointCloud>& points,
                        OmbrioIO::EncodedPoints& out)
{
    const bool ok = records_.Encode(static_cast<uint32_t>(b), header, points, out);
    Drop(b);
    return ok;
}

Square LaterSquare(const Tiling& tiling, const Square& current, int64_t number)
{
    Square s = tiling.At(number);
    if (current.ahead && number >= 0 && number < tiling.Count()) s.ahead = current.ahead->reads->At(number);
    return s;
}

bool ReadSquare(std::vector<std::string>& files, const Square& s, double margin, std::vector<PointCloud>& out)
{
    if (SquarePoints* ahead = s.ahead; ahead && !ahead->taken && ahead->reads->Serves(files, margin))
        return ahead->reads->Hand(*ahead, out);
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
    PointHeader boxed = input; // the squares are laid over where the points are
    OmbrioIO::BoxOverPoints(path, boxed);

    const Tiling tiling(boxed.minX, boxed.maxX, boxed.minY, boxed.maxY);
    const int64_t squares = options.wholeFile ? 1 : tiling.Count();
    out.temporary = TemporaryPath(path, options.tempName);
    const std::string& temp = out.temporary;
    bool first = true;

    // The first square's points are written on a thread of their own while the step works on
    // the next square; the points of each square after it are encoded on one thread and
    // written on another, so a square is encoded while the one before it is written. The
    // writes still come one after another, in square order.
    struct Turn {
        OmbrioIO::CLASIO writer;          // the points handed over
        OmbrioIO::EncodedPoints encoded;
        std::shared_future<bool> encoding; // of writer.points (the first square: its write)
        std::shared_future<bool> writing;  // waits for the write before it
        std::future<void> made;            // of writer.points' memory
    };
    Turn turns[kTurns];
    size_t turn = 0;
    std::shared_future<bool> last; // the last write
    auto wrote = [&] {
        bool ok = true;
        for (Turn& t : turns) ok = Settled(t.encoding) & Settled(t.writing) & ok;
        return ok;
    };
    auto stop = [&](Outcome::Kind kind) {
        wrote();
        if (!first) std::remove(temp.c_str());
        out.kind = kind;
        return out;
    };

    std::unique_ptr<ReadsAhead> ahead;
    if (!options.wholeFile && options.readMargin >= 0) {
        ahead = std::make_unique<ReadsAhead>();
        if (!ahead->Read(path, boxed, tiling, options.readMargin)) ahead.reset();
    }
    // The step's output buffers, large enough at once for the largest square, made on threads
    // of their own while the first squares are decoded; each is waited for before its first use.
    for (int64_t b = 0; ahead && b <= kDecodesAhead; ++b) ahead->Prepare(b);
    const size_t largest = ahead ? ahead->Largest() : 0;
    auto make = [largest](std::vector<PointCloud>& v) {
        return Launch<void>([&v, largest] {
            v.reserve(largest);
            HugePages::Populate(v.data(), v.capacity() * sizeof(PointCloud));
        });
    };
    std::future<void> recordMade;
    if (largest > 0) {
        recordMade = make(record.points);
        for (Turn& t : turns) t.made = make(t.writer.points);
    }

    for (int64_t b = 0; b < squares; ++b) {
        Square s;
        if (options.wholeFile) {
            s.x0 = boxed.minX, s.x1 = boxed.maxX, s.y0 = boxed.minY, s.y1 = boxed.maxY;
            s.firstColumn = s.lastColumn = s.firstRow = s.lastRow = true;
        } else {
            s = tiling.At(b);
            if (ahead) {
                s.ahead = ahead->At(b);
                for (int64_t next = b; next <= b + kDecodesAhead; ++next) ahead->Prepare(next);
            }
        }
        if (recordMade.valid()) recordMade.get();
        record.points.clear();
        const StepResult r = step(s, record.points);
        if (ahead) ahead->Release(b);
        // A failed write of an earlier square is reported first, as it came first.
        if (r != StepResult::Keep && !wrote()) return stop(Outcome::WriteFailed);
        if (r == StepResult::Cancelled) return stop(Outcome::Cancelled);
        if (r == StepResult::Failed) return stop(Outcome::StepFailed);
        if (record.points.empty()) {
            if (ahead) ahead->Drop(b);
            continue;
        }
        // A turn's points are free once encoded, and its records once written.
        Turn& t = turns[turn % kTurns];
        if (!Settled(t.encoding) || !Settled(t.writing)) return stop(Outcome::WriteFailed);
        if (t.made.valid()) t.made.get();
        t.writer.header = input;
        t.writer.points.swap(record.points);
        out.written += t.writer.points.size();
        if (first) {
            first = false;
            if (ahead) ahead->Drop(b);
            t.encoding = Launch<bool>([&t, &temp] { return t.writer.WriteLas(temp); }).share();
            t.writing = t.encoding;
        } else {
            t.encoding = Launch<bool>([&t, reads = ahead.get(), b] {
                             if (reads) return reads->Encode(b, t.writer.header, t.writer.points, t.encoded);
                             return OmbrioIO::EncodeLas(t.writer.header, t.writer.points, t.encoded);
                         }).share();
            t.writing = Launch<bool>([&t, &temp, encoded = t.encoding, before = last]() mutable {
                const bool ok = Settled(encoded) & Settled(before);
                return ok && OmbrioIO::AppendLas(temp, t.writer.header, t.encoded);
            }).share();
        }
        last = t.writing;
        ++turn;
    }
    if (!wrote()) return stop(Outcome::WriteFailed);
    ahead.reset();
    std::vector<PointCloud>().swap(record.points);
    for (Turn& t : turns) std::vector<PointCloud>().swap(t.writer.points);

    if (first) {
        out.kind = Outcome::Empty;
        return out;
    }
    if (options.keepCount && out.written != input.pointRecordsCount) return stop(Outcome::CountChanged);
    if (!Verify(temp, out.written)) return stop(Outcome::WriteFailed);
    // The bytes around the VLRs are the input's, as they were.
    const std::string kept = TemporaryPath(path, options.tempName);
    bool made = false;
    if (!KeepBytesBeforePoints(path, input, temp, kept, made)) return stop(Outcome::WriteFailed);
    if (made) {
        std::remove(temp.c_str());
        out.temporary = kept; // `temp` names it from here on
        if (!Verify(temp, out.written)) return stop(Outcome::WriteFailed);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) return stop(Outcome::WriteFailed);
    std::remove(IndexPath(path).c_str());
    out.kind = Outcome::Rewritten;
    return out;
}

} // namespace las_rewrite
