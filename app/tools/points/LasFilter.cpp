/*
 * Filters the points of LAS files in place with three settings from the form. A small file is read
 * whole and filtered on the dialog's thread; a larger one goes square by square, with squares
 * ahead of the current one already being filtered on other threads. BeginRun sets up the run, and
 * BeginInput fixes the tiling and mode that Step relies on. The dialog's thread owns the queue of
 * squares and the counters; a worker gets copies of the settings and counters, and shares the stop
 * flag and its own square's points and progress.
 */
#include "LasFilter.h"

#include "CProcessDlg.h"
#include "LASIO.h"
#include "NumberField.h"
#include "ToolFrame.h"

#include "ui_LasFilter.h"

#include "ParallelParts.h"

#include <chrono>

using namespace las_rewrite;
using OmbrioIO::PointCloud;

namespace {
ToolDialog::Settings FilterSettings()
{
    ToolDialog::Settings s;
    s.title = "Filtering";
    return s;
}
// The progress a square's filter reports from its own thread: its latest fraction, and the
// cancel that the dialog's thread passes on.
class SquareProgress : public CProcessBase {
public:
    // Holds a reference, so raising the one flag in the dialog reaches the progress of every
    // running square.
    explicit SquareProgress(const std::atomic<bool>& stop) : stop_(stop) {}
    // Atomic because the filter's thread writes it while the dialog's thread reads it.
    std::atomic<double> done{0};

    void SetMessage(const char*) override {}
    bool SetPos(double fraction) override
    {
        done = fraction;
        // False asks the filter to give up.
        return !stop_;
    }
    bool StepIt() override { return !stop_; }
    void SetPartCount(int) override {}
    void SetPartOffset(double) override {}

private:
    const std::atomic<bool>& stop_;
};
} // namespace

// What a square's run holds: its points, read here, and the filter's answer.
struct LasFilter::SquareRun {
    las_rewrite::Square square;
    bool readFailed = false;
    std::vector<PointCloud> points;
    std::unique_ptr<SquareProgress> progress;
    // Declared last so that it is destroyed first: a future from std::async waits for its thread,
    // which still uses points and progress.
    std::future<int> result; // not valid for a square too small to filter
};

LasFilter::LasFilter(QWidget* parent)
    : InPlaceTool(parent, FilterSettings()), squaresAtOnce(parallel_parts::Threads()), ui(new Ui::LasFilter)
{
    ui->setupUi(this);
    Attach(":/res/Filter.png", {ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_6});
}

LasFilter::~LasFilter()
{
    // Running filters refer to stop_ and to points held in running_, so they must end before the
    // members go.
    StopSquares();
    delete ui;
}

void LasFilter::StopSquares()
{
    // The order matters: raise the flag, wait for the filters, free their points, and lower the
    // flag last. Lowered earlier, it could be missed by a filter that then runs to its end; left
    // raised, it would stop the next squares at once.
    stop_ = true;
    for (auto& run : running_)
        if (run->result.valid()) run->result.wait();
    running_.clear();
    stop_ = false;
}

void LasFilter::StartSquares(const las_rewrite::Square& current, int64_t last)
{
    // nextSquare_ survives between calls, so a square is started once. With four at once, the call
    // for square 0 starts 0 to 3 and the call for square 1 adds only 4; past the last square
    // nothing is added.
    for (; nextSquare_ <= last && nextSquare_ < tiling_.Count(); ++nextSquare_) {
        auto run = std::make_unique<SquareRun>();
        run->square = nextSquare_ == current.number ? current : las_rewrite::LaterSquare(tiling_, current, nextSquare_);
        run->readFailed = !ReadSquare(files_, run->square, kMargin, run->points);
        // A square that failed to read or has too few points still joins the queue, without a
        // result, so that Step finds the squares in order.
        if (!run->readFailed && run->points.size() >= kMinPoints) {
            // Each square filters with its own copies: the settings, the counters as the square
            // would see them and its share of the progress, from 0.
            run->progress = std::make_unique<SquareProgress>(stop_);
            std::vector<double> counters = counters_;
            // The copy carries this square's own number, counted from 1, not that of the square
            // Step is at.
            counters[3] = static_cast<double>(nextSquare_ + 1);
            const las_rewrite::Square& sq = run->square;
            // The pointers stay valid when run moves into the queue, because the SquareRun itself
            // stays where it was allocated.
            auto filter = [f = filter_, counters, points = &run->points, progress = run->progress.get(),
                           x0 = sq.x0, x1 = sq.x1, y0 = sq.y0, y1 = sq.y1]() mutable {
                double fraction = 0;
                return f.LasFilter(*points, x1 + kMargin, x0 - kMargin, y1 + kMargin, y0 - kMargin, progress,
                                   counters, fraction);
            };
            try {
                run->result = std::async(std::launch::async, filter);
            } catch (const std::system_error&) {
                run->result = std::async(std::launch::deferred, filter); // no thread to be had
            }
        }
        running_.push_back(std::move(run));
    }
}

FILTER LasFilter::FilterRecord(double tinAngle, double tinDistance, double gridSize)
{
    // Value initialisation zeroes whatever is not set below; only the angle, distance and grid
    // size come from the form.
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
    TinAngle = number_field::Number(ui->lineEdit_5);
    TinDistance = number_field::Number(ui->lineEdit_6);
    GridSize = number_field::Number(ui->lineEdit_4);
    filter_ = FilterRecord(TinAngle, TinDistance, GridSize);
    StopSquares();
    // In order: the number of inputs, the current input from 1, its number of squares and the
    // current square from 1. The last three are filled in by BeginInput and Step.
    counters_ = {static_cast<double>(inputs.size()), 0, 0, 0};
    progress.SetPartCount(inputs.size());
    fraction_ = start_ = 0;
}

Options LasFilter::BeginInput(int index, const std::string&, const OmbrioIO::PointHeader& header, CProcessDlg&)
{
    // Squares still running belong to the previous input, so they end before the tiling and the
    // numbering start anew.
    StopSquares();
    nextSquare_ = 0;
    header_ = header;
    tiling_ = Tiling(header.minX, header.maxX, header.minY, header.maxY);
    // Chooses the branch Step takes; the same value goes into the options, so that the rewrite and
    // Step agree on the mode.
    whole_ = header.pointRecordsCount < kWholeFileLimit;
    counters_[1] = index + 1;
    counters_[2] = static_cast<double>(tiling_.Count());
    // The second of four inputs, index 1, starts at 0.25.
    start_ = static_cast<double>(index) / counters_[0];
    Options o;
    o.tempName = "FILTER.las";
    o.keepCount = true;
    o.wholeFile = whole_;
    // The same margin as in the reads ahead: the filter sees points around a square, and Step
    // drops them again afterwards.
    o.readMargin = kMargin;
    return o;
}

StepResult LasFilter::Step(int index, const Square& sq, std::vector<PointCloud>& keep, CProcessDlg& progress)
{
    const double n = counters_[0];
    // With 2 inputs and 5 squares a share is 0.1. A filtered square advances by 0.001 on entry,
    // 0.089 for the filter, 0.008 for the cut and 0.001 after it; the exact end is then set from
    // the square's number, so the small remainder does not build up.
    const double share = 1.0 / (n * counters_[2]);
    counters_[3] = static_cast<double>(sq.number + 1);
    fraction_ = start_ + 0.01 * share;
    if (!progress.SetPos(fraction_)) {
        StopSquares();
        return StepResult::Cancelled;
    }

    std::vector<PointCloud>& points = buffer_;
    points.clear();
    double x0 = sq.x0, x1 = sq.x1, y0 = sq.y0, y1 = sq.y1;
    int r = -1; // the filter's answer; -1 while the square is not filtered
    if (whole_ && header_.pointRecordsCount == 0) {
        // Nothing to filter: the run leaves the file as it is and names it among those without points.
    } else if (whole_) {
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(files_.front()) ||
            !las.ReadData(0, static_cast<int>(header_.pointRecordsCount), points)) {
            failure_ = LoadFailure(QString::fromStdString(files_.front()));
            return StepResult::Failed;
        }
        x0 = header_.minX, x1 = header_.maxX, y0 = header_.minY, y1 = header_.maxY;
        if (points.size() >= kMinPoints)
            r = filter_.LasFilter(points, x1 + kMargin, x0 - kMargin, y1 + kMargin, y0 - kMargin, &progress,
                                  counters_, fraction_);
    } else {
        // The squares are independent: the next ones are read and filtered on threads of their
        // own while this one is waited for, each exactly as it would be alone.
        if (running_.empty() || running_.front()->square.number != sq.number) {
            StopSquares();
            nextSquare_ = sq.number;
        }
        // At least the current square is started, even with squaresAtOnce at 0; with 8, square 3
        // allows for squares up to 10.
        StartSquares(sq, sq.number + std::max(1u, squaresAtOnce) - 1);
        // A reference into the queue: it must not be used once StopSquares or pop_front has
        // removed the run.
        SquareRun& run = *running_.front();
        if (run.readFailed) {
            StopSquares();
            failure_ = tr("Read LAS file failed!");
            return StepResult::Failed;
        }
        if (run.result.valid()) {
            // The square's filter counts from 0, so its fraction is added to where the dialog
            // stood on entry.
            const double begin = fraction_;
            while (run.result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                if (!progress.SetPos(begin + run.progress->done)) {
                    StopSquares();
                    return StepResult::Cancelled;
                }
            }
            r = run.result.get();
            // Where the filter leaves the running fraction: the end of its share of the square.
            if (r != 1 && r != 4) fraction_ = begin + 0.89 * share;
        }
        // The points are taken out before pop_front frees the run that holds them.
        points.swap(run.points);
        running_.pop_front();
    }
    // Margin points were read as surroundings for the filter; writing them as well would repeat
    // points of the neighbouring squares.
    auto inCore = [&](const PointCloud& p) { return whole_ || tiling_.InCore(sq, p.x, p.y); };

    // Not filtered, for want of points: the square's own points are kept as they were read, so
    // none is lost.
    if (r < 0) {
        for (const PointCloud& p : points)
            if (inCore(p)) keep.push_back(p);
    } else {
        start_ = fraction_;
        // 1 means cancelled and 4 failed; other answers count as filtered. Both exits stop the
        // squares ahead, which would otherwise keep running for a run that has ended.
        if (r == 1) {
            StopSquares();
            return StepResult::Cancelled;
        }
        if (r == 4) {
            StopSquares();
            failure_ = tr("Filter failed!+\n+There is a error!");
            return StepResult::Failed;
        }
        if (whole_) {
            keep = std::move(points);
            fraction_ += 0.08 * share;
            if (!progress.SetPos(fraction_)) return StepResult::Cancelled;
        } else {
            keep.reserve(points.size());
            // Spreads the cut's 0.08 of the share over the points; the loop reports after 4096
            // points, after 8192 and so on.
            const double per = 0.08 * share / static_cast<double>(points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                if (inCore(points[i])) keep.push_back(points[i]);
                // The window stays responsive while a large square is cut.
                if ((i & 4095) == 4095 && !progress.SetPos(fraction_ + per * static_cast<double>(i + 1))) {
                    StopSquares();
                    return StepResult::Cancelled;
                }
            }
            fraction_ += 0.08 * share;
            if (!progress.SetPos(fraction_)) {
                StopSquares();
                return StepResult::Cancelled;
            }
        }
    }
    // A square with nothing to keep skips the last progress steps; the next one with points sets
    // the position from its own number.
    if (keep.empty()) return StepResult::Keep;
    if (!progress.SetPos(fraction_ + 0.01 * share)) {
        StopSquares();
        return StepResult::Cancelled;
    }
    // Computed afresh rather than added up: for index 1 of 2 inputs and square number 2 of 5 it
    // gives 0.5 + 3 * 0.1 = 0.8.
    start_ = static_cast<double>(index) / n + static_cast<double>(sq.number + 1) * share;
    if (!progress.SetPos(start_)) {
        StopSquares();
        return StepResult::Cancelled;
    }
    return StepResult::Keep;
}

bool LasFilter::EndInput(int index, CProcessDlg& progress)
{
    StopSquares();
    // The same value BeginInput computes as the start of the next input; after the last one it is
    // 1.
    start_ = static_cast<double>(index + 1) / counters_[0];
    return progress.SetPos(start_);
}
