// The ground filter: each input's ground points classed by the TIN filter, written back over
// the input. Files of 2,000,000 points or more are filtered in 250 m squares grown by 10 m.
#pragma once

#include "FILTER.h"
#include "InPlaceTool.h"

#include <atomic>
#include <deque>
#include <future>
#include <memory>

namespace Ui {
class LasFilter;
}

class LasFilter : public InPlaceTool {
    Q_OBJECT

public:
    double TinAngle = 0;
    double TinDistance = 0;
    double GridSize = 0;

    explicit LasFilter(QWidget* parent = nullptr);
    ~LasFilter() override;

    // Squares filtered at once in tiled mode (each a thread of its own); at least 1.
    unsigned squaresAtOnce;

    static constexpr uint32_t kWholeFileLimit = 2000000;
    static constexpr double kMargin = 10.0;
    static constexpr size_t kMinPoints = 100;

    // The settings record as the dialog fills it.
    static FILTER FilterRecord(double tinAngle, double tinDistance, double gridSize);

protected:
    bool CheckFields() override;
    void BeginRun(const QStringList& inputs, CProcessDlg& progress) override;
    las_rewrite::Options BeginInput(int index, const std::string& path, const OmbrioIO::PointHeader& header,
                                    CProcessDlg& progress) override;
    las_rewrite::StepResult Step(int index, const las_rewrite::Square& square,
                                 std::vector<OmbrioIO::PointCloud>& keep, CProcessDlg& progress) override;
    bool EndInput(int index, CProcessDlg& progress) override;
    QString LoadFailure(const QString& path) const override;

private:
    // A square filtered on a thread of its own while earlier squares are finished here.
    struct SquareRun;
    // Reads and starts the squares of the current input up to `last` (inclusive) that have not
    // started, in order; `current` is the square the rewrite handed to the step.
    void StartSquares(const las_rewrite::Square& current, int64_t last);
    // Stops the squares still running and waits for them.
    void StopSquares();

    Ui::LasFilter* ui;
    FILTER filter_{};
    std::vector<double> counters_;
    double fraction_ = 0, start_ = 0;
    bool whole_ = false;
    OmbrioIO::PointHeader header_;
    las_rewrite::Tiling tiling_{0, 0, 0, 0};
    std::vector<OmbrioIO::PointCloud> buffer_; // a square's points; its capacity serves every square
    std::deque<std::unique_ptr<SquareRun>> running_; // started squares, in order
    int64_t nextSquare_ = 0;                         // the next square to start
    std::atomic<bool> stop_{false};                  // asks the running squares to cancel
};
