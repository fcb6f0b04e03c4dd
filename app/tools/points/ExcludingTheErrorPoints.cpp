#include "ExcludingTheErrorPoints.h"

#include "CProcessDlg.h"
#include "LASIO.h"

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

// Points beyond the header extent belong to the outer squares: their reads reach this far out.
constexpr double kOuterReach = 1000.0;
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
        if (las.LoadFile(in.toStdString()))
            parts += std::max<int64_t>(1, Tiling(las.header.minX, las.header.maxX, las.header.minY, las.header.maxY).Count());
        else
            ++parts;
    }
    progress.SetPartCount(static_cast<int>(std::min<int64_t>(parts, 1 << 30)));
}

Options ExcludingTheErrorPoints::BeginInput(int, const std::string&, const OmbrioIO::PointHeader& header, CProcessDlg&)
{
    tiling_ = Tiling(header.minX, header.maxX, header.minY, header.maxY);
    Options o;
    o.tempName = "ETPtemple.las";
    return o;
}

StepResult ExcludingTheErrorPoints::Step(int, const Square& sq, std::vector<PointCloud>& keep, CProcessDlg& progress)
{
    struct PartEnd {
        CProcessDlg& p;
        ~PartEnd() { p.SetPartOffset(p.Position); }
    } partEnd{progress};

    const double left = sq.x0 - kMargin - (sq.firstColumn ? kOuterReach : 0);
    const double right = sq.x1 + kMargin + (sq.lastColumn ? kOuterReach : 0);
    const double bottom = sq.y0 - kMargin - (sq.lastRow ? kOuterReach : 0);
    const double top = sq.y1 + kMargin + (sq.firstRow ? kOuterReach : 0);
    std::vector<PointCloud> grown;
    if (!OmbrioIO::MultiFileData(files_, left, right, bottom, top, grown)) {
        failure_ = tr("Read LAS file failed!");
        return StepResult::Failed;
    }
    if (std::none_of(grown.begin(), grown.end(), [&](const PointCloud& p) { return tiling_.InCore(sq, p.x, p.y); }))
        return StepResult::Keep;

    double minX = grown.front().x, maxX = minX, minY = grown.front().y, maxY = minY;
    for (const PointCloud& p : grown) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    progress.SetStepNum(static_cast<int>(grown.size()));
    if (ops_->ErroPoints(grown, &progress, minX, minY, maxX, maxY) <= 1) return StepResult::Cancelled;
    for (const PointCloud& p : grown)
        if (tiling_.InCore(sq, p.x, p.y)) keep.push_back(p);
    return StepResult::Keep;
}

bool ExcludingTheErrorPoints::EndInput(int, CProcessDlg&) { return true; }
