// The boundary walk behind C_PointOps::GetPointsPolygon.
#pragma once

#include <vector>

namespace pointops {

struct TraceRecord {
    double x, y, z;
    int id; // position in the input
};

// The ring of the records as indexes into them, clockwise, open. A walk that dead-ends, or
// closes with a record outside its ring, is tried again with the largest edge doubled until
// that edge spans the whole extent; edgeUsed
// (when given) receives the largest edge of the walk that closed. False when no walk closed:
// ring then holds what the last walk traced. Fewer than three records never close.
bool TraceRing(const std::vector<TraceRecord>& records, double maxEdge, std::vector<int>& ring,
               double* edgeUsed = nullptr);

} // namespace pointops
