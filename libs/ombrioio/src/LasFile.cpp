/*
 * Opens LAS files as memory maps, keeps recent openings in a cache, and supplies a grid index of a
 * file's points and a box that holds them. Open reuses a cached opening only if its identity on
 * disk and its sampled bytes still match; otherwise it maps and parses the file again. IndexOf
 * hands out the index an opening holds, else loads the one on disk, else builds and saves it, and
 * relies on OpenLas having checked the file. One mutex guards the cache list and the openings'
 * index pointers; parsing and building run outside it.
 */
#include "LasFile.h"

#include "HugePages.h"
#include "LasAreaCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

namespace OmbrioIO::las {

namespace {

constexpr char kIndexMagic[8] = {'O', 'M', 'B', 'R', 'L', 'D', 'X', 0x1A};
// LoadIndex refuses another version, and IndexOf then builds and saves a new index. Raise this
// when the file layout, the hash or the grid arithmetic changes.
constexpr uint32_t kIndexVersion = 2;
constexpr uint32_t kIndexHeaderSize = 136;
constexpr uint64_t kSampleBytes = 4096;
constexpr size_t kMaxCachedFiles = 32;
constexpr uint64_t kMaxCachedIndexBytes = uint64_t(1) << 30;
constexpr double kHuge = std::numeric_limits<double>::max();

// Folds one word into a running hash, so the result depends on the order of the words. Saved
// indexes hold hashes made here, so a change makes them unreadable until they are built again.
uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

// Takes whole 8-byte words, then the rest padded with zeros: 20 bytes give two words and a 4-byte
// tail. The length goes in as well, so that trailing zero bytes make a difference. With n zero, p
// is not read.
uint64_t HashBytes(uint64_t h, const uint8_t* p, uint64_t n)
{
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) h = Mix(h, Load<uint64_t>(p + i));
    uint64_t tail = 0;
    if (n > i) std::memcpy(&tail, p + i, n - i);
    return Mix(h, tail ^ n);
}

// The header and the first and last bytes of a file: a rewrite of equal size and
// timestamp still changes them in practice.
uint64_t SampleHash(const uint8_t* data, uint64_t size)
{
    uint64_t h = HashBytes(0x243F6A8885A308D3ull, data, std::min(size, kSampleBytes));
    if (size > kSampleBytes) {
        // The two samples do not overlap: a file of 6000 bytes gives its first 4096 and its last
        // 1904.
        const uint64_t n = std::min(size - kSampleBytes, kSampleBytes);
        h = HashBytes(h, data + size - n, n);
    }
    return h;
}

// The bytes SampleHash covers, kept with an opened file: comparing them on every reuse costs
// far less than hashing them again.
std::vector<uint8_t> SampleBytes(const uint8_t* data, uint64_t size)
{
    std::vector<uint8_t> sample(data, data + std::min(size, kSampleBytes));
    if (size > kSampleBytes) {
        const uint64_t n = std::min(size - kSampleBytes, kSampleBytes);
        sample.insert(sample.end(), data + size - n, data + size);
    }
    return sample;
}

bool SampleUnchanged(const OpenFile& f)
{
    const uint64_t size = f.map->size();
    const uint8_t* data = f.map->data();
    const uint64_t head = std::min(size, kSampleBytes);
    // Would wrap around if the sample were shorter than the head, so the size test must stay first
    // in the condition below.
    const uint64_t tail = f.sample.size() - head;
    return f.sample.size() >= head && std::memcmp(f.sample.data(), data, head) == 0 &&
           std::memcmp(f.sample.data() + head, data + size - tail, tail) == 0;
}

// The methods do not lock: the caller holds mutex around each of them. Dropping an entry gives up
// only the cache's share, so openings still in use elsewhere stay valid.
struct Cache {
    std::mutex mutex;
    std::list<std::shared_ptr<OpenFile>> files; // most recently used first

    std::shared_ptr<OpenFile> Find(const std::string& path)
    {
        for (auto it = files.begin(); it != files.end(); ++it) {
            if ((*it)->path == path) {
                std::shared_ptr<OpenFile> f = *it;
                files.splice(files.begin(), files, it);
                return f;
            }
        }
        return nullptr;
    }
    void Remove(const std::string& path)
    {
        files.remove_if([&](const std::shared_ptr<OpenFile>& f) { return f->path == path; });
    }
    // Walks from the most recent entry and drops those that exceed the file count or the index
    // budget. It passes over rather than stops: with indexes of 0.6, 0.6 and 0.3 GiB the second
    // goes and the third stays. The first entry stays however large its index is.
    void Trim()
    {
        uint64_t indexBytes = 0;
        size_t count = 0;
        for (auto it = files.begin(); it != files.end();) {
            const uint64_t bytes = (*it)->index ? (*it)->index->Bytes() : 0;
            if (count >= kMaxCachedFiles || (count > 0 && indexBytes + bytes > kMaxCachedIndexBytes)) {
                it = files.erase(it);
                continue;
            }
            indexBytes += bytes;
            ++count;
            ++it;
        }
    }
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t n)
{
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void PutFingerprint(uint8_t* p, const Fingerprint& f)
{
    Store<uint64_t>(p, f.fileSize);
    Store<int64_t>(p + 8, f.mtimeNs);
    Store<uint64_t>(p + 16, f.pointCount);
    Store<uint64_t>(p + 24, f.dataOffset);
    Store<uint32_t>(p + 32, f.recordLength);
    Store<uint32_t>(p + 36, f.format);
    Store<double>(p + 40, f.minX);
    Store<double>(p + 48, f.maxX);
    Store<double>(p + 56, f.minY);
    Store<double>(p + 64, f.maxY);
    Store<uint64_t>(p + 72, f.sampleHash);
}

Fingerprint GetFingerprint(const uint8_t* p)
{
    Fingerprint f;
    f.fileSize = Load<uint64_t>(p);
    f.mtimeNs = Load<int64_t>(p + 8);
    f.pointCount = Load<uint64_t>(p + 16);
    f.dataOffset = Load<uint64_t>(p + 24);
    f.recordLength = Load<uint32_t>(p + 32);
    f.format = Load<uint32_t>(p + 36);
    f.minX = Load<double>(p + 40);
    f.maxX = Load<double>(p + 48);
    f.minY = Load<double>(p + 56);
    f.maxY = Load<double>(p + 64);
    f.sampleHash = Load<uint64_t>(p + 72);
    return f;
}

// Index file: magic, version, header size, fingerprint (80 bytes at 16), grid origin, cell
// size, columns, rows, id count; the checksum of the header and the arrays; then
// cols * rows + 1 cell starts and the ids, all little-endian uint32.
uint64_t IndexChecksum(const uint8_t* header, const SpatialIndex& index)
{
    uint64_t h = HashBytes(0x13198A2E03707344ull, header, kIndexHeaderSize);
    h = HashBytes(h, reinterpret_cast<const uint8_t*>(index.cellStart.data()), index.cellStart.size() * sizeof(uint32_t));
    return HashBytes(h, reinterpret_cast<const uint8_t*>(index.ids.data()), index.ids.size() * sizeof(uint32_t));
}

// The grid a build lays over the header extent: about 32 points per cell, at most 4 million
// cells; one cell when the extent is not usable.
void LayGrid(const FileLayout& L, SpatialIndex& index)
{
    const uint64_t n = L.Readable();
    const PointHeader& h = L.header;
    const double w = h.maxX - h.minX, hgt = h.maxY - h.minY;
    // An extent with NaN, infinite or reversed bounds fails here, and the index keeps the grid it
    // was constructed with.
    if (std::isfinite(w) && std::isfinite(hgt) && w >= 0 && hgt >= 0 && std::isfinite(h.minX) &&
        std::isfinite(h.minY)) {
        const double target = std::clamp<double>(double(n) / 32.0, 1.0, double(1 << 22));
        // Square cells that share the area evenly: 1000 by 500 units and 1.6 million points aim at
        // 50000 cells, so the side is about 3.16, giving 317 columns and 159 rows. The second term
        // keeps a strip of zero width or height from getting side 0, the third does so for a
        // single spot.
        double cs = std::max({std::sqrt(w * hgt / target), std::max(w, hgt) / target, 1e-9});
        while (std::ceil(w / cs) * std::ceil(hgt / cs) > double(1 << 23)) cs *= 1.5;
        index.originX = h.minX;
        index.originY = h.minY;
        index.cellSize = cs;
        index.cols = static_cast<uint32_t>(std::max(1.0, std::ceil(w / cs)));
        index.rows = static_cast<uint32_t>(std::max(1.0, std::ceil(hgt / cs)));
    }
}

bool SameGrid(const SpatialIndex& a, const SpatialIndex& b)
{
    // Bit for bit: a build derives the grid the same way every time.
    return std::memcmp(&a.originX, &b.originX, sizeof(double)) == 0 &&
           std::memcmp(&a.originY, &b.originY, sizeof(double)) == 0 &&
           std::memcmp(&a.cellSize, &b.cellSize, sizeof(double)) == 0 && a.cols == b.cols && a.rows == b.rows;
}

// The cell of each readable record in file order, counted into `count` (cells entries,
// zeroed by the caller) when it is not null. False when the records cannot be read.
bool CellsOfRecords(const OpenFile& file, const SpatialIndex& index, std::vector<uint32_t>& cellOf, uint32_t* count,
                    PointsBox& box)
{
    const FileLayout& L = file.layout;
    const uint64_t n = L.Readable();
    // Reserve, advise, then resize: resize writes the pages, and the advice has to be in place
    // before they are first touched.
    cellOf.reserve(n);
    AdviseHugePages(cellOf.data(), n * sizeof(uint32_t));
    cellOf.resize(n);
    const Decoder dec(L);
    const uint32_t cols = index.cols;
    const double ox = index.originX, oy = index.originY, inv = 1.0 / index.cellSize;
    const double maxC = index.cols - 1.0, maxR = index.rows - 1.0;
    const uint32_t stride = L.recordLength;
    uint64_t i = 0;
    // The extent comes with the pass: a header box that misses points is found without another.
    double minX = kHuge, maxX = -kHuge, minY = kHuge, maxY = -kHuge;
    const bool ok = file.ForEachRun(0, n, [&](const uint8_t* rec, uint64_t run) {
        for (uint64_t k = 0; k < run; ++k, ++i, rec += stride) {
            double x, y;
            dec.XY(rec, x, y);
            minX = x < minX ? x : minX, maxX = x > maxX ? x : maxX;
            minY = y < minY ? y : minY, maxY = y > maxY ? y : maxY;
            // CellRange must use this same arithmetic, multiplying by the inverse, or a point near
            // a cell edge could be missed by a read.
            double c = std::floor((x - ox) * inv), r = std::floor((y - oy) * inv);
            // Points outside the grid go to its edge cells, as do those on the far edge: with 10
            // columns of size 10 from 0, x = 100 gives 10 and is filed in column 9.
            c = c >= 0 ? (c <= maxC ? c : maxC) : 0; // NaN goes to 0 as well
            r = r >= 0 ? (r <= maxR ? r : maxR) : 0;
            const uint32_t cell = static_cast<uint32_t>(r) * cols + static_cast<uint32_t>(c);
            cellOf[i] = cell;
            if (count) ++count[cell];
        }
    });
    box = PointsBox();
    // The box stays empty when the read failed, there are no records, or an axis had no numeric
    // value.
    if (ok && n > 0 && minX <= maxX && minY <= maxY) box = PointsBox{true, minX, maxX, minY, maxY};
    return ok;
}

void PutIndexHeader(uint8_t* p, const SpatialIndex& index, const Fingerprint& f)
{
    // Clears the bytes no field covers: they go into the checksum and must be the same each time.
    std::memset(p, 0, kIndexHeaderSize);
    std::memcpy(p, kIndexMagic, 8);
    Store<uint32_t>(p + 8, kIndexVersion);
    Store<uint32_t>(p + 12, kIndexHeaderSize);
    PutFingerprint(p + 16, f);
    Store<double>(p + 96, index.originX);
    Store<double>(p + 104, index.originY);
    Store<double>(p + 112, index.cellSize);
    Store<uint32_t>(p + 120, index.cols);
    Store<uint32_t>(p + 124, index.rows);
    Store<uint32_t>(p + 128, static_cast<uint32_t>(index.ids.size()));
}

} // namespace

// Reads `<base>.ldx` and checks it whole against the LAS file; `error` says why it is refused.
std::shared_ptr<SpatialIndex> LoadIndex(const std::string& path, const OpenFile& file, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the index file";
        return nullptr;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the index is not a regular file";
        return nullptr;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t head[kIndexHeaderSize + 8];
    if (size < kIndexHeaderSize + 8 || !ReadAll(fd, head, kIndexHeaderSize + 8)) {
        error = "the index file is too short";
        return nullptr;
    }
    if (std::memcmp(head, kIndexMagic, 8) != 0 || Load<uint32_t>(head + 8) != kIndexVersion ||
        Load<uint32_t>(head + 12) != kIndexHeaderSize) {
        error = "not an index file of this version";
        return nullptr;
    }
    // The fingerprint holds the size, timestamp and sample hash of the LAS file, so an index saved
    // before a rewrite ends here and is built again.
    if (!(GetFingerprint(head + 16) == file.MakeFingerprint())) {
        error = "the index does not match its LAS file";
        return nullptr;
    }
    auto index = std::make_shared<SpatialIndex>();
    index->originX = Load<double>(head + 96);
    index->originY = Load<double>(head + 104);
    index->cellSize = Load<double>(head + 112);
    index->cols = Load<uint32_t>(head + 120);
    index->rows = Load<uint32_t>(head + 124);
    const uint64_t idCount = Load<uint32_t>(head + 128);
    const uint64_t checksum = Load<uint64_t>(head + kIndexHeaderSize);
    const uint64_t cells = uint64_t(index->cols) * index->rows;
    // Checked before memory is asked for, so a wrong header cannot cause a huge allocation. The
    // size must fit exactly: 10 cells and 100 ids make 136 + 8 + (10 + 1 + 100) * 4 = 588 bytes.
    if (index->cols == 0 || index->rows == 0 || cells > (uint64_t(1) << 26) ||
        !std::isfinite(index->originX) || !std::isfinite(index->originY) ||
        !(index->cellSize > 0) || !std::isfinite(index->cellSize) ||
        idCount != file.layout.Readable() ||
        size != kIndexHeaderSize + 8 + (cells + 1 + idCount) * sizeof(uint32_t)) {
        error = "the index layout does not fit its file";
        return nullptr;
    }
    try {
        index->cellStart.resize(cells + 1);
        index->ids.resize(idCount);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the index";
        return nullptr;
    }
    if (!ReadAll(fd, index->cellStart.data(), index->cellStart.size() * sizeof(uint32_t)) ||
        !ReadAll(fd, index->ids.data(), index->ids.size() * sizeof(uint32_t))) {
        error = "the index file cannot be read";
        return nullptr;
    }
    if (IndexChecksum(head, *index) != checksum) {
        error = "the index file is corrupt";
        return nullptr;
    }
    // A sealed file may still be crafted: the grid must be the one a build derives, and the
    // ids a permutation of the records, ascending in each cell and each inside its cell.
    SpatialIndex grid;
    LayGrid(file.layout, grid);
    if (!SameGrid(*index, grid)) {
        error = "the index grid does not match its LAS file";
        return nullptr;
    }
    // With starts that rise from 0 to idCount, each cell's range lies inside ids, which the loops
    // below and Candidates rely on.
    if (index->cellStart.front() != 0 || index->cellStart.back() != idCount ||
        !std::is_sorted(index->cellStart.begin(), index->cellStart.end())) {
        error = "the index cell table is inconsistent";
        return nullptr;
    }
    std::vector<uint32_t> cellOf;
    try {
        // No counting is needed, since the table came from the file. The pass also fills
        // index->points, which the index file does not store.
        if (!CellsOfRecords(file, *index, cellOf, nullptr, index->points)) {
            error = "the point records cannot be read";
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the index";
        return nullptr;
    }
    // Strictly ascending within a cell and every id in its own cell: no id twice, and with
    // idCount ids below idCount, each record once.
    for (uint64_t c = 0; c < cells; ++c) {
        for (uint32_t k = index->cellStart[c]; k < index->cellStart[c + 1]; ++k) {
            const uint32_t id = index->ids[k];
            if (id >= idCount || cellOf[id] != c || (k > index->cellStart[c] && id <= index->ids[k - 1])) {
                error = "the index ids do not match the points";
                return nullptr;
            }
        }
    }
    return index;
}

bool SaveIndex(const std::string& ldxPath, const SpatialIndex& index, const Fingerprint& fp)
{
    // `<base>.tmp` with a suffix no other builder, thread or process, can hold: each writes
    // its own file whole and renames it over the index in one step, so readers see one
    // complete index or another.
    const size_t dot = ldxPath.size() >= 4 ? ldxPath.size() - 4 : ldxPath.size(); // before ".ldx"
    std::string tmp = ldxPath.substr(0, dot) + ".tmpXXXXXX";
    // Fills in the X characters of tmp in place, so tmp then names the file created.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file for its owner alone; this lets other users read the index too.
    if (::fchmod(fd, 0644) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    uint8_t head[kIndexHeaderSize + 8];
    PutIndexHeader(head, index, fp);
    // The header must be complete by now, since the checksum covers it.
    Store<uint64_t>(head + kIndexHeaderSize, IndexChecksum(head, index));
    bool ok = WriteAll(fd, head, sizeof head) &&
              WriteAll(fd, index.cellStart.data(), index.cellStart.size() * sizeof(uint32_t)) &&
              WriteAll(fd, index.ids.data(), index.ids.size() * sizeof(uint32_t));
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), ldxPath.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

namespace {

// Ascending order of a candidate list.
void SortIds(std::vector<uint32_t>& v)
{
    if (v.size() < 512)
        std::sort(v.begin(), v.end());
    else
        RadixSort(v, 0);
}

} // namespace

Mapping::~Mapping()
{
    if (data_ && size_ > 0) ::munmap(const_cast<uint8_t*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
}

// One buffer per thread, kept from read to read to save allocations. A later read on the same
// thread may overwrite or move its contents, so they must not be kept.
std::vector<uint8_t>& ReadBuffer()
{
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

// pread takes its own offset and leaves the descriptor's alone, so threads can share one
// descriptor. Reaching the end of the file before n bytes is a failure.
bool ReadAt(int fd, uint8_t* data, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, data, n, static_cast<off_t>(offset));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
        offset += static_cast<uint64_t>(r);
    }
    return true;
}

void AdviseHugePages(void* data, size_t bytes) { HugePages::Advise(data, bytes); }

bool StatFile(const std::string& path, FileKey& key)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    key.size = static_cast<uint64_t>(st.st_size);
    key.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time cannot be set by a program the way the modification time can, so it reveals
    // a rewrite that restored the latter.
    key.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

bool Fingerprint::operator==(const Fingerprint& o) const
{
    // Bounds compared bit for bit, so NaN bounds still match themselves.
    return fileSize == o.fileSize && mtimeNs == o.mtimeNs && pointCount == o.pointCount &&
           dataOffset == o.dataOffset && recordLength == o.recordLength && format == o.format &&
           std::memcmp(&minX, &o.minX, sizeof(double)) == 0 && std::memcmp(&maxX, &o.maxX, sizeof(double)) == 0 &&
           std::memcmp(&minY, &o.minY, sizeof(double)) == 0 && std::memcmp(&maxY, &o.maxY, sizeof(double)) == 0 &&
           sampleHash == o.sampleHash;
}

// Device, inode and change time are left out, so an index still fits after both files are copied
// with their timestamps. The count is that of the readable records, which LoadIndex compares with
// the id count.
Fingerprint OpenFile::MakeFingerprint() const
{
    Fingerprint f;
    f.fileSize = key.size;
    f.mtimeNs = key.mtimeNs;
    f.pointCount = layout.Readable();
    f.dataOffset = layout.dataOffset;
    f.recordLength = layout.recordLength;
    f.format = layout.format;
    f.minX = layout.header.minX;
    f.maxX = layout.header.maxX;
    f.minY = layout.header.minY;
    f.maxY = layout.header.maxY;
    f.sampleHash = sampleHash;
    return f;
}

namespace {

thread_local std::string lastOpenError;

// Refusals of every thread since they were last taken, the oldest dropped past a bound.
std::mutex refusalMutex;
std::deque<std::pair<std::string, std::string>> refusals;
constexpr size_t kKeptRefusals = 256;

// Set while a look at a file must leave no refusal behind: the read that follows reports it.
thread_local bool quietOpen = false;

// Returns null so that Open can record a failure and leave in one statement. The thread's last
// error is set in quiet mode too; only the shared list is skipped.
std::shared_ptr<OpenFile> Refuse(const std::string& path, const std::string& reason)
{
    lastOpenError = reason;
    if (quietOpen) return nullptr;
    std::lock_guard<std::mutex> lock(refusalMutex);
    if (refusals.size() == kKeptRefusals) refusals.pop_front();
    refusals.emplace_back(path, reason);
    return nullptr;
}

} // namespace

const std::string& LastOpenError() { return lastOpenError; }

std::vector<std::pair<std::string, std::string>> TakeRefusals()
{
    std::lock_guard<std::mutex> lock(refusalMutex);
    std::vector<std::pair<std::string, std::string>> out(refusals.begin(), refusals.end());
    refusals.clear();
    return out;
}

namespace {

// Tags of the files read in this process, 1 upwards: a tag stands for one path with one
// identity on disk, so a point never names records of a file replaced since its read.
struct SourceTags {
    std::mutex mutex;
    // Entries are never removed, so a tag keeps its meaning until the process ends.
    std::vector<std::pair<std::string, FileKey>> files; // tag - 1
    std::map<std::string, uint32_t> latest;             // the last tag of each path
};

SourceTags& Tags()
{
    static SourceTags* tags = new SourceTags;
    return *tags;
}

// Gives the tag in the upper 32 bits, the lower ones zero: the first file gets tag 1, returned as
// 4294967296. A path with unchanged identity gets its tag again, a replaced file a new one. Zero
// means that no tag was left.
uint64_t TagFor(const std::string& path, const FileKey& key)
{
    SourceTags& t = Tags();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.latest.find(path);
    if (it != t.latest.end() && t.files[it->second - 1].second == key) return uint64_t(it->second) << 32;
    if (t.files.size() >= UINT32_MAX - 1) return 0;
    t.files.emplace_back(path, key);
    const auto tag = static_cast<uint32_t>(t.files.size());
    t.latest[path] = tag;
    return uint64_t(tag) << 32;
}

// box, if not null, is only a hint for PrefetchBox. The cache is locked for the look-up and again
// for the insertion, not between, so two threads may open one path at once; both openings work,
// and the later one replaces the other in the cache.
std::shared_ptr<OpenFile> Open(const std::string& path, const double* box)
{
    lastOpenError.clear();
    Cache& cache = TheCache();
    std::shared_ptr<OpenFile> cached;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cached = cache.Find(path);
    }
    // The memory the caller will read is asked for while the file is checked.
    if (cached && box) PrefetchBox(*cached, box);
    FileKey key;
    const bool exists = StatFile(path, key);
    if (cached) {
        // The key is compared first: if the file has shrunk, reading mapped pages past its new end
        // would raise SIGBUS.
        if (exists && cached->key == key && SampleUnchanged(*cached)) return cached;
        std::lock_guard<std::mutex> lock(cache.mutex);
        // Removes this very opening, not whatever the path has now: another thread may already
        // have put a newer one there.
        cache.files.remove(cached);
    }
    if (!exists) {
        std::cout << "Unable to Open LAS file!" << std::endl;
        return Refuse(path, "the file does not exist");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::cout << "Unable to Open LAS file!" << std::endl;
        return Refuse(path, "the file cannot be opened for reading");
    }
    // Asked of the descriptor, because the path may name another file since StatFile; the key must
    // describe the bytes that are mapped.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        std::cout << "Unable to Open LAS file!" << std::endl;
        return Refuse(path, "not a regular file");
    }
    auto file = std::make_shared<OpenFile>();
    file->path = path;
    file->areaCache = std::make_shared<AreaCache>();
    file->key.device = st.st_dev;
    file->key.inode = st.st_ino;
    file->key.size = static_cast<uint64_t>(st.st_size);
    file->key.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    file->key.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    const uint64_t size = file->key.size;
    const uint8_t* data = nullptr;
    // mmap refuses a length of zero, so an empty file goes on with null data and ParseFile judges
    // it.
    if (size > 0) {
        void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) {
            ::close(fd);
            std::cout << "Unable to Open LAS file!" << std::endl;
            return Refuse(path, "the file cannot be read");
        }
        data = static_cast<const uint8_t*>(m);
    }
    // From here the Mapping owns the map and the descriptor, so the refusals below release both
    // along with file.
    file->map = std::make_shared<Mapping>(data, size, fd);
    std::string error;
    try {
        if (!ParseFile(data, size, file->layout, error)) {
            std::cout << "LAS header exception: " << error << std::endl;
            return Refuse(path, error);
        }
    } catch (const std::exception& e) {
        std::cout << "LAS header exception: " << e.what() << std::endl;
        return Refuse(path, e.what());
    }
    file->layout.sourceTag = TagFor(path, file->key);
    file->sampleHash = size > 0 ? SampleHash(data, size) : 0;
    file->sample = SampleBytes(data, size);
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Remove(path);
    // Files deleted or replaced since they were cached would hold their disk space.
    cache.files.remove_if([](const std::shared_ptr<OpenFile>& f) {
        FileKey now;
        return !StatFile(f->path, now) || now != f->key;
    });
    cache.files.push_front(file);
    cache.Trim();
    return file;
}

} // namespace

std::shared_ptr<OpenFile> OpenLas(const std::string& path) { return Open(path, nullptr); }

// For a look whose failure is not to be listed by TakeRefusals; LastOpenError still gives the
// reason.
std::shared_ptr<OpenFile> OpenLasQuietly(const std::string& path)
{
    quietOpen = true;
    std::shared_ptr<OpenFile> f = Open(path, nullptr);
    quietOpen = false;
    return f;
}

std::shared_ptr<OpenFile> OpenLas(const std::string& path, const double (&box)[4]) { return Open(path, box); }

// Reopens the file that the tag in the upper half of source stands for; the lower half is ignored.
// Null when the file has changed since the tag was given.
std::shared_ptr<OpenFile> OpenSource(uint64_t source)
{
    const uint32_t tag = static_cast<uint32_t>(source >> 32);
    if (tag == 0) return nullptr;
    std::pair<std::string, FileKey> file;
    {
        SourceTags& t = Tags();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (tag > t.files.size()) return nullptr;
        file = t.files[tag - 1];
    }
    FileKey now;
    if (!StatFile(file.first, now) || now != file.second) return nullptr;
    const std::string error = lastOpenError; // a look-up is no opening of the caller's
    std::shared_ptr<OpenFile> f = Open(file.first, nullptr);
    lastOpenError = error;
    // Tested once more on the opening itself, because the file may have been replaced after the
    // check above.
    if (!f || f->key != file.second || f->layout.sourceTag != (uint64_t(tag) << 32)) return nullptr;
    return f;
}

void DropOpening(const std::string& path)
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Remove(path);
}

void ForgetFile(const std::string& path)
{
    DropOpening(path);
    ::unlink(IndexPathFor(path).c_str());
}

bool SpatialIndex::CellRange(double xmin, double xmax, double ymin, double ymax, uint32_t& c0, uint32_t& c1,
                             uint32_t& r0, uint32_t& r1) const
{
    // The negated tests also turn away NaN bounds.
    if (!(xmin <= xmax) || !(ymin <= ymax)) return false;
    // The very arithmetic the build files points with (CellsOfRecords): being monotonic, it
    // puts every point inside the box in a cell of the range. A division may round a point on
    // the box edge into the neighbouring cell.
    const double inv = 1.0 / cellSize;
    auto cell = [&](double v, double origin, uint32_t n) -> uint32_t {
        const double c = std::floor((v - origin) * inv);
        // Clamped as the build clamps: records beyond the grid sit in its edge cells, so even a
        // box wholly outside must look there. With 10 columns of size 10 from 0, x from 25 to 140
        // gives columns 2 to 9.
        if (!(c >= 0)) return 0;
        if (c >= n - 1) return n - 1;
        return static_cast<uint32_t>(c);
    };
    c0 = cell(xmin, originX, cols), c1 = cell(xmax, originX, cols);
    r0 = cell(ymin, originY, rows), r1 = cell(ymax, originY, rows);
    return true;
}

// True when all points filed in column or row c lie strictly between lo and hi, so they need no
// test on that axis. With cells of size 10 from 0, lo 25 and hi 58 this holds for 3 and 4.
bool SpatialIndex::Inside(uint32_t c, double lo, double hi, double origin, uint32_t n) const
{
    // Edge cells also hold records clamped from beyond the grid and NaN coordinates, so nothing
    // can be said of them.
    if (c == 0 || c + 1 >= n) return false;
    // A point filed in c has floor((v - origin) * inv) == c; that arithmetic never decreases as
    // v grows, so lo below the cell and hi above it put v strictly between them.
    const double inv = 1.0 / cellSize;
    return std::floor((lo - origin) * inv) < double(c) && std::floor((hi - origin) * inv) > double(c);
}

// Gives all records of the cells the box touches, ascending by id; some may lie outside the box,
// so their coordinates still need a test.
void SpatialIndex::Candidates(double xmin, double xmax, double ymin, double ymax, std::vector<uint32_t>& out) const
{
    out.clear();
    uint32_t c0, c1, r0, r1;
    if (!CellRange(xmin, xmax, ymin, ymax, c0, c1, r0, r1)) return;
    size_t total = 0;
    for (uint32_t r = r0; r <= r1; ++r)
        total += cellStart[size_t(r) * cols + c1 + 1] - cellStart[size_t(r) * cols + c0];
    out.resize(total);
    size_t at = 0;
    for (uint32_t r = r0; r <= r1; ++r) {
        const uint32_t b = cellStart[size_t(r) * cols + c0];
        // Cells of one row are neighbours in ids, so a row is one span: with 100 columns, row 2
        // and columns 3 to 5 run from cellStart[203] up to cellStart[206].
        const uint32_t e = cellStart[size_t(r) * cols + c1 + 1];
        if (e > b) std::memcpy(out.data() + at, ids.data() + b, size_t(e - b) * sizeof(uint32_t));
        at += e - b;
    }
    if (r1 > r0 || c1 > c0) SortIds(out);
}

// A counting sort of the records by cell: count, sum up, place. Null when the records cannot be
// read; running out of memory throws.
std::shared_ptr<SpatialIndex> BuildIndex(const OpenFile& file)
{
    const uint64_t n = file.layout.Readable();
    auto index = std::make_shared<SpatialIndex>();
    LayGrid(file.layout, *index);
    const size_t cells = size_t(index->cols) * index->rows;
    index->cellStart.assign(cells + 1, 0);
    std::vector<uint32_t> cellOf;
    index->ids.reserve(n);
    AdviseHugePages(index->ids.data(), n * sizeof(uint32_t));
    index->ids.resize(n);
    // Counts go in one entry further on, so that the sum below turns them into starts: counts 2,
    // 0, 3 stored as 0, 2, 0, 3 become 0, 2, 2, 5.
    if (!CellsOfRecords(file, *index, cellOf, index->cellStart.data() + 1, index->points)) return nullptr;
    for (size_t c = 0; c < cells; ++c) index->cellStart[c + 1] += index->cellStart[c];
    std::vector<uint32_t> next(index->cellStart.begin(), index->cellStart.end() - 1);
    // Going through the records in file order leaves the ids ascending within each cell, which
    // LoadIndex and Candidates rely on.
    for (uint64_t i = 0; i < n; ++i) index->ids[next[cellOf[i]]++] = static_cast<uint32_t>(i);
    return index;
}

std::shared_ptr<const SpatialIndex> IndexOf(OpenFile& file)
{
    // An index held by an opening is the file's own: OpenLas has checked the file unchanged,
    // and an index file changed since then can only say the same or be refused.
    Cache& cache = TheCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (file.index) return file.index;
    }
    // The lock is released while loading or building, so two threads may do the work twice; the
    // first to store its index wins and both return that one.
    const std::string ldx = IndexPathFor(file.path);
    std::shared_ptr<const SpatialIndex> index;
    bool onDisk = false;
    FileKey key;
    if (StatFile(ldx, key)) {
        std::string error;
        index = LoadIndex(ldx, file, error);
        if (!index) std::cout << "LAS Index header exception: " << error << std::endl;
        onDisk = index != nullptr;
    }
    if (!index) {
        try {
            index = BuildIndex(file);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (!index) return nullptr;
    }
    // A failed save is no error: where the folder cannot be written, the index still serves from
    // memory.
    if (!onDisk) SaveIndex(ldx, *index, file.MakeFingerprint());
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!file.index) file.index = index;
    cache.Trim();
    return file.index;
}

namespace {

std::mutex boxNoteMutex;
std::vector<std::pair<std::string, std::string>> boxNotes;
constexpr size_t kKeptBoxNotes = 256;

std::string Span(double lo, double hi)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.3f to %.3f", lo, hi);
    return text;
}

void NoteWrongBox(const std::string& path, const PointHeader& h, const PointsBox& p)
{
    const std::string note = "its header's box (X " + Span(h.minX, h.maxX) + ", Y " + Span(h.minY, h.maxY) +
                             ") does not hold its points; their extent (X " + Span(p.minX, p.maxX) + ", Y " +
                             Span(p.minY, p.maxY) + ") is used";
    std::lock_guard<std::mutex> lock(boxNoteMutex);
    for (const auto& n : boxNotes)
        if (n.first == path && n.second == note) return;
    if (boxNotes.size() < kKeptBoxNotes) boxNotes.emplace_back(path, note);
}

// The extent of the readable records by one pass over their stored coordinates.
bool PassBox(const OpenFile& file, PointsBox& box)
{
    const FileLayout& L = file.layout;
    const uint64_t n = L.Readable();
    box = PointsBox();
    if (n == 0) return true;
    // Works on the stored integers and decodes only the two extreme corners at the end, which
    // saves decoding each record.
    int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    const uint32_t stride = L.recordLength;
    const bool ok = file.ForEachRun(0, n, [&](const uint8_t* rec, uint64_t run) {
        for (uint64_t k = 0; k < run; ++k, rec += stride) {
            const int32_t x = Load<int32_t>(rec), y = Load<int32_t>(rec + 4);
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    });
    if (!ok) return false;
    // Decoding is monotonic in the stored value, rising or falling with the scale's sign.
    const Decoder dec(L);
    double ax, ay, bx, by;
    uint8_t low[8], high[8];
    Store<int32_t>(low, x0), Store<int32_t>(low + 4, y0);
    Store<int32_t>(high, x1), Store<int32_t>(high + 4, y1);
    dec.XY(low, ax, ay);
    dec.XY(high, bx, by);
    // With a negative scale the smaller stored value decodes to the larger coordinate, so both
    // corners are added rather than taken as minimum and maximum.
    box.Add(ax, ay);
    box.Add(bx, by);
    return true;
}

} // namespace

// Gives the header's box where the points fit it, the points' own extent where they do not; the
// last field is true in the second case.
TrustedBox BoxOf(OpenFile& file)
{
    PointsBox points;
    {
        // Held during the pass, so callers that come meanwhile wait for it instead of reading the
        // file too.
        std::lock_guard<std::mutex> lock(file.boxMutex);
        if (!file.boxKnown) {
            std::shared_ptr<const SpatialIndex> index;
            {
                Cache& cache = TheCache();
                // Taken inside boxMutex; code holding the cache lock must not take boxMutex, or
                // the two could deadlock.
                std::lock_guard<std::mutex> cacheLock(cache.mutex);
                index = file.index;
            }
            if (index) {
                file.box = index->points;
                file.boxKnown = true;
            } else {
                // After a failed pass the box stays unknown: this call falls back to the header
                // and the next one tries again.
                file.boxKnown = PassBox(file, file.box);
            }
        }
        if (file.boxKnown) points = file.box;
    }
    const PointHeader& h = file.layout.header;
    TrustedBox t{h.minX, h.maxX, h.minY, h.maxY, false};
    if (!points.any) return t;
    if (points.minX >= h.minX && points.maxX <= h.maxX && points.minY >= h.minY && points.maxY <= h.maxY) return t;
    // Writers that bound the points before rounding them to the grid may miss by a step.
    const double sx = std::fabs(h.scaleX), sy = std::fabs(h.scaleY);
    if (points.minX >= h.minX - sx && points.maxX <= h.maxX + sx && points.minY >= h.minY - sy &&
        points.maxY <= h.maxY + sy) {
        // Widened without a note: with scale 0.01, a header maximum of 99.996 and a point at
        // 100.00 give 100.00. A point at 100.05 would fail the test and lead to the note below.
        t.minX = std::min(h.minX, points.minX), t.maxX = std::max(h.maxX, points.maxX);
        t.minY = std::min(h.minY, points.minY), t.maxY = std::max(h.maxY, points.maxY);
        return t;
    }
    NoteWrongBox(file.path, h, points);
    return TrustedBox{points.minX, points.maxX, points.minY, points.maxY, true};
}

// Hands over the notes and leaves the list empty, so a later BoxOf on the same file may add its
// note again.
std::vector<std::pair<std::string, std::string>> TakeBoxNotes()
{
    std::lock_guard<std::mutex> lock(boxNoteMutex);
    std::vector<std::pair<std::string, std::string>> out;
    out.swap(boxNotes);
    return out;
}

} // namespace OmbrioIO::las
