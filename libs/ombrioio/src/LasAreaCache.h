// Copies of LAS files' point records in the order of their spatial index's cells. Through the
// index alone, a box read of a file whose records are not in scan order costs one read per
// point; through the copy it costs a few contiguous spans, whatever the order in the file.
// A file gets its copy once its area reads and reads by record id from disk have cost about
// what the copy costs to make, and only while all copies fit the memory budget; otherwise it
// is read from disk. Reads by record id use a copy once there is one.
#pragma once

#include "LasFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace OmbrioIO::las {

// Asks for the record of `stride` bytes at `rec`, which may straddle two cache lines.
inline void PrefetchRecord(const uint8_t* rec, uint32_t stride)
{
    __builtin_prefetch(rec);
    __builtin_prefetch(rec + stride - 1);
}

// Keys of the records a box read keeps, (id + 1) << 32 | position in the copy, and room to
// order them; one per thread, reused from read to read.
struct BoxKeys {
    std::vector<uint64_t> kept, other;
    std::vector<uint32_t> runs, merged;
};
BoxKeys& ThreadBoxKeys();

// The records of one file, record index->ids[k] at k * stride, trimmed to the bytes of the
// point format (extra bytes are never decoded by area reads), and where each record lies.
class CellOrderedCopy {
public:
    CellOrderedCopy(std::shared_ptr<const SpatialIndex> index, uint32_t stride, uint64_t charged);
    ~CellOrderedCopy();
    CellOrderedCopy(const CellOrderedCopy&) = delete;
    CellOrderedCopy& operator=(const CellOrderedCopy&) = delete;

    const SpatialIndex& Index() const { return *index_; }
    const uint8_t* Record(size_t k) const { return bytes_.data() + k * stride_; }
    uint8_t* Record(size_t k) { return bytes_.data() + k * stride_; }
    // Record `id` of the file (below its readable count).
    const uint8_t* RecordOf(uint32_t id) const { return Record(place_[id]); }

    // Calls keep(id, record) for every record inside the box (edges included), in ascending
    // id order, as the read through the index alone gives them.
    template <class Keep>
    void ForEachInBox(const Decoder& dec, double xmin, double xmax, double ymin, double ymax, Keep&& keep) const;

    // Calls fn(k, record) for each id of a list (each below the readable count).
    template <class Fn>
    void ForEachListed(const uint32_t* ids, size_t n, Fn&& fn) const;

    // Asks for the entries of the cell table a read of the box starts from.
    void PrefetchCells(double xmin, double xmax, double ymin, double ymax) const;

    // The keys of the records inside the box, ascending, into keys.kept.
    void Gather(const Decoder& dec, double xmin, double xmax, double ymin, double ymax, BoxKeys& keys) const;

    // Reads the file once, in file order, putting record i at place[i], and keeps `place`;
    // false when the file cannot be read.
    bool Fill(const OpenFile& file, std::vector<uint32_t> place);

private:
    std::shared_ptr<const SpatialIndex> index_;
    uint32_t stride_;
    uint64_t charged_; // bytes reserved in the budget, given back by the destructor
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> place_;
};

// The state area reads keep for one opened file.
struct AreaCache {
    std::mutex mutex;
    std::shared_ptr<const CellOrderedCopy> copy;
    std::weak_ptr<const SpatialIndex> refused; // lists records twice or not at all: never copied
    bool building = false;
    std::atomic<uint64_t> diskCost{0}; // of the reads from disk since the last attempt, in bytes
};

// The copy of `file` that follows `index`: the one kept, or one made now when the reads so far
// have paid for it and it fits the budget. Null when the file is read from disk.
std::shared_ptr<const CellOrderedCopy> CopyFor(OpenFile& file, const std::shared_ptr<const SpatialIndex>& index);

// The copy `file` holds, if any, made from whatever index: it serves reads by record id. Never
// makes one.
std::shared_ptr<const CellOrderedCopy> HeldCopy(OpenFile& file);

// Asks for the cell table entries of the copy `file` holds that a read of box[0..3] (xmin,
// xmax, ymin, ymax) starts from, so they arrive while OpenLas checks the file: its warm-up.
void PrefetchBox(const OpenFile& file, const double* box);

// Records that a read from disk took the ascending `ids` of `file`, neighbours read together.
void NoteListedReads(OpenFile& file, const uint32_t* ids, size_t n);

// Bytes of the budget in use by copies (and by a copy being made).
uint64_t AreaCacheCharged();

template <class Keep>
void CellOrderedCopy::ForEachInBox(const Decoder& dec, double xmin, double xmax, double ymin, double ymax,
                                   Keep&& keep) const
{
    BoxKeys& keys = ThreadBoxKeys();
    Gather(dec, xmin, xmax, ymin, ymax, keys);
    const std::vector<uint64_t>& kept = keys.kept;
    // In file order the records are scattered over the box's cells: ask for them ahead.
    constexpr size_t kAhead = 16;
    const size_t n = kept.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            PrefetchRecord(Record(size_t(kept[i + kAhead] & 0xFFFFFFFFu)), stride_);
        }
        keep(uint32_t(kept[i] >> 32) - 1, Record(size_t(kept[i] & 0xFFFFFFFFu)));
    }
}

template <class Fn>
void CellOrderedCopy::ForEachListed(const uint32_t* ids, size_t n, Fn&& fn) const
{
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) {
            __builtin_prefetch(place_.data() + ids[k + kAhead]);
            if (k >= kAhead) {
                PrefetchRecord(RecordOf(ids[k + kAhead / 2]), stride_);
            }
        }
        fn(k, RecordOf(ids[k]));
    }
}

} // namespace OmbrioIO::las
