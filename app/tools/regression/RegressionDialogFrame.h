// The regression family's frame: the members the launcher and the run use, the input slots,
// the metric group switches and pickers, and the run from the checks to the accuracy report
// and the prediction map. Each dialog adds its form, its traits and its slot names.
#pragma once

#include <QStringList>

#include "RegressionEngine.h"
#include "RegressionRunChecks.h"
#include "ToolDialog.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSlider;
class QTextEdit;

class RegressionDialogFrame : public ToolDialog {
    Q_OBJECT

public:
    // What the three dialogs say and do differently.
    struct Traits {
        RegressionKind kind = RegressionKind::Linear;
        const char* progressTitle = "";       // window title of the run's progress dialog (enter)
        const char* stepwiseProgressTitle = ""; // the same for the stepwise method
        const char* sampleFilter = "";
        const char* outputFilter = "";
        const char* mapName = "";              // default map beside the sample table
        const char* stepwiseMapName = "";      // the same for the stepwise method
        const char* extentError = "";          // no input LAS file readable
        bool lastDirectoryBeforeFolderTest = false; // the map picker's order
        bool plotTypeClearsSize = true;
        const char* groupBoxes[kMetricGroupCount] = {}; // check box of each metric group
    };

    QStringList lasList;     // the project's LAS files, from the launcher
    int* metricFlags;        // kMetricCount flags, 1 = metric selected
    QTextEdit* output = nullptr; // the main window's Output log; not owned
    QStringList resultList;  // the map, once the user agreed to add it

    ~RegressionDialogFrame() override;
    RegressionDialogFrame(const RegressionDialogFrame&) = delete;
    RegressionDialogFrame& operator=(const RegressionDialogFrame&) = delete;

    // Empties the input list; nothing else.
    void ClearInputs();

    // The engine's method for the form's current choice.
    regression::RegressionMethod Method() const;
    // The values the run checks, as the form holds them.
    RunFormValues FormValues() const;

protected:
    RegressionDialogFrame(QWidget* parent, const Traits& traits);

    // Called by the dialog once setupUi has built its form.
    void AttachForm();

    // Slot bodies, shared by the three dialogs.
    void PickSampleTable();
    void PickMapPath();
    void ToggleHelpPanel();
    void HoldOutMoved(int value);
    void HoldOutTyped();
    void PlotTypeChanged(int index);
    void SwitchGroup(int group);
    void PickGroupMetrics(int group);
    void RunRegression();

private:
    void UpdateDefaultOutput() override {}
    QString Tr(const char* text) const;
    // The title of the run's boxes: the stepwise method has its own.
    QString RunTitle() const;
    void ApplyReset(FieldReset reset);
    bool ConfirmMapReplace(const QString& map);
    void Run();

    Traits traits_;
    QString pickerConfirmed_; // an existing file the save dialog asked about

    QListWidget* inputs_ = nullptr;
    QLineEdit* samplePath_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QComboBox* dependent_ = nullptr;
    QComboBox* xField_ = nullptr;
    QComboBox* yField_ = nullptr;
    QComboBox* plotType_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLineEdit* plotSize_ = nullptr;
    QSlider* holdOut_ = nullptr;
    QLineEdit* holdOutText_ = nullptr;
    QLineEdit* outputPath_ = nullptr;
    QCheckBox* groupBoxes_[kMetricGroupCount] = {};
    QAbstractButton* pickers_[kMetricGroupCount] = {}; // null for the groups without one
    // Model fields; null where the dialog has none.
    QLineEdit* momentum_ = nullptr;
    QLineEdit* learningRate_ = nullptr;
    QComboBox* svmType_ = nullptr;
    QComboBox* kernelType_ = nullptr;
    QLineEdit* degree_ = nullptr;
    QLineEdit* gamma_ = nullptr;
    QComboBox* method_ = nullptr;
};
