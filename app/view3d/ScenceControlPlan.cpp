// The scene model's plan layers: shapefiles, rasters (single band or a three-band picture)
// and tables of points or circles.
#include "ScenceControl.h"

#include "InPutCSV.h"
#include "RasterIO.h"
#include "SelectParamter.h"
#include "ShpIO.h"

#include <QFile>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTextStream>
#include <QtOpenGL/qgl.h>

#include <gdal_priv.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cmath>
#include <limits>

// Loads shapefiles, rasters and delimited tables into the scene and draws them in plan. A
// successful load drops the other layers, takes a centre as the local origin, sets the scale and
// switches DisplayMode last, so a failed load does not change the mode. Vertices are stored
// relative to that centre and kept between frames; the draw methods compare what they were built
// from with the current layer and rebuild on a difference. For rasters, SetRasterFrame comes
// first, then PrepareSingleBand fills the cells, and the strips are built from those. Three-band
// pictures wait as pixels in memory until a draw has a GL context to upload them.
void ScenceControl::Warn(const char* title, const char* text)
{
    QMessageBox::warning(this, tr(title), tr(text), QMessageBox::Ok);
}

// Assigning new vectors gives their memory back, which clear() would not. The built-for pointer is
// reset because the next layer could be allocated at the same address and be taken for this one.
void ScenceControl::ReleaseVectorLayer()
{
    delete VectorLayer;
    VectorLayer = nullptr;
    vectorVertices_ = std::vector<float>();
    vectorFirsts_ = std::vector<int>();
    vectorCounts_ = std::vector<int>();
    vectorBuiltFor_ = nullptr;
}

// A texture id means something only in the context that made it, so it is deleted only while that
// context is current; elsewhere the same number could name another texture. In other cases the id
// is just forgotten.
void ScenceControl::ReleaseTexture()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (TextureId != 0 && context && context == textureContext_) {
        GLuint id = TextureId;
        glDeleteTextures(1, &id);
    }
    TextureId = 0;
    textureContext_ = nullptr;
    texturePixels_ = std::vector<uint8_t>();
    textureWidth_ = textureHeight_ = 0;
}

// Deleting null does nothing, so the loaders can call this at whatever stage they fail, before or
// after the cells exist. The frame members, such as RasterWidth and RasterCentreX, keep their
// values.
void ScenceControl::ReleaseRasterLayer()
{
    delete RasterLayer;
    RasterLayer = nullptr;
    delete[] RasterCells;
    RasterCells = nullptr;
    rasterVertices_ = std::vector<float>();
    rasterGreys_ = std::vector<uint8_t>();
    rasterBuiltFor_ = nullptr;
    overlapVertices_ = std::vector<float>();
    overlapGreys_ = std::vector<uint8_t>();
    overlapBuiltFor_ = nullptr;
    ReleaseTexture();
}

void ScenceControl::LoadShapeFile(QString path)
{
    if (loading_) return;
    ReleasePointLayer();
    ReleaseRasterLayer();
    TableRows.clear();
    ReleaseVectorLayer();
    if (path.isEmpty()) return;

    VectorLayer = new OmbrioIO::CShpIO();
    // Only layer 0 is read below, so a source with several layers is refused rather than shown in
    // part.
    if (!VectorLayer->LoadFile(path.toStdString()) || VectorLayer->layerCount > 1) {
        ReleaseVectorLayer();
        Warn("Add Shape File", "Open shape file failed!");
        return;
    }
    OGRLayer* layer = VectorLayer->GetLayerByIndex(0);
    if (!layer || !VectorLayer->GetLayerData(layer)) {
        ReleaseVectorLayer();
        Warn("Add Shape File",
             "Cannot open shape file! This version does not support shape file containing more than 500,000 points.");
        return;
    }
    // Features of a kind the layer cannot hold (multi-part geometries) come without vertices;
    // a layer of nothing but those would show an empty view as a success.
    bool anyVertex = VectorLayer->featureCount == 0;
    // The search stops at the first feature with vertices. A layer without features starts out as
    // true and therefore loads as an empty layer, without a warning.
    for (int i = 0; i < VectorLayer->featureCount && !anyVertex; ++i)
        anyVertex = VectorLayer->vertexCounts && VectorLayer->vertexCounts[i] > 0;
    if (!anyVertex) {
        ReleaseVectorLayer();
        Warn("Add Shape File", "Open shape file failed!");
        return;
    }

    const double* e = VectorLayer->firstLayerExtent;
    // The midpoint is computed in double and then narrowed; the narrowed value is the origin that
    // BuildVectorVertices subtracts. An extent from 100 to 300 gives 200.
    VectorCentreX = static_cast<float>((e[2] + e[0]) * 0.5);
    VectorCentreY = static_cast<float>((e[3] + e[1]) * 0.5);
    BuildVectorVertices();
    ScaleRate = ComputeScale(static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2]),
                             static_cast<float>(e[3]));
    SetScaleRate(ScaleRate);
    DisplayMode = 1;
}

void ScenceControl::BuildVectorVertices()
{
    vectorVertices_.clear();
    vectorFirsts_.clear();
    vectorCounts_.clear();
    // The key is stored before the null checks, so a layer without vertex arrays counts as built
    // and is not tried again on each frame.
    vectorBuiltFor_ = VectorLayer;
    vectorBuiltX_ = VectorCentreX;
    vectorBuiltY_ = VectorCentreY;
    if (!VectorLayer || !VectorLayer->vertexCounts || !VectorLayer->vertexX || !VectorLayer->vertexY) return;
    for (int i = 0; i < VectorLayer->featureCount; ++i) {
        const unsigned int n = VectorLayer->vertexCounts[i];
        const double* xs = VectorLayer->vertexX[i];
        const double* ys = VectorLayer->vertexY[i];
        // Skipped features get no run, so an index into vectorFirsts_ is not a feature index.
        if (n == 0 || !xs || !ys) continue;
        // Firsts count vertices, not floats: with 10 floats already stored, the next run starts at
        // vertex 5.
        vectorFirsts_.push_back(static_cast<int>(vectorVertices_.size() / 2));
        vectorCounts_.push_back(static_cast<int>(n));
        for (unsigned int k = 0; k < n; ++k) {
            // The centre is subtracted in double, before narrowing. At 4500000.25 a float moves in
            // steps of 0.5 and would lose the fraction, while the difference to a centre of
            // 4500000 keeps 0.25.
            vectorVertices_.push_back(static_cast<float>(xs[k] - VectorCentreX));
            vectorVertices_.push_back(static_cast<float>(ys[k] - VectorCentreY));
        }
    }
}

void ScenceControl::DrawVector()
{
    if (!VectorLayer) return;
    // The centre is part of the key because it is baked into the vertices; a changed centre would
    // otherwise leave the features at their old offset.
    if (vectorBuiltFor_ != VectorLayer || vectorBuiltX_ != VectorCentreX || vectorBuiltY_ != VectorCentreY)
        BuildVectorVertices();
    if (vectorVertices_.empty()) return;
    glPointSize(1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The pointer is read as a memory address only while no buffer is bound to GL_ARRAY_BUFFER.
    // The vector must not be resized before the draw calls below have run.
    glVertexPointer(2, GL_FLOAT, 0, vectorVertices_.data());
    const GLsizei runs = static_cast<GLsizei>(vectorFirsts_.size());
    switch (VectorLayer->geometryKind) {
    case OmbrioIO::ShpPoint:
        glColor3f(0, 0, 1);
        // Points need no runs: the vertices lie without gaps, so one call covers all features.
        // Lines and polygons are drawn run by run, as a single call would join neighbouring
        // features.
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(vectorVertices_.size() / 2));
        break;
    case OmbrioIO::ShpLineString:
        glColor3f(1, 0, 0);
        for (GLsizei i = 0; i < runs; ++i) glDrawArrays(GL_LINE_STRIP, vectorFirsts_[i], vectorCounts_[i]);
        break;
    case OmbrioIO::ShpPolygon:
        glColor3f(0, 1, 0);
        // GL_LINE_LOOP adds the edge from the last vertex back to the first, so a ring is closed
        // even if its end point is not repeated.
        for (GLsizei i = 0; i < runs; ++i) glDrawArrays(GL_LINE_LOOP, vectorFirsts_[i], vectorCounts_[i]);
        break;
    default:
        break;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

namespace {

// Converting a double outside the int range, or NaN, is undefined, so such values are clamped
// first. Truncation goes toward zero: -3.7 gives -3, 1e12 gives INT_MAX, and NaN fails both
// comparisons and ends as INT_MIN.
int TruncToInt(double v)
{
    if (!(v > INT_MIN) || !(v < INT_MAX)) return v > 0 ? INT_MAX : INT_MIN;
    return static_cast<int>(v);
}

// No-data cells take a colour outside the grey ramp, so they are not read as the lowest ground.
constexpr uint8_t kNoDataColour[3] = {40, 64, 112};

// The band's declared no-data value as the float samples hold it (beyond the float range it
// reads as an infinity, as the samples do); false when none is declared.
bool DeclaredNoData(OmbrioIO::CRasterIO& raster, float& value)
{
    GDALDataset* ds = raster.GetGDALDataset();
    GDALRasterBand* band = ds ? ds->GetRasterBand(1) : nullptr;
    int has = 0;
    const double v = band ? band->GetNoDataValue(&has) : 0;
    if (!has) return false;
    // Values beyond the float range are mapped by hand because a plain cast of them is undefined.
    const double top = std::numeric_limits<float>::max();
    value = std::isnan(v) ? std::numeric_limits<float>::quiet_NaN()
            : v > top     ? std::numeric_limits<float>::infinity()
            : v < -top    ? -std::numeric_limits<float>::infinity()
                          : static_cast<float>(v);
    return true;
}

} // namespace

// Sends the pixel corner (w, h) through the geotransform to get the corner opposite the origin,
// which the callers need for the scale. With an origin X of 1000, 200 columns and a pixel width of
// 2, farX is 1400 and the centre 1200.
void ScenceControl::SetRasterFrame(double& farX, double& farY)
{
    const int w = RasterLayer->width, h = RasterLayer->height;
    RasterWidth = w;
    RasterHeight = h;
    const double* g = RasterLayer->geoTransform;
    farX = g[0] + g[1] * w + g[2] * h;
    farY = g[3] + g[4] * w + g[5] * h;
    RasterCentreX = static_cast<float>((RasterLayer->originX + farX) * 0.5);
    RasterCentreY = static_cast<float>((RasterLayer->originY + farY) * 0.5);
}

// Expects the frame to be set and RasterCells to be null, since the pointer is overwritten without
// a delete. On failure it has already warned and has allocated no cells; the caller then only
// releases the layer.
bool ScenceControl::PrepareSingleBand()
{
    std::vector<float> samples;
    if (!RasterLayer->ReadBandAsFloats(1, samples) || samples.empty()) {
        Warn("Open Raster File", "Raster data is invalid!");
        return false;
    }
    const int w = RasterWidth, h = RasterHeight;
    const double* g = RasterLayer->geoTransform;
    float noData = 0;
    const bool declared = DeclaredNoData(*RasterLayer, noData);
    // NaN is unequal to itself, so a band that declares NaN needs the isnan test; == would never
    // match.
    auto isNoData = [&](float v) { return declared && (std::isnan(noData) ? std::isnan(v) : v == noData); };

    // Order statistics of the data cells, with NaN after every number, as a full ascending
    // sort would place them.
    std::vector<float> sorted;
    sorted.reserve(samples.size());
    for (float v : samples)
        if (!isNoData(v)) sorted.push_back(v);
    if (sorted.empty()) {
        Warn("Open Raster File", "Raster data is invalid!");
        return false;
    }
    // A plain < is no valid ordering once NaN is among the samples, and std::nth_element requires
    // one. Here NaN ranks above every number and equal to other NaNs.
    auto less = [](float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
    const size_t n = sorted.size();
    // The 5% and 95% positions keep a few outliers from using up the grey ramp. For 50 samples
    // they are 2 and 47; for a single sample both are 0.
    const size_t lowIndex = static_cast<size_t>(n * 0.05), highIndex = static_cast<size_t>(n * 0.95);
    std::nth_element(sorted.begin(), sorted.begin() + highIndex, sorted.end(), less);
    float hi = sorted[highIndex];
    // After the first selection nothing before highIndex ranks above it, so the low value is found
    // within that prefix without a full sort. The pass may reorder the prefix, which is why hi was
    // copied out before it.
    std::nth_element(sorted.begin(), sorted.begin() + lowIndex, sorted.begin() + highIndex + 1, less);
    float lo = sorted[lowIndex];
    // An improper stretch value gives way to the nearest proper sample inward.
    float lowestProper = std::numeric_limits<float>::infinity(), highestProper = -lowestProper;
    for (float v : sorted)
        if (IsProperValue(v)) {
            lowestProper = std::min(lowestProper, v);
            highestProper = std::max(highestProper, v);
        }
    const bool anyProper = lowestProper <= highestProper;
    // Only a low end that is improper on the negative side can move inward to lowestProper. NaN or
    // an improper positive value here means that the samples from this rank up hold nothing
    // usable, so the raster is refused.
    if (!IsProperValue(lo)) {
        if (!anyProper || std::isnan(lo) || lo > 0) {
            Warn("Open Raster File", "Raster data is invalid!");
            return false;
        }
        lo = lowestProper;
    }
    // The mirror case: an infinite or NaN upper end falls back to highestProper. If, say, 10% of
    // the samples are infinite, hi starts as infinity and becomes the largest proper sample.
    // Afterwards lo <= hi holds.
    if (!IsProperValue(hi)) {
        if (!anyProper || hi < 0) {
            Warn("Open Raster File", "Raster data is invalid!");
            return false;
        }
        hi = highestProper;
    }
    RasterLow = lo;
    RasterHigh = hi;

    RasterCells = new RasterCell[samples.size()];
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            RasterCell& c = RasterCells[static_cast<size_t>(i) * w + j];
            c.X = TruncToInt(g[0] + g[1] * j + g[2] * i - RasterCentreX);
            c.Y = TruncToInt(g[3] + g[4] * j + g[5] * i - RasterCentreY);
            c.Value = samples[static_cast<size_t>(i) * w + j];
            c.NoData = isNoData(c.Value);
            // NaN compares false with everything, so it must be caught before the stretch, and
            // equal limits are caught before the division. With lo 100 and hi 150, a sample of 110
            // gives 10 * 255 / 50 = 51.
            if (c.NoData || std::isnan(c.Value) || c.Value < lo)
                c.Grey = 0;
            else if (c.Value > hi)
                c.Grey = 255;
            else if (hi == lo)
                c.Grey = 0;
            else
                c.Grey = static_cast<uint8_t>(std::min(255.0f, (c.Value - lo) * 255 / (hi - lo)));
        }
    return true;
}

// Reads through a raster object of its own and only fills texturePixels_; DrawRaster does the GL
// upload. A failed read returns before the previous picture is released.
bool ScenceControl::LoadRasterTexture(QString path)
{
    // The picture comes from GDAL: Qt's image readers may lack the raster's format.
    OmbrioIO::CRasterIO raster;
    std::vector<uint8_t> rgb;
    bool read = raster.LoadFile(path.toStdString()) && raster.bandCount >= 3 && raster.dataset;
    const int w = read ? raster.width : 0, h = read ? raster.height : 0;
    if (read) read = raster.ReadRgbBytes(rgb);
    if (!read) {
        Warn("Load DEM Texture", "Could not read image file, using single-color instead.");
        return false;
    }
    // Must come before the resize, because it also empties texturePixels_.
    ReleaseTexture();
    texturePixels_.resize(static_cast<size_t>(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        // Rows are turned over because GL takes the first row of an image as the bottom of the
        // texture: with h = 4, output row 0 is copied from input row 3.
        const uint8_t* in = rgb.data() + static_cast<size_t>(h - 1 - row) * w * 3; // bottom row first
        uint8_t* out = texturePixels_.data() + static_cast<size_t>(row) * w * 4;
        for (int x = 0; x < w; ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 255;
        }
    }
    textureWidth_ = w;
    textureHeight_ = h;
    return true;
}

void ScenceControl::LoadRasterFile(QString path)
{
    if (loading_) return;
    ReleasePointLayer();
    TableRows.clear();
    ReleaseVectorLayer();
    ReleaseRasterLayer();
    if (path.isEmpty()) return;

    RasterLayer = new OmbrioIO::CRasterIO();
    if (!RasterLayer->LoadFile(path.toStdString())) {
        ReleaseRasterLayer();
        Warn("Add Raster File", "Open Raster file Failed!");
        return;
    }
    const int w = RasterLayer->width, h = RasterLayer->height;
    if (static_cast<long long>(w) * h > 4000000) {
        ReleaseRasterLayer();
        Warn("Add Raster File",
             "Cannot open file! This version does not support Raster file larger than 2000*2000 pixels.");
        return;
    }
    double farX = 0, farY = 0;
    // Sets the size and centre that PrepareSingleBand and the strips rely on. A three-band picture
    // keeps the size but replaces the centre below.
    SetRasterFrame(farX, farY);

    if (RasterLayer->bandCount == 1) {
        if (!PrepareSingleBand()) {
            ReleaseRasterLayer();
            return;
        }
        BuildRasterStrips();
        ScaleRate = ComputeScale(static_cast<float>(RasterLayer->originX), static_cast<float>(RasterLayer->originY),
                                 static_cast<float>(farX), static_cast<float>(farY));
    } else if (RasterLayer->bandCount == 3) {
        if (!LoadRasterTexture(path)) {
            ReleaseRasterLayer();
            Warn("Open Raster File", "Cannot load Raster Texture! Please check the directory of Raster Texture file!");
            return;
        }
        // A picture is laid out in pixel units, not map coordinates, so its centre is half the
        // size cut to a whole pixel: 201 columns give 100.
        RasterCentreX = static_cast<float>(static_cast<int>(w * 0.5));
        RasterCentreY = static_cast<float>(static_cast<int>(h * 0.5));
        ScaleRate = ComputeScale(0, 0, static_cast<float>(w), static_cast<float>(h));
    } else {
        ReleaseRasterLayer();
        Warn("Open Raster File", "Open Raster File Failed!");
        return;
    }
    SetScaleRate(ScaleRate);
    DisplayMode = 2;
}

void ScenceControl::BuildStrips(bool exactCorners, const std::function<void(const RasterCell&, uint8_t*)>& colour,
                                std::vector<float>& vertices, std::vector<uint8_t>& colours) const
{
    vertices.clear();
    colours.clear();
    const int w = RasterWidth, h = RasterHeight;
    if (!RasterCells || w < 1 || h < 1) return;
    const double* g = RasterLayer->geoTransform;
    // The empty arrays tell DrawRaster and DrawOverlap to take their cell-by-cell path. A strip
    // row has one Y for its whole top edge, which holds only without the rotation terms.
    if (g[2] != 0 || g[4] != 0) return; // rotated rasters are drawn cell by cell
    // Corners on the view's grid: exact, or truncated as the cells' own corners are.
    const auto corner = [exactCorners](double v) { return exactCorners ? static_cast<float>(v) : static_cast<float>(TruncToInt(v)); };
    // Row i: vertices (X of corner column j, Y of row i's top) and (X of corner column j, Y of
    // its bottom) for j = 0..w, so quad j spans cell (i, j) and the last row and column are
    // drawn too; flat shading takes the quad's colour from its last vertex.
    const size_t across = static_cast<size_t>(w) + 1;
    // Each corner column has two vertices of two floats and two colours of four bytes. For w = 3
    // and h = 2 that makes 32 floats and 64 bytes. The fill value 255 supplies the alpha, as the
    // callbacks write only three channels.
    vertices.resize(static_cast<size_t>(h) * across * 4);
    colours.assign(static_cast<size_t>(h) * across * 2 * 4, 255);
    float* v = vertices.data();
    uint8_t* c = colours.data();
    for (int i = 0; i < h; ++i) {
        const RasterCell* row = RasterCells + static_cast<size_t>(i) * w;
        const float top = corner(g[3] + g[5] * i - RasterCentreY);
        // The same expression as the next row's top, so adjacent rows share their edge exactly and
        // leave no gap.
        const float bottom = corner(g[3] + g[5] * (i + 1) - RasterCentreY);
        for (int j = 0; j <= w; ++j) {
            const float x = corner(g[0] + g[1] * j - RasterCentreX);
            *v++ = x;
            *v++ = top;
            *v++ = x;
            *v++ = bottom;
            // The second vertex of the pair closes quad j - 1.
            if (j > 0) {
                colour(row[j - 1], c + 4);
            } else {
                // The first pair closes no quad, so this colour is never seen. The same goes for
                // the first vertex of each pair, which keeps the fill value.
                c[4] = c[5] = c[6] = 0;
            }
            c += 8;
        }
    }
}

void ScenceControl::DrawStrips(const std::vector<float>& vertices, const std::vector<uint8_t>& colours) const
{
    const int w = RasterWidth, h = RasterHeight;
    // Flat shading gives a quad the colour of one vertex; smooth shading would blend neighbouring
    // cells. GL state outlasts the call, so smooth is restored at the end.
    glShadeModel(GL_FLAT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
    // Must match the layout in BuildStrips, and the raster size must be the one the arrays were
    // built with. For w = 3 a row has 8 vertices and row 1 starts at vertex 8. One strip per row
    // keeps the end of a row from being joined to the next.
    const int perRow = (w + 1) * 2;
    for (int i = 0; i < h; ++i) glDrawArrays(GL_QUAD_STRIP, i * perRow, perRow);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glShadeModel(GL_SMOOTH);
}

void ScenceControl::BuildRasterStrips()
{
    rasterBuiltFor_ = RasterCells;
    // Truncated corners, to agree with the X and Y stored in the cells and with the cell-by-cell
    // path of DrawRaster.
    BuildStrips(false,
                [](const RasterCell& cell, uint8_t* rgb) {
                    if (cell.NoData)
                        std::copy(kNoDataColour, kNoDataColour + 3, rgb);
                    else
                        rgb[0] = rgb[1] = rgb[2] = cell.Grey;
                },
                rasterVertices_, rasterGreys_);
}

void ScenceControl::DrawRaster()
{
    if (!RasterLayer) return;
    const int w = RasterWidth, h = RasterHeight;
    if (RasterLayer->bandCount == 1) {
        if (!RasterCells) return;
        if (rasterBuiltFor_ != RasterCells) BuildRasterStrips();
        if (!rasterVertices_.empty()) {
            DrawStrips(rasterVertices_, rasterGreys_);
            return;
        }
        // Every cell, from its own corner to the corner across it.
        const double* g = RasterLayer->geoTransform;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const RasterCell& a = RasterCells[static_cast<size_t>(i) * w + j];
                // Truncated by the same formula as the cells' own corners, so it coincides with
                // the stored corner of cell (i + 1, j + 1).
                const int farX = TruncToInt(g[0] + g[1] * (j + 1) + g[2] * (i + 1) - RasterCentreX);
                const int farY = TruncToInt(g[3] + g[4] * (j + 1) + g[5] * (i + 1) - RasterCentreY);
                if (a.NoData)
                    glColor3ub(kNoDataColour[0], kNoDataColour[1], kNoDataColour[2]);
                else
                    glColor3ub(a.Grey, a.Grey, a.Grey);
                glRectf(static_cast<float>(a.X), static_cast<float>(a.Y), static_cast<float>(farX), static_cast<float>(farY));
            }
    } else if (RasterLayer->bandCount == 3) {
        if (texturePixels_.empty()) return;
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context) return;
        // The pixels stay in memory after the upload so that the texture can be made again when
        // the widget draws in a different context.
        if (TextureId == 0 || textureContext_ != context) {
            GLuint id = 0;
            glGenTextures(1, &id);
            TextureId = id;
            textureContext_ = context;
            glBindTexture(GL_TEXTURE_2D, id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // The default minifying filter expects mipmaps; as only level 0 is supplied, the
            // texture would count as incomplete without this setting.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            // Four bytes per pixel make every row a multiple of 4, so this alignment adds no
            // padding at any width.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureWidth_, textureHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texturePixels_.data());
        }
        // With an RGB texture, decal mode takes the texture colour as it is, so the last glColor
        // call does not tint the picture.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, TextureId);
        // The columns' quad strips together form one quad with linear texture coordinates.
        const float x0 = -RasterCentreX, x1 = static_cast<float>(w) - RasterCentreX;
        const float y0 = -RasterCentreY, y1 = static_cast<float>(h - 1) - RasterCentreY;
        // Has to stay in step with y1, which also stops at h - 1: for h = 100 the quad is 99 units
        // high and t1 is 0.99, which keeps one texel per unit.
        const float t1 = static_cast<float>(h - 1) / static_cast<float>(h);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(x0, y0);
        glTexCoord2f(1, 0);
        glVertex2f(x1, y0);
        glTexCoord2f(1, t1);
        glVertex2f(x1, y1);
        glTexCoord2f(0, t1);
        glVertex2f(x0, y1);
        glEnd();
    }
}

void ScenceControl::LoadTableFile(QString path)
{
    if (loading_) return;
    if (path.isEmpty()) {
        TableRows.clear();
        return;
    }
    QFile file(path);
    bool show = true;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        const QStringList header = in.readLine().split(QLatin1Char(','));
        if (header.size() < 3) return;
        SelectParamter dialog(nullptr);
        dialog.FieldNames = header;
        // The first rows let the dialog check the chosen columns; the read starts after the header.
        const qint64 firstRow = in.pos();
        for (int i = 0; i < 10 && !in.atEnd(); ++i) dialog.SampleRows << in.readLine().split(QLatin1Char(','));
        // Without going back, the rows sampled for the dialog would be missing from the table.
        in.seek(firstRow);
        dialog.InitComboBoxes();
        if (dialog.exec() == QDialog::Accepted) {
            // Stays in force after the load: DrawTable chooses its primitive by it, and
            // ShowOverlap refuses to start while it says circles.
            TableKind = dialog.TableType;
            const int xi = dialog.XIndex, yi = dialog.YIndex;
            const int ri = TableKind == 1 ? dialog.RIndex : -1;
            // The other layers are dropped only once the dialog is accepted, so cancelling leaves
            // them in place.
            TableRows.clear();
            ReleasePointLayer();
            ReleaseRasterLayer();
            ReleaseVectorLayer();
            // Circles cost 25 vertices each, points one: a million circles take 200 MB of floats,
            // 2.5 million points only 20 MB.
            const size_t limit = TableKind == 1 ? 1000000 : 2500000;
            // A short row, or one without the chosen columns, ends the table unshown.
            const TableRowsRead read = ReadTableRows(in, xi, yi, ri, limit, TableRows);
            if (read != TableRowsRead::Complete) show = false;
            if (read == TableRowsRead::TooMany)
                Warn("Add Table File",
                     TableKind == 1 ? "Cannot open Table file! This version does not support table file containing "
                                      "more than 1,000,000points which it's data type is circle type."
                                    : "Cannot open Table file! This version does not support table file containing "
                                      "more than 2,500,000 points which it's data type is point type.");
        }
        file.close();
    }
    if (!show || TableRows.empty()) return;

    float minX = static_cast<float>(TableRows.front().X), maxX = minX;
    float minY = static_cast<float>(TableRows.front().Y), maxY = minY;
    for (const TableRow& r : TableRows) {
        const float x = static_cast<float>(r.X), y = static_cast<float>(r.Y);
        if (x <= minX) minX = x;
        if (x >= maxX) maxX = x;
        if (y <= minY) minY = y;
        if (y >= maxY) maxY = y;
    }
    TableCentreX = (maxX + minX) * 0.5f;
    TableCentreY = (maxY + minY) * 0.5f;
    ScaleRate = ComputeScale(minX, minY, maxX, maxY);
    SetScaleRate(ScaleRate);
    DisplayMode = 3;
}

void ScenceControl::BuildTableVertices(const std::vector<TableRow>& rows)
{
    tableVertices_.clear();
    if (TableKind == 1) {
        tableVertices_.reserve(rows.size() * 50);
        for (const TableRow& r : rows) {
            const float radius = r.Diameter * 0.5f;
            const float x = static_cast<float>(r.X), y = static_cast<float>(r.Y);
            for (int k = 0; k < 25; ++k) {
                // The step is about a 25th of a full turn. The last point lies at 24 * 0.2512 =
                // 6.03 radians, and the line loop drawn in DrawTable closes the remaining gap.
                const float a = k * 0.2512f;
                tableVertices_.push_back(std::cos(a) * radius + x - TableCentreX);
                tableVertices_.push_back(std::sin(a) * radius + y - TableCentreY);
            }
        }
    } else {
        tableVertices_.reserve(rows.size() * 2);
        for (const TableRow& r : rows) {
            tableVertices_.push_back(static_cast<float>(r.X - TableCentreX));
            tableVertices_.push_back(static_cast<float>(r.Y - TableCentreY));
        }
    }
}

void ScenceControl::DrawTable(const std::vector<TableRow>& rows)
{
    if (rows.empty()) return;
    // The key gathers what the vertices depend on, namely the rows, the kind and the centre, so
    // frames in which only the camera moves reuse the array.
    BufferKey key;
    key.data = rows.data();
    key.size = rows.size();
    key.mode = TableKind;
    key.a = TableCentreX;
    key.b = TableCentreY;
    key.generation = static_cast<unsigned>(rows.front().X * 1000.0) ^ static_cast<unsigned>(rows.back().Y * 1000.0);
    if (key != tableKey_ || tableVertices_.empty()) {
        BuildTableVertices(rows);
        tableKey_ = key;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, tableVertices_.data());
    if (TableKind == 1) {
        glColor3f(0.0f, 0.8f, 0.5f);
        // A circle is 25 vertices of two floats, hence 50. Three circles give 150 floats and loops
        // starting at vertices 0, 25 and 50; a different vertex count in BuildTableVertices has to
        // be matched here.
        const GLsizei loops = static_cast<GLsizei>(tableVertices_.size() / 50);
        for (GLsizei i = 0; i < loops; ++i) glDrawArrays(GL_LINE_LOOP, i * 25, 25);
    } else {
        glPointSize(3.0f);
        glColor3ub(255, 0, 0);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(tableVertices_.size() / 2));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}
