// The canopy cover tool: per input LAS file a raster of the share of first returns above the height break.
#pragma once

#include "CanopyRasterDialog.h"

namespace Ui {
class CanpoyCover;
}

class CanpoyCover : public CanopyRasterDialog {
    Q_OBJECT

public:
    explicit CanpoyCover(QWidget* parent = nullptr);
    ~CanpoyCover() override;

    static const Settings kSettings;

    Ui::CanpoyCover* ui;
};
