/*
 * Wraps one GDAL dataset per object: it opens an existing raster read-only or creates a new one,
 * moves blocks of samples in and out, and closes it. An object holds at most one dataset, so
 * LoadFile and Createfile refuse while one is set and the block methods refuse until one is. Size,
 * band count and sample type are cached at that point, and later window and band checks use the
 * cached values. Close reports the errors of the last writes, which the destructor drops.
 */
#include "RasterIO.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

namespace OmbrioIO {

namespace {

// Sample size of the types the system reads and writes; 0 for the others.
int SampleBytes(GDALDataType type)
{
    switch (type) {
    case GDT_Byte: return 1;
    case GDT_UInt16:
    case GDT_Int16: return 2;
    case GDT_UInt32:
    case GDT_Int32:
    case GDT_Float32: return 4;
    case GDT_Float64: return 8;
    default: return 0;
    }
}

// Runs again before each open or create here; registering the drivers a second time changes
// nothing.
void PrepareGdal()
{
    GDALAllRegister();
    // The option holds for the whole process. With NO, GDAL on Windows takes file names in the
    // local code page instead of UTF-8.
    CPLSetConfigOption("GDAL_FILENAME_IS_UTF8", "NO");
}

// True when the window lies inside a raster of the given size (64-bit, so no overflow).
bool WindowInside(int x, int y, int w, int h, int width, int height)
{
    if (x < 0 || y < 0 || w < 0 || h < 0) return false;
    // With width 100, x = 90 and w = 10 pass because 100 <= 100, while x = 91 fails. An empty
    // window passes too, even at x = 100.
    return int64_t(x) + w <= width && int64_t(y) + h <= height;
}

} // namespace

// The default geoTransform has unit pixels with y falling as rows go down. Createfile writes this
// array into a new raster, so other values have to be set before that call.
CRasterIO::CRasterIO()
    : bandCount(0), width(0), height(0), projection(nullptr), originX(0), originY(0),
      pixelWidth(0), pixelHeight(0), noDataValue(0), bytesPerSample(0),
      geoTransform{0, 1, 0, 0, 0, -1}, dataType(GDT_Unknown), dataset(nullptr)
{
    PrepareGdal();
}

CRasterIO::~CRasterIO()
{
    if (dataset) GDALClose(GDALDataset::ToHandle(dataset));
    dataset = nullptr;
}

bool CRasterIO::LoadFile(std::string path)
{
    if (dataset) return false;
    try {
        PrepareGdal();
        dataset = GDALDataset::FromHandle(GDALOpen(path.c_str(), GA_ReadOnly));
        if (!dataset) {
            std::cout << "GDALOpen data failed" << std::endl;
            return false;
        }
        width = dataset->GetRasterXSize();
        height = dataset->GetRasterYSize();
        if (width <= 0 || height <= 0) return false;

        bandCount = dataset->GetRasterCount();
        // The text belongs to the dataset, which is why Close resets this pointer for a loaded
        // raster.
        projection = dataset->GetProjectionRef();
        GDALDriver* driver = dataset->GetDriver();
        driverName = driver && driver->GetDescription() ? driver->GetDescription() : "";
        // Without a geotransform GDAL fills in a row step of +1; the else branch turns it into -1
        // so that the array agrees with pixelHeight.
        if (dataset->GetGeoTransform(geoTransform) == CE_None) {
            originX = geoTransform[0];
            originY = geoTransform[3];
            pixelWidth = geoTransform[1];
            pixelHeight = geoTransform[5];
        } else {
            originX = 0;
            originY = 0;
            pixelWidth = 1;
            pixelHeight = -1;
            geoTransform[5] = -1;
        }

        // A dataset without bands (possible for some drivers) has no sample type to read.
        GDALRasterBand* band = bandCount > 0 ? dataset->GetRasterBand(1) : nullptr;
        if (!band) return false;
        dataType = band->GetRasterDataType();
        // An unsupported type leaves bytesPerSample as it was: 0 on a fresh object, which makes
        // GetRasterRGBBlock and GetZValue refuse.
        if (int bytes = SampleBytes(dataType)) bytesPerSample = bytes;
        // Called without the success flag, this also gives a number when the band declares none;
        // DeclaredNoData tells the two cases apart.
        noDataValue = band->GetNoDataValue();
        return true;
    } catch (...) {
        return false;
    }
}

bool CRasterIO::Createfile(std::string path, int width, int height, int bands, GDALDataType type,
                           std::string driver)
{
    if (dataset) return false;
    if (width <= 0 || height <= 0 || bands <= 0) return false;
    try {
        PrepareGdal();
        GDALDriver* gdalDriver = GetGDALDriverManager()->GetDriverByName(driver.c_str());
        if (!gdalDriver) return false;
        dataset = gdalDriver->Create(path.c_str(), width, height, bands, type, nullptr);
        if (!dataset) return false;

        dataType = type;
        if (int bytes = SampleBytes(type)) bytesPerSample = bytes;
        // The parameters hide the members of the same name, hence this->.
        this->width = dataset->GetRasterXSize();
        this->height = dataset->GetRasterYSize();
        bandCount = dataset->GetRasterCount();
        if (this->width <= 0 || this->height <= 0) return false;

        if (dataset->SetGeoTransform(geoTransform) != CE_None) return false;
        // A null projection is skipped, leaving the raster without one. The pointer is not owned
        // here, so its text must still be alive at this call.
        if (projection && dataset->SetProjection(projection) != CE_None) return false;
        return true;
    } catch (...) {
        return false;
    }
}

bool CRasterIO::GetRasterGrayBlock(int band, int x, int y, int w, int h, void* buffer)
{
    if (!dataset || !buffer) return false;
    if (band < 1 || band > bandCount) return false;
    if (!WindowInside(x, y, w, h, width, height)) return false;
    try {
        GDALRasterBand* rasterBand = dataset->GetRasterBand(band);
        if (!rasterBand) return false;
        // The buffer must hold w * h packed samples of dataType, which is band 1's type for a
        // loaded raster; GDAL converts a band of another type.
        return rasterBand->RasterIO(GF_Read, x, y, w, h, buffer, w, h, dataType, 0, 0) == CE_None;
    } catch (...) {
        return false;
    }
}

bool CRasterIO::GetRasterRGBBlock(int* bandMap, int x, int y, int w, int h, void* buffer)
{
    if (!dataset || !bandMap || !buffer || bytesPerSample < 1) return false;
    if (!WindowInside(x, y, w, h, width, height)) return false;
    for (int i = 0; i < 3; ++i)
        if (bandMap[i] < 1 || bandMap[i] > bandCount) return false;
    try {
        const GSpacing pixelSpace = GSpacing(3) * bytesPerSample;
        const GSpacing lineSpace = pixelSpace * w;
        return dataset->RasterIO(GF_Read, x, y, w, h, buffer, w, h, dataType, 3, bandMap,
                                 pixelSpace, lineSpace, bytesPerSample, nullptr) == CE_None;
    } catch (...) {
        return false;
    }
}

double CRasterIO::GetZValue(int x, int y)
{
    const double failed = -9999;
    if (!dataset || bytesPerSample < 1 || bandCount < 1) return failed;
    if (!WindowInside(x, y, 1, 1, width, height)) return failed;
    try {
        GDALRasterBand* band = dataset->GetRasterBand(1);
        if (!band) return failed;
        // GDAL converts from the band's own type, so integer samples keep their values.
        double value = 0;
        if (band->RasterIO(GF_Read, x, y, 1, 1, &value, 1, 1, GDT_Float64, 0, 0) != CE_None)
            return failed;
        return value;
    } catch (...) {
        return failed;
    }
}

bool CRasterIO::WriteRasterBlock(int bands, int x, int y, int w, int h, void* buffer)
{
    if (!dataset || !buffer) return false;
    if (bands < 1 || bands > bandCount) return false;
    if (!WindowInside(x, y, w, h, width, height)) return false;
    try {
        // The null band map means bands 1 to `bands`, and zero spacings mean packed samples, one
        // whole band after another, unlike the interleaved layout of GetRasterRGBBlock.
        if (dataset->RasterIO(GF_Write, x, y, w, h, buffer, w, h, dataType, bands, nullptr, 0, 0,
                              0, nullptr) != CE_None)
            return false;
        // FlushCache reports a failed write (a full disk) only through the error state.
        CPLErrorReset();
        dataset->FlushCache(false);
        return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
    } catch (...) {
        return false;
    }
}

// Reads the whole band in its stored type, then converts sample by sample. When the read fails,
// `out` is left as it was.
bool CRasterIO::ReadBandAsFloats(int band, std::vector<float>& out)
{
    const int w = width, h = height;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int bytes = GDALGetDataTypeSizeBytes(dataType);
    if (bytes <= 0 || GDALDataTypeIsComplex(dataType)) return false;
    std::vector<unsigned char> buffer(n * static_cast<size_t>(bytes));
    if (!GetRasterGrayBlock(band, 0, 0, w, h, buffer.data())) return false;
    out.resize(n);
    // Casting a double beyond float's range is undefined in C++, so such values become infinities:
    // 1e300 gives +infinity.
    auto narrow = [](double v) -> float {
        if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
        if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
        if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(v);
    };
    // The argument only carries the type. Large 32-bit integers lose their low digits in a float:
    // 16777217 becomes 16777216.
    auto convert = [&](auto sample) {
        using T = decltype(sample);
        const T* in = reinterpret_cast<const T*>(buffer.data());
        for (size_t i = 0; i < n; ++i) out[i] = narrow(static_cast<double>(in[i]));
    };
    switch (dataType) {
    case GDT_Byte: convert(uint8_t()); break;
    case GDT_UInt16: convert(uint16_t()); break;
    case GDT_Int16: convert(int16_t()); break;
    case GDT_UInt32: convert(uint32_t()); break;
    case GDT_Int32: convert(int32_t()); break;
    case GDT_Float32: convert(float()); break;
    case GDT_Float64: convert(double()); break;
    default: return false;
    }
    return true;
}

bool CRasterIO::ReadRgbBytes(std::vector<uint8_t>& out)
{
    if (!dataset || bandCount < 3 || width < 0 || height < 0) return false;
    const int w = width, h = height;
    try {
        out.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        int bands[3] = {1, 2, 3};
        // GDAL converts to 8 bits and clamps, so 300 becomes 255. The output is packed RGB: for w
        // = 100 a line takes 300 bytes.
        return dataset->RasterIO(GF_Read, 0, 0, w, h, out.data(), w, h, GDT_Byte, 3, bands, 3,
                                 static_cast<GSpacing>(w) * 3, 1, nullptr) == CE_None;
    } catch (...) {
        return false;
    }
}

bool CRasterIO::DeclaredNoData(double* value)
{
    GDALRasterBand* band = dataset && bandCount > 0 ? dataset->GetRasterBand(1) : nullptr;
    if (!band) return false;
    int has = 0;
    const double v = band->GetNoDataValue(&has);
    // Without a declared value, *value stays untouched. A null pointer just asks whether there is
    // one.
    if (has && value) *value = v;
    return has != 0;
}

// With both terms zero, x depends on the column alone and y on the row alone. The sign of the row
// step is not checked.
bool NorthUp(const double geoTransform[6]) { return geoTransform[2] == 0 && geoTransform[4] == 0; }

std::string NorthUpRefusal(const std::string& path, const double geoTransform[6])
{
    if (NorthUp(geoTransform)) return {};
    return path + " is not north-up: its grid has rotation or shear terms. Make it north-up first (gdalwarp does).";
}

// An empty string means no objection, which includes a file that cannot be opened or has no
// geotransform.
std::string NorthUpRefusal(const std::string& path)
{
    PrepareGdal();
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler); // a file that is no raster is its readers' to report
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) return {};
    double gt[6] = {0, 1, 0, 0, 0, 1};
    const bool has = GDALGetGeoTransform(ds, gt) == CE_None;
    GDALClose(ds);
    return has ? NorthUpRefusal(path, gt) : std::string();
}

bool CRasterIO::Close()
{
    if (!dataset) return false;
    GDALDataset* ds = dataset;
    // Cleared first, so the destructor cannot close the dataset a second time, whatever happens
    // below.
    dataset = nullptr;
    // LoadFile opens read-only, so update access marks a raster made by Createfile.
    const bool created = ds->GetAccess() == GA_Update;
    if (!created) projection = nullptr; // it pointed into the dataset
    try {
        // The file names must be fetched while the dataset is open. A loaded raster gets no list,
        // so its files are never deleted below.
        char** files = created ? ds->GetFileList() : nullptr;
        // Errors of the last writes surface only in the error state, at flush or close.
        CPLErrorReset();
        ds->FlushCache(true);
        bool ok = CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
        CPLErrorReset();
        GDALClose(GDALDataset::ToHandle(ds));
        ok = ok && CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
        if (!ok && files) {
            // After a failed write the incomplete output is removed instead of being left to look
            // like a finished raster.
            for (char** f = files; *f; ++f) VSIUnlink(*f);
        }
        CSLDestroy(files);
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace OmbrioIO
