/*
 * Exports LAS files to point shapefiles, with the coordinate system written beside each. OK hands
 * over to the base class's Run, and the overrides here supply the size check, the conversion of
 * one input, the failure text and the closing step. Conversion writes the shapefile first and the
 * .prj after it, and an input whose header yields no coordinate system gets no .prj.
 */
#include "LasToVector.h"

#include <QFileInfo>
#include <QSaveFile>

#include <ogr_spatialref.h>

#include <algorithm>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LasExport.h"
#include "LasWkt.h"
#include "ToolFrame.h"

#include "ui_LasToVector.h"

using namespace tool_frame;

namespace {
ToolDialog::Settings VectorSettings()
{
    ToolDialog::Settings s;
    s.title = "LasToVector";
    s.suffix = "_LasToVector";
    s.extension = ".shp";
    s.outputCaption = "OutPut Path";
    s.outputFilter = "ESRI Shp File(*.shp)";
    s.noInputText = "Please add Las File!";
    s.clearOutputWithoutInputs = false;
    s.refuseNamelessPick = true;
    return s;
}

// The coordinate system beside a shapefile, in the ESRI form its readers expect.
bool WritePrj(const QString& shp, const std::string& wkt)
{
    OGRSpatialReference srs;
    if (srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return false;
    char* text = nullptr;
    const char* const options[] = {"FORMAT=WKT1_ESRI", nullptr};
    const bool exported = srs.exportToWkt(&text, options) == OGRERR_NONE && text;
    // The text is copied before CPLFree releases the buffer that GDAL allocated.
    const QByteArray bytes = exported ? QByteArray(text) : QByteArray();
    CPLFree(text);
    if (!exported) return false;
    const QFileInfo info(shp);
    // completeBaseName cuts only at the last dot, so a.b.shp gets a.b.prj.
    QSaveFile file(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".prj"));
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier .prj as it
    // was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
} // namespace

LasToVector::LasToVector(QWidget* parent) : PointExportDialog(parent, VectorSettings()), ui(new Ui::LasToVector)
{
    ui->setupUi(this);
    AttachExport();
}

LasToVector::~LasToVector() { delete ui; }

void LasToVector::on_Ok_clicked() { Run(); }

// For 1000 points with fields "xyz" a record takes 1 + 3 * 24 = 73 bytes, the 1 being the dBASE
// deletion flag. The .dbf then makes 32 + 96 + 1 + 73000 + 1 = 73130 bytes and the .shp 100 +
// 44000 = 44100, so 73130 is returned. Letters that name no field add nothing.
uint64_t LasToVector::ShapefileBytes(uint64_t points, const QString& fields)
{
    // Field widths as the export defines them: reals 24, the class bits 60, integers 10.
    uint64_t record = 1, fieldCount = 0;
    for (const QChar c : fields) {
        const char l = c.toLatin1();
        if (!QByteArray("xyztiarcunRGBped").contains(l)) continue;
        ++fieldCount;
        record += l == 'x' || l == 'y' || l == 'z' || l == 't' ? 24 : l == 'c' ? 60 : 10;
    }
    const uint64_t shp = 100 + points * (8 + 36); // record header and a PointZ with its measure
    const uint64_t dbf = 32 + 32 * fieldCount + 1 + points * record + 1;
    return std::max(shp, dbf);
}

bool LasToVector::CheckInputs(const QStringList& inputs)
{
    const QString fields = FieldString();
    for (const QString& in : inputs) {
        OmbrioIO::CLASIO las;
        // An input that does not load passes here and fails later in Convert. At 44 bytes a point
        // the .shp alone allows 48806444 points; wide records lower that through the .dbf.
        if (las.LoadFile(Narrow(in)) && ShapefileBytes(las.header.pointRecordsCount, fields) > kShapefileLimit) {
            Warn(tr("%1 has too many points for a shapefile!").arg(in));
            return false;
        }
    }
    return true;
}

bool LasToVector::Convert(const QString& input, const QString& output, const QString& fields, CProcessDlg& progress)
{
    if (!OmbrioIO::LAS2Shp(Narrow(input), fields.toStdString(), Narrow(output), &progress)) return false;
    OmbrioIO::CLASIO las;
    if (!las.LoadFile(Narrow(input))) return false;
    const std::string wkt = OmbrioIO::LasWkt(las.header);
    // An empty WKT counts as success, but a .prj that cannot be written fails the conversion even
    // though the shapefile was already exported.
    return wkt.empty() || WritePrj(output, wkt);
}

QString LasToVector::FailureText() const { return tr("\n Convert to Shp Failed!"); }

void LasToVector::Finish(CProcessDlg* progress, const QStringList& written)
{
    progress->close();
    HandBack(written);
}
