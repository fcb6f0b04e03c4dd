// Copies of LAS files' point records in the order of their spatial index's cells. Through the
// index alone, a box read of a file whose records are not in scan order costs one read per
// point; through the copy it costs a few contiguous spans, whatever the order in the file.
// A file gets its copy once its area reads from disk have cost about what the copy costs to
// make, and only while all copies fit the memory budget; otherwise it is read from disk.
#pragma once

#include "LasFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace OmbrioIO::las {

// The records of one file, record index->ids[k] at k * stride, trimmed to the bytes of the
// point format (extra bytes are never decoded by area reads).
class CellOrderedCopy {
public:
    CellOrderedCopy(std::shared_ptr<const SpatialIndex> index, uint32_t stride, uint64_t charged);
    ~CellOrderedCopy();
    CellOrderedCopy(const CellOrderedCopy&) = delete;
    CellOrderedCopy& operator=(const CellOrderedCopy&) = delete;

    const SpatialIndex& Index() const { return *index_; }
    const uint8_t* Record(size_t k) const { return bytes_.data() + k * stride_; }
    uint8_t* Record(size_t k) { return bytes_.data() + k * stride_; }

    // Calls keep(id, record) for every record inside the box (edges included), in ascending
    // id order, as the read through the index alone gives them.
    template <class Keep>
    void ForEachInBox(const Decoder& dec, double xmin, double xmax, double ymin, double ymax, Keep&& keep) const;

    // The records inside the box as (id << 32 | position), ascending.
    void Gather(const Decoder& dec, double xmin, double xmax, double ymin, double ymax,
                std::vector<uint64_t>& kept) const;

    // Reads the file once, in file order, putting record i at place[i]; false when the file
    // cannot be read.
    bool Fill(const OpenFile& file, const std::vector<uint32_t>& place);
    // Gives back to the budget bytes reserved for the making only.
    void GiveBack(uint64_t bytes);

private:
    std::shared_ptr<const SpatialIndex> index_;
    uint32_t stride_;
    uint64_t charged_; // bytes reserved in the budget, given back by the destructor
    std::vector<uint8_t> bytes_;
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

// Records that an area read took `reads` separate disk reads of `bytes` in all from `file`.
void NoteDiskReads(OpenFile& file, uint64_t reads, uint64_t bytes);

// Bytes of the budget in use by copies (and by a copy being made).
uint64_t AreaCacheCharged();

template <class Keep>
void CellOrderedCopy::ForEachInBox(const Decoder& dec, double xmin, double xmax, double ymin, double ymax,
                                   Keep&& keep) const
{
    thread_local std::vector<uint64_t> kept;
    Gather(dec, xmin, xmax, ymin, ymax, kept);
    // In file order the records are scattered over the box's cells: ask for them ahead.
    constexpr size_t kAhead = 16;
    const size_t n = kept.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const uint8_t* next = Record(size_t(kept[i + kAhead] & 0xFFFFFFFFu));
            __builtin_prefetch(next);
            __builtin_prefetch(next + stride_ - 1);
        }
        keep(uint32_t(kept[i] >> 32), Record(size_t(kept[i] & 0xFFFFFFFFu)));
    }
}

} // namespace OmbrioIO::las
