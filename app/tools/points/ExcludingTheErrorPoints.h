// The outlier removal: points without a close neighbour deleted from each input, written back
// over it square by square.
#pragma once

#include "InPlaceTool.h"
#include "PointOps.h"

#include <memory>

namespace Ui {
class ExcludingTheErrorPoints;
}

class ExcludingTheErrorPoints : public InPlaceTool {
    Q_OBJECT

public:
    explicit ExcludingTheErrorPoints(QWidget* parent = nullptr);
    ~ExcludingTheErrorPoints() override;

    // Each square is searched with the points this far around it, so a point's neighbour
    // across a seam is seen; only the square's own points are written.
    static constexpr double kMargin = 1.5;

protected:
    void BeginRun(const QStringList& inputs, CProcessDlg& progress) override;
    las_rewrite::Options BeginInput(int index, const std::string& path, const OmbrioIO::PointHeader& header,
                                    CProcessDlg& progress) override;
    las_rewrite::StepResult Step(int index, const las_rewrite::Square& square,
                                 std::vector<OmbrioIO::PointCloud>& keep, CProcessDlg& progress) override;
    bool EndInput(int index, CProcessDlg& progress) override;
    QString LoadFailure(const QString& path) const override;

private:
    Ui::ExcludingTheErrorPoints* ui;
    std::unique_ptr<C_PointOps> ops_;
    las_rewrite::Tiling tiling_{0, 0, 0, 0};
    std::vector<OmbrioIO::PointCloud> buffer_; // a square's points; its capacity serves every square
};
