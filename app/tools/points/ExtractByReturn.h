// Extract by return: the first, last, second, third, fourth or later returns of each input
// into a new LAS file.
#pragma once

#include "ExtractTool.h"

namespace Ui {
class ExtractByReturn;
}

class ExtractByReturn : public ExtractTool {
    Q_OBJECT

public:
    int ReturnCode = 1; // 1 to 4: that return; 5: last return; 6: returns after the fourth

    explicit ExtractByReturn(QWidget* parent = nullptr);
    ~ExtractByReturn() override;

    // The code of a return item, in combo order.
    static int CodeOf(int index);
    // The value and mode of the return selection for a code.
    struct Selection {
        int value;
        int mode;
    };
    static Selection SelectionOf(int code);

public slots:
    void on_GetReturnNum_currentIndexChanged(int index);

protected:
    QString MissingFolderText() const override { return QStringLiteral("Please reset output file!"); }
    block_extraction::Settings Extraction() override;

private:
    Ui::ExtractByReturn* ui;
};
