// The LAI tool: per input LAS file a raster of the effective leaf area index, with the leaf angle distribution k.
#pragma once

#include "CanopyRasterDialog.h"

namespace Ui {
class LAI;
}

class LAI : public CanopyRasterDialog {
    Q_OBJECT

public:
    explicit LAI(QWidget* parent = nullptr);
    ~LAI() override;

    static const Settings kSettings;

    Ui::LAI* ui;
};
