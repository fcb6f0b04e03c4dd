/*
 * Loads a layer of LAS points, shapes, raster cells or table rows, turns it into centred vertex
 * and colour arrays, and draws these with OpenGL. A load releases the earlier layers, sets the new
 * centre, builds the arrays, announces the scale and sets DisplayMode last. The drawing methods
 * need a current GL context; they compare a stored key or source pointer with the present state,
 * so arrays and GL buffers are rebuilt only after a change. The loading_ flag keeps other loads
 * and colour changes out while the progress bar of a LAS load processes events.
 */
#include "ScenceControl.h"

#include "CProcessBar.h"
#include "FrontPoints.h"
#include "InParallel.h"
#include "InPutCSV.h"
#include "LASIO.h"
#include "RasterIO.h"
#include "SelectParamter.h"
#include "ShpIO.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QStatusBar>
#include <QtOpenGL/qgl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

namespace {

// A LAS file with fewer points than this is read whole; from this count on, LoadLasFile reads a
// regular sample chosen by MakeSampleIds.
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
    // With the depth test off the last point drawn in a pixel stays. With it on, the nearest
    // stays, but only if depth is written and the test is LESS or LEQUAL. The two differ on equal
    // depths: LESS keeps the first point, LEQUAL the last.
    if (rule.depthTest) {
        GLint func = GL_LESS;
        GLboolean writes = GL_TRUE;
        glGetIntegerv(GL_DEPTH_FUNC, &func);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        if (!writes || (func != GL_LESS && func != GL_LEQUAL)) return false;
        rule.lessOrEqual = func == GL_LEQUAL;
    }
    GLfloat modelView[16], projection[16], range[2] = {0, 1};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_DEPTH_RANGE, range);
    glGetIntegerv(GL_VIEWPORT, rule.viewport);
    // GL stores matrices by column, with row r of column c at c * 4 + r. This is therefore
    // projection times model-view, the matrix that takes a vertex straight to clip coordinates.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * modelView[c * 4 + k];
            rule.matrix[c * 4 + r] = sum;
        }
    rule.depthNear = range[0];
    rule.depthFar = range[1];
    return true;
}

uint8_t ToByte(float fraction)
{
    const float v = fraction * 255.0f + 0.5f;
    if (!(v > 0)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Puts points[target[i]] at position i for every i. The records are gathered in parallel into
// a scratch block and copied back: far faster than moving them in place one cycle at a time,
// which is left for when no scratch block can be had.
void ApplyOrder(std::vector<OmbrioIO::PointCloud>& points, uint32_t* target)
{
    const size_t n = points.size();
    HugePageAllocator<OmbrioIO::PointCloud> allocator;
    OmbrioIO::PointCloud* scratch = nullptr;
    try {
        scratch = allocator.allocate(n);
    } catch (const std::bad_alloc&) {
        // Each cycle of the order is walked once, because a filled position is marked by
        // target[at] = at. With target {2, 0, 1}, record 0 is held, record 2 moves to position 0,
        // record 1 to position 2, and the held record goes to position 1. The target array is used
        // up by this.
        for (size_t start = 0; start < n; ++start) {
            if (target[start] == start) continue;
            OmbrioIO::PointCloud held = points[start];
            size_t at = start;
            while (target[at] != start) {
                const size_t from = target[at];
                points[at] = points[from];
                target[at] = static_cast<uint32_t>(at);
                at = from;
            }
            points[at] = held;
            target[at] = static_cast<uint32_t>(at);
        }
        return;
    }
    const unsigned parts = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u);
    InParallel(parts, [&](unsigned part) {
        // Neighbouring parts share their border, so the ranges cover all records without overlap:
        // 10 records in 4 parts split at 0, 2, 5, 7 and 10.
        const size_t from = n * part / parts, to = n * (part + 1) / parts;
        // The scratch block is raw memory, so the records are constructed in place. They are never
        // destroyed one by one, so the record type must not need its destructor run.
        for (size_t i = from; i < to; ++i) new (scratch + i) OmbrioIO::PointCloud(points[target[i]]);
    });
    // This pass overwrites points, while the first one reads them at arbitrary positions. It may
    // start only because the first InParallel call returns after all its parts are done.
    InParallel(parts, [&](unsigned part) {
        const size_t from = n * part / parts, to = n * (part + 1) / parts;
        std::copy(scratch + from, scratch + to, points.begin() + static_cast<std::ptrdiff_t>(from));
    });
    allocator.deallocate(scratch, n);
}

// Sorts points by z, ascending and stable. Heights read from a file lie on its z grid, so a
// counting sort over the grid steps gives the order; heights off the grid or too far apart
// for it take a radix sort of their bit patterns.
void SortByHeight(std::vector<OmbrioIO::PointCloud>& points, double scaleZ, double headerLow, double headerHigh)
{
    const size_t n = points.size();
    if (n < 2) return;
    std::vector<uint32_t, HugePageAllocator<uint32_t>> target(n); // position i takes record target[i]

    // Counts the grid steps above `low`, keeping each point's step; false when a height lies
    // off the grid (the step would merge heights that differ) or outside [low, high].
    const double kMostSteps = double(1 << 22);
    std::vector<uint32_t, HugePageAllocator<uint32_t>> stepOf;
    std::vector<uint32_t> counts;
    // With scaleZ 0.01, low 10 and high 10.05 there are 6 steps, and a height of 10.03 falls on
    // step 3. Its count goes into slot 4, one further along, so that a running sum later turns the
    // slots into start positions. A false return leaves counts and stepOf partly filled; the next
    // call resets counts and overwrites stepOf.
    auto countSteps = [&](double low, double high) {
        // The comparisons are negated so that a NaN scale or bound is refused as well. The limit
        // of 4,194,304 steps bounds the size of the counts table; at a scale of 0.001 it allows a
        // height range of just under 4194.304.
        if (!(scaleZ > 0) || !std::isfinite(low) || !std::isfinite(high) || !(high >= low) ||
            !((high - low) / scaleZ < kMostSteps))
            return false;
        const double inverse = 1.0 / scaleZ;
        const size_t steps = static_cast<size_t>((high - low) * inverse + 0.5) + 1;
        counts.assign(steps + 1, 0);
        stepOf.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double exact = (points[i].z - low) * inverse;
            // Rejects NaN and heights below low before the cast to size_t, which would be
            // undefined for them.
            if (!(exact > -0.5)) return false;
            const size_t nearest = static_cast<size_t>(exact + 0.5);
            // A height may lie up to a quarter step from its grid line, which absorbs rounding in
            // the stored doubles. Anything further off makes the whole count fail.
            if (nearest >= steps || std::fabs(exact - static_cast<double>(nearest)) > 0.25) return false;
            stepOf[i] = static_cast<uint32_t>(nearest);
            ++counts[nearest + 1];
        }
        return true;
    };
    // The header's bounds save a pass over the points; a header that is wrong costs the pass.
    bool counted = countSteps(headerLow, headerHigh);
    if (!counted) {
        // std::min and std::max keep the first argument when the second is NaN, so a NaN among
        // later points does not spoil the bounds. It still makes countSteps fail, and the layer
        // takes the radix sort.
        double low = points[0].z, high = points[0].z;
        for (const OmbrioIO::PointCloud& p : points) {
            low = std::min(low, p.z);
            high = std::max(high, p.z);
        }
        counted = countSteps(low, high);
    }
    if (counted) {
        // After the running sum, counts[k] is the number of points below step k, which is the
        // first position for that step. For steps {2, 0, 2} the slots become 0, 1, 1, 3: point 0
        // goes to position 1, point 1 to 0 and point 2 to 2. Walking the points in file order
        // keeps equal heights in that order.
        for (size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
        for (size_t i = 0; i < n; ++i) target[counts[stepOf[i]]++] = static_cast<uint32_t>(i);
    }
    // Assigning an empty vector gives the memory back before the radix keys or the scratch block
    // of ApplyOrder are allocated; clear() would keep it.
    stepOf = decltype(stepOf)();
    if (!counted) {
        struct Key {
            uint64_t bits;
            uint32_t index;
        };
        std::vector<Key> keys(n), spare(n);
        for (size_t i = 0; i < n; ++i) {
            double z = points[i].z;
            if (z == 0) z = 0; // -0 and +0 sort together
            uint64_t bits;
            std::memcpy(&bits, &z, sizeof bits);
            // Order-preserving map of IEEE doubles onto unsigned integers (NaN last).
            bits = (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
            keys[i] = {bits, static_cast<uint32_t>(i)};
        }
        std::vector<size_t> counts(1 << 16);
        // The lowest 16 bits are left out: heights that agree in the other 48 differ by less
        // than 2^-36 of their value, far below any LAS scale step.
        for (int shift = 16; shift < 64; shift += 16) {
            std::fill(counts.begin(), counts.end(), 0);
            for (const Key& k : keys) ++counts[(k.bits >> shift) & 0xFFFF];
            if (counts[(keys[0].bits >> shift) & 0xFFFF] == n) continue; // one digit value: nothing moves
            size_t sum = 0;
            // Turns each digit's count into the first position for that digit. The forward walk
            // below then places equal digits in their present order, which a sort from the low
            // digits up depends on.
            for (size_t& c : counts) {
                const size_t here = c;
                c = sum;
                sum += here;
            }
            for (const Key& k : keys) spare[counts[(k.bits >> shift) & 0xFFFF]++] = k;
            // After the swap the latest order is always in keys, however many of the three passes
            // were skipped.
            keys.swap(spare);
        }
        for (size_t i = 0; i < n; ++i) target[i] = keys[i].index;
    }
    ApplyOrder(points, target.data());
}

} // namespace

ScenceControl::ScenceControl()
    : QWidget(nullptr)
{
    // These entries run from 0 to 255. HeightColour divides them by 255, and entry 0 colours the
    // lowest tenth of the ramp.
    static const Rgb ramp[10] = {{255, 0, 0},    {210, 105, 30}, {255, 255, 0}, {127, 255, 0},
                                 {0, 255, 0},    {0, 255, 255},  {30, 144, 255}, {0, 0, 255},
                                 {199, 21, 133}, {25, 2, 112}};
    // Entry 0 belongs to return number 1; BuildPointColours indexes the table by return number
    // minus one.
    static const Rgb returns[5] = {{255, 0, 0}, {0, 255, 0}, {184, 134, 11}, {115, 38, 192},
                                   {0, 191, 255}};
    static const Rgb classes[11] = {{255, 255, 255}, {227, 128, 0}, {107, 142, 35}, {34, 139, 34},
                                    {64, 224, 105},  {255, 0, 0},   {127, 255, 0},  {128, 0, 255},
                                    {0, 0, 205},     {255, 69, 0},  {128, 128, 128}};
    std::copy(std::begin(ramp), std::end(ramp), RampColours);
    std::copy(std::begin(returns), std::end(returns), ReturnColours);
    std::copy(std::begin(classes), std::end(classes), ClassColours);
}

ScenceControl::~ScenceControl()
{
    // GL buffers and the texture are deleted only if the context that made them is current, so the
    // owner should make it current before destroying the scene.
    ReleaseGLObjects();
    ReleasePointLayer();
    ReleaseVectorLayer();
    ReleaseRasterLayer();
}

void ScenceControl::ChangedLevel(int) {}

// ---------------------------------------------------------------------------------------------
// Layer release

void ScenceControl::ReleasePointLayer()
{
    // Assigning empty vectors frees their memory, which clear() would not. The keys are reset
    // along with the arrays, so a later layer cannot be taken for the one these arrays were built
    // from. The GL buffers stay and are refilled by the next DrawPoints whose keys differ.
    delete PointLayer;
    PointLayer = nullptr;
    pointVertices_ = decltype(pointVertices_)();
    pointColours_ = decltype(pointColours_)();
    frontIds_ = std::vector<uint32_t>();
    frontPixels_ = std::vector<uint64_t>();
    vertexKey_ = colourKey_ = BufferKey();
}

// Buffer names mean something only in the context that made them. With no context or another one
// current, nothing is deleted and the fields stay; DrawPoints drops the old names when it meets a
// new context.
void ScenceControl::ReleaseGLObjects()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || context != bufferContext_) return;
    QOpenGLFunctions* gl = context->functions();
    if (vertexBuffer_) gl->glDeleteBuffers(1, &vertexBuffer_);
    if (colourBuffer_) gl->glDeleteBuffers(1, &colourBuffer_);
    vertexBuffer_ = colourBuffer_ = 0;
    bufferContext_ = nullptr;
    uploadedVertexKey_ = uploadedColourKey_ = BufferKey();
}

// ---------------------------------------------------------------------------------------------
// Point layer

void ScenceControl::MakeSampleIds(int count)
{
    SampleIds.clear();
    if (count <= 0) return;
    // Takes every SampleStep-th record so that the sample stays below kMaxShownPoints. For
    // 5,000,000 records the step is 3 and ids 0, 3, 6 and so on give 1,666,667 points; for exactly
    // 2,500,000 the step is 2.
    SampleStep = count / kMaxShownPoints + 1;
    SampleIds.reserve(static_cast<size_t>(count / SampleStep + 1));
    // The counter is wider than int because the last addition can pass INT_MAX when count is close
    // to it.
    for (long long id = 0; id < count; id += SampleStep) SampleIds.push_back(static_cast<int>(id));
}

// Undoes a failed LAS load and returns false. The bar may be null when the failure comes before it
// is made. The layer is released before the message box opens, because the box runs its own event
// loop and a repaint in it must not draw a half-read layer.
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

// Replaces whatever is shown with the points of a LAS file; an empty path only clears the view.
// The earlier layers go before the new file is opened, so a failed load leaves an empty scene and
// not the old one.
void ScenceControl::LoadLasFile(QString path)
{
    if (loading_) return;
    ReleaseRasterLayer();
    TableRows.clear();
    ReleaseVectorLayer();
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
    // Sample ids are ints, so a larger record count is cut to INT_MAX.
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
    loading_ = false;
    if (!read) {
        FailLoad(bar);
        return;
    }
    if (StatusBar) StatusBar->removeWidget(bar);
    delete bar;
    SampleIds = std::vector<int>();

    if (!points.empty()) {
        const size_t m = points.size();
        SortByHeight(points, header.scaleZ, header.minZ, header.maxZ);
        // The ramp runs from the 5% to the 95% height, so a few stray points do not stretch the
        // colours. It reads them by position and so needs the sort above: with 1000 points these
        // are records 950 and 50. With a single point both are record 0.
        RampHigh = static_cast<float>(points[static_cast<size_t>(m * 0.95)].z);
        RampLow = static_cast<float>(points[static_cast<size_t>(m * 0.05)].z);
        // The lowest and highest heights now come from the points that were read, in place of the
        // header's values, which remain only for an empty layer.
        PointMinZ = static_cast<float>(points.front().z);
        PointMaxZ = static_cast<float>(points.back().z);
        PointCentreZ = (RampLow + RampHigh) * 0.5f;
        // Read back through volatile: GCC 12 folds (double)(float)z to z and would keep the
        // unrounded height here.
        const volatile float highest = PointMaxZ, lowest = PointMinZ;
        HighestZ = highest;
        LowestZ = lowest;
    }
    // The new points may lie at the same address and have the same size as those just freed. The
    // raised generation still makes the buffer keys differ, so old vertices and colours are not
    // reused.
    ++colourGeneration_;
    // Must follow the height statistics, since the vertices are taken relative to PointCentreZ.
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
    // Emits isUpdate only when the mode differs from the last one announced; while ShownColourMode
    // is unset, the first mode always goes out.
    if (ShownColourMode && *ShownColourMode == mode) return;
    ShownColourMode = mode;
    emit isUpdate();
}

// The mode is recorded even without a point layer, but it is announced only when there is one.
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

// Finds the intensity range and the stretch that IntensityColour maps to black and white. Without
// points only the mode is recorded, and neither signal is sent.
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
    // When every intensity fits in a byte, the stretch is the full range found. Otherwise it runs
    // from the 5% to the 99.5% sample, so that a few very bright returns do not darken the rest:
    // with 1000 points these are samples 50 and 995 in ascending order.
    if (IntensityMax <= 255) {
        StretchLow = IntensityMin;
        StretchHigh = IntensityMax;
    } else {
        // Order statistics of the sorted intensities, without sorting them all.
        std::vector<float> values;
        values.reserve(points.size());
        for (const OmbrioIO::PointCloud& p : points) values.push_back(p.intensity);
        const size_t n = values.size();
        const size_t low = static_cast<size_t>(n * 0.05), high = static_cast<size_t>(n * 0.995);
        std::nth_element(values.begin(), values.begin() + high, values.end());
        StretchHigh = values[high];
        // After the first call everything before position high is no larger than values[high], so
        // only that front part needs searching. With a single point the range is empty and both
        // ends of the stretch are the same sample.
        std::nth_element(values.begin(), values.begin() + low, values.begin() + high);
        StretchLow = values[low];
    }
    AnnounceColourMode(2);
    // Sent on each successful call, even if the mode was already announced, because the stretch
    // may belong to a new layer.
    emit isChangedIntensity();
}

// Switches to the colours stored in the points, after bringing 16-bit values down to 0..255. If
// every point is black it warns and leaves the present mode as it was.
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
    if (!anyColour && !sixteenBit) {
        QMessageBox::warning(this, tr("RGB Mode"), tr("No RGB Color!"), QMessageBox::Ok);
        return;
    }
    // The division changes the points themselves: 65535 becomes 255. A second call then finds no
    // value of 256 or more and does not divide again. Address and size of the points stay the
    // same, so the generation is raised to have the colour array rebuilt.
    if (sixteenBit) {
        for (OmbrioIO::PointCloud& p : points) {
            p.red = static_cast<uint16_t>(p.red / 256);
            p.green = static_cast<uint16_t>(p.green / 256);
            p.blue = static_cast<uint16_t>(p.blue / 256);
        }
        ++colourGeneration_;
    }
    ColourMode = 1;
    AnnounceColourMode(1);
}

void ScenceControl::SetTreeIdColour() {}
void ScenceControl::ColourByTrees(OmbrioIO::CLASIO&) {}

// Maps a height to a 0..1 colour in ten equal bands between RampLow and RampHigh, with fixed
// colours outside them. For a ramp of 100 to 200 each band is 10 high, so 125 falls in band 2. On
// a border such as 110 the lower band wins, because it is tested first.
Rgb ScenceControl::HeightColour(double z) const
{
    const float w = (RampHigh - RampLow) * 0.1f;
    if (z > RampHigh) return {0.0981f, 0.0981f, 0.439f};
    if (z < RampLow) return {1.0f, 0.0f, 0.0f};
    // The top band is the default: rounding can put the computed end of the last band slightly
    // below RampHigh, and a height in that gap matches no band.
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

// Returns grey values from 0 to 255, unlike HeightColour and ClassColour, which return fractions.
// With a stretch of 100 to 300 an intensity of 150 gives 50 * 255 / 200 = 63.75. A stretch of zero
// width gives black for every point and avoids dividing by zero.
Rgb ScenceControl::IntensityColour(uint16_t intensity) const
{
    const float r = StretchHigh - StretchLow;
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
    // The low six bits hold the class in the older LAS point formats, and the upper bits are
    // flags. A byte of 0x42 is therefore class 2 and takes entry 1. Classes 0 and 1 share entry 0,
    // class 12 has entry 9, and codes without an entry are drawn mid-grey.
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
    // Describes what the vertex array depends on: the points' address and count, the centre and
    // the generation. Code that edits points in place has to raise colourGeneration_, as neither
    // address nor count shows the edit. Without a layer the key is the default one, which
    // ReleasePointLayer also stores.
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

ScenceControl::BufferKey ScenceControl::ColourKey(int mode) const
{
    // Starts from the vertex key for the address, size and generation, then replaces the centre
    // with the values the mode's colours depend on: the stretch for intensity, the ramp for height
    // and zeros where there is no such value. The palettes are not part of the key, so changing
    // one needs a raised generation too.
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

// Packs both keys and the layer pointer into bytes, so that two equal arrays stand for the same
// points in the same colours. The camera is not included. Fields are appended one by one because
// padding inside the key struct could hold arbitrary bytes and make equal states differ.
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
    // The centre is subtracted before the value is narrowed to float. Near 4,000,000 neighbouring
    // floats are 0.25 apart, so narrowing the raw map coordinates first would merge nearby points;
    // offsets from the centre are small enough to keep their detail.
    pointVertices_.resize(points.size() * 3);
    float* out = pointVertices_.data();
    for (const OmbrioIO::PointCloud& p : points) {
        *out++ = static_cast<float>(p.x - PointCentreX);
        *out++ = static_cast<float>(p.y - PointCentreY);
        *out++ = static_cast<float>(p.z - PointCentreZ);
    }
}

// Fills one RGBA colour per point, in the order of the points. DrawPoints checks beforehand what
// this relies on: a layer exists, and in mode 5 there is one tree colour per point. Without that
// match the writes would run past the array or leave it short.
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
    // The three helpers fit the scales of their sources: putFraction takes 0..1, put255 takes
    // 0..255 and rounds, and truncByte takes 0..255 and cuts the fraction off, so a grey of 63.75
    // becomes 63.
    auto putFraction = [&put](const Rgb& c) { put(ToByte(c.red), ToByte(c.green), ToByte(c.blue)); };
    auto put255 = [&put](const Rgb& c) { put(ToByte(c.red / 255.0f), ToByte(c.green / 255.0f), ToByte(c.blue / 255.0f)); };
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
            // The range check guards the index into the five return colours; 0 and numbers above 5
            // get a fixed pale colour.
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

// Works in three stages, each skipped when its key still matches: build the arrays in memory,
// upload them to GL buffers, then draw. A layer that has not changed therefore costs only the draw
// call. Mode 5 draws nothing unless there is exactly one tree colour for each point.
void ScenceControl::DrawPoints(int colourMode)
{
    if (!PointLayer || PointLayer->points.empty()) return;
    const size_t count = PointLayer->points.size();
    if (colourMode == 5 && TreeColours.size() != count) return;
    if (VertexKey() != vertexKey_) BuildPointVertices();
    if (ColourKey(colourMode) != colourKey_) BuildPointColours(colourMode);

    // Set before CurrentFrontPointRule reads the state, as that function refuses any size other
    // than 1.
    glPointSize(1.0f);
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return;
    QOpenGLFunctions* gl = context->functions();
    if (bufferContext_ != context) {
        // Buffers of another (or a destroyed) context cannot be used here.
        vertexBuffer_ = colourBuffer_ = 0;
        uploadedVertexKey_ = uploadedColourKey_ = BufferKey();
        gl->glGenBuffers(1, &vertexBuffer_);
        gl->glGenBuffers(1, &colourBuffer_);
        bufferContext_ = context;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // Compared with the key of the array in memory and not with the scene, because this buffer may
    // lag behind an array that was rebuilt earlier, for example by LoadLasFile.
    if (uploadedVertexKey_ != vertexKey_) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<qopengl_GLsizeiptr>(pointVertices_.size() * sizeof(float)),
                         pointVertices_.data(), GL_STATIC_DRAW);
        uploadedVertexKey_ = vertexKey_;
    }
    // While a buffer is bound, the pointer argument is an offset into it, so null means its first
    // byte.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl->glBindBuffer(GL_ARRAY_BUFFER, colourBuffer_);
    if (uploadedColourKey_ != colourKey_) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<qopengl_GLsizeiptr>(pointColours_.size()), pointColours_.data(),
                         GL_STATIC_DRAW);
        uploadedColourKey_ = colourKey_;
    }
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    // DrawVector, DrawRaster and DrawTable pass addresses in ordinary memory; with a buffer still
    // bound, GL would read those as offsets into it.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    FrontPointRule rule;
    // FrontPoints works on the vertex array in memory, which is why that array is kept after the
    // upload. The ids it leaves in frontIds_ select vertices from the bound pointers. Smaller
    // layers, and GL states the rule refuses, are drawn whole.
    if (count >= kFrontPointLayer && pointVertices_.size() == count * 3 && CurrentFrontPointRule(rule)) {
        FrontPoints(pointVertices_.data(), count, rule, frontIds_, frontPixels_);
        if (!frontIds_.empty())
            glDrawElements(GL_POINTS, static_cast<GLsizei>(frontIds_.size()), GL_UNSIGNED_INT, frontIds_.data());
    } else {
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// ---------------------------------------------------------------------------------------------
// Plan layers

void ScenceControl::Warn(const char* title, const char* text)
{
    QMessageBox::warning(this, tr(title), tr(text), QMessageBox::Ok);
}

// Also forgets which layer the arrays were built for, since a later layer could be allocated at
// the same address. Calling it without a layer does no harm, as deleting null does nothing.
void ScenceControl::ReleaseVectorLayer()
{
    delete VectorLayer;
    VectorLayer = nullptr;
    vectorVertices_ = std::vector<float>();
    vectorFirsts_ = std::vector<int>();
    vectorCounts_ = std::vector<int>();
    vectorBuiltFor_ = nullptr;
}

// The texture is deleted only in the context that made it, but its name is forgotten in any case,
// and so are the pixels it was made from.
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

// RasterCells comes from new[] in PrepareSingleBand and is owned here, hence delete[]. Clearing
// rasterBuiltFor_ matters because new cells could get the same address and would then seem to have
// their strips already.
void ScenceControl::ReleaseRasterLayer()
{
    delete RasterLayer;
    RasterLayer = nullptr;
    delete[] RasterCells;
    RasterCells = nullptr;
    rasterVertices_ = std::vector<float>();
    rasterGreys_ = std::vector<uint8_t>();
    rasterBuiltFor_ = nullptr;
    ReleaseTexture();
}

// Replaces whatever is shown with a shape file of at most one layer. Each failure releases the
// partly loaded layer before the warning opens. The earlier layers are gone by then, so a failed
// load leaves the scene empty.
void ScenceControl::LoadShapeFile(QString path)
{
    if (loading_) return;
    ReleasePointLayer();
    ReleaseRasterLayer();
    TableRows.clear();
    ReleaseVectorLayer();
    if (path.isEmpty()) return;

    VectorLayer = new OmbrioIO::CShpIO();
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
    for (int i = 0; i < VectorLayer->featureCount && !anyVertex; ++i)
        anyVertex = VectorLayer->vertexCounts && VectorLayer->vertexCounts[i] > 0;
    if (!anyVertex) {
        ReleaseVectorLayer();
        Warn("Add Shape File", "Open shape file failed!");
        return;
    }

    // The extent is used as lowest x, lowest y, highest x, highest y; the centre and the scale
    // below both rely on that order.
    const double* e = VectorLayer->firstLayerExtent;
    VectorCentreX = static_cast<float>((e[2] + e[0]) * 0.5);
    VectorCentreY = static_cast<float>((e[3] + e[1]) * 0.5);
    // The centre must be set first, because the vertices are stored relative to it.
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
    // Records the layer and centre the arrays belong to before the early return, so DrawVector
    // does not rebuild an empty result on every frame.
    vectorBuiltFor_ = VectorLayer;
    vectorBuiltX_ = VectorCentreX;
    vectorBuiltY_ = VectorCentreY;
    if (!VectorLayer || !VectorLayer->vertexCounts || !VectorLayer->vertexX || !VectorLayer->vertexY) return;
    for (int i = 0; i < VectorLayer->featureCount; ++i) {
        const unsigned int n = VectorLayer->vertexCounts[i];
        const double* xs = VectorLayer->vertexX[i];
        const double* ys = VectorLayer->vertexY[i];
        if (n == 0 || !xs || !ys) continue;
        // Firsts are counted in vertices, and each vertex takes two floats. Features of 3 and 5
        // vertices give firsts 0 and 3 with counts 3 and 5. Features without vertices were skipped
        // above and get no run.
        vectorFirsts_.push_back(static_cast<int>(vectorVertices_.size() / 2));
        vectorCounts_.push_back(static_cast<int>(n));
        for (unsigned int k = 0; k < n; ++k) {
            vectorVertices_.push_back(static_cast<float>(xs[k] - VectorCentreX));
            vectorVertices_.push_back(static_cast<float>(ys[k] - VectorCentreY));
        }
    }
}

void ScenceControl::DrawVector()
{
    if (!VectorLayer) return;
    if (vectorBuiltFor_ != VectorLayer || vectorBuiltX_ != VectorCentreX || vectorBuiltY_ != VectorCentreY)
        BuildVectorVertices();
    if (vectorVertices_.empty()) return;
    glPointSize(1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vectorVertices_.data());
    const GLsizei runs = static_cast<GLsizei>(vectorFirsts_.size());
    // Points go out in one call. Lines and polygons need one call per run, as a single strip would
    // join the end of one feature to the start of the next. GL_LINE_LOOP adds the closing edge of
    // a polygon.
    switch (VectorLayer->geometryKind) {
    case OmbrioIO::ShpPoint:
        glColor3f(0, 0, 1);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(vectorVertices_.size() / 2));
        break;
    case OmbrioIO::ShpLineString:
        glColor3f(1, 0, 0);
        for (GLsizei i = 0; i < runs; ++i) glDrawArrays(GL_LINE_STRIP, vectorFirsts_[i], vectorCounts_[i]);
        break;
    case OmbrioIO::ShpPolygon:
        glColor3f(0, 1, 0);
        for (GLsizei i = 0; i < runs; ++i) glDrawArrays(GL_LINE_LOOP, vectorFirsts_[i], vectorCounts_[i]);
        break;
    default:
        break;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

namespace {

// Samples of band 1 as floats, converted by the band's data type; values beyond the float
// range become infinities and NaN stays NaN, so the conversion is always defined.
bool ReadBandAsFloats(OmbrioIO::CRasterIO& raster, std::vector<float>& out)
{
    const int w = raster.width, h = raster.height;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int bytes = GDALGetDataTypeSizeBytes(raster.dataType);
    if (bytes <= 0 || GDALDataTypeIsComplex(raster.dataType)) return false;
    // Holds the band in its own data type, so its size follows from the type's width: 1000 by 1000
    // cells of GDT_Int16 take 2,000,000 bytes.
    std::vector<unsigned char> buffer(n * static_cast<size_t>(bytes));
    if (!raster.GetRasterGrayBlock(1, 0, 0, w, h, buffer.data())) return false;
    out.resize(n);
    auto narrow = [](double v) -> float {
        if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
        if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
        if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(v);
    };
    // The argument serves only to pass a type; its value is not used. Each case below names the
    // C++ type that matches the GDAL type of the bytes in the buffer.
    auto convert = [&](auto sample) {
        using T = decltype(sample);
        const T* in = reinterpret_cast<const T*>(buffer.data());
        for (size_t i = 0; i < n; ++i) out[i] = narrow(static_cast<double>(in[i]));
    };
    switch (raster.dataType) {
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

// Cuts off the fraction, so 12.9 gives 12 and -12.9 gives -12. Casting a double outside the int
// range is undefined, so such values are clamped: 3e9 gives INT_MAX. NaN fails the first test and
// gives INT_MIN.
int TruncToInt(double v)
{
    if (!(v > INT_MIN) || !(v < INT_MAX)) return v > 0 ? INT_MAX : INT_MIN;
    return static_cast<int>(v);
}

} // namespace

// Reads the band, finds its grey stretch and fills RasterCells. LoadRasterFile must have set the
// raster's size and centre before. On false the warning has been shown, and the caller releases
// the layer.
bool ScenceControl::PrepareSingleBand()
{
    std::vector<float> samples;
    if (!ReadBandAsFloats(*RasterLayer, samples) || samples.empty()) {
        Warn("Open Raster File", "Raster data is invalid!");
        return false;
    }
    const int w = RasterWidth, h = RasterHeight;
    const double* g = RasterLayer->geoTransform;

    // Order statistics with NaN after every number, as a full ascending sort would place them.
    std::vector<float> sorted = samples;
    // A plain < is not a valid ordering once NaN is present, and std::nth_element needs one. Here
    // NaN counts as larger than every number and equal to other NaNs.
    auto less = [](float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
    const size_t n = sorted.size();
    const size_t lowIndex = static_cast<size_t>(n * 0.05), highIndex = static_cast<size_t>(n * 0.95);
    std::nth_element(sorted.begin(), sorted.begin() + highIndex, sorted.end(), less);
    float hi = sorted[highIndex];
    // The range includes highIndex itself, so the call also holds for one sample, where both
    // indices are 0.
    std::nth_element(sorted.begin(), sorted.begin() + lowIndex, sorted.begin() + highIndex + 1, less);
    float lo = sorted[lowIndex];
    // An improper stretch value gives way to the nearest proper sample inward.
    float lowestProper = std::numeric_limits<float>::infinity(), highestProper = -lowestProper;
    for (float v : samples)
        if (IsProperValue(v)) {
            lowestProper = std::min(lowestProper, v);
            highestProper = std::max(highestProper, v);
        }
    const bool anyProper = lowestProper <= highestProper;
    // A low end of -infinity or the negative float limit moves up to the lowest proper sample. NaN
    // or an improper positive value here means that about 95% of the samples or more are unusable,
    // so the raster is refused.
    if (!IsProperValue(lo)) {
        if (!anyProper || std::isnan(lo) || lo > 0) {
            Warn("Open Raster File", "Raster data is invalid!");
            return false;
        }
        lo = lowestProper;
    }
    // NaN sorts last, so it reaches this position when more than a small share of the cells is
    // NaN. It does not count as below zero, and the highest proper sample takes its place. An
    // improper negative value means nearly all samples are improper, and the raster is refused.
    if (!IsProperValue(hi)) {
        if (!anyProper || hi < 0) {
            Warn("Open Raster File", "Raster data is invalid!");
            return false;
        }
        hi = highestProper;
    }
    RasterLow = lo;
    RasterHigh = hi;

    RasterCells = new RasterCell[n];
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            RasterCell& c = RasterCells[static_cast<size_t>(i) * w + j];
            // The GDAL geotransform gives x from g[0], g[1] per column and g[2] per row. With g[0]
            // = 500000, g[1] = 2, g[2] = 0 and a centre of 501000, column 100 lands at -800.
            // Positions are kept as whole units.
            c.X = TruncToInt(g[0] + g[1] * j + g[2] * i - RasterCentreX);
            c.Y = TruncToInt(g[3] + g[4] * j + g[5] * i - RasterCentreY);
            c.Value = samples[static_cast<size_t>(i) * w + j];
            // Stretches lo..hi over 0..255: with lo 10 and hi 60 a value of 35 gives 25 * 255 / 50
            // = 127.5, stored as 127. NaN is drawn black. Equal ends are handled before the
            // division, which would otherwise be by zero.
            if (std::isnan(c.Value) || c.Value < lo)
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

// Reads the first three bands as red, green and blue bytes into texturePixels_. No GL call is
// needed to build it; DrawRaster uploads the pixels later. The old texture is released only after
// the read has succeeded.
bool ScenceControl::LoadRasterTexture(QString path)
{
    // The picture comes from GDAL: Qt's image readers may lack the raster's format.
    OmbrioIO::CRasterIO raster;
    std::vector<uint8_t> rgb;
    bool read = raster.LoadFile(path.toStdString()) && raster.bandCount >= 3 && raster.dataset;
    const int w = read ? raster.width : 0, h = read ? raster.height : 0;
    if (read) {
        rgb.resize(static_cast<size_t>(w) * h * 3);
        int bands[3] = {1, 2, 3};
        // The spacings ask GDAL for interleaved pixels: 3 bytes from pixel to pixel, w * 3 from
        // row to row and 1 from band to band.
        read = raster.dataset->RasterIO(GF_Read, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, bands, 3,
                                        static_cast<GSpacing>(w) * 3, 1, nullptr) == CE_None;
    }
    if (!read) {
        Warn("Load DEM Texture", "Could not read image file, using single-color instead.");
        return false;
    }
    ReleaseTexture();
    texturePixels_.resize(static_cast<size_t>(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        // GL takes the first row of a texture as its bottom, while the raster's first row is read
        // as the top.
        const uint8_t* in = rgb.data() + static_cast<size_t>(h - 1 - row) * w * 3; // bottom row first
        uint8_t* out = texturePixels_.data() + static_cast<size_t>(row) * w * 4;
        for (int x = 0; x < w; ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            // The fourth byte makes every row a multiple of four bytes, which fits the unpack
            // alignment of 4 set in DrawRaster.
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
    // The product is formed in long long, as two int sizes could overflow. The limit is on the
    // total number of cells, so 1000 by 4000 still loads.
    if (static_cast<long long>(w) * h > 4000000) {
        ReleaseRasterLayer();
        Warn("Add Raster File",
             "Cannot open file! This version does not support Raster file larger than 2000*2000 pixels.");
        return;
    }
    RasterWidth = w;
    RasterHeight = h;
    const double* g = RasterLayer->geoTransform;
    // The corner opposite the origin, found by applying the geotransform to column w and row h.
    // The centre lies halfway between the two corners.
    const double farX = g[0] + g[1] * w + g[2] * h, farY = g[3] + g[4] * w + g[5] * h;
    RasterCentreX = static_cast<float>((RasterLayer->originX + farX) * 0.5);
    RasterCentreY = static_cast<float>((RasterLayer->originY + farY) * 0.5);

    if (RasterLayer->bandCount == 1) {
        // Uses the centre set above to place the cells, so the centre has to be computed first.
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
        // A three-band raster is shown in pixel units and not map units, so the map centre set
        // above is replaced by half the size in whole pixels: a width of 501 gives 250.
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

void ScenceControl::BuildRasterStrips()
{
    rasterVertices_.clear();
    rasterGreys_.clear();
    // Set before the early returns: with cells present, empty strips that are marked as built tell
    // DrawRaster to draw cell by cell.
    rasterBuiltFor_ = RasterCells;
    const int w = RasterWidth, h = RasterHeight;
    if (!RasterCells || w < 2 || h < 2) return;
    const double* g = RasterLayer->geoTransform;
    if (g[2] != 0 || g[4] != 0) return; // rotated rasters are drawn cell by cell
    // Row i: vertices (X of column j, Y of row i) and (X of column j, Y of row i + 1), so the
    // strip's quad j spans cell (i, j) to cell (i + 1, j + 1); flat shading takes the quad's
    // colour from its last vertex.
    rasterVertices_.resize(static_cast<size_t>(h - 1) * w * 4);
    // Two vertices per column and four bytes per vertex, preset to 255 so that alpha is already
    // opaque and only the greys need writing.
    rasterGreys_.assign(static_cast<size_t>(h - 1) * w * 2 * 4, 255);
    float* v = rasterVertices_.data();
    uint8_t* c = rasterGreys_.data();
    for (int i = 0; i + 1 < h; ++i) {
        const RasterCell* row = RasterCells + static_cast<size_t>(i) * w;
        const RasterCell* next = row + w;
        for (int j = 0; j < w; ++j) {
            *v++ = static_cast<float>(row[j].X);
            *v++ = static_cast<float>(row[j].Y);
            *v++ = static_cast<float>(next[j].X);
            *v++ = static_cast<float>(next[j].Y);
            // Quad j - 1 is complete only with the second vertex of column j, so its grey is
            // stored there. The pair at column 0 closes no quad, and its value is not used for
            // one.
            const uint8_t grey = j > 0 ? row[j - 1].Grey : 0;
            c[4] = c[5] = c[6] = grey; // second vertex of the pair closes quad j - 1
            c += 8;
        }
    }
}

// Draws one band as grey quads and three bands as a single textured quad. The texture path needs
// the pixels from LoadRasterTexture; the grey path needs RasterCells.
void ScenceControl::DrawRaster()
{
    if (!RasterLayer) return;
    const int w = RasterWidth, h = RasterHeight;
    if (RasterLayer->bandCount == 1) {
        if (!RasterCells) return;
        if (rasterBuiltFor_ != RasterCells) BuildRasterStrips();
        if (!rasterVertices_.empty()) {
            // Flat shading gives each quad the one grey held by its last vertex; smooth shading
            // would blend in the preset white of the others. The default is restored after the
            // strips.
            glShadeModel(GL_FLAT);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, rasterVertices_.data());
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, rasterGreys_.data());
            // Each row is its own strip of w * 2 vertices. With w = 3, row 1 starts at vertex 6
            // and its 6 vertices make 2 quads.
            for (int i = 0; i + 1 < h; ++i) glDrawArrays(GL_QUAD_STRIP, i * w * 2, w * 2);
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
            glShadeModel(GL_SMOOTH);
            return;
        }
        for (int i = 0; i + 1 < h; ++i)
            for (int j = 0; j + 1 < w; ++j) {
                const RasterCell& a = RasterCells[static_cast<size_t>(i) * w + j];
                const RasterCell& b = RasterCells[static_cast<size_t>(i + 1) * w + j + 1];
                glColor3ub(a.Grey, a.Grey, a.Grey);
                glRectf(static_cast<float>(a.X), static_cast<float>(a.Y), static_cast<float>(b.X),
                        static_cast<float>(b.Y));
            }
    } else if (RasterLayer->bandCount == 3) {
        if (texturePixels_.empty()) return;
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context) return;
        // The texture is made at the first draw, when a context is sure to be current. The pixels
        // stay in memory so that a new context can get its own copy.
        if (TextureId == 0 || textureContext_ != context) {
            GLuint id = 0;
            glGenTextures(1, &id);
            TextureId = id;
            textureContext_ = context;
            glBindTexture(GL_TEXTURE_2D, id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureWidth_, textureHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texturePixels_.data());
        }
        // With an RGB texture, decal mode shows the texture's colour alone, so a colour left over
        // from earlier drawing does not tint the picture.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, TextureId);
        // The columns' quad strips together form one quad with linear texture coordinates.
        const float x0 = -RasterCentreX, x1 = static_cast<float>(w) - RasterCentreX;
        const float y0 = -RasterCentreY, y1 = static_cast<float>(h - 1) - RasterCentreY;
        // The quad is h - 1 units high, so it shows only that share of the texture and keeps one
        // texel per unit of height: with 100 rows t1 is 0.99.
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

// Reads a comma-separated table whose columns the user picks in a dialog; an empty path only
// clears the rows. The other layers are released only once the dialog is accepted. After a cancel,
// or when the file does not open, rows from an earlier table are centred and shown again.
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
        dialog.InitComboBoxes();
        if (dialog.exec() == QDialog::Accepted) {
            TableKind = dialog.TableType;
            const int xi = dialog.XIndex, yi = dialog.YIndex;
            // Only circle tables (kind 1) have a diameter column; -1 stands for none.
            const int ri = TableKind == 1 ? dialog.RIndex : -1;
            TableRows.clear();
            ReleasePointLayer();
            ReleaseRasterLayer();
            ReleaseVectorLayer();
            // A circle becomes 25 vertices and a point only one, so circle tables get the lower
            // limit.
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

    // The bounds start from the first row and not from zero, which would pull the centre of a
    // distant table towards the origin. The check above ensures there is a first row.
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
        // A circle takes 25 vertices of two floats each, hence 50 floats per row. DrawTable
        // divides by the same 50 to get the number of circles.
        tableVertices_.reserve(rows.size() * 50);
        for (const TableRow& r : rows) {
            const float radius = r.Diameter * 0.5f;
            const float x = static_cast<float>(r.X), y = static_cast<float>(r.Y);
            for (int k = 0; k < 25; ++k) {
                // 25 steps of 0.2512 come to 6.28, just short of a full turn, and GL_LINE_LOOP
                // draws the last side. A diameter of 4 gives radius 2, so vertex 0 lies 2 units to
                // the right of the row's position.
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
    BufferKey key;
    key.data = rows.data();
    key.size = rows.size();
    key.mode = TableKind;
    key.a = TableCentreX;
    key.b = TableCentreY;
    // A new table can occupy the same memory with the same number of rows. Mixing in the first x
    // and the last y lets the key differ in that case too.
    key.generation = static_cast<unsigned>(rows.front().X * 1000.0) ^ static_cast<unsigned>(rows.back().Y * 1000.0);
    // The empty test covers the first draw and any case where the key matches but no vertices are
    // held.
    if (key != tableKey_ || tableVertices_.empty()) {
        BuildTableVertices(rows);
        tableKey_ = key;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, tableVertices_.data());
    if (TableKind == 1) {
        glColor3f(0.0f, 0.8f, 0.5f);
        const GLsizei loops = static_cast<GLsizei>(tableVertices_.size() / 50);
        for (GLsizei i = 0; i < loops; ++i) glDrawArrays(GL_LINE_LOOP, i * 25, 25);
    } else {
        glPointSize(3.0f);
        glColor3ub(255, 0, 0);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(tableVertices_.size() / 2));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

void ScenceControl::ShowOverlap() {}
void ScenceControl::DrawOverlap() {}


// ---------------------------------------------------------------------------------------------
// Scale

float ScenceControl::ComputeScale(float minX, float minY, float maxX, float maxY) const
{
    const float dx = std::fabs(maxX - minX);
    const float dy = std::fabs(maxY - minY);
    // A layer of zero extent (one point, or all at one place) would get an infinite scale
    // and draw nothing: keep it at 1.
    if (!(dx > 0) && !(dy > 0)) return 1.0f;
    // The larger side decides: it is scaled to 900 units if it is the height and to 1000 if it is
    // the width. A layer 500 wide and 300 high gets 1000 / 500 = 2, and one 300 wide and 450 high
    // gets 900 / 450 = 2. Equal sides count as width.
    return dy > dx ? 900.0f / dy : 1000.0f / dx;
}

void ScenceControl::SetScaleRate(float scale)
{
    // An unchanged scale is not sent again; the first call always emits, as ShownScaleRate is
    // still unset.
    if (ShownScaleRate && *ShownScaleRate == scale) return;
    ShownScaleRate = scale;
    emit isScaleRateChanged(scale);
}

// True for finite values strictly inside the float range. The limits themselves fail because
// rasters often use them to mark cells without data; infinities fail as well, and so does NaN, for
// which both comparisons are false.
bool ScenceControl::IsProperValue(float value)
{
    const float top = std::numeric_limits<float>::max();
    return value > -top && value < top;
}
