// The scene model's point layer: loading, colour modes and drawing.
#include "ScenceControl.h"

#include "CProcessBar.h"
#include "FrontPoints.h"
#include "HeightSort.h"
#include "LASIO.h"

#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QStatusBar>
#include <QtOpenGL/qgl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Upper limit on points held for display. A layer with fewer points is read whole; from this count
// on LoadLasFile thins it through MakeSampleIds.
const int kMaxShownPoints = 2500000;
// From this size a frame hands the renderer only the points in front (see FrontPoints.h).
const size_t kFrontPointLayer = 200000;

// The rule by which the current GL state would keep points in a pixel; false where drawing only
// the front points could change the picture (blending, wide or smooth points, other depth tests).
bool CurrentFrontPointRule(FrontPointRule& rule)
{
    if (glIsEnabled(GL_BLEND) || glIsEnabled(GL_POINT_SMOOTH) || glIsEnabled(GL_ALPHA_TEST)) return false;
    GLfloat size = 1;
    glGetFloatv(GL_POINT_SIZE, &size);
    if (size != 1.0f) return false;
    rule.depthTest = glIsEnabled(GL_DEPTH_TEST);
    if (rule.depthTest) {
        GLint func = GL_LESS;
        GLboolean writes = GL_TRUE;
        glGetIntegerv(GL_DEPTH_FUNC, &func);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        // Without depth writes points do not hide one another, so the nearest one need not win the
        // pixel. Of two points at equal depth GL_LESS keeps the first drawn and GL_LEQUAL the
        // last, which is why the rule carries the difference.
        if (!writes || (func != GL_LESS && func != GL_LEQUAL)) return false;
        rule.lessOrEqual = func == GL_LEQUAL;
    }
    GLfloat modelView[16], projection[16], range[2] = {0, 1};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_DEPTH_RANGE, range);
    glGetIntegerv(GL_VIEWPORT, rule.viewport);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // GL matrices are column-major, element (row r, column c) sitting at c * 4 + r, so
            // this is projection times model-view, the order in which GL applies them to a vertex.
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * modelView[c * 4 + k];
            rule.matrix[c * 4 + r] = sum;
        }
    rule.depthNear = range[0];
    rule.depthFar = range[1];
    return true;
}

// Rounds to the nearest byte and clamps: 0.5 gives 127.5 + 0.5 = 128. The negated comparison also
// sends NaN to 0, which a plain v <= 0 test would let through to the cast.
uint8_t ToByte(float fraction)
{
    const float v = fraction * 255.0f + 0.5f;
    if (!(v > 0)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Point layer

void ScenceControl::MakeSampleIds(int count)
{
    SampleIds.clear();
    if (count <= 0) return;
    // The step keeps the sample within kMaxShownPoints: 6,000,000 points give 6,000,000 /
    // 2,500,000 + 1 = 3, so every third record is taken, 2,000,000 in total.
    SampleStep = count / kMaxShownPoints + 1;
    SampleIds.reserve(static_cast<size_t>(count / SampleStep + 1));
    // The counter is wider than int because a count near INT_MAX would overflow it on the last
    // addition of the step.
    for (long long id = 0; id < count; id += SampleStep) SampleIds.push_back(static_cast<int>(id));
}

// Common exit for a failed load; bar may be null when the failure comes before the progress bar
// exists. The layer is released before the message box opens, so a repaint behind the box finds no
// half-read points.
bool ScenceControl::FailLoad(CProcessBar* bar)
{
    if (bar) {
        if (StatusBar) StatusBar->removeWidget(bar);
        delete bar;
    }
    SampleIds = std::vector<int>();
    ReleasePointLayer();
    QMessageBox::warning(this, tr("Add LAS File"), tr("Open LAS file failed!"), QMessageBox::Ok);
    return false;
}

// Replaces the whole scene with one LAS file; an empty path just clears it. The old layers go
// before the new file is opened, so a failed load leaves no point layer rather than the previous
// one.
void ScenceControl::LoadLasFile(QString path)
{
    if (loading_) return;
    ReleaseRasterLayer();
    TableRows.clear();
    ReleaseVectorLayer();
    // Tree colours are matched to points by position, and SetTreeIdColour reuses them whenever
    // they are not empty, so those of the previous layer must go here.
    TreeColours = std::vector<Rgb>();

    if (path.isEmpty()) {
        ReleasePointLayer();
        return;
    }

    LasPath = path;
    ReleasePointLayer();
    PointLayer = new OmbrioIO::CLASIO();
    if (!PointLayer->LoadFile(path.toStdString())) {
        FailLoad(nullptr);
        return;
    }

    const OmbrioIO::PointHeader& header = PointLayer->header;
    // Extents come from the header first. The Z pair is replaced below by the heights of the
    // points actually read, while X and Y keep the header's values.
    PointMinX = static_cast<float>(header.minX);
    PointMinY = static_cast<float>(header.minY);
    PointMinZ = static_cast<float>(header.minZ);
    PointMaxX = static_cast<float>(header.maxX);
    PointMaxY = static_cast<float>(header.maxY);
    PointMaxZ = static_cast<float>(header.maxZ);
    PointCentreX = (PointMaxX + PointMinX) * 0.5f;
    PointCentreY = (PointMinY + PointMaxY) * 0.5f;

    CProcessBar* bar = new CProcessBar(this);
    if (StatusBar) StatusBar->addPermanentWidget(bar, 0);

    // The bar processes events: keep re-entrant loads and colour changes out meanwhile.
    loading_ = true;
    // Sample ids are ints, so the record count is capped at INT_MAX before it is narrowed for
    // MakeSampleIds.
    const long long count = std::min<long long>(header.pointRecordsCount, INT_MAX);
    std::vector<OmbrioIO::PointCloud>& points = PointLayer->points;
    bool read = false;
    // The reads reserve the records themselves, with huge pages for a large layer.
    if (count < kMaxShownPoints) {
        read = PointLayer->ReadData(bar);
    } else {
        MakeSampleIds(static_cast<int>(count));
        read = PointLayer->ReadData(SampleIds, points, bar);
    }
    // Cleared before the result is looked at, so that both outcomes leave it false; otherwise
    // later loads and colour changes would be refused.
    loading_ = false;
    if (!read) {
        FailLoad(bar);
        return;
    }
    if (StatusBar) StatusBar->removeWidget(bar);
    delete bar;
    // Assigning a new vector gives the memory back, whereas clear() would keep the capacity.
    SampleIds = std::vector<int>();

    if (!points.empty()) {
        const size_t m = points.size();
        // The percentiles and the first and last heights taken below depend on ascending order.
        // Sorting also moves the points, so anything matched to them by position must be built
        // after this.
        SortByHeight(points, header.scaleZ, header.minZ, header.maxZ);
        // The height ramp spans the 5th to 95th percentile, so a few stray points cannot stretch
        // it. With 1000 points these are indices 950 and 50; with one point both are 0.
        RampHigh = static_cast<float>(points[static_cast<size_t>(m * 0.95)].z);
        RampLow = static_cast<float>(points[static_cast<size_t>(m * 0.05)].z);
        PointMinZ = static_cast<float>(points.front().z);
        PointMaxZ = static_cast<float>(points.back().z);
        // Middle of the ramp, not of the full extent, so outliers do not shift it.
        // BuildPointVertices subtracts it, hence it must be set before that call.
        PointCentreZ = (RampLow + RampHigh) * 0.5f;
        // Read back through volatile: GCC 12 folds (double)(float)z to z and would keep the
        // unrounded height here.
        const volatile float highest = PointMaxZ, lowest = PointMinZ;
        HighestZ = highest;
        LowestZ = lowest;
    }
    // A new layer may land at the old address with the same size; the raised generation still
    // makes its buffer keys differ.
    ++colourGeneration_;
    BuildPointVertices();

    ScaleRate = ComputeScale(static_cast<float>(header.minX), static_cast<float>(header.minY),
                             static_cast<float>(header.maxX), static_cast<float>(header.maxY));
    SetScaleRate(ScaleRate);
    DisplayMode = 0;
}

// ---------------------------------------------------------------------------------------------
// Colour modes

void ScenceControl::AnnounceColourMode(int mode)
{
    // Repeating the current mode emits nothing; the first announcement goes out because the
    // optional starts without a matching value.
    if (ShownColourMode && *ShownColourMode == mode) return;
    ShownColourMode = mode;
    emit isUpdate();
}

void ScenceControl::SetHeightColour()
{
    if (loading_) return;
    ColourMode = 0;
    if (PointLayer) AnnounceColourMode(0);
}

void ScenceControl::SetReturnColour()
{
    if (loading_) return;
    ColourMode = 3;
    AnnounceColourMode(3);
}

void ScenceControl::SetClassColour()
{
    if (loading_) return;
    ColourMode = 4;
    if (PointLayer) AnnounceColourMode(4);
}

// Prepares the grey stretch used by IntensityColour. Values up to 255 use their full range; wider
// ones are stretched between the 5th and 99.5th percentile so that a few very bright returns do
// not darken the rest.
void ScenceControl::SetIntensityColour()
{
    if (loading_) return;
    ColourMode = 2;
    if (!PointLayer || PointLayer->points.empty()) return;
    const std::vector<OmbrioIO::PointCloud>& points = PointLayer->points;
    IntensityMax = IntensityMin = points.front().intensity;
    for (const OmbrioIO::PointCloud& p : points) {
        if (p.intensity >= IntensityMax) IntensityMax = p.intensity;
        if (p.intensity <= IntensityMin) IntensityMin = p.intensity;
    }
    if (IntensityMax <= 255) {
        StretchLow = IntensityMin;
        StretchHigh = IntensityMax;
    } else {
        // Order statistics of the sorted intensities, without sorting them all.
        std::vector<float> values;
        values.reserve(points.size());
        for (const OmbrioIO::PointCloud& p : points) values.push_back(p.intensity);
        const size_t n = values.size();
        // With 1000 points these are indices 50 and 995. Both factors are below 1, so the indices
        // stay within a non-empty array.
        const size_t low = static_cast<size_t>(n * 0.05), high = static_cast<size_t>(n * 0.995);
        std::nth_element(values.begin(), values.begin() + high, values.end());
        StretchHigh = values[high];
        // The first call left nothing larger than values[high] in front of it, so the lower
        // statistic can be searched for in that part alone. With a single point the range is empty
        // and values[0] is already right.
        std::nth_element(values.begin(), values.begin() + low, values.begin() + high);
        StretchLow = values[low];
    }
    AnnounceColourMode(2);
    // Sent even if the mode was already 2, where AnnounceColourMode stays silent.
    emit isChangedIntensity();
}

void ScenceControl::SetRgbColour()
{
    if (loading_ || !PointLayer) return;
    std::vector<OmbrioIO::PointCloud>& points = PointLayer->points;
    // A file stores 8-bit or 16-bit colours for all its points, so decide once for the layer:
    // judged point by point, dark points of a 16-bit file would keep their raw values.
    bool sixteenBit = false;
    bool anyColour = false;
    for (const OmbrioIO::PointCloud& p : points) {
        if (p.red != 0 || p.green != 0 || p.blue != 0) anyColour = true;
        if (p.red >= 256 || p.green >= 256 || p.blue >= 256) {
            sixteenBit = true;
            break;
        }
    }
    // A layer whose points are all black counts as having no colour, and the previous mode stays
    // in force.
    if (!anyColour && !sixteenBit) {
        QMessageBox::warning(this, tr("RGB Mode"), tr("No RGB Color!"), QMessageBox::Ok);
        return;
    }
    if (sixteenBit) {
        // Scales the stored points in place, 65535 becoming 255. Afterwards no channel reaches
        // 256, so choosing this mode again does not divide a second time.
        for (OmbrioIO::PointCloud& p : points) {
            p.red = static_cast<uint16_t>(p.red / 256);
            p.green = static_cast<uint16_t>(p.green / 256);
            p.blue = static_cast<uint16_t>(p.blue / 256);
        }
        // The points keep their address and size, so the generation is what tells the cached
        // arrays that the colours changed.
        ++colourGeneration_;
    }
    ColourMode = 1;
    AnnounceColourMode(1);
}

// Splits the ramp into ten equal bins. With RampLow 10 and RampHigh 30, w is 2 and a height of 15
// falls in bin 2 (14 to 16); a height on a shared edge, such as 14, takes the lower bin. The
// starting value 9 catches a height that rounding leaves just outside the last bin.
Rgb ScenceControl::HeightColour(double z) const
{
    const float w = (RampHigh - RampLow) * 0.1f;
    if (z > RampHigh) return {0.0981f, 0.0981f, 0.439f};
    if (z < RampLow) return {1.0f, 0.0f, 0.0f};
    int bin = 9;
    for (int i = 0; i < 10; ++i) {
        if (RampLow + i * w <= z && z <= RampLow + (i + 1) * w) {
            bin = i;
            break;
        }
    }
    const Rgb& c = RampColours[bin];
    return {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f};
}

// Returns grey on a 0 to 255 scale, unlike HeightColour and ClassColour, which return fractions.
// With a stretch of 100 to 300, intensity 150 gives 50 * 255 / 200 = 63.75.
Rgb ScenceControl::IntensityColour(uint16_t intensity) const
{
    const float r = StretchHigh - StretchLow;
    // A flat stretch would divide by zero below; such a layer is drawn black.
    if (r == 0) return {0, 0, 0};
    if (intensity > StretchHigh) return {255, 255, 255};
    if (intensity >= StretchLow) {
        const float v = (intensity - StretchLow) * 255 / r;
        return {v, v, v};
    }
    return {0, 0, 0};
}

Rgb ScenceControl::ClassColour(uint8_t classification) const
{
    // The low six bits hold the code and the top two are ignored, so 0x42 is coloured as 2. Codes
    // 0 and 1 share entry 0, 2 to 9 use entries 1 to 8, 12 uses entry 9, and the others turn grey.
    const int code = classification & 0x3F;
    int entry = -1;
    if (code <= 1)
        entry = 0;
    else if (code <= 9)
        entry = code - 1;
    else if (code == 12)
        entry = 9;
    if (entry < 0) return {0.5f, 0.5f, 0.5f};
    const Rgb& c = ClassColours[entry];
    return {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f};
}

// ---------------------------------------------------------------------------------------------
// Point drawing

ScenceControl::BufferKey ScenceControl::VertexKey() const
{
    BufferKey key;
    if (!PointLayer) return key;
    key.data = PointLayer->points.data();
    key.size = PointLayer->points.size();
    key.a = PointCentreX;
    key.b = PointCentreY;
    key.c = PointCentreZ;
    key.generation = colourGeneration_;
    return key;
}

// Starts from the vertex key and replaces the centre with whatever the mode's colours depend on,
// so moving a stretch or ramp limit rebuilds colours but not vertices.
ScenceControl::BufferKey ScenceControl::ColourKey(int mode) const
{
    BufferKey key = VertexKey();
    key.mode = mode;
    switch (mode) {
    case 2:
        key.a = StretchLow;
        key.b = StretchHigh;
        break;
    case 5:
        key.a = 0;
        key.b = 0;
        key.c = static_cast<float>(TreeColours.size());
        key.data = TreeColours.data();
        break;
    case 1:
    case 3:
    case 4:
        // These colours come from the points and fixed tables; zeroing the floats keeps a changed
        // centre from forcing a rebuild.
        key.a = key.b = key.c = 0;
        break;
    default:
        key.a = RampLow;
        key.b = RampHigh;
        key.c = 0;
        break;
    }
    return key;
}

// Packs the draw inputs into bytes that can be compared as a whole. Fields are appended one by one
// because copying the structs would include padding, whose bytes may differ between equal keys.
QByteArray ScenceControl::PointDrawState(int colourMode) const
{
    const BufferKey vertices = VertexKey(), colours = ColourKey(colourMode);
    QByteArray state;
    for (const BufferKey* k : {&vertices, &colours}) {
        state.append(reinterpret_cast<const char*>(&k->data), sizeof k->data);
        state.append(reinterpret_cast<const char*>(&k->size), sizeof k->size);
        state.append(reinterpret_cast<const char*>(&k->mode), sizeof k->mode);
        for (float v : {k->a, k->b, k->c}) state.append(reinterpret_cast<const char*>(&v), sizeof v);
        state.append(reinterpret_cast<const char*>(&k->generation), sizeof k->generation);
    }
    state.append(reinterpret_cast<const char*>(&PointLayer), sizeof PointLayer);
    return state;
}

void ScenceControl::BuildPointVertices()
{
    vertexKey_ = VertexKey();
    pointVertices_.clear();
    if (!PointLayer) return;
    const std::vector<OmbrioIO::PointCloud>& points = PointLayer->points;
    pointVertices_.resize(points.size() * 3);
    float* out = pointVertices_.data();
    // The centre is subtracted before the result is stored as float: around 4,000,000 neighbouring
    // floats lie 0.25 apart, while small offsets keep much finer steps.
    for (const OmbrioIO::PointCloud& p : points) {
        *out++ = static_cast<float>(p.x - PointCentreX);
        *out++ = static_cast<float>(p.y - PointCentreY);
        *out++ = static_cast<float>(p.z - PointCentreZ);
    }
}

// Needs a layer, and for mode 5 as many tree colours as points, since the writes through out are
// not bounds-checked; DrawPoints tests both before calling.
void ScenceControl::BuildPointColours(int mode)
{
    colourKey_ = ColourKey(mode);
    const std::vector<OmbrioIO::PointCloud>& points = PointLayer->points;
    // Four bytes a colour: aligned fetches are the renderer's fast path.
    pointColours_.resize(points.size() * 4);
    uint8_t* out = pointColours_.data();
    auto put = [&out](uint8_t r, uint8_t g, uint8_t b) {
        *out++ = r;
        *out++ = g;
        *out++ = b;
        *out++ = 255;
    };
    auto putFraction = [&put](const Rgb& c) { put(ToByte(c.red), ToByte(c.green), ToByte(c.blue)); };
    auto put255 = [&put](const Rgb& c) { put(ToByte(c.red / 255.0f), ToByte(c.green / 255.0f), ToByte(c.blue / 255.0f)); };
    // Drops the fraction where ToByte rounds, so an intensity grey of 63.75 becomes 63 and not 64.
    auto truncByte = [](float v) -> uint8_t { return v > 0 ? (v >= 255 ? 255 : static_cast<uint8_t>(v)) : 0; };

    switch (mode) {
    case 1:
        for (const OmbrioIO::PointCloud& p : points)
            put255({static_cast<float>(p.red), static_cast<float>(p.green), static_cast<float>(p.blue)});
        break;
    case 2:
        for (const OmbrioIO::PointCloud& p : points) {
            const Rgb c = IntensityColour(p.intensity);
            put(truncByte(c.red), truncByte(c.green), truncByte(c.blue));
        }
        break;
    case 3:
        for (const OmbrioIO::PointCloud& p : points) {
            // Return numbers count from 1 and the table from 0; a 0 or anything above 5 gets the
            // fallback colour.
            if (p.returnNumber >= 1 && p.returnNumber <= 5)
                put255(ReturnColours[p.returnNumber - 1]);
            else
                putFraction({0.9804f, 0.9412f, 0.902f});
        }
        break;
    case 4:
        for (const OmbrioIO::PointCloud& p : points) putFraction(ClassColour(p.classification));
        break;
    case 5:
        for (const Rgb& c : TreeColours) put255(c);
        break;
    default:
        for (const OmbrioIO::PointCloud& p : points) putFraction(HeightColour(p.z));
        break;
    }
}

// Works in two stages: the arrays in memory are rebuilt when their inputs changed, then the GL
// buffers are refilled when their contents lag behind the arrays. An unchanged frame does neither.
// Requires a current GL context to draw.
void ScenceControl::DrawPoints(int colourMode)
{
    if (!PointLayer || PointLayer->points.empty()) return;
    const size_t count = PointLayer->points.size();
    if (colourMode == 5 && TreeColours.size() != count) return;
    if (VertexKey() != vertexKey_) BuildPointVertices();
    if (ColourKey(colourMode) != colourKey_) BuildPointColours(colourMode);

    glPointSize(1.0f);
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return;
    QOpenGLFunctions* gl = context->functions();
    if (bufferContext_ != context) {
        // Buffers of another (or a destroyed) context cannot be used here.
        vertexBuffer_ = colourBuffer_ = 0;
        // The new buffers are empty. Had the old keys stayed, they could match the arrays, the
        // upload would be skipped and the draw would read buffers without data.
        uploadedVertexKey_ = uploadedColourKey_ = BufferKey();
        gl->glGenBuffers(1, &vertexBuffer_);
        gl->glGenBuffers(1, &colourBuffer_);
        bufferContext_ = context;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    if (uploadedVertexKey_ != vertexKey_) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<qopengl_GLsizeiptr>(pointVertices_.size() * sizeof(float)),
                         pointVertices_.data(), GL_STATIC_DRAW);
        uploadedVertexKey_ = vertexKey_;
    }
    // While a buffer is bound, the null pointer means offset 0 within it, so this call has to come
    // before the colour buffer is bound.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl->glBindBuffer(GL_ARRAY_BUFFER, colourBuffer_);
    if (uploadedColourKey_ != colourKey_) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<qopengl_GLsizeiptr>(pointColours_.size()), pointColours_.data(),
                         GL_STATIC_DRAW);
        uploadedColourKey_ = colourKey_;
    }
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    // The vertex and colour pointers have already recorded their buffers. Left bound, this one
    // would make later gl*Pointer calls treat client memory addresses as offsets.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    FrontPointRule rule;
    if (count >= kFrontPointLayer && pointVertices_.size() == count * 3 && CurrentFrontPointRule(rule)) {
        // The resulting ids index the vertex and colour arrays alike, so each point keeps its own
        // colour. An empty result draws nothing.
        FrontPoints(pointVertices_.data(), count, rule, frontIds_, frontPixels_);
        if (!frontIds_.empty())
            glDrawElements(GL_POINTS, static_cast<GLsizei>(frontIds_.size()), GL_UNSIGNED_INT, frontIds_.data());
    } else {
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
