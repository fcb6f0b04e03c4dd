/*
 * Segments all listed LAS files together into one CSV tree table. OK checks the threshold and the
 * output path, then runs a single part that stages the table, refuses inputs without points or
 * area, asks about files with great heights and calls ArborSplit. The table joins the results only
 * if that part succeeds. The constructor binds the frame's widgets after setupUi, which creates
 * them.
 */
#include "PointCloudSegment.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>

#include "ArborSplit.h"
#include "CProcessDlg.h"
#include "LASIO.h"
#include "LastDirectory.h"
#include "NumberField.h"
#include "ToolFrame.h"
#include "ui_PointCloudSegment.h"

using namespace tool_frame;

namespace {

ToolDialog::Settings PcsSettings()
{
    ToolDialog::Settings s;
    s.title = "Point Cloud Segmentation";
    s.suffix = "_PCS.csv";
    s.extension = ".csv";
    s.outputCaption = "OutPut Path";
    s.outputFilter = "CSV(*.csv)";
    s.refuseNamelessPick = true;
    s.noInputText = "Please add Las File!";
    s.defaultFromLast = true; // a combo pick names the table after the file just listed
    s.clearOutputWithoutInputs = false;
    return s;
}

// Below 1 the segmentation cannot run: it would only overwrite the table with its header.
bool ValidThreshold(double v) { return v >= 1.0 && v <= 2.0; }

} // namespace

PointCloudSegment::PointCloudSegment(QWidget* parent)
    : ToolDialog(parent, PcsSettings()), ui(new Ui::PointCloudSegment)
{
    BindLists(&projectFiles, &resultFiles, nullptr);
    ui->setupUi(this);
    BindWidgets(FindFrameWidgets());
    ShareNonNegativeValidator({ui->lineEdit});
}

PointCloudSegment::~PointCloudSegment() { delete ui; }

void PointCloudSegment::on_AddBtn_clicked()
{
    const QStringList picked =
        QFileDialog::getOpenFileNames(this, tr("Open File"), LastDirectory, tr("LAS File(*.las)"));
    // A cancelled dialog returns an empty list; the inputs, the output path and the remembered
    // folder then stay as they are.
    if (picked.isEmpty()) return;
    const QString folder = QFileInfo(picked.first()).absolutePath();
    LastDirectory = folder;
    ui->listWidget->addItems(picked);
    // One table for all picks of one dialog: beside the first, named after none of them.
    ui->textEdit->setText(picked.size() == 1 ? DefaultOutput(picked.first(), QStringLiteral("_PCS.csv"))
                                             : FolderPrefix(folder) + QStringLiteral("PCS.csv"));
}

bool PointCloudSegment::CheckToolOutput(const QString& text)
{
    if (OutputStem(text).isEmpty()) return RefuseOutput(tr("Output Path is invalid! Please reset!"));
    return true;
}

void PointCloudSegment::on_Ok_clicked()
{
    if (!StartRun()) return;
    const QStringList inputs = Inputs();
    // Both ends of the range are accepted, so the default of 2.0 passes its own check.
    if (!CheckField(this, Title(), ui->lineEdit, tr("Distance Threshold is empty! Please set!"),
                    tr("Distance Threshold is invalid!\nIt must be set between 1 and 2.\nRestore to default value."),
                    QStringLiteral("2.0"), ValidThreshold))
        return;
    if (!CheckOutput() || !ConfirmReplace()) return;
    // Read only after the checks, so the path that was checked is the one staged, written and
    // listed.
    const QString table = ui->textEdit->text();
    const double threshold = number_field::Number(ui->lineEdit);

    // All files go into one call of ArborSplit, so the run has one part however many inputs there
    // are.
    const bool ran = RunParts(1, [&](int, CProcessDlg& progress) -> Outcome {
        const QString failed = tr("Point Cloud Segmentation Failed!");
        QString why;
        // Staging comes first: a table that cannot be created ends the run before time is spent on
        // reading the inputs.
        const QString staged = CreateStaged(table, &why);
        if (staged.isEmpty()) return {Outcome::Failed, failed + "\n" + why};
        for (const QString& in : inputs)
            if (InspectLas(in) == LasState::Empty) return {Outcome::Failed, NoPointsText(in)};
        std::vector<std::string> files = Narrow(inputs);
        std::vector<OmbrioIO::LASExtent> extents;
        if (!OmbrioIO::CreateLASExtent(files, extents))
            return {Outcome::Failed, tr("Get All Las Files's Extent Error!")};
        // Trees are found over tiles of the points' extent: a line or a single point spans none.
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        // With X from 10 to 10 and Y from 0 to 50, the first comparison is false and the message
        // reports 0 x 50 m. Negating the whole condition also refuses a NaN extent. If the extent
        // cannot be computed, this test is skipped and the run goes on.
        if (OmbrioIO::MultiFileExtent(files, minX, maxX, minY, maxY) && !(maxX > minX && maxY > minY)) {
            QStringList names;
            for (const OmbrioIO::LASExtent& e : extents) names << QDir::toNativeSeparators(Widen(e.path));
            return {Outcome::Failed, failed + "\n" +
                                         tr("The points of %1 span no area (%2 x %3 m): at least two points apart "
                                            "in X and in Y are needed.")
                                             .arg(names.join(", "))
                                             .arg(maxX - minX)
                                             .arg(maxY - minY)};
        }
        // Asked after the area test, so nobody answers for files that would be refused anyway. The
        // question comes up for each file above 200, and the first refusal ends the run as
        // cancelled, without a message.
        for (const OmbrioIO::LASExtent& e : extents)
            if (e.maxZ > 200 && !AskNormalised(Widen(e.path))) return {Outcome::Cancelled, {}};
        extents.clear();
        // ArborSplit gets the staged path rather than the table's own name. It reports failure
        // only as false, so the message can give no further reason.
        if (!ArborSplit(files, Narrow(staged), threshold, 10.0, &progress)) return {Outcome::Failed, failed};
        progress.SetPos(100.0);
        return {Outcome::Success, {}};
    }, "Segmenting...");
    if (!ran) return;
    AddResult(table);
    OfferResults();
}
