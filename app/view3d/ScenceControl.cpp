#include "ScenceControl.h"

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

ScenceControl::~ScenceControl() = default;

void ScenceControl::ChangedLevel(int) {}

void ScenceControl::LoadLasFile(QString) {}
void ScenceControl::SetHeightColour() {}
void ScenceControl::SetRgbColour() {}
void ScenceControl::SetIntensityColour() {}
void ScenceControl::SetReturnColour() {}
void ScenceControl::SetClassColour() {}
void ScenceControl::SetTreeIdColour() {}
void ScenceControl::ColourByTrees(OmbrioIO::CLASIO&) {}
void ScenceControl::LoadShapeFile(QString) {}
void ScenceControl::LoadRasterFile(QString) {}
void ScenceControl::LoadTableFile(QString) {}
bool ScenceControl::LoadRasterTexture(QString) { return false; }
void ScenceControl::ShowOverlap() {}
void ScenceControl::DrawPoints(int) {}
void ScenceControl::DrawVector() {}
void ScenceControl::DrawRaster() {}
void ScenceControl::DrawTable(const std::vector<TableRow>&) {}
void ScenceControl::DrawOverlap() {}

Rgb ScenceControl::HeightColour(double) const { return {}; }
Rgb ScenceControl::IntensityColour(uint16_t) const { return {}; }
Rgb ScenceControl::ClassColour(uint8_t) const { return {}; }

float ScenceControl::ComputeScale(float minX, float minY, float maxX, float maxY) const
{
    const float dx = std::fabs(maxX - minX);
    const float dy = std::fabs(maxY - minY);
    if (dx == 0 && dy == 0) return 1.0f;
    return dy > dx ? 900.0f / dy : 1000.0f / dx;
}

void ScenceControl::SetScaleRate(float scale)
{
    if (ShownScaleRate && *ShownScaleRate == scale) return;
    ShownScaleRate = scale;
    emit isScaleRateChanged(scale);
}

void ScenceControl::MakeSampleIds(int) {}

bool ScenceControl::IsProperValue(float value)
{
    const float top = std::numeric_limits<float>::max();
    return value > -top && value < top;
}

void ScenceControl::AnnounceColourMode(int mode)
{
    if (ShownColourMode && *ShownColourMode == mode) return;
    ShownColourMode = mode;
    emit isUpdate();
}

void ScenceControl::ReleasePointLayer() {}
void ScenceControl::ReleaseVectorLayer() {}
void ScenceControl::ReleaseRasterLayer() {}
void ScenceControl::InvalidatePointBuffers() {}
