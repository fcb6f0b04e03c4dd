// The canopy raster run: one LAS file gridded into a Float32 GeoTIFF of canopy cover, gap
// fraction or leaf area index per cell. No widgets; the dialogs of the three tools call it
// once per input.
#pragma once

#include <functional>
#include <string>

#include "PointRecords.h"

class CProcessBase;

struct CanopyParams {
    std::string lasPath;
    std::string rasterPath;
    std::string spare1;
    std::string spare2;
    double cellSizeX = 15;
    double cellSizeY = 15;
    float heightBreak = 2;
    float leafAngle = 0.5f; // the metrics' G, read for the LAI grid only
};

enum class CanopyGrid { Cover, GapFraction, Lai };

enum class CanopyRunResult { Done, LoadFailed, Declined, TooLarge, CreateFailed, ReadFailed, WriteFailed, NoEstimate, Cancelled };

// Cells without an estimate (fewer than 10 points) hold this value, the band's no-data value.
constexpr float kCanopyNoData = -9999.0f;

// Writes the grid of one input. `confirm` sees the header before anything is created and
// can decline the input; `progress` may be null. A raster without any estimate is removed.
CanopyRunResult CanopyRasterRun(const CanopyParams& params, CanopyGrid grid, CProcessBase* progress,
                                const std::function<bool(const OmbrioIO::PointHeader&)>& confirm);
