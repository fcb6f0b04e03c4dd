// Open LAS files (read-only mappings with their parsed header) and their spatial indexes,
// kept in a small process-wide cache that revalidates the file on every use.
#pragma once

#include "LasFormat.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace OmbrioIO {
struct EncodedPoints;
}

namespace OmbrioIO::las {

// Identity of a file on disk as stat() gives it.
struct FileKey {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileKey& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs &&
               ctimeNs == o.ctimeNs;
    }
    bool operator!=(const FileKey& o) const { return !(*this == o); }
};

bool StatFile(const std::string& path, FileKey& key);

// A whole file mapped read-only.
class Mapping {
public:
    Mapping(const uint8_t* data, uint64_t size, int fd) : data_(data), size_(size), fd_(fd) {}
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    int fd() const { return fd_; }

private:
    const uint8_t* data_;
    uint64_t size_;
    int fd_; // kept for sequential reads, which copy instead of faulting pages in
};

// The X/Y extent of a set of records.
struct PointsBox {
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    void Add(double x, double y)
    {
        if (!any) {
            any = true;
            minX = maxX = x, minY = maxY = y;
            return;
        }
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    void Add(const PointsBox& o)
    {
        if (!o.any) return;
        Add(o.minX, o.minY);
        Add(o.maxX, o.maxY);
    }
};

// A grid over the header extent with the ascending ids of the points of each cell.
struct SpatialIndex {
    double originX = 0, originY = 0, cellSize = 1;
    uint32_t cols = 1, rows = 1;
    std::vector<uint32_t> cellStart; // cols * rows + 1 entries into ids
    std::vector<uint32_t> ids;
    PointsBox points; // of the records filed, found by the pass that files them

    // Ids of the points in the cells the box touches, ascending. Points outside the grid
    // sit in its edge cells.
    void Candidates(double xmin, double xmax, double ymin, double ymax, std::vector<uint32_t>& out) const;
    // The columns c0..c1 and rows r0..r1 of the cells the box touches; false for a box
    // with a NaN or reversed side.
    bool CellRange(double xmin, double xmax, double ymin, double ymax, uint32_t& c0, uint32_t& c1, uint32_t& r0,
                   uint32_t& r1) const;
    // Whether every point filed in column c (of cols, from originX; or row c of rows, from
    // originY) lies strictly between lo and hi. Never so for edge cells, which also hold the
    // points off the grid.
    bool ColumnInside(uint32_t c, double lo, double hi) const { return Inside(c, lo, hi, originX, cols); }
    bool RowInside(uint32_t r, double lo, double hi) const { return Inside(r, lo, hi, originY, rows); }
    uint64_t Bytes() const { return (cellStart.size() + ids.size()) * sizeof(uint32_t); }

private:
    bool Inside(uint32_t c, double lo, double hi, double origin, uint32_t n) const;
};

// The fingerprint of a LAS file that an index records; a mismatch makes the index stale.
struct Fingerprint {
    uint64_t fileSize = 0;
    int64_t mtimeNs = 0;
    uint64_t pointCount = 0;
    uint64_t dataOffset = 0;
    uint32_t recordLength = 0;
    uint32_t format = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    uint64_t sampleHash = 0;
    bool operator==(const Fingerprint& o) const;
};

struct AreaCache;

struct OpenFile {
    std::string path;
    FileKey key;
    std::shared_ptr<Mapping> map;
    FileLayout layout;
    uint64_t sampleHash = 0;
    std::vector<uint8_t> sample; // the bytes the hash covers

    // The index in use: loaded from `<base>.ldx` or built at the first area read, then kept
    // for as long as the opening is.
    std::shared_ptr<const SpatialIndex> index;

    // What area reads keep for this file (made with the opening).
    std::shared_ptr<AreaCache> areaCache;

    // The extent of the records, once a pass or the index has found it (see BoxOf).
    std::mutex boxMutex;
    bool boxKnown = false;
    PointsBox box;

    Fingerprint MakeFingerprint() const;

    // Record `id` (below Readable()) in the mapping. Bulk reads are faster through
    // ForEachRun and ForEachListed, which copy instead of faulting pages in.
    const uint8_t* Record(uint64_t id) const { return map->data() + layout.dataOffset + id * layout.recordLength; }

    // Calls fn(records, count) over the records [first, end) in large sequential reads.
    // False when the file could not be read that far.
    template <class Fn>
    bool ForEachRun(uint64_t first, uint64_t end, Fn&& fn) const;

    // Calls fn(k, record) for each id of an ascending list, reading neighbours together.
    // Ids at or past Readable() are skipped. False when a read failed.
    template <class Fn>
    bool ForEachListed(const uint32_t* ids, size_t n, Fn&& fn) const;
};

// A reusable buffer of the calling thread for sequential reads.
std::vector<uint8_t>& ReadBuffer();
bool ReadAt(int fd, uint8_t* data, size_t n, uint64_t offset);

template <class Fn>
bool OpenFile::ForEachRun(uint64_t first, uint64_t end, Fn&& fn) const
{
    const uint64_t stride = layout.recordLength;
    const uint64_t perRun = std::max<uint64_t>(1, (uint64_t(4) << 20) / stride);
    std::vector<uint8_t>& buffer = ReadBuffer();
    for (uint64_t at = first; at < end;) {
        const uint64_t n = std::min(perRun, end - at);
        if (buffer.size() < n * stride) buffer.resize(n * stride);
        if (!ReadAt(map->fd(), buffer.data(), n * stride, layout.dataOffset + at * stride)) return false;
        fn(static_cast<const uint8_t*>(buffer.data()), n);
        at += n;
    }
    return true;
}

template <class Fn>
bool OpenFile::ForEachListed(const uint32_t* ids, size_t n, Fn&& fn) const
{
    const uint64_t stride = layout.recordLength;
    const uint64_t readable = layout.Readable();
    // Records closer than this are read in one go rather than by a second read.
    const uint64_t gap = std::max<uint64_t>(1, 16384 / stride);
    const uint64_t maxSpan = std::max<uint64_t>(1, (uint64_t(4) << 20) / stride);
    std::vector<uint8_t>& buffer = ReadBuffer();
    size_t k = 0;
    while (k < n && ids[k] < readable) {
        const uint64_t first = ids[k];
        size_t last = k;
        while (last + 1 < n && ids[last + 1] < readable && ids[last + 1] - ids[last] <= gap &&
               ids[last + 1] - first < maxSpan)
            ++last;
        const uint64_t count = uint64_t(ids[last]) - first + 1;
        if (buffer.size() < count * stride) buffer.resize(count * stride);
        if (!ReadAt(map->fd(), buffer.data(), count * stride, layout.dataOffset + first * stride)) return false;
        for (; k <= last; ++k) fn(k, static_cast<const uint8_t*>(buffer.data()) + (ids[k] - first) * stride);
    }
    return true;
}

// Ascending order of v by the 33 bits from bit `lowBit` (bits above must be zero): three
// passes of 11 bits beat a comparison sort on the tens of thousands of ids a box gathers.
template <class T>
void RadixSort(std::vector<T>& v, int lowBit)
{
    thread_local std::vector<T> tmp;
    tmp.resize(v.size());
    T* src = v.data();
    T* dst = tmp.data();
    for (int shift = lowBit; shift < lowBit + 33; shift += 11) {
        uint32_t count[2049] = {};
        for (size_t i = 0; i < v.size(); ++i) ++count[((src[i] >> shift) & 0x7FF) + 1];
        for (int b = 0; b < 2048; ++b) count[b + 1] += count[b];
        for (size_t i = 0; i < v.size(); ++i) dst[count[(src[i] >> shift) & 0x7FF]++] = src[i];
        std::swap(src, dst);
    }
    if (src != v.data()) std::copy(src, src + v.size(), v.data());
}

// Asks for huge pages behind a large block about to be filled: far fewer page faults.
void AdviseHugePages(void* data, size_t bytes);

// Opens the LAS file at `path`, or reuses a cached opening when the file is unchanged.
// Prints "Unable to Open LAS file!" or "LAS header exception: " with the reason and
// returns null on failure.
std::shared_ptr<OpenFile> OpenLas(const std::string& path);
// OpenLas leaving no refusal to take (LastOpenError still says why).
std::shared_ptr<OpenFile> OpenLasQuietly(const std::string& path);
// The same for a read of the box {xmin, xmax, ymin, ymax}: the memory the read starts from is
// asked for while the cached opening of `path`, if any, is checked.
std::shared_ptr<OpenFile> OpenLas(const std::string& path, const double (&box)[4]);
// The opening a point's `source` names, when its file is still the one read (same path and
// identity on disk); null otherwise. Its records are those the point was decoded from.
std::shared_ptr<OpenFile> OpenSource(uint64_t source);

// Records kept in memory as they were read from the opening tagged `tag` (its sourceTag): slot
// k (below `count`) at data + k * pitch holds `length` bytes of a record, then its index in the
// file (32 bits, little-endian). The indexes ascend.
struct HeldRecords {
    const uint8_t* data = nullptr;
    size_t count = 0;
    uint32_t pitch = 0;
    uint64_t tag = 0;
    int format = 0;
    uint32_t length = 0;

    uint32_t Id(size_t k) const { return Load<uint32_t>(data + k * pitch + length); }
    const uint8_t* Record(size_t k) const { return data + k * pitch; }
};

// EncodeLas, taking the record of each point that `held` holds from there rather than from
// its file: the same records result.
bool EncodeLasOver(const PointHeader& header, const std::vector<PointCloud>& points, const HeldRecords& held,
                   EncodedPoints& out);

// Why the last OpenLas of this thread refused its file; empty after a success.
const std::string& LastOpenError();
// The files OpenLas refused on any thread since the last call, oldest first, with the reasons.
std::vector<std::pair<std::string, std::string>> TakeRefusals();

// The spatial index of an opened file: the one it holds, else loaded from `<base>.ldx`, or
// built (and written there when the folder allows it). The index file is read only once per
// opening. Null only when memory runs out.
std::shared_ptr<const SpatialIndex> IndexOf(OpenFile& file);

// Drops the cached opening of `path` with its index and area copy, leaving the files alone:
// the next read opens the file and loads its index file anew.
void DropOpening(const std::string& path);

// Drops cached state for a path that is about to be rewritten, and deletes its index file.
void ForgetFile(const std::string& path);

// Reads the index file at `path` and checks it whole against the opened file: version,
// fingerprint, checksum, the grid a build would lay, and the ids. Null, with `error` saying
// why, when any of it differs.
std::shared_ptr<SpatialIndex> LoadIndex(const std::string& path, const OpenFile& file, std::string& error);

// Writes `index` with the fingerprint `fp` to `ldxPath` (`<base>.ldx`) through a temporary
// file of its own, `<base>.tmp` and a unique suffix, renamed over `ldxPath` once complete.
// False when the folder refuses it.
bool SaveIndex(const std::string& ldxPath, const SpatialIndex& index, const Fingerprint& fp);

// The X/Y box to trust for an opened file: its header's when that holds every readable record;
// the header's widened to the records where they stray from it by at most a scale step; else
// (`headerWrong`) the records' own extent, whatever the header says. Found once per opening,
// from the index when the file holds one, else by a pass over the coordinates. A wrong header
// is noted for TakeBoxNotes each time its box is asked for.
struct TrustedBox {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool headerWrong = false;
};
TrustedBox BoxOf(OpenFile& file);

// Files whose header box was found not to hold their points since the last call, each once,
// with what the header says and what is used instead.
std::vector<std::pair<std::string, std::string>> TakeBoxNotes();

// Builds an index over the records of an opened file.
std::shared_ptr<SpatialIndex> BuildIndex(const OpenFile& file);

} // namespace OmbrioIO::las
