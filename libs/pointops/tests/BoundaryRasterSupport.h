// Helpers of the boundary, rasterising and canopy height tests: a counting progress, small
// LAS files written in code, rasters read back through GDAL, and ring geometry.
#pragma once

#include "CProcessBase.h"
#include "LASIO.h"
#include "Orient2d.h"

#include <gdal_priv.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace pops_test {

// Counts steps; refuses the step numbered cancelAt (1-based) and every later one.
class CountingProgress : public CProcessBase {
public:
    long long steps = 0;
    long long cancelAt = std::numeric_limits<long long>::max();
    int stepNumCalls = 0;
    std::function<void()> onSetStepNum;

    void SetMessage(const char* text) override { Message = text ? text : ""; }
    bool SetPos(double) override { return true; }
    bool StepIt() override { return ++steps < cancelAt; }
    void SetPartCount(int count) override { PartCount = count; }
    void SetPartOffset(double offset) override { PartOffset = offset; }
    void SetStepNum(int n) override
    {
        CProcessBase::SetStepNum(n);
        ++stepNumCalls;
        if (onSetStepNum) onSetStepNum();
    }
};

inline OmbrioIO::PointCloud Point(double x, double y, double z = 0, uint16_t intensity = 0, uint16_t returnNumber = 1,
                                  int8_t scanAngle = 0)
{
    OmbrioIO::PointCloud p;
    p.x = x, p.y = y, p.z = z;
    p.intensity = intensity;
    p.returnNumber = returnNumber;
    p.numberOfReturns = std::max<uint16_t>(returnNumber, 1);
    p.scanAngleRank = scanAngle;
    return p;
}

// A LAS 1.2 point format 1 file of the points (centimetre scale); wkt, when given, goes into
// the OGC WKT record.
inline bool WriteSmallLas(const std::string& path, const std::vector<OmbrioIO::PointCloud>& points,
                          const std::string& wkt = std::string())
{
    OmbrioIO::CLASIO las;
    OmbrioIO::PointHeader& h = las.header;
    h.versionMajor = 1;
    h.versionMinor = 2;
    h.dataFormatId = 1;
    h.scaleX = h.scaleY = h.scaleZ = 0.01;
    if (!wkt.empty()) {
        OmbrioIO::VariableLengthRecord r;
        r.userId = "LASF_Projection";
        r.recordId = 2112;
        r.data.assign(wkt.begin(), wkt.end());
        r.data.push_back(0);
        h.srs.records.push_back(r);
    }
    las.points = points;
    return las.WriteLas(path);
}

// A raster read back through GDAL alone.
struct RasterData {
    bool ok = false;
    int width = 0, height = 0;
    GDALDataType type = GDT_Unknown;
    double transform[6] = {0, 0, 0, 0, 0, 0};
    bool hasNoData = false;
    double noData = 0;
    std::string wkt;
    std::vector<double> values; // row by row from the top

    double at(int col, int row) const { return values[size_t(row) * size_t(width) + size_t(col)]; }
};

inline RasterData ReadRaster(const std::string& path)
{
    RasterData r;
    GDALAllRegister();
    GDALDataset* ds = GDALDataset::FromHandle(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!ds) return r;
    GDALRasterBand* band = ds->GetRasterBand(1);
    r.width = ds->GetRasterXSize();
    r.height = ds->GetRasterYSize();
    r.type = band->GetRasterDataType();
    ds->GetGeoTransform(r.transform);
    int has = 0;
    r.noData = band->GetNoDataValue(&has);
    r.hasNoData = has != 0;
    r.wkt = ds->GetProjectionRef() ? ds->GetProjectionRef() : "";
    r.values.resize(size_t(r.width) * size_t(r.height));
    r.ok = band->RasterIO(GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height, GDT_Float64, 0, 0) ==
           CE_None;
    GDALClose(GDALDataset::ToHandle(ds));
    return r;
}

// A one-band raster written through GDAL alone, values row by row from the top.
inline bool WriteRaster(const std::string& path, GDALDataType type, int width, int height, const double transform[6],
                        const std::vector<double>& values, const double* noData = nullptr,
                        const std::string& wkt = std::string())
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* ds = driver->Create(path.c_str(), width, height, 1, type, nullptr);
    if (!ds) return false;
    ds->SetGeoTransform(const_cast<double*>(transform));
    if (!wkt.empty()) ds->SetProjection(wkt.c_str());
    GDALRasterBand* band = ds->GetRasterBand(1);
    if (noData) band->SetNoDataValue(*noData);
    const bool ok = band->RasterIO(GF_Write, 0, 0, width, height, const_cast<double*>(values.data()), width, height,
                                   GDT_Float64, 0, 0) == CE_None;
    GDALClose(GDALDataset::ToHandle(ds));
    return ok;
}

struct XY {
    double x, y;
};

// Twice the signed area; negative for a clockwise ring.
template <class P>
double SignedArea2(const std::vector<P>& ring)
{
    double a = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const P& p = ring[i];
        const P& q = ring[(i + 1) % ring.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}

// Inside or on the closed ring, decided with exact orientations.
template <class P>
bool InsideOrOn(const std::vector<P>& ring, double x, double y)
{
    int winding = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const P& a = ring[i];
        const P& b = ring[(i + 1) % ring.size()];
        const int o = pointops::Orient2dSign(a.x, a.y, b.x, b.y, x, y);
        if (o == 0 && x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) &&
            y <= std::max(a.y, b.y))
            return true;
        if (a.y <= y) {
            if (b.y > y && o > 0) ++winding;
        } else if (b.y <= y && o < 0) {
            --winding;
        }
    }
    return winding != 0;
}

// Number of pairs of edges of the closed ring that cross properly (each edge's ends strictly
// on opposite sides of the other).
template <class P>
int ProperCrossings(const std::vector<P>& ring)
{
    const size_t n = ring.size();
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        const P& a = ring[i];
        const P& b = ring[(i + 1) % n];
        for (size_t j = i + 1; j < n; ++j) {
            const P& c = ring[j];
            const P& d = ring[(j + 1) % n];
            if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
                std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
                continue;
            const int s1 = pointops::Orient2dSign(a.x, a.y, b.x, b.y, c.x, c.y);
            const int s2 = pointops::Orient2dSign(a.x, a.y, b.x, b.y, d.x, d.y);
            const int s3 = pointops::Orient2dSign(c.x, c.y, d.x, d.y, a.x, a.y);
            const int s4 = pointops::Orient2dSign(c.x, c.y, d.x, d.y, b.x, b.y);
            if (s1 * s2 < 0 && s3 * s4 < 0) ++count;
        }
    }
    return count;
}

} // namespace pops_test
