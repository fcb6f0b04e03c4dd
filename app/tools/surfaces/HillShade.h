// The hill shade tool: one DEM of the project shaded under a light of the user's direction and
// height into a GeoTIFF of the same size, bands and georeferencing.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "ToolDialog.h"

namespace Ui {
class HillShade;
}

class HillShade : public ToolDialog {
    Q_OBJECT

public:
    explicit HillShade(QWidget* parent = nullptr);
    ~HillShade() override;

    QStringList projectFiles; // the project's rasters, from the launcher
    int demIndex = 0;         // the DEM combo's current index as last reported; -1 for none
    QStringList resultFiles;  // the output of the last accepted run
    std::string outputPath;   // the output of the last run
    Ui::HillShade* ui;

public slots:
    void on_CHM_comboBox_currentIndexChanged(int index);
    void on_Azimuth_LE_textChanged(const QString& text);
    void on_ElevationAngle_LE_textChanged(const QString& text);
    void on_TerrainScale_LE_textChanged(const QString& text);
    void on_SelectPath_Pt_clicked();
    void on_HelpBtn_clicked();
    void on_CancelBtn_clicked();
    void on_OkBtn_clicked();

private:
    // Warns while the text of a parameter (0 azimuth, 1 elevation angle, 2 terrain scale)
    // reads outside its range.
    void WarnOutOfRange(const QString& text, int parameter);

    QString pickerConfirmed_; // an existing file the save dialog already asked about
};
