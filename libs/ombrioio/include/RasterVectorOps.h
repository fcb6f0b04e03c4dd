// Operations between rasters and vector layers: crown polygons from a label raster, crown
// measurements on a canopy height raster, polygon rasterising and cutting a raster by an area.
#pragma once

#include <fstream>
#include <string>

#include <ogr_spatialref.h>

namespace OmbrioIO {

// Label raster band 1 to a polygon shapefile (replaced when it exists) with a real field "ID"
// holding each polygon's pixel value; pixels whose `mask` band 1 value is 0 belong to no
// polygon. The layer is named after the shapefile's base name and carries the raster's
// spatial reference.
bool ImagePolygonize(std::string source, std::string mask, std::string shapefile);

// Measures every crown polygon of `crownShapefile` on the canopy height raster `chm` and appends
// one row per tree to `table`: "X,Y,height,diameter,area,\n", with the stream's own number
// formatting, flushed after each row. When the box (xmin..xmax, ymin..ymax, inclusive) is at
// least 0.01 wide and high, only trees inside it are written. False when a file cannot be
// opened, a feature is not a polygon or a crown window cannot be made; rows already written
// stay in the stream.
bool CHMSegmentSHP(const char* chm, const char* crownShapefile, std::ofstream& table, double xmin,
                   double xmax, double ymin, double ymax);

// Burns the "ID" attribute of layer 0 of `shapefile` into a new width × height GeoTIFF of 32-bit
// integers covering the layer's extent.
bool ShpRasterize(std::string shapefile, int width, int height, std::string raster);

// Cuts `source` to the polygons of `aoi` (buffered by `bufferPixels` pixels when >= 1) into a
// new raster `destination` of driver `format`. `bands`/`bandCount` choose the source bands
// (all when either is null). Returns 1 on success, 0 on failure.
// `sql` is executed as OGR SQL against the area file: pass only fixed texts written in the
// program, never text that comes from a user or a file.
int CutImageByAOI(const char* source, const char* destination, const char* aoi, const char* sql,
                  int* bands, int* bandCount, int bufferPixels, const char* format);

// Moves a cutline from its own coordinates into the source raster's pixel coordinates through
// a GDAL general image-projection transformer, applied from destination to source. Owns the
// transformer.
class CutlineTransformer : public OGRCoordinateTransformation {
public:
    explicit CutlineTransformer(void* genImgProjTransformer, bool inverse = false);
    ~CutlineTransformer() override;
    CutlineTransformer(const CutlineTransformer&) = delete;
    CutlineTransformer& operator=(const CutlineTransformer&) = delete;

    OGRSpatialReference* GetSourceCS() override { return nullptr; }
    OGRSpatialReference* GetTargetCS() override { return nullptr; }
    int Transform(int count, double* x, double* y, double* z, double* t, int* success) override;
    OGRCoordinateTransformation* Clone() const override;
    OGRCoordinateTransformation* GetInverse() const override;

private:
    void* transformer_;
    bool inverse_; // true: source pixels to destination coordinates
};

} // namespace OmbrioIO
