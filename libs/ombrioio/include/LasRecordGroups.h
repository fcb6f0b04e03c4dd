// The point records of one LAS file dealt into groups (areas, say) in two sweeps through the
// file, kept as stored, each group's records in file order; then decoded a group at a time.
// For a caller that visits a large file area by area in an order of its own: the file is read
// twice from start to end instead of once per area, and a group is decoded from one run of
// memory. The records, each with its index in the file, take about half the memory of their
// decoded points.
#pragma once

#include "PointRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OmbrioIO {

struct EncodedPoints;

class LasRecordGroups {
public:
    // Appends to `groups` the groups (below the count given to Read) of the point at x, y;
    // none leaves the record out. Called from several threads at once, twice for each record,
    // and must answer the same both times.
    using Assign = std::function<void(double x, double y, std::vector<uint32_t>& groups)>;

    LasRecordGroups();
    ~LasRecordGroups();
    LasRecordGroups(const LasRecordGroups&) = delete;
    LasRecordGroups& operator=(const LasRecordGroups&) = delete;

    // Reads the records of the file into `groupCount` groups, with up to `threads` threads.
    // False when the file cannot be opened or read, holds fewer records than its header
    // counts, or a group out of range is named.
    bool Read(const std::string& path, uint32_t groupCount, const Assign& assign, unsigned threads);
    // The records of group g; this and what follows only after a successful Read.
    uint64_t Count(uint32_t g) const;
    // Appends the points of group g, in file order, decoded as area reads decode them; false,
    // with nothing appended, when there is no memory for them.
    bool Append(uint32_t g, std::vector<PointCloud>& out) const;
    // EncodeLas of points read from this file, the records of group g taken from memory: the
    // same records result, without a look-up in the file for each point.
    bool Encode(uint32_t g, const PointHeader& header, const std::vector<PointCloud>& points,
                EncodedPoints& out) const;
    // Gives back the memory of group g's records; it is read no more.
    void Release(uint32_t g);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace OmbrioIO
