// The DSM tool: first returns of every class gridded into a GeoTIFF.
#pragma once

#include "SurfaceGridDialog.h"

namespace Ui {
class CDSM;
}

class CDSM : public SurfaceGridDialog {
    Q_OBJECT

public:
    explicit CDSM(QWidget* parent = nullptr);
    ~CDSM() override;

    static const Settings kSettings;

    Ui::CDSM* ui;
};
