// Extract by intensity: the points of each input whose intensity lies between two whole
// bounds, both included, into a new LAS file.
#pragma once

#include <cstdint>

#include "ExtractTool.h"

namespace Ui {
class ExtractByIntensity;
}

class ExtractByIntensity : public ExtractTool {
    Q_OBJECT

public:
    uint16_t LowerBound = 0; // as the last OK read them, without their fractions
    uint16_t UpperBound = 0;

    explicit ExtractByIntensity(QWidget* parent = nullptr);
    ~ExtractByIntensity() override;

protected:
    bool CheckFields() override;
    block_extraction::Settings Extraction() override;

private:
    // Empty, not above 0 or above the largest intensity: the field's message, its default back.
    bool CheckBound(QLineEdit* field, const QString& name, const QString& defaultText);

    Ui::ExtractByIntensity* ui;
};
