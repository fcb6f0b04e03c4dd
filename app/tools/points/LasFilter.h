// The ground filter: each input's ground points classed by the TIN filter, written back over
// the input. Files of 2,000,000 points or more are filtered in 250 m squares grown by 10 m.
#pragma once

#include "FILTER.h"
#include "InPlaceTool.h"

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
    Ui::LasFilter* ui;
    FILTER filter_{};
    std::vector<double> counters_;
    double fraction_ = 0, start_ = 0;
    bool whole_ = false;
    OmbrioIO::PointHeader header_;
    las_rewrite::Tiling tiling_{0, 0, 0, 0};
    std::vector<OmbrioIO::PointCloud> buffer_; // a square's points; its capacity serves every square
};
