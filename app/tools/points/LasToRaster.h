// LAS files to single-band GeoTIFF rasters of one point attribute per cell: one raster over
// all inputs when they are merged, else one per input.
#pragma once

#include <string>

#include "PointToolFrame.h"

namespace Ui {
class LasToRaster;
}

class LasToRaster : public PointToolFrame {
    Q_OBJECT

public:
    double cellWidth = 0;
    double cellHeight = 0;
    int attributeCode = 3; // the library's value kind, after the attribute combo box
    std::string outputPath;
    bool merge = false;

    explicit LasToRaster(QWidget* parent = nullptr);
    ~LasToRaster() override;

    // The library's code for the attribute item at `index`, or -1 for no item.
    static int AttributeCode(int index);
    // The message for a status of the library (0 and -4 have none); `output` is the raster
    // of the call.
    static Outcome MapStatus(int status, const QString& output);

public slots:
    void on_Type_currentIndexChanged(int index);
    void on_Ok_clicked();

protected:
    bool FolderOutput() const override;
    bool CheckToolOutput(const QString& text) override;

private:
    Ui::LasToRaster* ui;
};
