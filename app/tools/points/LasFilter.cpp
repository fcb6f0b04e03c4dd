#include "LasFilter.h"

#include "CProcessDlg.h"
#include "LASIO.h"
#include "ToolFrame.h"

#include "ui_LasFilter.h"

using namespace las_rewrite;
using OmbrioIO::PointCloud;

namespace {
ToolDialog::Settings FilterSettings()
{
    ToolDialog::Settings s;
    s.title = "Filtering";
    return s;
}
} // namespace

LasFilter::LasFilter(QWidget* parent) : InPlaceTool(parent, FilterSettings()), ui(new Ui::LasFilter)
{
    ui->setupUi(this);
    Attach(":/res/Filter.png", {ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_6});
}

LasFilter::~LasFilter() { delete ui; }

FILTER LasFilter::FilterRecord(double tinAngle, double tinDistance, double gridSize)
{
    FILTER f{};
    f.MaxIterations = 25;
    f.TinAngle = tinAngle;
    f.TinDistance = tinDistance;
    f.GridSize = gridSize;
    f.SeedSlope = 15.0;
    f.MinEdgeLength = 1.5;
    f.SeedCandidates = 20;
    f.SeedRounds = 10;
    f.FinalOffsetCm = 20;
    return f;
}

bool LasFilter::CheckFields()
{
    return CheckPositive(ui->lineEdit_4, "GridSize", "20.0") && CheckPositive(ui->lineEdit_5, "TinAngle", "12.0") &&
           CheckPositive(ui->lineEdit_6, "TinDistance", "1.0");
}

QString LasFilter::LoadFailure(const QString& path) const
{
    return tr("Open the ") + tool_frame::BaseName(path) + tr(" file failed!");
}

void LasFilter::BeginRun(const QStringList& inputs, CProcessDlg& progress)
{
    TinAngle = ui->lineEdit_5->text().toDouble();
    TinDistance = ui->lineEdit_6->text().toDouble();
    GridSize = ui->lineEdit_4->text().toDouble();
    filter_ = FilterRecord(TinAngle, TinDistance, GridSize);
    counters_ = {static_cast<double>(inputs.size()), 0, 0, 0};
    progress.SetPartCount(inputs.size());
    fraction_ = start_ = 0;
}

Options LasFilter::BeginInput(int index, const std::string&, const OmbrioIO::PointHeader& header, CProcessDlg&)
{
    header_ = header;
    tiling_ = Tiling(header.minX, header.maxX, header.minY, header.maxY);
    whole_ = header.pointRecordsCount < kWholeFileLimit;
    counters_[1] = index + 1;
    counters_[2] = static_cast<double>(tiling_.Count());
    start_ = static_cast<double>(index) / counters_[0];
    Options o;
    o.tempName = "FILTER.las";
    o.keepCount = true;
    o.wholeFile = whole_;
    o.readMargin = kMargin;
    return o;
}

StepResult LasFilter::Step(int index, const Square& sq, std::vector<PointCloud>& keep, CProcessDlg& progress)
{
    const double n = counters_[0];
    const double share = 1.0 / (n * counters_[2]);
    counters_[3] = static_cast<double>(sq.number + 1);
    fraction_ = start_ + 0.01 * share;
    if (!progress.SetPos(fraction_)) return StepResult::Cancelled;

    std::vector<PointCloud>& points = buffer_;
    points.clear();
    double x0 = sq.x0, x1 = sq.x1, y0 = sq.y0, y1 = sq.y1;
    if (whole_) {
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(files_.front()) ||
            !las.ReadData(0, static_cast<int>(header_.pointRecordsCount), points)) {
            failure_ = LoadFailure(QString::fromStdString(files_.front()));
            return StepResult::Failed;
        }
        x0 = header_.minX, x1 = header_.maxX, y0 = header_.minY, y1 = header_.maxY;
    } else {
        if (!ReadSquare(files_, sq, kMargin, points)) {
            failure_ = tr("Read LAS file failed!");
            return StepResult::Failed;
        }
    }
    auto inCore = [&](const PointCloud& p) { return whole_ || tiling_.InCore(sq, p.x, p.y); };

    if (points.size() < kMinPoints) {
        for (const PointCloud& p : points)
            if (inCore(p)) keep.push_back(p);
    } else {
        const int r = filter_.LasFilter(points, x1 + kMargin, x0 - kMargin, y1 + kMargin, y0 - kMargin, &progress,
                                        counters_, fraction_);
        start_ = fraction_;
        if (r == 1) return StepResult::Cancelled;
        if (r == 4) {
            failure_ = tr("Filter failed!+\n+There is a error!");
            return StepResult::Failed;
        }
        if (whole_) {
            keep = std::move(points);
            fraction_ += 0.08 * share;
            if (!progress.SetPos(fraction_)) return StepResult::Cancelled;
        } else {
            keep.reserve(points.size());
            const double per = 0.08 * share / static_cast<double>(points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                if (inCore(points[i])) keep.push_back(points[i]);
                // The window stays responsive while a large square is cut.
                if ((i & 4095) == 4095 && !progress.SetPos(fraction_ + per * static_cast<double>(i + 1)))
                    return StepResult::Cancelled;
            }
            fraction_ += 0.08 * share;
            if (!progress.SetPos(fraction_)) return StepResult::Cancelled;
        }
    }
    if (keep.empty()) return StepResult::Keep;
    if (!progress.SetPos(fraction_ + 0.01 * share)) return StepResult::Cancelled;
    start_ = static_cast<double>(index) / n + static_cast<double>(sq.number + 1) * share;
    if (!progress.SetPos(start_)) return StepResult::Cancelled;
    return StepResult::Keep;
}

bool LasFilter::EndInput(int index, CProcessDlg& progress)
{
    start_ = static_cast<double>(index + 1) / counters_[0];
    return progress.SetPos(start_);
}
