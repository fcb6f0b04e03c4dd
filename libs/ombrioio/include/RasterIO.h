// A handle on one GDAL raster: open or create it, and move pixel windows between the raster
// and caller-owned buffers in the raster's own sample type.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <string>
#include <vector>

class GDALDataset;

namespace OmbrioIO {

class CRasterIO {
public:
    int bandCount;
    int width;
    int height;
    // WKT of the coordinate reference. After LoadFile it points at the open dataset's own
    // text; callers set it before Createfile. Never owned; null means none.
    const char* projection;
    double originX;
    double originY;
    double pixelWidth;
    double pixelHeight;
    double noDataValue;
    int bytesPerSample;
    double geoTransform[6];
    std::string driverName;
    GDALDataType dataType;
    GDALDataset* dataset;

    CRasterIO();
    ~CRasterIO();
    // The object owns its dataset; a copy would close it twice.
    CRasterIO(const CRasterIO&) = delete;
    CRasterIO& operator=(const CRasterIO&) = delete;

    // Opens an existing raster read-only. An object opens or creates one raster in its life.
    bool LoadFile(std::string path);
    // Creates a raster with the given driver ("GTiff", "MEM", ...), applying geoTransform and,
    // when set, projection.
    bool Createfile(std::string path, int width, int height, int bands, GDALDataType type,
                    std::string driver);

    // Windows: column x, row y of the upper-left pixel, w x h pixels. Buffers are row by row in
    // dataType; a multi-band buffer holds one band after the other.
    bool GetRasterGrayBlock(int band, int x, int y, int w, int h, void* buffer);
    // Three bands (bandMap[0..2]) into a pixel-interleaved buffer.
    bool GetRasterRGBBlock(int* bandMap, int x, int y, int w, int h, void* buffer);
    // The whole of one band as floats, converted from the band's data type: values beyond the
    // float range become infinities and NaN stays NaN. False for complex or unknown types.
    bool ReadBandAsFloats(int band, std::vector<float>& out);
    // Bands 1 to 3 of the whole raster as bytes (GDAL's conversion), pixel-interleaved RGB,
    // top row first.
    bool ReadRgbBytes(std::vector<uint8_t>& out);
    // The pixel of band 1 converted from the band's data type; -9999 when it cannot be read.
    double GetZValue(int x, int y);
    // Writes a window of bands 1 to bands and flushes it.
    bool WriteRasterBlock(int bands, int x, int y, int w, int h, void* buffer);
    // Flushes and closes the raster. False when nothing is open or a write, flush or close
    // fails; a raster this object created is then deleted, so no partial file is left.
    bool Close();

    std::string GetDriver() const { return driverName; }
    GDALDataset* GetGDALDataset() { return dataset; }
    int GetBands() const { return bandCount; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetBytes() const { return bytesPerSample; }
    // Band 1's declared no-data value, in value when given; false when it declares none.
    bool DeclaredNoData(double* value = nullptr);
};

// Whether a geotransform lays its grid out north-up: no rotation or shear terms.
bool NorthUp(const double geoTransform[6]);
// The refusal of a raster whose grid is not north-up, naming the file; empty for a north-up
// grid. Every reader that takes rows and columns as east and south goes through it.
std::string NorthUpRefusal(const std::string& path, const double geoTransform[6]);
// The same for the raster at path; empty also when it cannot be opened (its readers say so).
std::string NorthUpRefusal(const std::string& path);

} // namespace OmbrioIO
