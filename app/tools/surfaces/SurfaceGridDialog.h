// The DEM and DSM dialogs: LAS files gridded into a GeoTIFF by IDW or kriging, one merged
// raster or one per input. CDEM and CDSM differ only in their form and their Settings.
#pragma once

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

class CProcessBase;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;

class SurfaceGridDialog : public QDialog {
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

    // What differs between the tools.
    struct Settings {
        const char* title;            // window title of every message box
        QString suffix;               // "_GenerateDEM.tif"
        bool defaultFromLast;         // default output named after the last input, else the first
        bool firstReturns;            // DSM: first returns of all classes; DEM: class 2
        bool askClassified;           // "Has the LAS data been classified?"
        bool folderCheckBeforeMerge;  // the output folder must exist before the merge check
        bool pickerAddsSuffix;        // unmerged single input: the picked name gets the suffix
        bool mergedIdwMessage;        // the merged IDW run sets "Processing..." itself
        double mergedIdwNotCreatedTolerance;
        double perInputKrigingCancelTolerance;
    };

    // The outcome of one library status.
    struct Outcome {
        enum Kind { Success, Cancelled, Failed } kind;
        QString message; // for Failed
    };
    // r: the status; merged: one run over every input; k: 1-based position of the input of a
    // per-input run.
    static Outcome MapStatus(float r, bool merged, bool idw, int k, const Settings& settings);

public slots:
    void on_comboBox_currentIndexChanged(int index);
    void on_Type_currentIndexChanged(int index);
    void on_AddBtn_clicked();
    void on_DeleteBtn_clicked();
    void on_OutputBtn_clicked();
    void on_Ok_clicked();
    void on_Cancel_clicked();
    void on_HelpButton_clicked();

protected:
    struct Widgets {
        QComboBox* comboBox = nullptr;
        QListWidget* listWidget = nullptr;
        QLineEdit* cellX = nullptr;
        QLineEdit* cellY = nullptr;
        QComboBox* type = nullptr;
        QLabel* powerLabel = nullptr;
        QLineEdit* power = nullptr;
        QCheckBox* merge = nullptr;
        QLineEdit* output = nullptr;
        QTextBrowser* help = nullptr;
    };

    // The widgets both forms name alike; the power field's names differ per form.
    template <class Form>
    static Widgets FormWidgets(const Form& ui, QLabel* powerLabel, QLineEdit* power)
    {
        Widgets w;
        w.comboBox = ui.comboBox;
        w.listWidget = ui.listWidget;
        w.cellX = ui.lineEdit;
        w.cellY = ui.lineEdit_2;
        w.type = ui.Type;
        w.powerLabel = powerLabel;
        w.power = power;
        w.merge = ui.checkBox;
        w.output = ui.textEdit;
        w.help = ui.plainTextEdit;
        return w;
    }

    SurfaceGridDialog(QWidget* parent, Settings settings);
    // Called by the tool's constructor once its form is built.
    void Attach(const Widgets& widgets);

private:
    void SetDefaultOutput();
    bool CheckFields();
    bool CheckOutput();
    // Grids `files` into `out` with the dialog's settings.
    float Grid(const QStringList& files, const QString& out, CProcessBase* progress) const;
    QStringList Inputs() const;

    Settings settings_;
    Widgets w_;
};
