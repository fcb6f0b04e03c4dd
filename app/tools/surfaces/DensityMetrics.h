// The elevation metrics tool: per input LAS file a table of 56 elevation metrics per cell, from the points above the height break.
#pragma once

#include "MetricsTableDialog.h"

namespace Ui {
class DensityMetrics;
}

class DensityMetrics : public MetricsTableDialog {
    Q_OBJECT

public:
    explicit DensityMetrics(QWidget* parent = nullptr);
    ~DensityMetrics() override;

    static const Settings kSettings;

    Ui::DensityMetrics* ui;
};
