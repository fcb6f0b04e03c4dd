#include "Merge.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LasWkt.h"
#include "PointOps.h"
#include "ToolFrame.h"

#include "ui_Merge.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {
ToolDialog::Settings MergeSettings()
{
    ToolDialog::Settings s;
    s.title = "LasMerge";
    s.suffix = "_Merge.las";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    s.defaultFromLast = true;
    return s;
}
// Whether a file holds a class number above 31, which formats 0 to 5 cannot keep.
bool HasWideClasses(OmbrioIO::CLASIO& las)
{
    if (las.header.dataFormatId < 6) return false;
    constexpr int kBlock = 100000;
    const int64_t n = std::min<int64_t>(las.header.pointRecordsCount, INT_MAX);
    std::vector<OmbrioIO::PointCloud> block;
    for (int64_t start = 0; start < n; start += kBlock) {
        block.clear();
        if (!las.ReadData(static_cast<int>(start), kBlock, block)) return false;
        for (const OmbrioIO::PointCloud& p : block)
            if (p.classification > 31) return true;
    }
    return false;
}

bool SameSystem(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    OGRSpatialReference ra, rb;
    if (ra.importFromWkt(a.c_str()) != OGRERR_NONE || rb.importFromWkt(b.c_str()) != OGRERR_NONE) return false;
    return ra.IsSame(&rb);
}
} // namespace

QString Merge::MergeRefusal(const QString& first, const QString& input)
{
    OmbrioIO::CLASIO head, las;
    if (!head.LoadFile(tool_frame::Narrow(first)) || !las.LoadFile(tool_frame::Narrow(input))) return {};
    const OmbrioIO::PointHeader& f = head.header;
    const OmbrioIO::PointHeader& h = las.header;
    const QString name = QDir::toNativeSeparators(input);
    if (f.dataFormatId < 6 && HasWideClasses(las))
        return tr("%1 cannot be merged: it has classes above 31, which point format %2 of the first file cannot hold.")
            .arg(name)
            .arg(f.dataFormatId);
    const auto finer = [](double s, double first) { return s > 0 && s < first * (1 - 1e-9); };
    if (finer(h.scaleX, f.scaleX) || finer(h.scaleY, f.scaleY) || finer(h.scaleZ, f.scaleZ))
        return tr("%1 cannot be merged: its scale (%2, %3, %4) is finer than the first file's (%5, %6, %7).")
            .arg(name)
            .arg(h.scaleX)
            .arg(h.scaleY)
            .arg(h.scaleZ)
            .arg(f.scaleX)
            .arg(f.scaleY)
            .arg(f.scaleZ);
    const std::string firstWkt = OmbrioIO::LasWkt(f), wkt = OmbrioIO::LasWkt(h);
    if (!firstWkt.empty() && !wkt.empty() && !SameSystem(firstWkt, wkt))
        return tr("%1 cannot be merged: it is in another coordinate system than the first file.").arg(name);
    return {};
}

Merge::Merge(QWidget* parent) : PointToolFrame(parent, MergeSettings()), ui(new Ui::Merge)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
}

Merge::~Merge() { delete ui; }

bool Merge::CheckToolOutput(const QString& text)
{
    if (QFileInfo(QFileInfo(text).absolutePath()).isDir()) return true;
    return RefuseOutput(tr("Please reset the output file!"));
}

ToolDialog::Outcome Merge::MergeOutcome(float status)
{
    // Read in double, as the float codes come back: 0.1f and 0.4f lie just above their
    // decimal values, so the one-sided tests catch them.
    const double r = status;
    if (r >= 1) return {Outcome::Failed, tr("Open LAS file failed!")};
    if (r - 0.1 < 1e-6) return {Outcome::Failed, tr("Create the merge file failed!")};
    if (r - 0.4 < 1e-6) return {Outcome::Cancelled, {}};
    return {Outcome::Success, {}};
}

void Merge::on_OK_clicked()
{
    OutputPath = tool_frame::Narrow(ui->textEdit->text());
    if (!StartRun() || !CheckOutput()) return;
    // The merged file takes the first input's header: every other input must fit it exactly.
    const QStringList inputs = Inputs();
    if (!RefuseForeignWaveforms(inputs)) return;
    for (int i = 1; i < inputs.size(); ++i) {
        const QString refusal = MergeRefusal(inputs.first(), inputs[i]);
        if (!refusal.isEmpty()) {
            Warn(refusal);
            return;
        }
    }
    if (!ConfirmReplace()) return;
    const QString merged = ui->textEdit->text();
    OutputPath = tool_frame::Narrow(merged);

    // Inputs without points write nothing: a file already there is then no result of this run.
    const QFileInfo before(merged);
    const bool existed = before.isFile();
    const QDateTime stamp = before.lastModified();
    const qint64 size = before.size();

    const bool done = RunParts(
        1,
        [this, &merged](int, CProcessDlg& progress) {
            C_PointOps ops;
            return MergeOutcome(ops.LasMerge(inputList, tool_frame::Narrow(StageOutput(merged)), &progress));
        },
        "Processing...");
    if (!done) return;

    const QFileInfo after(merged);
    const bool written = after.isFile() && !(existed && after.lastModified() == stamp && after.size() == size);
    HandBack(written ? QStringList{merged} : QStringList{});
}
