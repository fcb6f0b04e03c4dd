// The DEM and DSM dialogs: LAS files gridded into a GeoTIFF by IDW or kriging, one merged
// raster or one per input. CDEM and CDSM differ only in their form and their settings.
#pragma once

#include <QStringList>

#include <string>
#include <vector>

#include "ToolDialog.h"

class CProcessBase;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class SurfaceGridDialog : public ToolDialog {
    Q_OBJECT

public:
    QStringList projectFiles;            // the project's LAS files, from the launcher
    QStringList resultFiles;             // rasters written by the last accepted run
    std::vector<std::string> inputFiles; // one per row of the input list
    std::string outputPath;              // the output of the run (of the input being gridded)
    double cellSizeX = 0;
    double cellSizeY = 0;
    double power = 0;
    bool idwMode = true;

    void InitComboBox();
    void ClearInputs();

    // What differs between the tools, beyond the frame's settings; each tool sets its
    // differences from these defaults by name.
    struct Settings : ToolDialog::Settings {
        Settings();
        bool firstReturns = false;           // DSM: first returns of all classes; DEM: class 2
        bool askClassified = false;          // "Has the LAS data been classified?"
        bool folderCheckBeforeMerge = false; // the output folder must exist before the merge check
        bool pickerAddsSuffix = false;       // unmerged single input: the picked name gets the suffix
        bool mergedIdwMessage = false;       // the merged IDW run sets "Processing..." itself
        double mergedIdwNotCreatedTolerance = 1e-6;
        double perInputKrigingCancelTolerance = 1e-6;
    };

    // r: the status; merged: one run over every input; k: 1-based position of the input of a
    // per-input run.
    static Outcome MapStatus(float r, bool merged, bool idw, int k, const Settings& settings);

public slots:
    void on_comboBox_currentIndexChanged(int index) { PickProjectFile(index); }
    void on_Type_currentIndexChanged(int index);
    void on_AddBtn_clicked() { AddInputFiles(); }
    void on_DeleteBtn_clicked() { DeleteSelectedInputs(); }
    void on_OutputBtn_clicked() { PickOutput(); }
    void on_Ok_clicked();
    void on_Cancel_clicked() { close(); }
    void on_HelpButton_clicked() { ToggleHelp(); }

protected:
    // The grid's own widgets; the power field's names differ per form.
    struct GridWidgets {
        QLineEdit* cellX = nullptr;
        QLineEdit* cellY = nullptr;
        QComboBox* type = nullptr;
        QLabel* powerLabel = nullptr;
        QLineEdit* power = nullptr;
        QCheckBox* merge = nullptr;
    };

    template <class Form>
    void AttachForm(const Form& ui, QLabel* powerLabel, QLineEdit* power)
    {
        FrameWidgets f;
        f.projectCombo = ui.comboBox;
        f.inputList = ui.listWidget;
        f.output = ui.textEdit;
        f.help = ui.plainTextEdit;
        f.addButton = ui.AddBtn;
        f.deleteButton = ui.DeleteBtn;
        f.outputButton = ui.OutputBtn;
        f.okButton = ui.Ok;
        f.cancelButton = ui.Cancel;
        f.helpButton = ui.HelpButton;
        Attach(f, {ui.lineEdit, ui.lineEdit_2, ui.Type, powerLabel, power, ui.checkBox});
    }

    SurfaceGridDialog(QWidget* parent, const Settings& settings);

    bool FolderOutput() const override;
    QString PickedExtension() const override;
    bool CheckToolOutput(const QString& text) override;

private:
    void Attach(const FrameWidgets& frame, const GridWidgets& grid);
    bool CheckFields();
    // Grids `files` into `out` with the dialog's settings.
    float Grid(const QStringList& files, const QString& out, CProcessBase* progress) const;

    Settings settings_;
    GridWidgets g_;
};
