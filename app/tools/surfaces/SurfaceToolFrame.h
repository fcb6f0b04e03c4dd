// The surface family's frame: its member names and the slots its list forms connect by name.
// Everything else comes from ToolDialog; each tool adds its fields, its OK slot and its run.
#pragma once

#include <QStringList>

#include <string>
#include <vector>

#include "ToolDialog.h"

class SurfaceToolFrame : public ToolDialog {
    Q_OBJECT

public:
    QStringList projectFiles;            // the project's files, from the launcher
    QStringList resultFiles;             // files written by the last accepted run
    std::vector<std::string> inputFiles; // one per row of the input list
    std::string outputPath;              // the output of the run (of the input being worked on)

public slots:
    void on_comboBox_currentIndexChanged(int index) { PickProjectFile(index); }
    void on_AddBtn_clicked() { AddInputFiles(); }
    void on_DeleteBtn_clicked() { DeleteSelectedInputs(); }
    void on_OutputBtn_clicked() { PickOutput(); }
    void on_Cancel_clicked() { close(); }
    void on_HelpButton_clicked() { ToggleHelp(); }

protected:
    SurfaceToolFrame(QWidget* parent, const Settings& settings) : ToolDialog(parent, settings)
    {
        BindLists(&projectFiles, &resultFiles, &inputFiles);
    }
};
