#include "HillShadeParams.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CProcessBase.h"
#include "RasterIO.h"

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

// One output row from three DEM rows (above, this, below): interior cells only. Four cells at
// a time where SSE2 is there (the compiler cannot vectorise the loop by itself, for sqrt's
// errno and the trapping compares); both paths round alike, operation for operation.
void ShadeRow(const float* up, const float* mid, const float* down, float* out, int width, const Light& l)
{
    int c = 1;
#if defined(__SSE2__)
    const __m128 two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), full = _mm_set1_ps(254.0f);
    const __m128 sinAlt = _mm_set1_ps(l.sinAlt), sinAz = _mm_set1_ps(l.cosAltSinAz), cosAz = _mm_set1_ps(l.cosAltCosAz);
    const __m128 xScale = _mm_set1_ps(l.xScale), yScale = _mm_set1_ps(l.yScale);
    for (; c + 4 <= width - 1; c += 4) {
        const __m128 a = _mm_loadu_ps(up + c - 1), b = _mm_loadu_ps(up + c), cc = _mm_loadu_ps(up + c + 1);
        const __m128 d = _mm_loadu_ps(mid + c - 1), e = _mm_loadu_ps(mid + c), f = _mm_loadu_ps(mid + c + 1);
        const __m128 g = _mm_loadu_ps(down + c - 1), h = _mm_loadu_ps(down + c), i = _mm_loadu_ps(down + c + 1);
        const __m128 west = _mm_add_ps(_mm_add_ps(a, _mm_mul_ps(two, d)), g);
        const __m128 east = _mm_add_ps(_mm_add_ps(cc, _mm_mul_ps(two, f)), i);
        const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(west, east), xScale), _mm_mul_ps(zero, e));
        const __m128 south = _mm_add_ps(_mm_add_ps(g, _mm_mul_ps(two, h)), i);
        const __m128 north = _mm_add_ps(_mm_add_ps(a, _mm_mul_ps(two, b)), cc);
        const __m128 y = _mm_mul_ps(_mm_sub_ps(south, north), yScale);
        const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(one, _mm_mul_ps(x, x)), _mm_mul_ps(y, y)));
        const __m128 cang =
            _mm_div_ps(_mm_sub_ps(_mm_add_ps(sinAlt, _mm_mul_ps(sinAz, x)), _mm_mul_ps(cosAz, y)), len);
        const __m128 dark = _mm_cmple_ps(cang, zero);
        const __m128 lit = _mm_add_ps(one, _mm_mul_ps(full, cang));
        const __m128 shade = _mm_or_ps(_mm_and_ps(dark, one), _mm_andnot_ps(dark, lit));
        _mm_storeu_ps(out + c, _mm_and_ps(_mm_cmpord_ps(shade, shade), shade)); // NaN: no data, 0
    }
#endif
    for (; c < width - 1; ++c) {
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

// Shades one band of at least 3 x 3 cells, row by row through a rolling window of three DEM
// rows; shaded turns true once a cell gets a shade.
bool ShadeBand(GDALRasterBandH src, GDALRasterBandH dst, int width, int height, const Light& light, bool& shaded)
{
    if (GDALSetRasterNoDataValue(dst, kNoShade) != CE_None) return false;
    const size_t w = static_cast<size_t>(width);
    std::vector<float> rows(3 * w), out(w, kNoShade);
    auto write = [&](int row) {
        return GDALRasterIO(dst, GF_Write, 0, row, width, 1, out.data(), width, 1, GDT_Float32, 0, 0) == CE_None;
    };
    if (!write(0)) return false;
    RowReader reader(src, width);
    float* up = rows.data();
    float* mid = up + w;
    float* down = mid + w;
    if (!reader.Read(0, up) || !reader.Read(1, mid)) return false;
    for (int row = 1; row < height - 1; ++row) {
        if (!reader.Read(row + 1, down)) return false;
        ShadeRow(up, mid, down, out.data(), width, light);
        if (!shaded) shaded = std::any_of(out.begin(), out.end(), [](float v) { return v != kNoShade; });
        if (!write(row)) return false;
        float* spare = up;
        up = mid;
        mid = down;
        down = spare;
    }
    out.assign(w, kNoShade);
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
    // Horn's window takes rows and columns as south and east.
    std::string refusal = georeferenced ? OmbrioIO::NorthUpRefusal(demPath, gt) : std::string();
    if (refusal.empty() && (width < 3 || height < 3))
        refusal = std::string(demPath) + " is " + std::to_string(width) + " x " + std::to_string(height) +
                  " cells: a hill shade needs a cell with data inside its frame.";
    if (!refusal.empty()) {
        GDALClose(dem);
        Say(progress, refusal.c_str());
        return false;
    }

    GDALDriverH driver = driverName ? GDALGetDriverByName(driverName) : nullptr;
    if (!driver) {
        GDALClose(dem);
        Say(progress, "can not creat file");
        return false;
    }
    if (type == GDT_Unknown) type = GDALGetRasterDataType(GDALGetRasterBand(dem, 1));

    CPLErrorReset();
    GDALDatasetH out = GDALCreate(driver, outPath, width, height, bands, type, nullptr);
    if (!out) {
        GDALClose(dem);
        // GDAL's own words say why (a missing or read-only folder).
        const std::string why = std::string("creat file failed\xEF\xBC\x81") + "\n" + CPLGetLastErrorMsg();
        Say(progress, why.c_str());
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

    bool ok = true, shaded = false;
    for (int b = 1; b <= bands && ok; ++b)
        ok = ShadeBand(GDALGetRasterBand(dem, b), GDALGetRasterBand(out, b), width, height, light, shaded);
    ok = CloseOutput(out) && ok;
    GDALClose(dem);
    if (!ok || !shaded) {
        // A half-written raster, or one without a shade, must not pass for a result.
        VSIUnlink(outPath);
        const std::string empty = std::string(demPath) + " has no data inside its frame: the hill shade would hold no value.";
        if (ok) Say(progress, empty.c_str());
        return false;
    }
    Say(progress, "acheive\xEF\xBC\x81");
    return true;
}
