// The CHM segmentation tool: individual tree crowns found on one canopy height raster by
// Cchm_segment, written as a tree table; the run's working rasters and shapefile go after it.
#pragma once

#include <QStringList>

#include "ToolDialog.h"

namespace Ui {
class CHMSegment;
}

class CHMSegment : public ToolDialog {
    Q_OBJECT

public:
    explicit CHMSegment(QWidget* parent = nullptr);
    ~CHMSegment() override;

    QStringList resultFiles;  // the tree table of an accepted run, or nothing
    QStringList projectFiles; // the project's rasters, from the launcher
    Ui::CHMSegment* ui;

    // The rasters into the combo box with none chosen, and no output.
    void InitComboBox();

    // The working files a run writes beside the tree table `table`.
    static QStringList WorkingFiles(const QString& table);

public slots:
    void on_comboBox_currentIndexChanged(int index);
    void on_AddCHM_clicked();
    void on_OutputBtn_2_clicked() { PickOutput(); }
    void on_Ok_clicked();
    void on_Cancel_clicked() { close(); }
    void on_HelpButton_clicked();

protected:
    bool CheckToolOutput(const QString& text) override;

private:
    bool CheckHeights();
    void About(const QString& text);
};
