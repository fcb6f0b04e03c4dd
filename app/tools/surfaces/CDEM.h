// The DEM tool: ground points (class 2) gridded into a GeoTIFF.
#pragma once

#include "SurfaceGridDialog.h"

namespace Ui {
class CDEM;
}

class CDEM : public SurfaceGridDialog {
    Q_OBJECT

public:
    explicit CDEM(QWidget* parent = nullptr);
    ~CDEM() override;

    static const Settings kSettings;

    Ui::CDEM* ui;
};
