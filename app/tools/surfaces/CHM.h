// The CHM tool: a DSM minus a DEM on the same grid, negative heights 0, into a GeoTIFF.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "ToolDialog.h"

namespace Ui {
class CHM;
}

class CHM : public ToolDialog {
    Q_OBJECT

public:
    explicit CHM(QWidget* parent = nullptr);
    ~CHM() override;

    std::string demPath;      // DEMLine's text when OK was pressed
    std::string dsmPath;      // DSMLine's text when OK was pressed
    std::string outputPath;   // the composed output raster
    QStringList projectFiles; // the project's rasters, from the launcher
    QStringList resultFiles;  // the raster of the last successful run
    Ui::CHM* ui;

    // The project's rasters into both combo boxes, with no current item and no output.
    void InitComboBoxes();

    // The outcome of a canopy height status (0 to 5), read as a double; the library's reason,
    // when it gave one, follows the message of a mismatch or of a raster not created.
    static Outcome MapStatus(double status, const QString& reason = QString());

public slots:
    void on_DSMLine_currentIndexChanged(int index);
    void on_InputDSM_clicked();
    void on_InputDEM_clicked();
    void on_OutputCHM_clicked();
    void on_Ok_clicked();
    void on_Cancel_clicked();
    void on_HelpButton_clicked();

private:
    // An open-file dialog for a raster; empty when nothing was picked.
    QString PickRaster();
};
