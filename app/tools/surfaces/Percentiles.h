// The intensity metrics tool: per input LAS file a table of 42 intensity metrics per cell.
#pragma once

#include "MetricsTableDialog.h"

namespace Ui {
class Percentiles;
}

class Percentiles : public MetricsTableDialog {
    Q_OBJECT

public:
    explicit Percentiles(QWidget* parent = nullptr);
    ~Percentiles() override;

    static const Settings kSettings;

    Ui::Percentiles* ui;
};
