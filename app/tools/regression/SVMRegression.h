// The support vector regression tool: libsvm's epsilon or nu regression between plot metrics and a field value.
#pragma once

#include "RegressionDialogFrame.h"

namespace Ui {
class SVMRegression;
}

// Qt connects the on_<object>_<signal> slots by name when setupUi runs, so renaming a widget in
// the form without its slot still compiles but leaves the control dead.
class SVMRegression : public RegressionDialogFrame {
    Q_OBJECT

public:
    explicit SVMRegression(QWidget* parent = nullptr);
    ~SVMRegression() override;

    // Handed to the frame's constructor, so it must be initialised before the first dialog is
    // created.
    static const Traits kTraits;

    // Owned; created in the constructor and deleted in the destructor.
    Ui::SVMRegression* ui;

public slots:
    void on_comboBox_currentIndexChanged(int index) { PickProjectFile(index); }
    void on_AddBtn_clicked() { AddInputFiles(); }
    void on_DeleteBtn_clicked() { DeleteSelectedInputs(); }
    void on_OK_clicked() { RunRegression(); }
    void on_Cancel_clicked() { close(); }
    void on_OutputBtn_clicked() { PickSampleTable(); }
    void on_OutPathBtn_clicked() { PickMapPath(); }
    void on_ShowHelpBtn_clicked() { ToggleHelpPanel(); }
    // The argument is the metric group's index. Only groups 0 to 2 have a picker button.
    void on_NormBtn_clicked() { PickGroupMetrics(0); }
    void on_PercenBtn_clicked() { PickGroupMetrics(1); }
    void on_DensityBtn_clicked() { PickGroupMetrics(2); }
    void on_horizontalSlider_valueChanged(int value) { HoldOutMoved(value); }
    void on_lineEdit_textChanged(const QString&) { HoldOutTyped(); }
    void on_PlotType_currentIndexChanged(int index) { PlotTypeChanged(index); }
    // These indexes, 0 to 5, must match the order of the check box names in kTraits.
    void on_Norma_Sta_checkBox_stateChanged(int) { SwitchGroup(0); }
    void on_Percentiles_checkBox_stateChanged(int) { SwitchGroup(1); }
    void on_Density_checkBox_stateChanged(int) { SwitchGroup(2); }
    void on_LAI_checkBox_stateChanged(int) { SwitchGroup(3); }
    void on_GAP_Fraction_checkBox_stateChanged(int) { SwitchGroup(4); }
    void on_Canpoycover_checkBox_stateChanged(int) { SwitchGroup(5); }
    // The metric matrix of the box's cells for this dialog's selection (caller owns it).
    double* CalculatePara(std::vector<OmbrioIO::PointCloud>& pixeldata, double MinX, double MaxX, double MinY,
                          double MaxY, double Xsize, double Ysize, int pixelnum, int paranum);
};
