#include "HillShadeParams.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CProcessBase.h"

namespace {

constexpr float kNoShade = 0.0f; // the frame and windows holding no data

void Say(CProcessBase* progress, const char* text)
{
    if (progress) progress->SetMessage(text);
}

bool Failed() { return CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal; }

// Reads one DEM row as floats; a sample that is no data or not finite becomes NaN, so every
// window that holds it yields NaN.
class RowReader {
public:
    RowReader(GDALRasterBandH band, int width) : band_(band), width_(width)
    {
        int has = 0;
        noData_ = GDALGetRasterNoDataValue(band, &has);
        hasNoData_ = has != 0;
        noDataF_ = static_cast<float>(noData_);
        // Samples that a float holds exactly are read as floats; wider ones as doubles, so
        // that their no-data value compares exactly.
        switch (GDALGetRasterDataType(band)) {
        case GDT_Byte:
        case GDT_UInt16:
        case GDT_Int16:
        case GDT_Float32:
            break;
        default:
            wide_.resize(static_cast<size_t>(width));
        }
    }

    bool Read(int row, float* out)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        if (wide_.empty()) {
            if (GDALRasterIO(band_, GF_Read, 0, row, width_, 1, out, width_, 1, GDT_Float32, 0, 0) != CE_None)
                return false;
            for (int c = 0; c < width_; ++c)
                if (!std::isfinite(out[c]) || (hasNoData_ && out[c] == noDataF_)) out[c] = nan;
            return true;
        }
        if (GDALRasterIO(band_, GF_Read, 0, row, width_, 1, wide_.data(), width_, 1, GDT_Float64, 0, 0) != CE_None)
            return false;
        for (int c = 0; c < width_; ++c) {
            const double v = wide_[static_cast<size_t>(c)];
            out[c] = !std::isfinite(v) || (hasNoData_ && v == noData_) ? nan : static_cast<float>(v);
        }
        return true;
    }

private:
    GDALRasterBandH band_;
    int width_;
    bool hasNoData_ = false;
    double noData_ = 0;
    float noDataF_ = 0;
    std::vector<double> wide_;
};

// The constants of Horn's hill shade for one run.
struct Light {
    float sinAlt, cosAltSinAz, cosAltCosAz; // light terms
    float xScale, yScale;                   // z / (8 * pixel size), east-west and north-south
};

// One output row from three DEM rows (above, this, below): interior cells only.
void ShadeRow(const float* up, const float* mid, const float* down, float* out, int width, const Light& l)
{
    for (int c = 1; c < width - 1; ++c) {
        const float a = up[c - 1], b = up[c], cc = up[c + 1];
        const float d = mid[c - 1], e = mid[c], f = mid[c + 1];
        const float g = down[c - 1], h = down[c], i = down[c + 1];
        // The centre takes no part in the gradient; 0 * e carries its NaN into the result.
        const float x = ((a + 2 * d + g) - (cc + 2 * f + i)) * l.xScale + 0.0f * e;
        const float y = ((g + 2 * h + i) - (a + 2 * b + cc)) * l.yScale;
        // sin(alt)cos(slope) + cos(alt)sin(slope)cos(az - pi/2 - aspect), slope and aspect
        // expanded from the gradient.
        const float cang = (l.sinAlt + l.cosAltSinAz * x - l.cosAltCosAz * y) / std::sqrt(1.0f + x * x + y * y);
        const float shade = cang <= 0.0f ? 1.0f : 1.0f + 254.0f * cang;
        out[c] = shade == shade ? shade : kNoShade;
    }
}

// Shades one band, row by row through a rolling window of three DEM rows.
bool ShadeBand(GDALRasterBandH src, GDALRasterBandH dst, int width, int height, const Light& light)
{
    if (GDALSetRasterNoDataValue(dst, kNoShade) != CE_None) return false;
    const size_t w = static_cast<size_t>(width);
    std::vector<float> rows(3 * w), out(w, kNoShade);
    auto write = [&](int row) {
        return GDALRasterIO(dst, GF_Write, 0, row, width, 1, out.data(), width, 1, GDT_Float32, 0, 0) == CE_None;
    };
    if (!write(0)) return false;
    if (height < 2) return true;
    if (width >= 3 && height >= 3) {
        RowReader reader(src, width);
        float* up = rows.data();
        float* mid = up + w;
        float* down = mid + w;
        if (!reader.Read(0, up) || !reader.Read(1, mid)) return false;
        for (int row = 1; row < height - 1; ++row) {
            if (!reader.Read(row + 1, down)) return false;
            ShadeRow(up, mid, down, out.data(), width, light);
            if (!write(row)) return false;
            float* spare = up;
            up = mid;
            mid = down;
            down = spare;
        }
        out.assign(w, kNoShade);
    } else {
        for (int row = 1; row < height - 1; ++row)
            if (!write(row)) return false;
    }
    return write(height - 1);
}

// Closes the output; false when its last writes failed.
bool CloseOutput(GDALDatasetH ds)
{
    CPLErrorReset();
    GDALFlushCache(ds);
    bool ok = !Failed();
    CPLErrorReset();
    GDALClose(ds);
    return ok && !Failed();
}

} // namespace

bool HillShadeParams::CreateHillShade(const char* demPath, const char* outPath, GDALDataType type,
                                      const char* driverName, CProcessBase* progress) const
{
    if (progress) {
        progress->Reset();
        progress->SetMessage("HillShade DEM Creating ...");
    }
    if (!demPath) {
        Say(progress, "Source File Path is Null\xEF\xBC\x81");
        return false;
    }
    if (!outPath) {
        Say(progress, "Dst File Path is Null\xEF\xBC\x81");
        return false;
    }

    GDALAllRegister();
    GDALDatasetH dem = GDALOpen(demPath, GA_ReadOnly);
    const int bands = dem ? GDALGetRasterCount(dem) : 0;
    if (!dem || bands < 1) {
        if (dem) GDALClose(dem);
        Say(progress, "inPut File can not open");
        return false;
    }
    const int width = GDALGetRasterXSize(dem), height = GDALGetRasterYSize(dem);
    double gt[6];
    const bool georeferenced = GDALGetGeoTransform(dem, gt) == CE_None; // else GDAL's default

    GDALDriverH driver = driverName ? GDALGetDriverByName(driverName) : nullptr;
    if (!driver) {
        GDALClose(dem);
        Say(progress, "can not creat file");
        return false;
    }
    if (type == GDT_Unknown) type = GDALGetRasterDataType(GDALGetRasterBand(dem, 1));

    GDALDatasetH out = GDALCreate(driver, outPath, width, height, bands, type, nullptr);
    if (!out) {
        GDALClose(dem);
        Say(progress, "creat file failed\xEF\xBC\x81");
        return false;
    }
    if (georeferenced) GDALSetGeoTransform(out, gt);
    const char* wkt = GDALGetProjectionRef(dem);
    if (wkt && *wkt) GDALSetProjection(out, wkt);

    const double deg = M_PI / 180.0, alt = altitude * deg, az = azimuth * deg;
    const double scale = 1.0; // vertical and horizontal units alike
    const Light light{static_cast<float>(std::sin(alt)), static_cast<float>(std::cos(alt) * std::sin(az)),
                      static_cast<float>(std::cos(alt) * std::cos(az)),
                      static_cast<float>(zFactor / (8.0 * gt[1] * scale)),
                      static_cast<float>(zFactor / (8.0 * gt[5] * scale))};

    bool ok = true;
    for (int b = 1; b <= bands && ok; ++b)
        ok = ShadeBand(GDALGetRasterBand(dem, b), GDALGetRasterBand(out, b), width, height, light);
    ok = CloseOutput(out) && ok;
    GDALClose(dem);
    if (!ok) {
        // A half-written raster must not pass for a result.
        VSIUnlink(outPath);
        return false;
    }
    Say(progress, "acheive\xEF\xBC\x81");
    return true;
}
