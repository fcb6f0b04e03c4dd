#pragma once
// Point-cloud operations: selection, clipping, outliers, normalisation, merge and tile,
// boundary tracing, rasterising and the canopy height model.
#include <string>
#include <vector>

#include "CProcessBase.h"
#include "LASIO.h"
#include "PointRecords.h"

class C_PointOps {
public:
    C_PointOps() = default;
    C_PointOps(const C_PointOps&) = default;
    C_PointOps& operator=(const C_PointOps&) = default;
    ~C_PointOps() = default;

    // Kept for callers that carry them; no operation reads or writes them.
    std::vector<std::vector<int>> idLists;
    std::vector<OmbrioIO::CLASIO> lasFiles;

    // --- Selection, clipping, outliers, normalisation, merge and tile ---

    // --- Boundary tracing, rasterising and the canopy height model ---
};
