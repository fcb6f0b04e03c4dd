/*
 * Removes outliers from each input one square at a time. BeginRun sizes the progress bar,
 * BeginInput sets the tiling and read margin for one file, and Step filters one square and returns
 * the points to keep. Step depends on the tiling_ left by BeginInput and the ops_ created by
 * BeginRun, so that order must hold.
 */
#include "ExcludingTheErrorPoints.h"

#include "CProcessDlg.h"
#include "LASIO.h"
#include "ToolFrame.h"

#include "ui_ExcludingTheErrorPoints.h"

#include <algorithm>

using namespace las_rewrite;
using OmbrioIO::PointCloud;

namespace {
ToolDialog::Settings OutlierSettings()
{
    ToolDialog::Settings s;
    s.title = "Outlier Removal";
    return s;
}
} // namespace

ExcludingTheErrorPoints::ExcludingTheErrorPoints(QWidget* parent)
    : InPlaceTool(parent, OutlierSettings()), ui(new Ui::ExcludingTheErrorPoints)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
}

ExcludingTheErrorPoints::~ExcludingTheErrorPoints() { delete ui; }

QString ExcludingTheErrorPoints::LoadFailure(const QString&) const { return tr("Open LAS file failed!"); }

void ExcludingTheErrorPoints::BeginRun(const QStringList& inputs, CProcessDlg& progress)
{
    ops_ = std::make_unique<C_PointOps>();
    // One part per square of every input.
    int64_t parts = 0;
    for (const QString& in : inputs) {
        OmbrioIO::CLASIO las;
        if (las.LoadFile(tool_frame::Narrow(in))) {
            OmbrioIO::BoxOverPoints(las.path, las.header);
            // These are the same four limits BeginInput tiles by, so the bar's parts match the
            // squares. An input counts as at least one part, even if it fails to load.
            parts += std::max<int64_t>(1, Tiling(las.header.minX, las.header.maxX, las.header.minY, las.header.maxY).Count());
        } else {
            ++parts;
        }
    }
    // The 64-bit sum is capped at 2^30 before the cast, as a count such as 3,000,000,000 does not
    // fit an int.
    progress.SetPartCount(static_cast<int>(std::min<int64_t>(parts, 1 << 30)));
}

Options ExcludingTheErrorPoints::BeginInput(int, const std::string&, const OmbrioIO::PointHeader& header, CProcessDlg&)
{
    tiling_ = Tiling(header.minX, header.maxX, header.minY, header.maxY);
    Options o;
    o.tempName = "ETPtemple.las";
    o.readMargin = kMargin;
    return o;
}

StepResult ExcludingTheErrorPoints::Step(int, const Square& sq, std::vector<PointCloud>& keep, CProcessDlg& progress)
{
    // The destructor runs on every return from Step, so the next square's part starts where the
    // bar stands, even after an early exit.
    struct PartEnd {
        CProcessDlg& p;
        ~PartEnd() { p.SetPartOffset(p.Position); }
    } partEnd{progress};

    std::vector<PointCloud>& grown = buffer_;
    grown.clear();
    if (!ReadSquare(files_, sq, kMargin, grown)) {
        failure_ = tr("Read LAS file failed!");
        return StepResult::Failed;
    }
    // A square with only margin points has nothing to write. none_of is also true for an empty
    // buffer, which protects the front() calls below.
    if (std::none_of(grown.begin(), grown.end(), [&](const PointCloud& p) { return tiling_.InCore(sq, p.x, p.y); }))
        return StepResult::Keep;

    double minX = grown.front().x, maxX = minX, minY = grown.front().y, maxY = minY;
    for (const PointCloud& p : grown) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    progress.SetStepNum(static_cast<int>(grown.size()));
    if (ops_->ErroPoints(grown, &progress, minX, minY, maxX, maxY) <= 1) return StepResult::Cancelled;
    // Margin points served as neighbours only. A point 1.0 beyond the edge is read here but kept
    // by its own square, so it is not written twice.
    for (const PointCloud& p : grown)
        if (tiling_.InCore(sq, p.x, p.y)) keep.push_back(p);
    return StepResult::Keep;
}

bool ExcludingTheErrorPoints::EndInput(int, CProcessDlg&) { return true; }
