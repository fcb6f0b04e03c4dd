// The height normalisation tool: each input's elevations turned into heights above the
// ground of one DEM, written as new LAS files.
#pragma once

#include "PointToolFrame.h"

#include <string>

namespace Ui {
class LasNormalization;
}

class LasNormalization : public PointToolFrame {
    Q_OBJECT

public:
    QStringList ProjectRasterList; // the project's rasters, from the launcher
    std::string DemPath;           // the DEM of the last run
    std::string OutputPath;        // the output file, or folder with "/", of the last run

    explicit LasNormalization(QWidget* parent = nullptr);
    ~LasNormalization() override;

    // The LAS files into the input combo box and the rasters into the DEM combo box, each
    // with no current item.
    void InitComboBoxes();

    // How one input's normalisation status reads.
    enum class Status { Done, DemFailed, LasFailed, NotCovered, Cancelled, WriteFailed };
    static Status ReadStatus(float status);

public slots:
    void on_OutputBtn_clicked();
    void on_Ok_clicked();

protected:
    bool FolderOutput() const override;
    QString PickedDirectory(const QString& chosen, bool folder) const override;

private:
    Ui::LasNormalization* ui;
};
