// The run shared by the tools that rewrite their inputs in place: inputs the writer cannot
// reproduce are refused before any is touched, then each input is rewritten square by square
// under one progress dialog; the rewritten inputs are handed back.
#pragma once

#include "LasRewrite.h"
#include "PointToolFrame.h"

class CProcessDlg;

class InPlaceTool : public PointToolFrame {
    Q_OBJECT

public slots:
    void on_Ok_clicked();

protected:
    // Records past a header's count are refused here rather than noted: a rewrite would drop them.
    InPlaceTool(QWidget* parent, const Settings& settings) : PointToolFrame(parent, settings) { noteUncounted_ = false; }

    // The tool's own field checks, after the input check. False after a warning.
    virtual bool CheckFields() { return true; }
    // Called once the progress dialog shows, with every input's header already loadable.
    virtual void BeginRun(const QStringList& inputs, CProcessDlg& progress) = 0;
    // Input `index` is loaded with `header`: the options of its rewrite.
    virtual las_rewrite::Options BeginInput(int index, const std::string& path,
                                            const OmbrioIO::PointHeader& header, CProcessDlg& progress) = 0;
    // One square of input `index`; a failure leaves its text in failure_.
    virtual las_rewrite::StepResult Step(int index, const las_rewrite::Square& square,
                                         std::vector<OmbrioIO::PointCloud>& keep, CProcessDlg& progress) = 0;
    // After input `index` was rewritten (or left unchanged for want of points). False: cancelled.
    virtual bool EndInput(int index, CProcessDlg& progress) = 0;
    // The warning when an input cannot be opened.
    virtual QString LoadFailure(const QString& path) const = 0;

    QString failure_;
    std::vector<std::string> files_; // the input being rewritten, for the area reads
};
