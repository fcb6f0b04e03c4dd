// Helpers of the gridding tests: a counting progress stub and a raster reader on GDAL alone.
#pragma once

#include <gdal.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CProcessBase.h"

namespace grid_test {

// Counts steps; answers false from step `cancelAt` on (never when negative) and runs `onStep`
// before answering.
class CountingProgress : public CProcessBase {
public:
    int steps = 0;
    int stepNum = -1;
    int cancelAt = -1;
    std::function<void(int)> onStep;

    void SetMessage(const char* text) override { Message = text ? text : ""; }
    bool SetPos(double fraction) override
    {
        Position = fraction;
        return true;
    }
    bool StepIt() override
    {
        ++steps;
        Position = NextStepPosition();
        if (onStep) onStep(steps);
        return cancelAt < 0 || steps < cancelAt;
    }
    void SetPartCount(int count) override { PartCount = count; }
    void SetPartOffset(double offset) override { PartOffset = offset; }
    void SetStepNum(int count) override
    {
        CProcessBase::SetStepNum(count);
        stepNum = count;
    }
};

struct Raster {
    bool ok = false;
    int width = 0, height = 0, bands = 0;
    GDALDataType type = GDT_Unknown;
    std::array<double, 6> transform{};
    std::vector<double> values; // row by row from the top-left

    double at(int col, int row) const { return values[static_cast<size_t>(row) * width + col]; }
};

inline Raster ReadRaster(const std::string& path)
{
    Raster r;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) return r;
    r.width = GDALGetRasterXSize(ds);
    r.height = GDALGetRasterYSize(ds);
    r.bands = GDALGetRasterCount(ds);
    GDALGetGeoTransform(ds, r.transform.data());
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    r.type = GDALGetRasterDataType(band);
    r.values.resize(static_cast<size_t>(r.width) * r.height);
    r.ok = GDALRasterIO(band, GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height,
                        GDT_Float64, 0, 0) == CE_None;
    GDALClose(ds);
    return r;
}

// Standard output of a command, empty when it cannot run.
inline std::string Run(const std::string& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) text.append(buf, n);
    return text;
}

// The text without blanks and line breaks, for searching JSON output.
inline std::string Compact(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
    return out;
}

} // namespace grid_test
