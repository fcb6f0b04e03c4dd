// The scene model's segmentation overlap display: a canopy height raster in grey with the
// tree tops of a segmentation table on it.
#include "ScenceControl.h"

#include "Overlap.h"
#include "RasterIO.h"

#include <QFile>
#include <QTextStream>
#include <QtOpenGL/qgl.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char* const kOverlapTitle = "Segmentation Overlap Tool";

// Samples at or beyond these are no-data whatever the band declares.
constexpr float kNoDataBound = 10000000.0f;

// The order of the tests matters: no-data, NaN and samples at the bound leave as black first, so a
// huge positive filler does not reach the v > high case and turn white. The rest is stretched
// linearly and truncated: with low 2 and high 22, a sample of 12 gives 10 * 255 / 20 = 127.5,
// stored as 127.
uint8_t OverlapGrey(const RasterCell& cell, float low, float high)
{
    const float v = cell.Value;
    if (cell.NoData || std::isnan(v) || v <= -kNoDataBound || v >= kNoDataBound || v < low) return 0;
    if (v > high) return 255;
    // With low equal to high only v == low gets this far, so the divisor 1 gives grey 0 where a
    // plain division would be 0 / 0.
    const float range = high - low == 0 ? 1.0f : high - low;
    return static_cast<uint8_t>(std::min(255.0f, (v - low) * 255 / range));
}

} // namespace

// Works in stages: the dialog, the table into TableRows, the raster with its frame and cells, then
// the shared origin and the scale. DisplayMode changes last, so an early return leaves the view in
// its former mode.
void ScenceControl::ShowOverlap()
{
    if (loading_) return;
    QString csvPath, chmPath;
    int xIndex = -1, yIndex = -1;
    {
        auto dialog = std::make_unique<Overlap>(nullptr);
        dialog->rasterList = OverlapRasters;
        dialog->tableList = OverlapTables;
        dialog->InitComboBoxes();
        if (dialog->exec() != QDialog::Accepted) return;
        csvPath = dialog->csvPath;
        chmPath = dialog->chmPath;
        xIndex = dialog->xIndex;
        yIndex = dialog->yIndex;
    }
    // TableKind still holds the type chosen for the last table loaded. DrawOverlap shows the rows
    // as points, so a circle table stops the operation here, before a layer is touched.
    if (TableKind != 0) {
        Warn(kOverlapTitle, "Please select point type!");
        return;
    }
    if (csvPath.isEmpty()) return;

    TableRows.clear();
    QFile file(csvPath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        if (in.readLine().split(QLatin1Char(',')).size() < 3) return;
        // A short row, or one without the chosen columns, ends the whole operation.
        const TableRowsRead read = ReadTableRows(in, xIndex, yIndex, -1, 2500000, TableRows);
        if (read == TableRowsRead::ShortRow) return;
        if (read == TableRowsRead::TooMany) {
            Warn(kOverlapTitle, "Cannot open Table file! Cannot open Table file! This version does not support table "
                                "file containing more than 2,500,000 points which it's data type is point type.");
            return;
        }
    }
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!TableRows.empty()) {
        // Seeded from the first row: starting from 0 would stretch the extent to the map origin,
        // far away from typical map coordinates.
        minX = maxX = static_cast<float>(TableRows.front().X);
        minY = maxY = static_cast<float>(TableRows.front().Y);
        for (const TableRow& r : TableRows) {
            const float x = static_cast<float>(r.X), y = static_cast<float>(r.Y);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }

    ReleaseRasterLayer();
    if (chmPath.isEmpty()) return;
    RasterLayer = new OmbrioIO::CRasterIO();
    if (!RasterLayer->LoadFile(chmPath.toStdString())) {
        ReleaseRasterLayer();
        Warn("Warning", "Read  Raster data  Failed!");
        return;
    }
    // Tops are placed by rows and columns taken as south and east.
    const std::string refusal = OmbrioIO::NorthUpRefusal(chmPath.toStdString(), RasterLayer->geoTransform);
    if (!refusal.empty()) {
        ReleaseRasterLayer();
        Warn(kOverlapTitle, refusal.c_str());
        return;
    }
    // Widened before multiplying, since the product of two large int sides could overflow. The
    // limit is on the cell count, so 4000 x 1000 still passes.
    if (static_cast<long long>(RasterLayer->width) * RasterLayer->height > 4000000) {
        ReleaseRasterLayer();
        Warn("Add Raster File", "Cannot open file! This version does not support Raster file larger than 2000*2000 pixels.");
        return;
    }
    double farX = 0, farY = 0;
    // Has to precede PrepareSingleBand, which takes the raster size and centre from the members
    // set here.
    SetRasterFrame(farX, farY);
    if (RasterLayer->bandCount != 1) {
        ReleaseRasterLayer();
        Warn("Open Raster File", "This Version only Support one band of Raster File !");
        return;
    }
    if (!PrepareSingleBand()) {
        ReleaseRasterLayer();
        return;
    }

    // Both layers share the raster's origin, so the tops fall on their crowns and the
    // view's readout adds back the right centre.
    TableCentreX = RasterCentreX;
    TableCentreY = RasterCentreY;
    // The tops' extent decides the scale when there are any; the raster's own corners serve only
    // for an empty table.
    if (TableRows.empty())
        ScaleRate = ComputeScale(static_cast<float>(RasterLayer->originX), static_cast<float>(RasterLayer->originY),
                                 static_cast<float>(farX), static_cast<float>(farY));
    else
        ScaleRate = ComputeScale(minX, minY, maxX, maxY);
    SetScaleRate(ScaleRate);
    DisplayMode = 4;
}

void ScenceControl::BuildOverlapStrips()
{
    // Recorded even if BuildStrips leaves the arrays empty, as it does for a rotated raster;
    // otherwise DrawOverlap would try the build again on every frame.
    overlapBuiltFor_ = RasterCells;
    const float low = RasterLow, high = RasterHigh;
    BuildStrips(true,
                [low, high](const RasterCell& cell, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = OverlapGrey(cell, low, high); },
                overlapVertices_, overlapGreys_);
}

void ScenceControl::DrawOverlap()
{
    if (TableRows.empty() && RasterCells) {
        delete[] RasterCells;
        RasterCells = nullptr;
        overlapVertices_ = std::vector<float>();
        overlapGreys_ = std::vector<uint8_t>();
        // Both keys compare addresses, and a later cell array may be allocated where this one was,
        // so a key left behind could pass off old strips as current.
        overlapBuiltFor_ = nullptr;
        rasterBuiltFor_ = nullptr;
    }
    if (!RasterLayer || !RasterCells) return;

    const int w = RasterWidth, h = RasterHeight;
    if (overlapBuiltFor_ != RasterCells) BuildOverlapStrips();
    if (!overlapVertices_.empty()) {
        DrawStrips(overlapVertices_, overlapGreys_);
    } else {
        const double* g = RasterLayer->geoTransform;
        for (int i = 0; i + 1 < h; ++i)
            for (int j = 0; j + 1 < w; ++j) {
                const uint8_t grey = OverlapGrey(RasterCells[static_cast<size_t>(i) * w + j], RasterLow, RasterHigh);
                glColor3ub(grey, grey, grey);
                glRectf(static_cast<float>(g[0] + g[1] * j + g[2] * i - RasterCentreX),
                        static_cast<float>(g[3] + g[4] * j + g[5] * i - RasterCentreY),
                        static_cast<float>(g[0] + g[1] * (j + 1) + g[2] * (i + 1) - RasterCentreX),
                        static_cast<float>(g[3] + g[4] * (j + 1) + g[5] * (i + 1) - RasterCentreY));
            }
    }
    // DrawTable picks points or circles by TableKind; it runs after the raster so that the tops
    // are drawn over the grey.
    TableKind = 0;
    DrawTable(TableRows);
}
