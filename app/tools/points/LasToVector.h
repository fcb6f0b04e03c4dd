// LAS files to 3-D point shapefiles, one per input, one feature per point, with the ticked
// attributes as fields and the input's coordinate system.
#pragma once

#include <cstdint>

#include "PointExportDialog.h"

namespace Ui {
class LasToVector;
}

class LasToVector : public PointExportDialog {
    Q_OBJECT

public:
    explicit LasToVector(QWidget* parent = nullptr);
    ~LasToVector() override;

    // The larger of the .shp and .dbf sizes that `points` points with `fields` make.
    static uint64_t ShapefileBytes(uint64_t points, const QString& fields);
    // The size a shapefile's files cannot pass.
    static constexpr uint64_t kShapefileLimit = 2147483647;

public slots:
    void on_Ok_clicked();

protected:
    bool CheckInputs(const QStringList& inputs) override;
    bool Convert(const QString& input, const QString& output, const QString& fields, CProcessDlg& progress) override;
    void Finish(CProcessDlg* progress, const QStringList& written) override;
    QString FailureText() const override;

private:
    Ui::LasToVector* ui;
};
