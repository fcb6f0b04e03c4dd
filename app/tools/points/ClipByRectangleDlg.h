// Clip by rectangle: the points of the inputs inside any rectangle of the list (top, bottom,
// left, right), into one LAS file.
#pragma once

#include "RegionClipDialog.h"

#include <string>

namespace Ui {
class ClipByRectangleDlg;
}

class ClipByRectangleDlg : public RegionClipDialog {
    Q_OBJECT

public:
    std::string OutputPath; // the output as the OK slot last settled it

    explicit ClipByRectangleDlg(QWidget* parent = nullptr);
    ~ClipByRectangleDlg() override;

public slots:
    void on_Ok_clicked();

protected:
    bool AcceptTyped(const std::vector<double>& values) override;
    ClipRegion RegionOf(const double* values) const override;
    bool CheckToolOutput(const QString& text) override;

private:
    Ui::ClipByRectangleDlg* ui;
};
