/*
 * Converts between rasters and polygon layers: it outlines raster regions as polygons, measures
 * crown polygons on a height raster, burns polygons into a raster and cuts a raster by an area.
 * CHMSegmentSHP and CutImageByAOI share one path: WindowOf fits a pixel window to the polygons'
 * envelope, a dataset of that size is created, and WarpWithCutline fills it. The warper needs the
 * cutline in source pixels, which CutlineInSourcePixels computes through a CutlineTransformer.
 * Datasets and features sit in owning pointers, so the many early returns release them.
 */
#include "RasterVectorOps.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>
#include <sys/stat.h>

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdalwarper.h>
#include <ogrsf_frmts.h>

#include "GridLimits.h"
#include "ShpCommon.h"

namespace OmbrioIO {

namespace {

// Closing also writes out what GDAL still caches, so an output file is complete once its
// DatasetPtr has gone.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const
    {
        if (ds) GDALClose(ds);
    }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// Features are allocated inside GDAL and go back through its own function, which matters where a
// library has a separate heap, as on Windows.
struct FeatureDeleter {
    void operator()(OGRFeature* f) const { OGRFeature::DestroyFeature(f); }
};
using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDeleter>;

DatasetPtr OpenRaster(const char* path)
{
    if (!path) return nullptr;
    return DatasetPtr(static_cast<GDALDataset*>(
        GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

DatasetPtr OpenVector(const char* path)
{
    // CutImageByAOI passes its area path on unchecked, so a null path has to count as a failed
    // open.
    if (!path) return nullptr;
    return DatasetPtr(static_cast<GDALDataset*>(
        GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

// False for a directory as well as for a missing path, so ImagePolygonize does not hand a
// directory to the driver's Delete.
bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whole pixels a length spans; a quotient within 1e-6 of a whole number counts as that number,
// so a crown of k pixels is not cut to k - 1 by rounding.
long long PixelSpan(double length, double pixel)
{
    // The pixel step may be negative, as the row step of a north-up raster is. With a pixel of 1,
    // a length of 2.9999999 gives 3 and 2.7 gives 2.
    const double q = length / std::fabs(pixel);
    // A zero pixel size gives infinity or NaN and ends here as 0 pixels, which the callers reject.
    if (!std::isfinite(q) || q < 0) return 0;
    const double r = std::round(q);
    return static_cast<long long>(std::fabs(q - r) < 1e-6 ? r : std::trunc(q));
}

// A window of a raster's pixel grid: size and geotransform.
struct Window {
    long long cols = 0;
    long long rows = 0;
    double gt[6] = {0, 0, 0, 0, 0, 0};
};

// The window covering an envelope, its upper-left corner snapped to the raster's grid.
bool WindowOf(const OGREnvelope& env, const double* gt, Window& w)
{
    // The envelope must be in the raster's coordinates, as nothing here reprojects it. The window
    // is not clipped to the raster and may reach beyond its edges.
    double inv[6];
    if (!GDALInvGeoTransform(const_cast<double*>(gt), inv)) return false;
    const double px = inv[0] + env.MinX * inv[1] + env.MaxY * inv[2];
    const double py = inv[3] + env.MinX * inv[4] + env.MaxY * inv[5];
    // Up to 1e15 a double holds whole numbers exactly, so the column and row below are exact.
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e15 || std::fabs(py) > 1e15) return false;
    // Adding 0.5 picks the nearest grid line. With origin 100 and pixel 2, MinX = 105.2 gives px =
    // 2.6, column 3 and a window starting at x = 106.
    const double col = std::trunc(px + 0.5);
    const double row = std::trunc(py + 0.5);
    // The size comes from the envelope's extent and not from snapped corners, so polygons of equal
    // extent get equal windows wherever they lie on the grid.
    w.cols = PixelSpan(env.MaxX - env.MinX, gt[1]);
    w.rows = PixelSpan(env.MaxY - env.MinY, gt[5]);
    std::memcpy(w.gt, gt, sizeof w.gt);
    // Only the origin moves; pixel size and rotation terms stay the raster's, so window pixels
    // line up with source pixels.
    w.gt[0] = gt[0] + col * gt[1] + row * gt[2];
    w.gt[3] = gt[3] + col * gt[4] + row * gt[5];
    return true;
}

bool WindowSizeAcceptable(const Window& w)
{
    const int64_t cells = GridLimits::GridCellCount(w.cols, w.rows);
    // A negative cell count is refused like one above the limit. Empty windows pass without a
    // message, and the callers reject them by testing for fewer than one column or row.
    if (w.cols > 0 && w.rows > 0 && (cells < 0 || cells > GridLimits::kMaxGridCells)) {
        std::cerr << "The window of " << w.cols << " x " << w.rows << " cells is too large." << std::endl;
        return false;
    }
    // GDAL takes raster sizes as int, and the callers cast to int after this check.
    return w.cols <= INT32_MAX && w.rows <= INT32_MAX;
}

// The cutline in the source raster's pixel coordinates as WKT; empty when the transformer
// cannot be made (the warp then runs without a cutline).
std::string CutlineInSourcePixels(GDALDataset* source, const OGRGeometry* cutline)
{
    // The transform below changes coordinates in place, so it works on a copy and the caller keeps
    // the ground coordinates.
    std::unique_ptr<OGRGeometry> geometry(cutline->clone());
    OGRSpatialReference rasterSrs;
    const char* projection = source->GetProjectionRef();
    // A raster placed by ground control points may carry its projection there instead.
    if (!projection || !*projection) projection = source->GetGCPProjection();
    const bool rasterHasSrs = projection && *projection && rasterSrs.importFromWkt(projection) == OGRERR_NONE;
    const OGRSpatialReference* cutlineSrs = geometry->getSpatialReference();
    // A coordinate system missing on one side only causes a warning; the work goes on.
    if (rasterHasSrs && !cutlineSrs)
        std::cerr << "Warning : the source raster dataset has a SRS, but the cutline features/nnot.  We assume "
                     "that the cutline coordinates are expressed in the destination SRS./nIf not, cutline "
                     "results may be incorrect./n";
    else if (!rasterHasSrs && cutlineSrs)
        std::cerr << "Warning : the input vector layer has a SRS, but the source raster dataset does "
                     "not./nCutline results may be incorrect./n";

    CPLStringList options;
    // Naming the cutline's system as the destination makes the transformer reproject between it
    // and the raster's system when they differ.
    if (cutlineSrs) {
        char* text = nullptr;
        if (cutlineSrs->exportToWkt(&text) == OGRERR_NONE && text) options.SetNameValue("DST_SRS", text);
        CPLFree(text);
    }
    // With no destination dataset, the destination side is ground coordinates, so going from
    // destination to source leads from the cutline to source pixels.
    void* transformer = GDALCreateGenImgProjTransformer2(source, nullptr, options.List());
    if (!transformer) return {};
    // The wrapper owns the transformer from here and destroys it on each return below.
    CutlineTransformer toPixels(transformer);
    // A point that cannot be transformed also yields the empty string.
    if (geometry->transform(&toPixels) != OGRERR_NONE) return {};
    char* wkt = nullptr;
    std::string result;
    if (geometry->exportToWkt(&wkt) == OGRERR_NONE && wkt) result = wkt;
    CPLFree(wkt);
    return result;
}

// Warps the listed source bands into bands 1..n of `target` with bilinear resampling, cut by
// `cutline` (none when null).
bool WarpWithCutline(GDALDataset* source, GDALDataset* target, const std::vector<int>& bands,
                     GDALDataType workingType, const OGRGeometry* cutline)
{
    std::string cutlineWkt;
    if (cutline) cutlineWkt = CutlineInSourcePixels(source, cutline);

    // This transformer links source pixels to target pixels and is separate from the one that
    // moved the cutline.
    void* transformer = GDALCreateGenImgProjTransformer2(source, target, nullptr);
    if (!transformer) return false;
    // No option to initialise the target is set, so pixels outside the cutline keep what the
    // target held. A new MEM dataset holds 0 there, and CHMSegmentSHP relies on that when it
    // counts pixels.
    GDALWarpOptions* wo = GDALCreateWarpOptions();
    wo->hSrcDS = source;
    wo->hDstDS = target;
    wo->eResampleAlg = GRA_Bilinear;
    wo->eWorkingDataType = workingType;
    wo->nBandCount = static_cast<int>(bands.size());
    // GDALDestroyWarpOptions releases these arrays with CPLFree, so they must come from CPLMalloc.
    wo->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    wo->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    // The list's order sets the target's order: {3, 1} puts source band 3 into band 1 and source
    // band 1 into band 2.
    for (size_t i = 0; i < bands.size(); ++i) {
        wo->panSrcBands[i] = bands[i];
        wo->panDstBands[i] = static_cast<int>(i) + 1;
    }
    wo->pfnTransformer = GDALGenImgProjTransform;
    wo->pTransformerArg = transformer;
    // GDAL expects this option in source pixel and line coordinates, not in ground coordinates.
    if (!cutlineWkt.empty()) wo->papszWarpOptions = CSLSetNameValue(wo->papszWarpOptions, "CUTLINE", cutlineWkt.c_str());

    bool ok = false;
    {
        // The inner scope ends the operation before the transformer it uses is destroyed.
        GDALWarpOperation operation;
        if (operation.Initialize(wo) == CE_None)
            ok = operation.ChunkAndWarpImage(0, 0, target->GetRasterXSize(), target->GetRasterYSize()) == CE_None;
    }
    // Destroying the options does not free the transformer, so it needs its own call.
    GDALDestroyGenImgProjTransformer(transformer);
    GDALDestroyWarpOptions(wo);
    return ok;
}

// These are the real-valued types CHMSegmentSHP reads as Float32; complex samples are among those
// refused.
bool IsReadableHeightType(GDALDataType t)
{
    switch (t) {
    case GDT_Byte: case GDT_UInt16: case GDT_Int16: case GDT_UInt32: case GDT_Int32:
    case GDT_Float32: case GDT_Float64:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

CutlineTransformer::CutlineTransformer(void* genImgProjTransformer, bool inverse)
    : transformer_(genImgProjTransformer), inverse_(inverse)
{
}

// Each object owns its transformer, which is why Clone and GetInverse make copies instead of
// sharing the pointer.
CutlineTransformer::~CutlineTransformer()
{
    if (transformer_) GDALDestroyGenImgProjTransformer(transformer_);
}

int CutlineTransformer::Transform(int count, double* x, double* y, double* z, double* /*t*/, int* success)
{
    if (!transformer_ || count < 0) return FALSE;
    std::vector<int> scratch;
    // Callers may pass null for the flags or for z, but GDAL's function works on both arrays, so
    // local ones stand in.
    if (!success) {
        scratch.resize(static_cast<size_t>(count));
        success = scratch.data();
    }
    std::vector<double> zs;
    if (!z) {
        zs.assign(static_cast<size_t>(count), 0.0);
        z = zs.data();
    }
    // The second argument asks for destination to source. With inverse_ false, ground coordinates
    // therefore become source pixels.
    return GDALGenImgProjTransform(transformer_, inverse_ ? FALSE : TRUE, count, x, y, z, success);
}

// A copy of a general image-projection transformer, through its serialised form.
static void* CopyTransformer(void* transformer)
{
    if (!transformer) return nullptr;
    CPLXMLNode* tree = GDALSerializeTransformer(GDALGenImgProjTransform, transformer);
    if (!tree) return nullptr;
    GDALTransformerFunc func = nullptr;
    void* copy = nullptr;
    // Transform calls GDALGenImgProjTransform directly, so a copy that needs another function
    // would be unusable and is dropped.
    if (GDALDeserializeTransformer(tree, &func, &copy) != CE_None || func != GDALGenImgProjTransform) {
        if (copy) GDALDestroyTransformer(copy);
        copy = nullptr;
    }
    CPLDestroyXMLNode(tree);
    return copy;
}

OGRCoordinateTransformation* CutlineTransformer::Clone() const
{
    void* copy = CopyTransformer(transformer_);
    return copy ? new CutlineTransformer(copy, inverse_) : nullptr;
}

OGRCoordinateTransformation* CutlineTransformer::GetInverse() const
{
    void* copy = CopyTransformer(transformer_);
    // One transformer serves both directions, so the inverse is a copy with the flag flipped. The
    // caller owns the result, which is null when copying fails.
    return copy ? new CutlineTransformer(copy, !inverse_) : nullptr;
}

// ---------------------------------------------------------------------------------------------

bool ImagePolygonize(std::string source, std::string mask, std::string shapefile)
{
    RegisterGdalForShapefiles();
    DatasetPtr src = OpenRaster(source.c_str());
    DatasetPtr msk = OpenRaster(mask.c_str());
    if (!src || !msk || src->GetRasterCount() < 1 || msk->GetRasterCount() < 1) return false;
    // The old output is deleted below, so an input of the same name would be lost. The names are
    // compared as text: two spellings of one path count as different.
    if (shapefile == source || shapefile == mask) {
        std::cerr << "The crown shapefile " << shapefile << " would overwrite an input." << std::endl;
        return false;
    }
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver) return false;
    // The driver's Delete also removes the files that belong to the .shp, such as .shx and .dbf.
    if (IsRegularFile(shapefile)) driver->Delete(shapefile.c_str());
    DatasetPtr out(driver->Create(shapefile.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!out) return false;

    std::unique_ptr<OGRSpatialReference> srs;
    if (const OGRSpatialReference* s = src->GetSpatialRef()) srs.reset(s->Clone());
    OGRLayer* layer = out->CreateLayer(PathStem(shapefile).c_str(), srs.get(), wkbPolygon, nullptr);
    if (!layer) return false;
    // ShpRasterize burns the attribute of this name, so the two have to stay the same.
    OGRFieldDefn id("ID", OFTReal);
    if (layer->CreateField(&id) != OGRERR_NONE) return false;

    // Joins neighbouring pixels of equal value, compared as floats, into one polygon and stores
    // the value in field 0, the ID. Pixels where the mask is 0 are left out.
    const CPLErr err = GDALFPolygonize(src->GetRasterBand(1), msk->GetRasterBand(1), layer, 0, nullptr,
                                       nullptr, nullptr);
    if (err != CE_None) return false;
    out->FlushCache();
    return true;
}

// Writes a line of top position, height, diameter and area for each crown. A feature that cannot
// be processed ends the run with false, and lines already written stay in the table.
bool CHMSegmentSHP(const char* chm, const char* crownShapefile, std::ofstream& table, double xmin,
                   double xmax, double ymin, double ymax)
{
    RegisterGdalForShapefiles();
    DatasetPtr raster = OpenRaster(chm);
    if (!raster || raster->GetRasterCount() < 1) return false;
    const std::string projection = raster->GetProjectionRef() ? raster->GetProjectionRef() : "";
    const GDALDataType type = raster->GetRasterBand(1)->GetRasterDataType();
    double gt[6];
    raster->GetGeoTransform(gt); // the default (0, 1, 0, 0, 0, 1) when none is set
    DatasetPtr crowns = OpenVector(crownShapefile);
    OGRLayer* layer = crowns ? crowns->GetLayer(0) : nullptr;
    if (!layer) return false;
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!mem) return false;

    // A box narrower than 0.01 in either direction turns the filter off, so four zeros select all
    // crowns.
    const bool useBox = !(xmax - xmin < 0.01 || ymax - ymin < 0.01);
    // The row step is usually negative, hence the absolute value: steps of 0.5 and -0.5 give 0.25
    // per pixel.
    const double pixelArea = std::fabs(gt[1] * gt[5]);
    std::vector<float> heights;
    layer->ResetReading();
    for (FeaturePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
        const OGRGeometry* g = feature->GetGeometryRef();
        if (!g || wkbFlatten(g->getGeometryType()) != wkbPolygon) return false;
        OGRMultiPolygon cutline;
        cutline.addGeometry(g);
        // CutlineInSourcePixels takes the coordinate system from the geometry itself, so it has to
        // be attached here.
        cutline.assignSpatialReference(layer->GetSpatialRef());

        OGREnvelope env;
        cutline.getEnvelope(&env);
        Window w;
        // A crown smaller than one pixel in either direction ends the whole run: 0.4 wide on 0.5
        // pixels gives 0 columns.
        if (!WindowOf(env, gt, w) || !WindowSizeAcceptable(w) || w.cols < 1 || w.rows < 1) return false;
        DatasetPtr window(mem->Create("", static_cast<int>(w.cols), static_cast<int>(w.rows), 1, type, nullptr));
        if (!window) return false;
        window->SetGeoTransform(w.gt);
        window->SetProjection(projection.c_str());
        if (!WarpWithCutline(raster.get(), window.get(), {1}, type, &cutline)) return false;

        if (!IsReadableHeightType(type)) return false;
        const size_t cells = static_cast<size_t>(w.cols) * static_cast<size_t>(w.rows);
        heights.assign(cells, 0.0f);
        if (window->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, static_cast<int>(w.cols), static_cast<int>(w.rows),
                                               heights.data(), static_cast<int>(w.cols), static_cast<int>(w.rows),
                                               GDT_Float32, 0, 0, nullptr) != CE_None)
            return false;

        // The first pixel holding the maximum wins; no positive value leaves the first pixel.
        float height = 0;
        size_t top = 0;
        long long pixels = 0;
        for (size_t i = 0; i < cells; ++i) {
            if (heights[i] > height) {
                height = heights[i];
                top = i;
            }
            // Pixels cut away are 0, so the others make up the crown's area. A crown pixel whose
            // height is exactly 0 is not counted.
            if (heights[i] != 0) ++pixels;
        }
        const double area = pixels * pixelArea;
        // The diameter of a circle of equal area: 50 pixels of 0.25 give an area of 12.5 and a
        // diameter of about 3.99.
        const double diameter = 2 * std::sqrt(area / 3.14159265358979);
        // The samples lie row by row: with 10 columns, index 23 is column 3 of row 2.
        const double col = static_cast<double>(top % static_cast<size_t>(w.cols));
        const double row = static_cast<double>(top / static_cast<size_t>(w.cols));
        // The geotransform gives a pixel's upper-left corner, and half a step moves to its centre.
        // With origin 100, pixel 0.5 and column 3, x is 101.75.
        const double x = w.gt[0] + col * w.gt[1] + row * w.gt[2] + w.gt[1] / 2;
        const double y = w.gt[3] + col * w.gt[4] + row * w.gt[5] + w.gt[5] / 2;

        // A crown without a positive height is left out of the table but does not end the run.
        if (height < 0.00001 || diameter < 0.00001 || area < 0.00001) continue;
        // The box tests the position of the top, not the polygon, and its edges count as inside.
        if (useBox && !(xmin <= x && x <= xmax && ymin <= y && y <= ymax)) continue;
        table << x << "," << y << "," << height << "," << diameter << "," << area << "," << "\n";
        table.flush();
    }
    return true;
}

bool ShpRasterize(std::string shapefile, int width, int height, std::string raster)
{
    if (width < 1 || height < 1) return false;
    if (GridLimits::GridCellCount(width, height) > GridLimits::kMaxGridCells) {
        std::cerr << "A raster of " << width << " x " << height << " cells is too large." << std::endl;
        return false;
    }
    RegisterGdalForShapefiles();
    DatasetPtr vector = OpenVector(shapefile.c_str());
    OGRLayer* layer = vector ? vector->GetLayer(0) : nullptr;
    if (!layer) {
        std::cout << "Cannot open " << shapefile << " exiting........" << std::endl;
        return false;
    }
    OGREnvelope env;
    // TRUE lets GDAL scan the features when the layer has no stored extent.
    if (layer->GetExtent(&env, TRUE) != OGRERR_NONE) {
        std::cout << "获取范围信息失败！" << std::endl;
        return false;
    }
    // Create replaces an existing file, so this test must come before it.
    if (raster == shapefile) return false;
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!gtiff) return false;
    DatasetPtr out(gtiff->Create(raster.c_str(), width, height, 1, GDT_Int32, nullptr));
    if (!out) return false;
    // The layer's extent is stretched over the requested size, so pixels need not be square: 100
    // by 30 units on 50 by 10 cells gives steps of 2 and -3.
    double gt[6] = {env.MinX, (env.MaxX - env.MinX) / width, 0, env.MaxY, 0, (env.MinY - env.MaxY) / height};
    out->SetGeoTransform(gt);
    if (const OGRSpatialReference* srs = layer->GetSpatialRef()) out->SetSpatialRef(srs);

    // With no source dataset, the input side is ground coordinates, taken to be in the output
    // raster's own system.
    void* transformer = GDALCreateGenImgProjTransformer(nullptr, nullptr, out.get(), nullptr, FALSE, 1000.0, 3);
    if (!transformer) return false; // a layer without width or height has no pixel grid
    int band = 1;
    double burn = 255;
    OGRLayerH layers[1] = {OGRLayer::ToHandle(layer)};
    // With ATTRIBUTE set, GDAL burns each feature's ID and ignores the constant burn value, though
    // the call still takes one.
    char* options[] = {const_cast<char*>("ATTRIBUTE=ID"), nullptr};
    char progressText[] = "vector2raster";
    const CPLErr err = GDALRasterizeLayers(out.get(), 1, &band, 1, layers, GDALGenImgProjTransform, transformer,
                                           &burn, options, nullptr, progressText);
    GDALDestroyGenImgProjTransformer(transformer);
    if (err != CE_None) return false;
    out->FlushCache();
    return true;
}

// Returns 1 on success and 0 on failure. Null `bands` or `bandCount` selects all bands, and a null
// `sql` the area file's first layer.
int CutImageByAOI(const char* source, const char* destination, const char* aoi, const char* sql, int* bands,
                  int* bandCount, int bufferPixels, const char* format)
{
    RegisterGdalForShapefiles();
    if (!source || !destination || !format) return 0;
    if (std::strcmp(source, destination) == 0) {
        std::cerr << "The output " << destination << " would overwrite the input." << std::endl;
        return 0;
    }

    // The cutline: every polygon of the area layer (or of the query's result) in one multipolygon.
    DatasetPtr area = OpenVector(aoi);
    if (!area) {
        std::cerr << "Cannot open " << (aoi ? aoi : "") << "./n";
        return 0;
    }
    OGRLayer* layer = sql ? area->ExecuteSQL(sql, nullptr, nullptr) : area->GetLayer(0);
    if (!layer) {
        std::cerr << "Failed to identify source layer from datasource./n";
        return 0;
    }
    auto cutline = std::make_unique<OGRMultiPolygon>();
    // Errors in the loop set this flag instead of returning, so that a query's result set is
    // released first.
    bool cutlineOk = true;
    layer->ResetReading();
    for (FeaturePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
        const OGRGeometry* g = feature->GetGeometryRef();
        if (!g) {
            std::cerr << "ERROR: Cutline feature without a geometry./n";
            cutlineOk = false;
            break;
        }
        const OGRwkbGeometryType t = wkbFlatten(g->getGeometryType());
        if (t == wkbPolygon) {
            cutline->addGeometry(g);
        } else if (t == wkbMultiPolygon) {
            // A multipolygon holds plain polygons only, so its parts are added one by one.
            for (const OGRPolygon* p : *g->toMultiPolygon()) cutline->addGeometry(p);
        } else {
            std::cerr << "ERROR: Cutline not of polygon type./n";
            cutlineOk = false;
            break;
        }
    }
    if (cutlineOk && cutline->IsEmpty()) {
        std::cerr << "ERROR: Did not get any cutline features./n";
        cutlineOk = false;
    }
    if (cutlineOk) cutline->assignSpatialReference(layer->GetSpatialRef());
    std::unique_ptr<OGRSpatialReference> cutlineSrs;
    // A query's layer is gone after ReleaseResultSet, so the coordinate system is copied before
    // that and attached to the cutline afterwards.
    if (layer->GetSpatialRef()) cutlineSrs.reset(layer->GetSpatialRef()->Clone());
    if (sql) area->ReleaseResultSet(layer);
    cutline->assignSpatialReference(cutlineSrs.get());
    if (!cutlineOk) return 0;

    DatasetPtr src = OpenRaster(source);
    if (!src || src->GetRasterCount() < 1) return 0;
    const int rasterBands = src->GetRasterCount();
    const std::string projection = src->GetProjectionRef() ? src->GetProjectionRef() : "";
    const GDALDataType type = src->GetRasterBand(1)->GetRasterDataType();
    double gt[6];
    src->GetGeoTransform(gt);

    std::vector<int> bandList;
    if (bands && bandCount) {
        // Bands may be repeated, so the count can exceed the raster's: 3 bands allow a list of up
        // to 192.
        if (*bandCount < 1 || *bandCount > rasterBands * 64) return 0;
        for (int i = 0; i < *bandCount; ++i) {
            if (bands[i] < 1 || bands[i] > rasterBands) return 0;
            bandList.push_back(bands[i]);
        }
    } else {
        for (int b = 1; b <= rasterBands; ++b) bandList.push_back(b);
    }

    std::unique_ptr<OGRGeometry> cut(cutline.release());
    if (bufferPixels >= 1) {
        // The buffer distance is in ground units: 10 pixels of 0.5 widen the area by 5. The pixel
        // width serves both directions, and 30 segments approximate each quarter circle.
        std::unique_ptr<OGRGeometry> buffered(cut->Buffer(bufferPixels * std::fabs(gt[1]), 30));
        if (!buffered) return 0;
        // The system is attached again because CutlineInSourcePixels reads it from whichever
        // geometry is finally used.
        buffered->assignSpatialReference(cutlineSrs.get());
        cut = std::move(buffered);
    }

    OGREnvelope env;
    cut->getEnvelope(&env);
    Window w;
    // The window is taken after buffering, so the output has room for the widened edge.
    if (!WindowOf(env, gt, w) || !WindowSizeAcceptable(w) || w.cols < 1 || w.rows < 1) return 0;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format);
    if (!driver) return 0;
    DatasetPtr out(driver->Create(destination, static_cast<int>(w.cols), static_cast<int>(w.rows),
                                  static_cast<int>(bandList.size()), type, nullptr));
    if (!out) return 0;
    out->SetGeoTransform(w.gt);
    out->SetProjection(projection.c_str());
    // The output has the first band's type for all its bands, and it is closed when `out` goes out
    // of scope here.
    return WarpWithCutline(src.get(), out.get(), bandList, type, cut.get()) ? 1 : 0;
}

} // namespace OmbrioIO
