// Shapefile access: one OGR layer's field definitions and per-feature vertex arrays, and
// shapefiles written from such arrays.
#pragma once

#include <string>

class GDALDataset;
class OGRLayer;

namespace OmbrioIO {

// Geometry kinds of `geometryKind` and `firstLayerGeometryKind`.
enum ShpGeometryKind { ShpPoint = 0, ShpLineString = 1, ShpPolygon = 2 };

// Most features (and, for lines and polygons, vertices × features) GetLayerData loads.
constexpr long long ShpLoadLimit = 500000;

// Plain record with public members. Every array and text is owned by the object and allocated
// with new[]: a caller that fills the members for WriterFile allocates them the same way and
// hands them over. Attribute values are neither loaded nor written, only field definitions and
// geometry. The object owns an open data source, so it cannot be copied.
class CShpIO {
public:
    std::string layerName;
    std::string* fieldNames = nullptr;    // fieldCount names
    int* fieldKinds = nullptr;            // fieldCount kinds: 0 integer, 1 real, 2 any other
    double** vertexX = nullptr;           // featureCount arrays of vertexCounts[i] values
    double** vertexY = nullptr;
    double** vertexZ = nullptr;
    unsigned int* vertexCounts = nullptr; // featureCount counts
    int fieldCount = 0;
    int featureCount = 0;
    int geometryKind = 0;                 // ShpGeometryKind
    double extent[4] = {0, 0, 0, 0};      // min X, min Y, max X, max Y of the loaded layer
    char* wkt = nullptr;                  // spatial reference of the loaded layer; null for none
    int firstLayerGeometryKind = 0;
    double firstLayerExtent[4] = {0, 0, 0, 0};
    char* firstLayerWkt = nullptr;
    int layerCount = -1;                  // -1 before LoadFile
    std::string dataSourceName;
    GDALDataset* dataSource = nullptr;

    CShpIO();
    ~CShpIO();
    CShpIO(const CShpIO&) = delete;
    CShpIO& operator=(const CShpIO&) = delete;

    // Opens the data source (its ".dbf" must exist too) and records layer 0's summary.
    bool LoadFile(std::string path);
    // A layer of the open data source, or null.
    OGRLayer* GetLayerByName(std::string name);
    OGRLayer* GetLayerByIndex(int index);
    // Loads the layer's field definitions and vertices into the members.
    bool GetLayerData(OGRLayer* layer);
    // Writes the members as a new shapefile at `path`, replacing any existing one. Polygon
    // rings are closed (the first vertex repeated) when the arrays leave them open.
    bool WriterFile(std::string path);

    int GetLayerCount() const { return layerCount; }
    std::string GetDataSourceName() const { return dataSourceName; }

private:
    void ReleaseArrays();
    void CloseDataSource();
};

} // namespace OmbrioIO
