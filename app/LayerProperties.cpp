// The Properties dock: the facts of one data file, and the test whether a file can be opened.
#include "MainWindow.h"

#include "LASIO.h"
#include "LasWkt.h"
#include "LayerPropertyText.h"
#include "RasterIO.h"
#include "ShpIO.h"
#include "ui_MainWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <ogrsf_frmts.h>

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

// Format 'f' does not switch to an exponent: 1234567.891 gives 1234567.89.
QString Fixed2(double value) { return QString::number(value, 'f', 2); }
// Scale factors are small powers of ten and their multiples: enough significant digits that
// 0.00025 shows as such.
QString ScaleText(double value) { return QString::number(value, 'g', 12); }
// Keeps the low 32 bits and reads them as signed: 65535 stays 65535, 3000000000 becomes
// -1294967296.
QString Signed(long long value) { return QString::number(int32_t(uint32_t(value))); }
// The same low 32 bits without a sign, so -1 becomes 4294967295.
QString Unsigned(long long value) { return QString::number(uint32_t(value)); }

// Like the other three readers, replaces rows only after the file has been read; on false, rows is
// as it was passed in. The order of the list is the order in the table.
bool LasRows(const QString& path, Rows& rows)
{
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(path.toLocal8Bit().toStdString())) return false;
    const OmbrioIO::PointHeader& h = las.header;
    const std::string wkt = OmbrioIO::LasWkt(h);
    QStringList returns;
    // One number for each return, joined by spaces into a single cell below.
    for (auto count : h.pointRecordsByReturn) returns << Signed(count);
    rows = {
        {"File", path},
        {"Version", QString("%1.%2").arg(int(h.versionMajor)).arg(int(h.versionMinor))},
        {"Source ID", Unsigned(h.fileSourceId)},
        {"Reserved", Signed(h.reserved)},
        {"Project ID", GuidText(h.projectId.data())},
        {"System ID", HeaderText(h.systemId)},
        {"Generating Software", HeaderText(h.softwareId)},
        {"File Creation Day/Year", QString("%1/%2").arg(Signed(h.creationDOY), Signed(h.creationYear))},
        {"Header Byte Size", Signed(h.headerSize)},
        {"Data Offset", Unsigned(h.dataOffset)},
        {"Header Padding", Signed(h.headerPadding)},
        {"Point Data Format", Signed(h.dataFormatId)},
        {"Number of Point Records", Signed(h.pointRecordsCount)},
        {"Compressed", h.compressed ? "True" : "False"},
        {"Number of Points by Return", returns.join(' ')},
        {"Scale Factor X", ScaleText(h.scaleX)},
        {"Scale Factor Y", ScaleText(h.scaleY)},
        {"Scale Factor Z", ScaleText(h.scaleZ)},
        {"Offset X", Fixed2(h.offsetX)},
        {"Offset Y", Fixed2(h.offsetY)},
        {"Offset Z", Fixed2(h.offsetZ)},
        {"Min X", Fixed2(h.minX)},
        {"Min Y", Fixed2(h.minY)},
        {"Min Z", Fixed2(h.minZ)},
        {"Max X", Fixed2(h.maxX)},
        {"Max Y", Fixed2(h.maxY)},
        {"Max Z", Fixed2(h.maxZ)},
        {"Spatial Reference", wkt.empty() ? QStringLiteral("NONE") : QString::fromStdString(wkt)},
    };
    return true;
}

// Describes the first layer only; a loaded file without one still gets its rows, with the geometry
// Unknown.
bool ShapeRows(const QString& path, Rows& rows)
{
    OmbrioIO::CShpIO shp;
    if (!shp.LoadFile(path.toLocal8Bit().toStdString())) return false;
    // The geometry is named from OGR's own type, so kinds the reader does not code show as such.
    QString geometry = "Unknown";
    if (OGRLayer* layer = shp.GetLayerByIndex(0)) {
        // wkbFlatten folds the Z and M variants into the plain type, so a 3D point is named Point
        // too. Multi-part types are not listed: a multipolygon stays Unknown.
        switch (wkbFlatten(layer->GetGeomType())) {
        case wkbPoint: geometry = "Point"; break;
        case wkbLineString: geometry = "Line"; break;
        case wkbPolygon: geometry = "Polygon"; break;
        default: break;
        }
    }
    rows = {
        {"File", path},
        {"Geometry Type", geometry},
        {"Spatial Reference", Local8Bit(shp.firstLayerWkt)},
        {"Min X", Fixed2(shp.firstLayerExtent[0])},
        {"Min Y", Fixed2(shp.firstLayerExtent[1])},
        {"Max X", Fixed2(shp.firstLayerExtent[2])},
        {"Max Y", Fixed2(shp.firstLayerExtent[3])},
    };
    return true;
}

bool RasterRows(const QString& path, Rows& rows)
{
    OmbrioIO::CRasterIO raster;
    if (!raster.LoadFile(path.toLocal8Bit().toStdString())) return false;
    // The pixel height is negated because north-up rasters store it as negative: -0.5 is shown as
    // 0.50.
    rows = {
        {"File", path},
        {"Driver", QString::fromStdString(raster.GetDriver())},
        {"Width", QString::number(raster.width)},
        {"Height", QString::number(raster.height)},
        {"BandCount", QString::number(raster.bandCount)},
        {"Data Type", DataTypeName(int(raster.dataType))},
        {"Spatial Reference", Local8Bit(raster.projection)},
        {"Upper Left X", Fixed2(raster.originX)},
        {"Upper Left Y", Fixed2(raster.originY)},
        {"X Pixel Size", Fixed2(raster.pixelWidth)},
        {"Y Pixel Size", Fixed2(-raster.pixelHeight)},
    };
    return true;
}

// Counts lines without parsing them. The lines a,b,c then 1,2,3 then 4,5,6, with no break after
// the last, count as 3 and give Row Count 2 and Column Count 3.
bool TableRows(const QString& path, Rows& rows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const long long lines = CountLines(file);
    // An empty file has no header line and is refused; it would otherwise show a row count of -1.
    if (lines <= 0) return false;
    // Counting has read to the end, so go back for the header.
    file.seek(0);
    // readLine keeps the line break; the loop below cuts it, both characters of a CR LF pair
    // included.
    QByteArray first = file.readLine();
    while (first.endsWith('\n') || first.endsWith('\r')) first.chop(1);
    rows = {
        {"File", path},
        {"Row Count", QString::number(lines - 1)}, // the first line holds the field names
        {"Column Count", QString::number(QString::fromLocal8Bit(first).split(',').size())},
    };
    return true;
}

} // namespace

// Collects all facts before it touches the table, so a file that cannot be read leaves the dock as
// it was and gives false.
bool MainWindow::ShowLayerProperties(QString path)
{
    if (path.isEmpty()) return false;
    Rows rows;
    bool read = false;
    switch (KindOfFile(path)) {
    case LayerKind::Las: read = LasRows(path, rows); break;
    case LayerKind::Vector: read = ShapeRows(path, rows); break;
    case LayerKind::Table: read = TableRows(path, rows); break;
    case LayerKind::Raster: read = RasterRows(path, rows); break;
    }
    if (!read) {
        // The message boxes stay short; the Output log says which file and why.
        if (KindOfFile(path) == LayerKind::Las)
            Log(tr("Refused %1: %2").arg(path, QString::fromStdString(OmbrioIO::LastLasError())));
        return false;
    }
    QTableWidget* table = ui->tableWidget;
    // The constructor starts the columns stretched; from the first file shown, the user can drag
    // their widths.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Also drops the surplus rows of a longer list shown before: 28 for a point file, then 7 for a
    // shape file.
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* cell = new QTableWidgetItem(c == 0 ? rows[r].first : rows[r].second);
            cell->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the cell and deletes the one it replaces.
            table->setItem(r, c, cell);
        }
    }
    return true;
}
