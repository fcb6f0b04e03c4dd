#include "LasAreaCache.h"

#include "LASIO.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace OmbrioIO {

namespace las {

namespace {

// A file gets its copy once its reads from disk have cost as much as copying its records
// once, counted in bytes copied: a separate read costs about what copying a few kilobytes
// does, and bytes read cost a fraction of bytes copied into a copy (which are new memory, put
// in scattered places). Both weights err towards early copies, which suits the tools that read
// a file area by area: they go on long after the copy is made.
constexpr uint64_t kReadCost = 4096;
constexpr uint64_t kBytesPerCost = 4;
// Records farther apart than this in the file cost a disk read of their own.
constexpr uint64_t kScatterBytes = 16384;

uint64_t DefaultBudget()
{
    if (const char* mb = std::getenv("OMBRIO_AREA_CACHE_MB"); mb && *mb) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(mb, &end, 10);
        if (end && *end == '\0') return uint64_t(v) << 20;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return uint64_t(1) << 30;
    return uint64_t(pages) * uint64_t(pageSize) / 4;
}

// Copies alive and their bytes, across all files.
struct Registry {
    std::mutex mutex;
    uint64_t budget = DefaultBudget();
    uint64_t charged = 0;
    uint64_t clock = 0;
    struct Entry {
        std::weak_ptr<AreaCache> cache;
        const AreaCache* key; // compared only: locking every entry could release the last owner here
        uint64_t lastUse;
    };
    std::vector<Entry> holders; // caches that may hold a copy

    // A copy taken out of its cache, with the cache; the caller releases both after the lock.
    struct Taken {
        std::shared_ptr<AreaCache> cache;
        std::shared_ptr<const CellOrderedCopy> copy;
    };

    // Takes the least recently used copy out of its cache (not `keep`'s).
    Taken TakeOldest(const AreaCache* keep)
    {
        holders.erase(std::remove_if(holders.begin(), holders.end(), [](const Entry& e) { return e.cache.expired(); }),
                      holders.end());
        auto oldest = holders.end();
        for (auto it = holders.begin(); it != holders.end(); ++it)
            if (it->key != keep && (oldest == holders.end() || it->lastUse < oldest->lastUse)) oldest = it;
        Taken taken;
        if (oldest == holders.end()) return taken;
        taken.cache = oldest->cache.lock();
        holders.erase(oldest);
        if (taken.cache) {
            std::lock_guard<std::mutex> lock(taken.cache->mutex);
            taken.copy = std::move(taken.cache->copy);
        }
        return taken;
    }
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Reserves `bytes` of the budget, giving back older copies to make room. Copies that a read
// still holds are only given back when it ends, so this may fail although the budget is large
// enough.
bool Reserve(uint64_t bytes, const AreaCache* self)
{
    Registry& reg = TheRegistry();
    for (;;) {
        Registry::Taken victim;
        {
            std::lock_guard<std::mutex> lock(reg.mutex);
            if (bytes > reg.budget) return false;
            if (reg.charged + bytes <= reg.budget) {
                reg.charged += bytes;
                return true;
            }
            victim = reg.TakeOldest(self);
            if (!victim.cache) return false;
        }
        // The victim is released here, outside the lock, and gives its bytes back unless a read holds it.
    }
}

void Release(uint64_t bytes)
{
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.charged -= std::min(reg.charged, bytes);
}

AreaCache& StateOf(OpenFile& file) { return *file.areaCache; }

void Touch(const std::shared_ptr<AreaCache>& cache, bool add)
{
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    ++reg.clock;
    for (Registry::Entry& e : reg.holders)
        if (e.key == cache.get()) {
            e.cache = cache;
            e.lastUse = reg.clock;
            return;
        }
    if (add) reg.holders.push_back({cache, cache.get(), reg.clock});
}

// Runs of keys are kept between marks below and above every key (ids are stored plus one,
// so no key is 0, and no key has all 64 bits set).
constexpr uint64_t kStartOfRun = 0;
constexpr uint64_t kEndOfRun = ~uint64_t(0);

// Merges the ascending runs [a, aEnd) and [b, bEnd), each between marks, into out[0, total):
// the smallest half from the front and the largest from the back, two chains of loads that
// do not wait for each other, without the branch misses of a sort.
void MergeRuns(const uint64_t* a, const uint64_t* aEnd, const uint64_t* b, const uint64_t* bEnd, uint64_t* out)
{
    const size_t total = size_t(aEnd - a) + size_t(bEnd - b);
    const uint64_t* ra = aEnd - 1;
    const uint64_t* rb = bEnd - 1;
    uint64_t* back = out + total;
    // A side used up stops at its mark, which the other side's keys always beat.
    for (size_t left = total / 2; left > 0; --left) {
        const uint64_t x = *a, y = *b;
        const bool first = x < y;
        *out++ = first ? x : y;
        a += first;
        b += !first;
        const uint64_t u = *ra, v = *rb;
        const bool last = u > v;
        *--back = last ? u : v;
        ra -= last;
        rb -= !last;
    }
    if (total % 2) *out = std::min(*a, *b);
}

// Ascending order, into keys.kept, of the keys of the ascending runs keys.runs lists as
// (begin, end) pairs in keys.kept, each between marks; the marks are dropped. A few runs are
// merged pair by pair; many are sorted.
void Order(BoxKeys& keys, size_t count)
{
    std::vector<uint64_t>& kept = keys.kept;
    std::vector<uint32_t>& runs = keys.runs;
    if (runs.size() > 128 || count >= 4096) {
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](uint64_t k) { return k == kStartOfRun || k == kEndOfRun; }),
                   kept.end());
        if (kept.size() < 512)
            std::sort(kept.begin(), kept.end());
        else
            RadixSort(kept, 32);
        return;
    }
    std::vector<uint64_t>& other = keys.other;
    std::vector<uint32_t>& merged = keys.merged;
    other.resize(kept.size());
    while (runs.size() > 4) {
        const uint64_t* src = kept.data();
        uint64_t* out = other.data();
        merged.clear();
        size_t r = 0;
        for (; r + 4 <= runs.size(); r += 4) {
            *out++ = kStartOfRun;
            merged.push_back(uint32_t(out - other.data()));
            MergeRuns(src + runs[r], src + runs[r + 1], src + runs[r + 2], src + runs[r + 3], out);
            out += (runs[r + 1] - runs[r]) + (runs[r + 3] - runs[r + 2]);
            merged.push_back(uint32_t(out - other.data()));
            *out++ = kEndOfRun;
        }
        if (r < runs.size()) {
            // An odd run left over.
            *out++ = kStartOfRun;
            merged.push_back(uint32_t(out - other.data()));
            out = std::copy(src + runs[r], src + runs[r + 1], out);
            merged.push_back(uint32_t(out - other.data()));
            *out++ = kEndOfRun;
        }
        kept.swap(other);
        runs.swap(merged);
    }
    // The last two runs merge straight into place.
    const uint64_t* src = kept.data();
    MergeRuns(src + runs[0], src + runs[1], src + runs[2], src + runs[3], other.data());
    kept.swap(other);
    kept.resize(count);
}

// The stored values v whose coordinate v * scale + offset, computed as the decoder does, lies
// in [lo, hi]: [first, last]. Exact, since that coordinate never decreases as v grows with a
// positive scale. False for other scales, or when rounding makes many stored values share a
// coordinate; the caller then compares coordinates.
bool RawRange(double lo, double hi, double scale, double offset, int64_t& first, int64_t& last)
{
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(offset)) return false;
    auto at = [&](int64_t v) { return static_cast<int32_t>(v) * scale + offset; };
    auto clamp = [](double v) {
        return v < double(INT32_MIN) ? int64_t(INT32_MIN) : v > double(INT32_MAX) ? int64_t(INT32_MAX) : int64_t(v);
    };
    int steps = 0;
    first = clamp(std::ceil((lo - offset) / scale));
    while (first > INT32_MIN && at(first - 1) >= lo && ++steps < 64) --first;
    while (first <= INT32_MAX && at(first) < lo && ++steps < 64) ++first;
    last = clamp(std::floor((hi - offset) / scale));
    while (last < INT32_MAX && at(last + 1) <= hi && ++steps < 64) ++last;
    while (last >= INT32_MIN && at(last) > hi && ++steps < 64) --last;
    return steps < 64;
}

enum class Made { Copy, NoRoom, NotOnePerRecord, ReadFailed };

// Copies the file's records into the order of `index`: each record is read once, in file
// order, and put at its place. The index must list every record exactly once.
Made MakeCopy(const OpenFile& file, const std::shared_ptr<const SpatialIndex>& index, const AreaCache* self,
              std::shared_ptr<const CellOrderedCopy>& out)
{
    const FileLayout& L = file.layout;
    const uint64_t n = L.Readable();
    const SpatialIndex& ix = *index;
    if (ix.ids.size() != n || n > UINT32_MAX) return Made::NotOnePerRecord;
    const uint32_t stride = std::min<uint32_t>(L.recordLength, kMinRecordLength[L.format]);
    const uint64_t bytes = n * stride, placeBytes = n * sizeof(uint32_t);
    if (!Reserve(bytes + placeBytes, self)) return Made::NoRoom;
    std::shared_ptr<CellOrderedCopy> copy;
    try {
        copy = std::make_shared<CellOrderedCopy>(index, stride, bytes + placeBytes); // gives the bytes back
    } catch (const std::bad_alloc&) {
        Release(bytes + placeBytes);
        return Made::NoRoom;
    }
    try {
        std::vector<uint32_t> place;
        place.reserve(n);
        AdviseHugePages(place.data(), n * sizeof(uint32_t));
        place.assign(n, UINT32_MAX);
        for (uint64_t k = 0; k < n; ++k) {
            const uint32_t id = ix.ids[k];
            if (id >= n || place[id] != UINT32_MAX) return Made::NotOnePerRecord;
            place[id] = uint32_t(k);
        }
        if (!copy->Fill(file, std::move(place))) return Made::ReadFailed;
    } catch (const std::bad_alloc&) {
        return Made::NoRoom;
    }
    out = std::move(copy);
    return Made::Copy;
}

} // namespace

BoxKeys& ThreadBoxKeys()
{
    thread_local BoxKeys keys;
    return keys;
}

CellOrderedCopy::CellOrderedCopy(std::shared_ptr<const SpatialIndex> index, uint32_t stride, uint64_t charged)
    : index_(std::move(index)), stride_(stride), charged_(charged)
{
}

CellOrderedCopy::~CellOrderedCopy() { Release(charged_); }

bool CellOrderedCopy::Fill(const OpenFile& file, std::vector<uint32_t> place)
{
    place_ = std::move(place);
    const uint64_t n = place_.size();
    bytes_.reserve(n * stride_);
    AdviseHugePages(bytes_.data(), n * stride_);
    bytes_.resize(n * stride_);
    const uint32_t length = file.layout.recordLength;
    uint64_t i = 0;
    return file.ForEachRun(0, n, [&](const uint8_t* rec, uint64_t run) {
        for (uint64_t k = 0; k < run; ++k, ++i, rec += length) std::memcpy(Record(place_[i]), rec, stride_);
    });
}

void CellOrderedCopy::PrefetchCells(double xmin, double xmax, double ymin, double ymax) const
{
    const SpatialIndex& ix = *index_;
    uint32_t c0, c1, r0, r1;
    if (!ix.CellRange(xmin, xmax, ymin, ymax, c0, c1, r0, r1)) return;
    for (uint32_t r = r0; r <= r1; ++r) {
        __builtin_prefetch(ix.cellStart.data() + size_t(r) * ix.cols + c0);
        __builtin_prefetch(ix.cellStart.data() + size_t(r) * ix.cols + c1 + 1);
    }
}

void CellOrderedCopy::Gather(const Decoder& dec, double xmin, double xmax, double ymin, double ymax,
                             BoxKeys& keys) const
{
    std::vector<uint64_t>& kept = keys.kept;
    std::vector<uint32_t>& runs = keys.runs;
    kept.clear();
    runs.clear();
    const SpatialIndex& ix = *index_;
    uint32_t c0, c1, r0, r1;
    if (!ix.CellRange(xmin, xmax, ymin, ymax, c0, c1, r0, r1)) return;
    size_t total = 0;
    for (uint32_t r = r0; r <= r1; ++r) {
        const uint32_t b = ix.cellStart[size_t(r) * ix.cols + c0], e = ix.cellStart[size_t(r) * ix.cols + c1 + 1];
        total += e - b;
        // A small box is a few rows of spans somewhere in a large copy: asking for all their
        // lines at once overlaps the misses that reading row after row would wait for in turn.
        if (e - b <= 1024) {
            const uint8_t* first = Record(b);
            const uint8_t* end = Record(e);
            for (const uint8_t* p = first; p < end; p += 64) __builtin_prefetch(p);
            for (uint32_t k = b; k < e; k += 16) __builtin_prefetch(ix.ids.data() + k);
        }
    }
    // One run per cell with points kept, ascending, between marks.
    kept.resize(total + 2 * size_t(c1 - c0 + 1) * (r1 - r0 + 1));
    size_t n = 0;
    int64_t xlo, xhi, ylo, yhi;
    const bool raw = RawRange(xmin, xmax, dec.sx, dec.ox, xlo, xhi) && RawRange(ymin, ymax, dec.sy, dec.oy, ylo, yhi);
    for (uint32_t r = r0; r <= r1; ++r) {
        const uint32_t* starts = ix.cellStart.data() + size_t(r) * ix.cols;
        const bool rowInside = ix.RowInside(r, ymin, ymax);
        for (uint32_t c = c0; c <= c1; ++c) {
            kept[n++] = kStartOfRun;
            const size_t start = n;
            if (rowInside && ix.ColumnInside(c, xmin, xmax)) {
                for (uint32_t k = starts[c]; k < starts[c + 1]; ++k) kept[n++] = uint64_t(ix.ids[k] + 1) << 32 | k;
            } else {
                const uint8_t* rec = Record(starts[c]);
                for (uint32_t k = starts[c]; k < starts[c + 1]; ++k, rec += stride_) {
                    bool in;
                    if (raw) {
                        const int64_t X = Load<int32_t>(rec), Y = Load<int32_t>(rec + 4);
                        in = (X >= xlo) & (X <= xhi) & (Y >= ylo) & (Y <= yhi);
                    } else {
                        double x, y;
                        dec.XY(rec, x, y);
                        in = x >= xmin && x <= xmax && y >= ymin && y <= ymax;
                    }
                    kept[n] = uint64_t(ix.ids[k] + 1) << 32 | k;
                    n += in;
                }
            }
            if (n > start) {
                runs.push_back(uint32_t(start));
                runs.push_back(uint32_t(n));
                kept[n++] = kEndOfRun;
            } else {
                --n; // no run here: drop its start mark
            }
        }
    }
    const size_t count = n - runs.size(); // two marks a run
    kept.resize(n);
    if (runs.size() > 2) {
        Order(keys, count);
    } else if (count > 0) {
        kept.pop_back();
        kept.erase(kept.begin());
    }
}

std::shared_ptr<const CellOrderedCopy> CopyFor(OpenFile& file, const std::shared_ptr<const SpatialIndex>& index)
{
    // Locks: a cache's mutex is never held while the registry's is taken, and no copy is
    // released under either, since its destructor takes the registry's.
    AreaCache& cache = StateOf(file);
    std::shared_ptr<const CellOrderedCopy> copy, stale;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.copy && &cache.copy->Index() == index.get()) copy = cache.copy;
    }
    if (copy) {
        Touch(file.areaCache, false);
        return copy;
    }
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        stale = std::move(cache.copy);
        const bool refused = !cache.refused.expired() && !cache.refused.owner_before(index) &&
                             !index.owner_before(cache.refused);
        if (refused || cache.building || cache.diskCost < file.layout.Readable() * file.layout.recordLength)
            return nullptr;
        cache.building = true;
        cache.diskCost = 0;
    }
    stale.reset();
    const Made made = MakeCopy(file, index, &cache, copy);
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.building = false;
        if (made == Made::NotOnePerRecord) cache.refused = index;
        if (copy) cache.copy = copy;
    }
    if (copy) Touch(file.areaCache, true);
    return copy;
}

namespace {

std::shared_ptr<const CellOrderedCopy> CopyOf(const OpenFile& file)
{
    std::lock_guard<std::mutex> lock(file.areaCache->mutex);
    return file.areaCache->copy;
}

} // namespace

std::shared_ptr<const CellOrderedCopy> HeldCopy(OpenFile& file)
{
    std::shared_ptr<const CellOrderedCopy> copy = CopyOf(file);
    if (copy) Touch(file.areaCache, false);
    return copy;
}

void PrefetchBox(const OpenFile& file, const double* box)
{
    if (std::shared_ptr<const CellOrderedCopy> copy = CopyOf(file)) copy->PrefetchCells(box[0], box[1], box[2], box[3]);
}

void NoteListedReads(OpenFile& file, const uint32_t* ids, size_t n)
{
    // What the reads cost, as the copy's making weighs it: neighbours are read in one go.
    const uint64_t length = file.layout.recordLength;
    const uint64_t gap = std::max<uint64_t>(1, kScatterBytes / length);
    uint64_t reads = 0, records = 0;
    for (size_t k = 0, first = 0; k < n; ++k) {
        if (k + 1 < n && ids[k + 1] - ids[k] <= gap) continue;
        ++reads;
        records += ids[k] - ids[first] + 1;
        first = k + 1;
    }
    StateOf(file).diskCost += reads * kReadCost + records * length / kBytesPerCost;
}

uint64_t AreaCacheCharged()
{
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.charged;
}

} // namespace las

void SetAreaCacheBudget(uint64_t bytes)
{
    las::Registry& reg = las::TheRegistry();
    for (;;) {
        las::Registry::Taken victim;
        {
            std::lock_guard<std::mutex> lock(reg.mutex);
            reg.budget = bytes;
            if (reg.charged <= reg.budget) return;
            victim = reg.TakeOldest(nullptr);
            if (!victim.cache) return;
        }
    }
}

uint64_t AreaCacheBudget()
{
    las::Registry& reg = las::TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.budget;
}

} // namespace OmbrioIO
