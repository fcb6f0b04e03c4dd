// The scene model of the 3D view: holds the one displayed layer (points in 3D; vector,
// raster, table or overlap in plan), loads it, keeps its colour tables and draws it.
#pragma once

#include "HugePageAllocator.h"
#include "PointRecords.h"
#include "TableText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QStatusBar;

namespace OmbrioIO {
class CLASIO;
class CShpIO;
class CRasterIO;
} // namespace OmbrioIO

// A colour on a 0..255 scale per channel.
struct Rgb {
    float red = 0;
    float green = 0;
    float blue = 0;
};

// One pixel of a single-band raster display, stored row after row.
struct RasterCell {
    int X = 0;        // map position of the pixel corner minus the raster centre, truncated
    int Y = 0;
    float Value = 0;  // the sample
    uint8_t Grey = 0; // grey level drawn
    bool NoData = false; // the band's declared no-data value: drawn apart from the grey ramp
};

class ScenceControl : public QWidget {
    Q_OBJECT
public:
    QStatusBar* StatusBar = nullptr;

    float PointMinX = 0, PointMinY = 0, PointMinZ = 0;
    float PointMaxX = 0, PointMaxY = 0, PointMaxZ = 0;
    float PointCentreX = 0, PointCentreY = 0, PointCentreZ = 0;
    float RampHigh = 0, RampLow = 0;
    int ColourMode = 0;                 // 0 height, 1 RGB, 2 intensity, 3 return, 4 class, 5 tree
    std::optional<int> ShownColourMode; // last mode announced with isUpdate
    std::vector<TableRow> TableRows;
    Rgb RampColours[10];
    Rgb ReturnColours[5];
    Rgb ClassColours[11]; // codes 0/1, 2..9, 12, then all others
    OmbrioIO::CLASIO* PointLayer = nullptr;   // owned
    OmbrioIO::CShpIO* VectorLayer = nullptr;  // owned
    OmbrioIO::CRasterIO* RasterLayer = nullptr; // owned
    RasterCell* RasterCells = nullptr;        // owned array of RasterWidth x RasterHeight
    unsigned int TextureId = 0;
    float ScaleRate = 1;
    std::optional<float> ShownScaleRate; // last scale announced with isScaleRateChanged
    int DisplayMode = 0;                 // 0 points, 1 vector, 2 raster, 3 table, 4 overlap
    int SampleStep = 0;
    std::vector<int> SampleIds;
    float IntensityMax = 0, IntensityMin = 0;
    float StretchLow = -1, StretchHigh = -1;
    int RasterWidth = 0, RasterHeight = 0;
    float RasterCentreX = 0, RasterCentreY = 0, RasterLow = 0, RasterHigh = 0;
    float TableCentreX = 0, TableCentreY = 0;
    float VectorCentreX = 0, VectorCentreY = 0;
    int TableKind = 0; // 0 points, 1 circles
    double HighestZ = 0, LowestZ = 0;
    QStringList OverlapRasters, OverlapTables;
    QString LasPath;
    std::vector<OmbrioIO::XYZ> TreeLocations;
    std::vector<Rgb> TreeColours;

    ScenceControl();
    ~ScenceControl() override;
    ScenceControl(const ScenceControl&) = delete;
    ScenceControl& operator=(const ScenceControl&) = delete;

    // Point layer. An empty path empties every layer.
    void LoadLasFile(QString path);
    void SetHeightColour();
    void SetRgbColour();
    void SetIntensityColour();
    void SetReturnColour();
    void SetClassColour();
    void SetTreeIdColour();
    void ColourByTrees(OmbrioIO::CLASIO& layer);

    // Plan layers. An empty path empties the layer.
    void LoadShapeFile(QString path);
    void LoadRasterFile(QString path);
    void LoadTableFile(QString path);
    bool LoadRasterTexture(QString path);
    void ShowOverlap();

    // Draws, called by the view with its camera set on the model-view matrix.
    void DrawPoints(int colourMode);
    void DrawVector();
    void DrawRaster();
    void DrawTable(const std::vector<TableRow>& rows);
    void DrawOverlap();

    // Colour rules: HeightColour and ClassColour give fractions of 1, IntensityColour 0..255.
    Rgb HeightColour(double z) const;
    Rgb IntensityColour(uint16_t intensity) const;
    Rgb ClassColour(uint8_t classification) const;
    float ComputeScale(float minX, float minY, float maxX, float maxY) const;
    void SetScaleRate(float scale);
    void MakeSampleIds(int count);

    // A finite float strictly inside the float range.
    static bool IsProperValue(float value);

    // Everything the point draw of a colour mode depends on: equal states draw equal pictures.
    QByteArray PointDrawState(int colourMode) const;

    // True while a point file is being read; loaders and colour operations then do nothing.
    bool IsLoading() const { return loading_; }

signals:
    void isScaleRateChanged(float scale);
    void isChangedIntensity();
    void isUpdate();

public slots:
    void ChangedLevel(int);

private:
    // What a cached point buffer was built from; a difference means rebuild.
    struct BufferKey {
        const void* data = nullptr;
        size_t size = 0;
        int mode = -1;
        float a = 0, b = 0, c = 0;
        unsigned generation = 0;
        bool operator==(const BufferKey& o) const
        {
            return data == o.data && size == o.size && mode == o.mode && a == o.a && b == o.b && c == o.c &&
                   generation == o.generation;
        }
        bool operator!=(const BufferKey& o) const { return !(*this == o); }
    };

    void AnnounceColourMode(int mode);
    void ReleasePointLayer();
    void ReleaseVectorLayer();
    void ReleaseRasterLayer();
    void ReleaseGLObjects();
    bool FailLoad(class CProcessBar* bar);
    void BuildPointVertices();
    void BuildPointColours(int mode);
    BufferKey VertexKey() const;
    BufferKey ColourKey(int mode) const;

    bool PrepareSingleBand();
    void SetRasterFrame(double& farX, double& farY);
    void BuildOverlapStrips();
    void BuildVectorVertices();
    void BuildRasterStrips();
    // One quad strip per raster row over the cells' corners (their truncated positions, or
    // exact ones), each quad in the colour `colour` gives its cell.
    void BuildStrips(bool exactCorners, const std::function<void(const RasterCell&, uint8_t*)>& colour,
                     std::vector<float>& vertices, std::vector<uint8_t>& colours) const;
    void DrawStrips(const std::vector<float>& vertices, const std::vector<uint8_t>& colours) const;
    void BuildTableVertices(const std::vector<TableRow>& rows);
    void ReleaseTexture();
    void Warn(const char* title, const char* text);

    bool loading_ = false;
    unsigned colourGeneration_ = 0; // bumped when point attributes change in place

    // Point buffers, built once per load and per colour change, drawn from GL buffers.
    std::vector<float, HugePageAllocator<float>> pointVertices_;
    std::vector<uint8_t, HugePageAllocator<uint8_t>> pointColours_;
    std::vector<uint32_t> frontIds_;    // the points a frame hands to the renderer
    std::vector<uint64_t> frontPixels_; // scratch for choosing them
    BufferKey vertexKey_, colourKey_;
    BufferKey uploadedVertexKey_, uploadedColourKey_;
    const void* bufferContext_ = nullptr;
    unsigned int vertexBuffer_ = 0, colourBuffer_ = 0;

    // Vector layer: vertices relative to its origin, one run per feature.
    std::vector<float> vectorVertices_;
    std::vector<int> vectorFirsts_, vectorCounts_;
    float vectorBuiltX_ = 0, vectorBuiltY_ = 0;
    const void* vectorBuiltFor_ = nullptr;

    // Single-band raster: one quad strip per row, grey of each cell on its provoking vertex.
    std::vector<float> rasterVertices_;
    std::vector<uint8_t> rasterGreys_;
    const void* rasterBuiltFor_ = nullptr;

    // The overlap's canopy raster: the same strips, greys by the overlap's own rule.
    std::vector<float> overlapVertices_;
    std::vector<uint8_t> overlapGreys_;
    const void* overlapBuiltFor_ = nullptr;

    // Three-band raster: RGBA pixels, bottom row first, uploaded on the first draw.
    std::vector<uint8_t> texturePixels_;
    int textureWidth_ = 0, textureHeight_ = 0;
    const void* textureContext_ = nullptr;

    // Table layer: point positions or circle loops, relative to the table origin.
    std::vector<float> tableVertices_;
    BufferKey tableKey_;
};
