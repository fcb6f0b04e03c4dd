// The point cloud segmentation tool: height-normalised LAS files segmented into one tree
// table (one row per tree) by ArborSplit.
#pragma once

#include <QStringList>

#include "ToolDialog.h"

namespace Ui {
class PointCloudSegment;
}

class PointCloudSegment : public ToolDialog {
    Q_OBJECT

public:
    explicit PointCloudSegment(QWidget* parent = nullptr);
    ~PointCloudSegment() override;

    QStringList projectFiles; // the project's LAS files, from the launcher
    QStringList resultFiles;  // the tree table of an accepted run, or nothing
    Ui::PointCloudSegment* ui;

public slots:
    void on_comboBox_currentIndexChanged(int index) { PickProjectFile(index); }
    void on_AddBtn_clicked();
    void on_DeleteBtn_clicked() { DeleteSelectedInputs(); }
    void on_OutputBtn_clicked() { PickOutput(); }
    void on_Cancel_clicked() { close(); }
    void on_HelpButton_clicked() { ToggleHelp(); }
    void on_Ok_clicked();

protected:
    bool CheckToolOutput(const QString& text) override;
};
