// CLASIO: header load and point reads.
#include "LASIO.h"

#include "CProcessBase.h"
#include "LasAreaCache.h"
#include "LasFile.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace OmbrioIO {

using las::Decoder;
using las::DispatchFormat;
using las::OpenFile;

namespace {

// Room for `more` elements; fresh memory of a large block gets huge pages.
template <class T>
void ReserveMore(std::vector<T>& v, size_t more)
{
    // Growing moves the existing elements to the new block, so only the part behind them is still
    // untouched memory worth advising. With spare room for `more` already there, nothing is
    // reallocated and pointers into v stay valid.
    const size_t before = v.size();
    if (v.capacity() - before >= more) return;
    v.reserve(before + more);
    las::AdviseHugePages(v.data() + before, more * sizeof(T));
}

// The records reads left out as invalid since the last TakeLeftOutRecords, by opening: each
// record once, however often it was read.
struct LeftOutTally {
    struct File {
        std::string path;
        int format = 0;
        std::vector<uint64_t> seen; // a bit per record
        // Equals the number of bits set in seen, kept in step by NoteLeftOut so that taking the
        // tally needs no recount.
        uint64_t count = 0;
    };
    std::mutex mutex;
    std::vector<std::pair<uint64_t, File>> files; // by tag, in the order first met
};

LeftOutTally& TheLeftOutTally()
{
    // Built on the first call and never deleted, so a read that is still running while statics are
    // destroyed at exit finds a live mutex.
    static LeftOutTally* tally = new LeftOutTally;
    return *tally;
}

// Notes the ids of records of `f` that a read left out.
void NoteLeftOut(const OpenFile& f, const std::vector<uint64_t>& ids)
{
    // Leaves before the lock, so reads that met no invalid record neither wait here nor create an
    // entry.
    if (ids.empty()) return;
    LeftOutTally& t = TheLeftOutTally();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The tag is the key, not the path: the same path under another tag gets its own entry, with a
    // bitmap sized for that file's own records.
    auto it = std::find_if(t.files.begin(), t.files.end(), [&](const auto& e) { return e.first == f.layout.sourceTag; });
    if (it == t.files.end()) {
        LeftOutTally::File file;
        file.path = f.path;
        file.format = f.layout.format;
        // Rounded up to whole words: 130 readable records take (130 + 63) / 64 = 3 words. The ids
        // come from reads that stop at Readable(), so they stay inside the bitmap.
        file.seen.assign((f.layout.Readable() + 63) / 64, 0);
        it = t.files.emplace(t.files.end(), f.layout.sourceTag, std::move(file));
    }
    LeftOutTally::File& file = it->second;
    // Id 130 is bit 2 of word 2. The count rises only while the bit is still clear, so overlapping
    // reads count a record once.
    for (uint64_t id : ids) {
        uint64_t& word = file.seen[id / 64];
        const uint64_t bit = uint64_t(1) << (id % 64);
        if (!(word & bit)) ++file.count;
        word |= bit;
    }
}

// Appends make(point) for each valid record of [start, end); false when the records cannot
// be read.
template <class T, class Make>
bool AppendRun(const OpenFile& f, int64_t start, int64_t end, std::vector<T>& out, Make make)
{
    const Decoder dec(f.layout);
    const int format = f.layout.format;
    const uint32_t stride = f.layout.recordLength;
    // The size is an upper bound, since invalid records are skipped. It needs start <= end, as a
    // negative difference would become a huge size_t; the callers return early when end <= start.
    ReserveMore(out, size_t(end - start));
    bool read = true;
    std::vector<uint64_t> invalid;
    // F carries the point format as a compile-time constant, so the validity test and the decoder
    // are chosen once for the whole read instead of for each record.
    DispatchFormat(format, [&](auto F) {
        PointCloud c;
        // Lives outside the callback and also advances past skipped records, so it remains the
        // record's position in the file across runs.
        uint64_t id = uint64_t(start);
        read = f.ForEachRun(uint64_t(start), uint64_t(end), [&](const uint8_t* rec, uint64_t n) {
            for (uint64_t i = 0; i < n; ++i, rec += stride, ++id) {
                if (!las::IsValid<decltype(F)::value>(rec)) {
                    invalid.push_back(id);
                    continue;
                }
                dec.DecodeAs<decltype(F)::value>(rec, c, id);
                out.push_back(make(c));
            }
        });
    });
    // Noted in one go after the sweep, so the shared mutex is taken at most once per read, and
    // before the result is looked at, so a read that fails still reports what it left out.
    NoteLeftOut(f, invalid);
    if (!read) std::cout << "LAS reader exception: the point records cannot be read" << std::endl;
    // On false, out may keep points appended before the failure; the reads by id list cut it back
    // to its old size instead.
    return read;
}

} // namespace

CLASIO::CLASIO() = default;
CLASIO::CLASIO(const CLASIO& other) = default;
CLASIO& CLASIO::operator=(const CLASIO& other) = default;
CLASIO::~CLASIO() = default;

std::string LastLasError() { return las::LastOpenError(); }

std::vector<std::pair<std::string, std::string>> TakeLasRefusals() { return las::TakeRefusals(); }

bool HoldsWaveformData(const PointHeader& header)
{
    return std::any_of(header.srs.records.begin(), header.srs.records.end(),
                       [](const VariableLengthRecord& r) { return r.waveform; });
}

bool PointsIntoExternalWaveforms(const PointHeader& header)
{
    // The header bit counts only together with a point format that has wave packets.
    return las::HasWavePackets(header.dataFormatId) && (header.reserved & las::kWaveformExternal);
}

bool UncountedRecords(const std::string& path, uint64_t& counted, uint64_t& held)
{
    const std::shared_ptr<OpenFile> f = las::OpenLasQuietly(path);
    // False also covers a file that cannot be opened. The two output arguments are written only
    // when the result is true.
    if (!f || f->layout.Uncounted() == 0) return false;
    counted = f->layout.pointCount;
    held = f->layout.recordsPresent;
    return true;
}

bool LegacyCountDiffers(const std::string& path, uint64_t& legacy, uint64_t& counted)
{
    const std::shared_ptr<OpenFile> f = las::OpenLasQuietly(path);
    if (!f || !f->layout.legacyDiffers) return false;
    legacy = f->layout.legacyCount;
    counted = f->layout.pointCount;
    return true;
}

std::vector<LeftOutRecords> TakeLeftOutRecords()
{
    // Copying and clearing happen under one lock, so a note from another thread lands either in
    // this result or in the next one. Clearing drops the bitmaps too: a record read again later is
    // counted again.
    LeftOutTally& t = TheLeftOutTally();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<LeftOutRecords> out;
    for (const auto& e : t.files) out.push_back({e.second.path, e.second.count, las::InvalidReason(e.second.format)});
    t.files.clear();
    return out;
}

bool CLASIO::LoadFile(std::string newPath)
{
    std::shared_ptr<OpenFile> f = las::OpenLas(newPath);
    // The header and path are replaced only after the file has opened, so a failed load leaves the
    // object on its earlier file.
    if (!f) return false;
    header = f->layout.header;
    path = std::move(newPath);
    return true;
}

bool CLASIO::ReadData(CProcessBase* progress)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    if (progress) progress->SetStepNum(static_cast<int>(header.pointRecordsCount));
    const uint64_t n = f->layout.Readable();
    // The room for the whole file is asked for up front, so a lack of memory is reported before
    // any record is read.
    try {
        ReserveMore(points, n);
    } catch (const std::exception& e) {
        std::cout << "LAS reader exception: " << e.what() << std::endl;
        return false;
    }
    const Decoder dec(f->layout);
    const int format = f->layout.format;
    const uint32_t stride = f->layout.recordLength;
    bool complete = true;
    std::vector<uint64_t> invalid;
    DispatchFormat(format, [&](auto F) {
        PointCloud c;
        uint64_t id = 0;
        // Works as AppendRun does, but steps the progress for invalid records as well, to keep in
        // line with a step number taken from the record count. Points go behind those already
        // held.
        complete = f->ForEachRun(0, n, [&](const uint8_t* rec, uint64_t count) {
            for (uint64_t i = 0; i < count; ++i, rec += stride, ++id) {
                if (las::IsValid<decltype(F)::value>(rec)) {
                    dec.DecodeAs<decltype(F)::value>(rec, c, id);
                    points.push_back(c);
                } else {
                    invalid.push_back(id);
                }
                if (progress) progress->StepIt();
            }
        });
    });
    NoteLeftOut(*f, invalid);
    if (!complete) {
        std::cout << "LAS reader exception: the point records cannot be read" << std::endl;
        return false;
    }
    // A file cut short still delivers what it has: with 1000 records declared and 900 present, the
    // valid ones among the 900 are in points, yet the result is false.
    if (n < f->layout.pointCount) {
        std::cout << "LAS reader exception: the file holds " << n << " of its " << f->layout.pointCount
                  << " point records" << std::endl;
        return false;
    }
    return true;
}

bool CLASIO::ReadData(int start, int count, std::vector<PointCloud>& out)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const int64_t total = header.pointRecordsCount;
    // start must lie in [0, total), so a header with no points refuses every start.
    if (start < 0 || start > total - 1 || count < 1) return false;
    // Summed in 64 bits, so start + count cannot overflow int. With start 900, count 200, total
    // 1000 and 950 readable records, end is 950.
    const int64_t end = std::min<int64_t>({int64_t(start) + count, total, int64_t(f->layout.Readable())});
    // A start that the header allows but the file does not reach is no error: nothing is added.
    if (end <= start) return true;
    return AppendRun(*f, start, end, out, [](const PointCloud& c) { return c; });
}

bool CLASIO::ReadData(int start, int count, std::vector<XYZ>& out)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const int64_t total = header.pointRecordsCount;
    // Stricter than the PointCloud overload: a count above the total is refused here, while that
    // one only clamps it. For 1000 points, start 0 and count 1001 give false.
    if (start < 0 || start > total - 1 || count < 1 || count > total) return false;
    const int64_t end = std::min<int64_t>({int64_t(start) + count, total, int64_t(f->layout.Readable())});
    if (end <= start) return true;
    return AppendRun(*f, start, end, out, [](const PointCloud& c) { return XYZ{c.x, c.y, c.z}; });
}

namespace {

// The listed ids inside the file, ascending, with the list position each came from.
struct SortedIds {
    // Runs parallel to slots: the record ids[k] belongs at position slots[k] of the result.
    std::vector<uint32_t> ids;
    std::vector<uint32_t> slots;
};

// Calls fn(k, record) for each of the ascending ids: from the file's copy when it holds one,
// else from disk. False when a read failed.
template <class Fn>
bool ForEachListed(OpenFile& f, const std::vector<uint32_t>& ids, Fn&& fn)
{
    // The shared pointer keeps the copy alive for the whole walk. Reads served from it are not
    // passed to NoteListedReads.
    if (std::shared_ptr<const las::CellOrderedCopy> copy = las::HeldCopy(f)) {
        copy->ForEachListed(ids.data(), ids.size(), fn);
        return true;
    }
    las::NoteListedReads(f, ids.data(), ids.size());
    return f.ForEachListed(ids.data(), ids.size(), fn);
}

SortedIds SortListed(const std::vector<int>& ids, int64_t readable)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    pairs.reserve(ids.size());
    // The slot is the number of pairs so far, so dropped ids leave no gap and duplicates keep a
    // slot each. With 10 readable records, {7, 3, -1, 7} gives (7,0), (3,1), (7,2), sorted to
    // (3,1), (7,0), (7,2).
    for (int id : ids)
        if (id >= 0 && id < readable) pairs.emplace_back(uint32_t(id), uint32_t(pairs.size()));
    // A list that is already ascending costs just the one linear check.
    if (!std::is_sorted(pairs.begin(), pairs.end())) std::sort(pairs.begin(), pairs.end());
    SortedIds s;
    s.ids.reserve(pairs.size());
    s.slots.reserve(pairs.size());
    for (const auto& p : pairs) {
        s.ids.push_back(p.first);
        s.slots.push_back(p.second);
    }
    return s;
}

} // namespace

bool CLASIO::ReadData(std::vector<int>& ids, std::vector<PointCloud>& out, CProcessBase* progress)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    if (progress) progress->SetStepNum(static_cast<int>(ids.size()));
    const int64_t readable = std::min<int64_t>(header.pointRecordsCount, int64_t(f->layout.Readable()));
    const SortedIds sorted = SortListed(ids, readable);
    const size_t base = out.size();
    ReserveMore(out, sorted.ids.size());
    // Sized before reading because records arrive in file order but are stored in list order. Ids
    // out of range were dropped, so fewer points than ids may be added and later ones move up.
    out.resize(base + sorted.ids.size());
    const Decoder dec(f->layout);
    bool ok = true;
    DispatchFormat(f->layout.format, [&](auto F) {
        ok = ForEachListed(*f, sorted.ids, [&](size_t k, const uint8_t* rec) {
            // For ids {7, 3} and base 5, record 3 arrives first and goes to out[6], then record 7
            // to out[5]. Unlike the range reads, this does not test IsValid: a listed record is
            // decoded as it is.
            dec.DecodeAs<decltype(F)::value>(rec, out[base + sorted.slots[k]], sorted.ids[k]);
        });
    });
    if (!ok) {
        out.resize(base); // the file went short under us: nothing half-read is kept
        std::cout << "LAS reader exception: the point records cannot be read" << std::endl;
        return false;
    }
    // The steps come all at once after the read, one per listed id including dropped ones, to
    // match SetStepNum.
    if (progress)
        for (size_t i = 0; i < ids.size(); ++i) progress->StepIt();
    return true;
}

bool CLASIO::ReadData(std::vector<int>& ids, std::vector<XYZ>& out)
{
    if (path.empty()) return false;
    std::shared_ptr<OpenFile> f = las::OpenLas(path);
    if (!f) return false;
    const int64_t readable = std::min<int64_t>(header.pointRecordsCount, int64_t(f->layout.Readable()));
    const SortedIds sorted = SortListed(ids, readable);
    const size_t base = out.size();
    ReserveMore(out, sorted.ids.size());
    out.resize(base + sorted.ids.size());
    const Decoder dec(f->layout);
    const bool ok = ForEachListed(*f, sorted.ids, [&](size_t k, const uint8_t* rec) {
        // Coordinates takes no format argument, so this overload needs no DispatchFormat.
        dec.Coordinates(rec, out[base + sorted.slots[k]]);
    });
    if (!ok) {
        // Takes back the slots added above, which may be only partly filled.
        out.resize(base);
        std::cout << "LAS reader exception: the point records cannot be read" << std::endl;
        return false;
    }
    return true;
}

bool CLASIO::WriteTxt(std::string, std::string, std::string) { return true; }

} // namespace OmbrioIO
