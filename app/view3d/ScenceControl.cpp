// The scene model: construction, layer release and the plan scale. Loading, colouring and
// drawing live in the files named after the layers they serve.
#include "ScenceControl.h"

#include "LASIO.h"
#include "RasterIO.h"
#include "ShpIO.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>
#include <limits>

ScenceControl::ScenceControl()
    : QWidget(nullptr)
{
    static const Rgb ramp[10] = {{255, 0, 0},    {210, 105, 30}, {255, 255, 0}, {127, 255, 0},
                                 {0, 255, 0},    {0, 255, 255},  {30, 144, 255}, {0, 0, 255},
                                 {199, 21, 133}, {25, 2, 112}};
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
    delete PointLayer;
    PointLayer = nullptr;
    pointVertices_ = decltype(pointVertices_)();
    pointColours_ = decltype(pointColours_)();
    frontIds_ = std::vector<uint32_t>();
    frontPixels_ = std::vector<uint64_t>();
    vertexKey_ = colourKey_ = BufferKey();
}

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
// Scale

float ScenceControl::ComputeScale(float minX, float minY, float maxX, float maxY) const
{
    const float dx = std::fabs(maxX - minX);
    const float dy = std::fabs(maxY - minY);
    // A layer of zero extent (one point, or all at one place) would get an infinite scale
    // and draw nothing: keep it at 1.
    if (!(dx > 0) && !(dy > 0)) return 1.0f;
    return dy > dx ? 900.0f / dy : 1000.0f / dx;
}

void ScenceControl::SetScaleRate(float scale)
{
    if (ShownScaleRate && *ShownScaleRate == scale) return;
    ShownScaleRate = scale;
    emit isScaleRateChanged(scale);
}

bool ScenceControl::IsProperValue(float value)
{
    const float top = std::numeric_limits<float>::max();
    return value > -top && value < top;
}
