// The point records of one LAS file read into memory in one go, for a caller that passes over
// the coordinates of every record and then decodes the records it picked, record by record.
// The copy holds the records as stored: a third to a half of their decoded size.
#pragma once

#include "PointRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OmbrioIO {

class LasRecordView {
public:
    LasRecordView();
    ~LasRecordView();
    LasRecordView(const LasRecordView&) = delete;
    LasRecordView& operator=(const LasRecordView&) = delete;

    // Reads the file's records. False when it cannot be opened or read, holds fewer records
    // than its header counts, or more than 32-bit ids can name.
    bool Open(const std::string& path);
    // The records the header counts; 0 before a successful Open.
    uint64_t Count() const;
    // x and y of the records [first, first + n) (below Count()) into xy[2k], xy[2k + 1],
    // computed as every read computes them.
    void XY(uint64_t first, uint64_t n, double* xy) const;
    // Appends the records at the listed ids (ascending, below Count()), decoded as area reads
    // decode them.
    void Append(const uint32_t* ids, size_t n, std::vector<PointCloud>& out) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace OmbrioIO
