// Test helper only: a minimal reader of uncompressed LAS point records (x, y, z, class), so the
// filter can be scored on the sample files without the program's own reader.
#pragma once

#include <string>
#include <vector>

#include "PointRecords.h"

namespace groundfilter_test {

// Reads every point of a LAS 1.0-1.4 file (formats 0-10) into `points`; false on any doubt.
bool ReadSampleLas(const std::string& path, std::vector<OmbrioIO::PointCloud>& points, std::string& error);

// Ground-filter scores against a reference class 2.
struct Scores {
    long long a = 0, b = 0, c = 0, d = 0; // ref ground/filter ground, ref ground/object, ref object/ground, ref object/object
    double TypeI() const { return a + b ? 100.0 * b / (a + b) : 0; }
    double TypeII() const { return c + d ? 100.0 * c / (c + d) : 0; }
    double Total() const { return 100.0 * (b + c) / std::max(1LL, a + b + c + d); }
    double Kappa() const;
};

Scores Score(const std::vector<OmbrioIO::PointCloud>& reference, const std::vector<OmbrioIO::PointCloud>& filtered);

} // namespace groundfilter_test
