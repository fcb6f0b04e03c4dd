// Clip by circle: the points of the inputs inside any circle of the list, into one LAS file.
#pragma once

#include "RegionClipDialog.h"

namespace Ui {
class ClipByCircleDlg;
}

class ClipByCircleDlg : public RegionClipDialog {
    Q_OBJECT

public:
    QString OutputPath; // the output as the OK slot last settled it

    explicit ClipByCircleDlg(QWidget* parent = nullptr);
    ~ClipByCircleDlg() override;

public slots:
    void on_Ok_clicked();

protected:
    bool AcceptTyped(const std::vector<double>& values) override;
    ClipRegion RegionOf(const double* values) const override;
    bool CheckToolOutput(const QString& text) override;

private:
    Ui::ClipByCircleDlg* ui;
};
