// Extract by elevation: the points of each input whose z lies between two bounds, both
// included, into a new LAS file.
#pragma once

#include "ExtractTool.h"

namespace Ui {
class ExtractByElevation;
}

class ExtractByElevation : public ExtractTool {
    Q_OBJECT

public:
    double LowerBound = 0; // as the last OK read them
    double UpperBound = 0;

    explicit ExtractByElevation(QWidget* parent = nullptr);
    ~ExtractByElevation() override;

protected:
    bool CheckFields() override;
    block_extraction::Settings Extraction() override;

private:
    Ui::ExtractByElevation* ui;
};
