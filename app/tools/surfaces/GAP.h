// The gap fraction tool: per input LAS file a raster of the share of returns below the height break.
#pragma once

#include "CanopyRasterDialog.h"

namespace Ui {
class GAP;
}

class GAP : public CanopyRasterDialog {
    Q_OBJECT

public:
    explicit GAP(QWidget* parent = nullptr);
    ~GAP() override;

    static const Settings kSettings;

    Ui::GAP* ui;
};
