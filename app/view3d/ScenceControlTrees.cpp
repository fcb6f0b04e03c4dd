// The scene model's tree colouring of the point layer: every point takes the colour of the
// tree whose top is nearest in plan, ground stays black.
#include "ScenceControl.h"

#include "CProcessDlg.h"
#include "GridSeek.h"
#include "InPutCSV.h"
#include "LASIO.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>

namespace {

const char* const kTreeTitle = "Individual Trees Rendering";
const QString kTreeHeader = QStringLiteral("TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume");

enum class TreeTableRead {
    Read,       // every line held a tree (or the file could not be opened)
    BadHeader,  // the first line is not the tree table's header
    BadLine,    // a line without exactly six fields
};

// Appends the tops of a tree table to `tops`, z = 0, after checking its header.
TreeTableRead ReadTreeTable(QFile& file, std::vector<OmbrioIO::XYZ>& tops, bool clearFirst)
{
    QTextStream in(&file);
    if (in.readLine() != kTreeHeader) return TreeTableRead::BadHeader;
    if (clearFirst) tops = std::vector<OmbrioIO::XYZ>();
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        if (fields.size() != 6) return TreeTableRead::BadLine;
        OmbrioIO::XYZ top;
        top.x = fields[0].toDouble();
        top.y = fields[1].toDouble();
        tops.push_back(top);
    }
    return TreeTableRead::Read;
}

} // namespace

void ScenceControl::SetTreeIdColour()
{
    QApplication::restoreOverrideCursor();
    if (loading_ || !PointLayer || LasPath.isEmpty()) return;
    if (!TreeColours.empty()) {
        ColourMode = 5;
        AnnounceColourMode(5);
        return;
    }

    const QFileInfo las(LasPath);
    const QString expected = las.absolutePath() + QLatin1Char('/') + las.baseName() + QStringLiteral("_PCS.csv");
    TreeTableRead read = TreeTableRead::Read;
    if (QFileInfo::exists(expected)) {
        TreeLocations = std::vector<OmbrioIO::XYZ>();
        QFile file(expected);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) read = ReadTreeTable(file, TreeLocations, false);
    } else {
        InPutCSV ask(nullptr);
        if (ask.exec() != QDialog::Accepted) {
            TreeLocations = std::vector<OmbrioIO::XYZ>();
            return;
        }
        QFile file(ask.CsvPath);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) read = ReadTreeTable(file, TreeLocations, true);
    }
    if (read == TreeTableRead::BadLine) return;
    // Without a tree there is nothing to search: such a table is as unusable as a bad header.
    if (read == TreeTableRead::BadHeader || TreeLocations.empty()) {
        QMessageBox::warning(this, tr(kTreeTitle), tr("CSV File is invalid!"), QMessageBox::Ok);
        return;
    }

    ColourByTrees(*PointLayer);
    if (TreeColours.size() != PointLayer->points.size()) {
        // The tops could not be indexed (none of them finite, or spread too far for the index).
        QMessageBox::warning(this, tr(kTreeTitle), tr("CSV File is invalid!"), QMessageBox::Ok);
        return;
    }
    ++colourGeneration_;
    ColourMode = 5;
    AnnounceColourMode(5);
}

void ScenceControl::ColourByTrees(OmbrioIO::CLASIO& layer)
{
    C_GridSeek index;
    index.Transform(TreeLocations);
    if (!index.SetOctreeIndex(20.0) || !index.octree || index.octree->getLeafCount() == 0) {
        TreeLocations = std::vector<OmbrioIO::XYZ>();
        return;
    }
    TreeColours = std::vector<Rgb>();

    const std::vector<OmbrioIO::PointCloud>& points = layer.points;
    CProcessDlg progress(this);
    progress.setWindowTitle(tr(kTreeTitle));
    progress.show();
    progress.setCancelButton(nullptr);
    progress.SetPos(0);
    progress.SetMessage("Processing...");
    progress.SetStepNum(static_cast<int>(points.size()));

    TreeColours.reserve(points.size());
    OmbrioIO::PointCloud query;
    for (const OmbrioIO::PointCloud& p : points) {
        Rgb colour; // ground, and a point no tree answers for, stay black
        if ((p.classification & 0x3F) != 2) {
            query.x = p.x;
            query.y = p.y;
            index.OctreeNKSearch(query, 1);
            if (!index.resultIds.empty()) colour = RampColours[index.resultIds.front() % 10];
        }
        TreeColours.push_back(colour);
        progress.StepIt();
    }
    progress.close();
    TreeLocations = std::vector<OmbrioIO::XYZ>();
}
