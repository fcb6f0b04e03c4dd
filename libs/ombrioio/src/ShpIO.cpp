/*
 * Reads a vector layer through GDAL into plain arrays and writes those arrays back out as a new
 * shapefile. LoadFile opens the dataset and records facts about its first layer; a layer from
 * GetLayerByName or GetLayerByIndex then goes to GetLayerData, which fills the field, vertex and
 * WKT members that WriterFile later reads. One dataset handle serves both reading and writing, so
 * opening or creating a file closes the previous one. The arrays are independent of that handle,
 * which lets WriterFile close the source before it writes. Field names and kinds are carried over,
 * not attribute values.
 */
#include "ShpIO.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <sys/stat.h>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "ShpCommon.h"

namespace OmbrioIO {

namespace {

// The layer's spatial reference as WKT in a new[] buffer, or null.
// The layer's extent as min x, min y, max x, max y; false, with the message, when there is none.
bool LayerExtent(OGRLayer* layer, double* extent)
{
    // A null layer is accepted because LoadFile passes one when the dataset has no layers. TRUE
    // makes GDAL scan the features when the extent is not readily available.
    OGREnvelope env;
    if (!layer || layer->GetExtent(&env, TRUE) != OGRERR_NONE) {
        std::cout << "获取范围信息失败！" << std::endl;
        return false;
    }
    // The output order differs from OGREnvelope's own MinX, MaxX, MinY, MaxY, so the fields are
    // copied one by one.
    extent[0] = env.MinX;
    extent[1] = env.MinY;
    extent[2] = env.MaxX;
    extent[3] = env.MaxY;
    return true;
}

char* LayerWkt(OGRLayer* layer)
{
    const OGRSpatialReference* srs = layer->GetSpatialRef();
    if (!srs) return nullptr;
    char* text = nullptr;
    // The export can leave an allocated string even when it fails, so the text is freed on this
    // path too.
    if (srs->exportToWkt(&text) != OGRERR_NONE || !text) {
        CPLFree(text);
        return nullptr;
    }
    // The text lives on GDAL's heap and must go back through CPLFree, while the class frees its
    // WKT with delete[]. The n + 1 bytes include the terminator.
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    CPLFree(text);
    return copy;
}

// Kind code of a geometry type with the 3-D flag ignored; -1 for any other type.
int KindOf(OGRwkbGeometryType type)
{
    // Flattening turns wkbPoint25D into wkbPoint, so both give ShpPoint. Multi-part types stay
    // distinct: a wkbMultiPolygon gives -1.
    switch (wkbFlatten(type)) {
    case wkbPoint: return ShpPoint;
    case wkbLineString: return ShpLineString;
    case wkbPolygon: return ShpPolygon;
    default: return -1;
    }
}

// Kind of the feature with ID 0, or -1 when it is missing, has no geometry or another type.
int FirstFeatureKind(OGRLayer* layer)
{
    // GetFeature hands over ownership, so the deleter covers each return. This one feature decides
    // the kind for the whole layer.
    std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)> f(layer->GetFeature(0),
                                                                         &OGRFeature::DestroyFeature);
    if (!f || !f->GetGeometryRef()) return -1;
    return KindOf(f->GetGeometryRef()->getGeometryType());
}

// Vertices a feature of the given kind contributes; 0 when its geometry is of another kind.
const OGRSimpleCurve* CurveOf(const OGRGeometry* g, int kind)
{
    // Returns a pointer into the geometry, valid only while its feature lives. Points give null
    // since they have no curve, and a polygon gives its exterior ring alone, without holes.
    if (!g || KindOf(g->getGeometryType()) != kind) return nullptr;
    if (kind == ShpLineString) return g->toLineString();
    if (kind == ShpPolygon) return g->toPolygon()->getExteriorRing();
    return nullptr;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// LoadFile opens files without registering drivers itself, so this has to happen first.
CShpIO::CShpIO()
{
    RegisterGdalForShapefiles();
}

CShpIO::~CShpIO()
{
    ReleaseArrays();
    delete[] wkt;
    delete[] firstLayerWkt;
    CloseDataSource();
}

// Frees the arrays using the current featureCount, so it must run before that member takes the
// count of another layer. Pointers are reset to null, which makes repeated calls harmless and lets
// WriterFile recognise absent data.
void CShpIO::ReleaseArrays()
{
    delete[] fieldNames;
    delete[] fieldKinds;
    fieldNames = nullptr;
    fieldKinds = nullptr;
    // The list holds copies of the three pointers, so the members themselves are cleared after the
    // loop.
    for (double** arrays : {vertexX, vertexY, vertexZ}) {
        if (!arrays) continue;
        for (int i = 0; i < featureCount; ++i) delete[] arrays[i];
        delete[] arrays;
    }
    vertexX = vertexY = vertexZ = nullptr;
    delete[] vertexCounts;
    vertexCounts = nullptr;
}

// Closing the dataset also destroys its layers: an OGRLayer pointer obtained earlier must not be
// used afterwards.
void CShpIO::CloseDataSource()
{
    if (dataSource) GDALClose(dataSource);
    dataSource = nullptr;
}

bool CShpIO::LoadFile(std::string path)
{
    CloseDataSource();
    const std::string failed = "Cannot open " + path + " exiting........";
    dataSource = static_cast<GDALDataset*>(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!dataSource) {
        std::cout << failed << std::endl;
        return false;
    }
    // The attribute table must exist beside the geometry.
    GDALDataset* table = static_cast<GDALDataset*>(GDALOpenEx(
        (PathBase(path) + ".dbf").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!table) {
        std::cout << failed << std::endl;
        return false;
    }
    // The table is opened only to prove that it can be read, and is not kept.
    GDALClose(table);

    layerCount = dataSource->GetLayerCount();
    dataSourceName = dataSource->GetDescription();
    OGRLayer* layer = layerCount > 0 ? dataSource->GetLayer(0) : nullptr;
    if (!LayerExtent(layer, firstLayerExtent)) return false;
    delete[] firstLayerWkt;
    firstLayerWkt = LayerWkt(layer);
    const int kind = FirstFeatureKind(layer);
    // An undetermined kind leaves the earlier value in place.
    if (kind >= 0) firstLayerGeometryKind = kind;
    return true;
}

// The layer belongs to the dataset: callers must not delete it, and it ends with the next LoadFile
// or WriterFile.
OGRLayer* CShpIO::GetLayerByName(std::string name)
{
    if (!dataSource) return nullptr;
    return dataSource->GetLayerByName(name.c_str());
}

OGRLayer* CShpIO::GetLayerByIndex(int index)
{
    if (!dataSource || index < 0 || index >= dataSource->GetLayerCount()) return nullptr;
    return dataSource->GetLayer(index);
}

bool CShpIO::GetLayerData(OGRLayer* layer)
{
    if (!layer) return false;
    if (!LayerExtent(layer, extent)) return false;
    delete[] wkt;
    wkt = LayerWkt(layer);

    // Must precede the assignment to featureCount below, which would otherwise change how many
    // per-feature arrays get deleted.
    ReleaseArrays();
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    fieldCount = defn->GetFieldCount();
    const GIntBig features = layer->GetFeatureCount(TRUE);
    // Clamping happens in 64 bits before the cast, so a huge count cannot overflow int. A layer
    // over the limit leaves ShpLoadLimit + 1 here and all arrays null; a negative count becomes 0.
    featureCount = features < 0 ? 0 : static_cast<int>(std::min<GIntBig>(features, ShpLoadLimit + 1));
    if (features > ShpLoadLimit) return false;

    layerName = defn->GetName();
    fieldNames = new std::string[fieldCount];
    fieldKinds = new int[fieldCount];
    for (int i = 0; i < fieldCount; ++i) {
        OGRFieldDefn* field = defn->GetFieldDefn(i);
        fieldNames[i] = field->GetNameRef();
        const OGRFieldType type = field->GetType();
        // Codes are 0 for integer, 1 for real and 2 for the rest. A 64-bit integer field therefore
        // gets 2, and WriterFile creates it as a string field.
        fieldKinds[i] = type == OFTInteger ? 0 : type == OFTReal ? 1 : 2;
    }

    const int kind = FirstFeatureKind(layer);
    if (kind >= 0) geometryKind = kind;

    // Counts first: the vertex limit is checked before anything large is allocated.
    auto counts = std::make_unique<unsigned int[]>(featureCount);
    // Point layers skip this pass, as each feature holds at most one vertex.
    if (kind == ShpLineString || kind == ShpPolygon) {
        long long total = 0;
        for (int i = 0; i < featureCount; ++i) {
            // Features are fetched by ID, taking IDs to run from 0 to featureCount - 1 as in a
            // shapefile. A missing one counts as having no vertices.
            OGRFeature* f = layer->GetFeature(i);
            const OGRSimpleCurve* curve = f ? CurveOf(f->GetGeometryRef(), kind) : nullptr;
            counts[i] = curve ? static_cast<unsigned int>(curve->getNumPoints()) : 0;
            OGRFeature::DestroyFeature(f);
            total += counts[i];
            // The limit applies to vertices times features, not to vertices alone: 50,000 vertices
            // in 1,000 features weigh 50,000,000. The product is 64-bit because total is. On this
            // exit the counts free themselves and the vertex members stay null.
            if (total * featureCount > ShpLoadLimit) return false;
        }
    }

    // Every feature gets an entry (no vertices for a feature without a usable geometry), so a
    // reader that walks featureCount features never meets a missing array.
    vertexCounts = counts.release();
    // The trailing parentheses set each entry to null, which ReleaseArrays can delete and
    // WriterFile tests for.
    vertexX = new double*[featureCount]();
    vertexY = new double*[featureCount]();
    vertexZ = new double*[featureCount]();
    if (kind < 0) {
        for (int i = 0; i < featureCount; ++i) vertexCounts[i] = 0;
        return true;
    }

    for (int i = 0; i < featureCount; ++i) {
        OGRFeature* f = layer->GetFeature(i);
        const OGRGeometry* g = f ? f->GetGeometryRef() : nullptr;
        if (g && KindOf(g->getGeometryType()) != kind) {
            std::cout << "Feature " << i << " is a " << OGRGeometryTypeToName(g->getGeometryType())
                      << ", not the layer's kind: its vertices are not loaded." << std::endl;
            g = nullptr;
        }
        unsigned int n = 0;
        if (g && kind == ShpPoint) {
            const OGRPoint* p = g->toPoint();
            if (!p->IsEmpty()) {
                n = 1;
                vertexX[i] = new double[1]{p->getX()};
                vertexY[i] = new double[1]{p->getY()};
                vertexZ[i] = new double[1]{p->getZ()};
            }
        } else if (const OGRSimpleCurve* curve = CurveOf(g, kind)) {
            // The count pass bounds the arrays; a feature that changed since is cut to it.
            n = std::min<unsigned int>(curve->getNumPoints(), vertexCounts[i]);
            vertexX[i] = new double[n];
            vertexY[i] = new double[n];
            vertexZ[i] = new double[n];
            for (unsigned int k = 0; k < n; ++k) {
                vertexX[i][k] = curve->getX(k);
                vertexY[i][k] = curve->getY(k);
                vertexZ[i][k] = curve->getZ(k);
            }
        }
        // Replaces the first-pass count with the number really stored, so a skipped feature ends
        // at 0.
        vertexCounts[i] = n;
        // The curve and point pointers refer into this feature, so it is released only after the
        // copying.
        OGRFeature::DestroyFeature(f);
    }
    return true;
}

bool CShpIO::WriterFile(std::string path)
{
    RegisterGdalForShapefiles();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver) {
        std::cout << "ESRI Shapefile" << " driver not available!" << std::endl;
        return false;
    }
    CloseDataSource();
    // An existing file is removed before creation; a directory at this path is not deleted.
    if (IsRegularFile(path)) driver->Delete(path.c_str());
    dataSource = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataSource) {
        std::cout << "Creation of output file failed." << std::endl;
        return false;
    }

    OGRSpatialReference srs;
    if (wkt) {
        // Keeps x as easting or longitude, even for systems whose definition puts latitude first.
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (srs.importFromWkt(wkt) != OGRERR_NONE) {
            std::cout << "Import Spatial Reference failed." << std::endl;
            return false;
        }
    }
    // A kind outside these three maps to wkbUnknown, which ends in the layer failure below.
    const OGRwkbGeometryType type = geometryKind == ShpPoint        ? wkbPoint
                                    : geometryKind == ShpLineString ? wkbLineString
                                    : geometryKind == ShpPolygon    ? wkbPolygon
                                                                    : wkbUnknown;
    OGRLayer* layer = type == wkbUnknown
                          ? nullptr
                          : dataSource->CreateLayer(layerName.c_str(), wkt ? &srs : nullptr, type, nullptr);
    if (!layer) {
        std::cout << "Layer creation failed." << std::endl;
        return false;
    }
    for (int i = 0; i < fieldCount; ++i) {
        // The field arrays are null after GetLayerData refuses an oversized layer, so the type
        // falls back to string.
        const int k = fieldKinds ? fieldKinds[i] : 2;
        const std::string name = fieldNames ? fieldNames[i] : std::string();
        OGRFieldDefn field(name.c_str(), k == 0 ? OFTInteger : k == 1 ? OFTReal : OFTString);
        if (layer->CreateField(&field) != OGRERR_NONE) {
            std::cout << "Creation " << name << " field failed." << std::endl;
            return false;
        }
    }

    bool allWritten = true;
    OGRFeature feature(layer->GetLayerDefn());
    for (int i = 0; i < featureCount; ++i) {
        const unsigned int n = vertexCounts ? vertexCounts[i] : 0;
        const bool haveVertices = n > 0 && vertexX && vertexY && vertexX[i] && vertexY[i];
        const double* zs = vertexZ ? vertexZ[i] : nullptr;
        auto z = [&](unsigned int k) { return zs ? zs[k] : 0.0; };
        // One feature object is reused; clearing the ID makes each pass add a new record rather
        // than reuse the last ID.
        feature.SetFID(OGRNullFID);
        if (!haveVertices) {
            // Drops the geometry left by the previous pass, so the record is written without one.
            feature.SetGeometryDirectly(nullptr);
        } else if (geometryKind == ShpPoint) {
            feature.SetGeometryDirectly(new OGRPoint(vertexX[i][0], vertexY[i][0], z(0)));
        } else {
            // The cast gives both branches a common type. The feature or polygon later takes
            // ownership, so nothing is deleted here.
            OGRSimpleCurve* curve = geometryKind == ShpLineString ? static_cast<OGRSimpleCurve*>(new OGRLineString)
                                                                  : new OGRLinearRing;
            // FALSE skips zero-filling, since the loop sets each point.
            curve->setNumPoints(static_cast<int>(n), FALSE);
            for (unsigned int k = 0; k < n; ++k) curve->setPoint(static_cast<int>(k), vertexX[i][k], vertexY[i][k], z(k));
            if (geometryKind == ShpLineString) {
                feature.SetGeometryDirectly(curve);
            } else {
                // A shapefile ring must repeat its first vertex.
                static_cast<OGRLinearRing*>(curve)->closeRings();
                auto* polygon = new OGRPolygon;
                polygon->addRingDirectly(static_cast<OGRLinearRing*>(curve));
                feature.SetGeometryDirectly(polygon);
            }
        }
        // A failed record does not stop the rest; it only turns the final result false.
        if (layer->CreateFeature(&feature) != OGRERR_NONE) {
            std::cout << "Failed to create feature in shapefile." << std::endl;
            allWritten = false;
        }
    }
    // Pushes the data to disk while the dataset stays open.
    dataSource->FlushCache();
    return allWritten;
}

} // namespace OmbrioIO
