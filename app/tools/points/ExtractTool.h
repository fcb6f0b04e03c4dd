// What the four extract tools share: their output row (`label_8`, `textEdit`, `OutputBtn_2`),
// one output per input (a file for one input, a folder for several), the order of the OK
// checks and the block extraction run under a progress dialog.
#pragma once

#include "BlockExtraction.h"
#include "PointToolFrame.h"

class ExtractTool : public PointToolFrame {
    Q_OBJECT

public:
    QString outputPath; // the output as the last OK read and settled it

public slots:
    void on_Ok_clicked();
    void on_OutputBtn_2_clicked() { PickOutput(); }

protected:
    // `suffix` names the outputs: input base name + suffix + ".las".
    ExtractTool(QWidget* parent, const char* title, const QString& suffix, const QString& noInputText);

    // Called once the form is built.
    void AttachExtract(std::initializer_list<QLineEdit*> numericFields = {});

    // The tool's own field checks, after the input check. False after a warning.
    virtual bool CheckFields() { return true; }
    // The warning when the output field is empty or its folder does not exist, given before
    // the general output checks; empty where the general checks speak for themselves.
    virtual QString MissingFolderText() const { return {}; }
    // The run's settings, selection included, from the fields the checks accepted.
    virtual block_extraction::Settings Extraction() = 0;
    // Settings of the tool's title and suffix with `select` as the selection step.
    block_extraction::Settings WithSelection(block_extraction::SelectionStep select) const;
    // Whether the dialog is accepted (with nothing to add) after "No point is found!".
    virtual bool AcceptWhenNothingFound() const { return true; }

    // Runs the extraction of the inputs into `output` under a progress dialog titled after the
    // tool, closed afterwards; a failure is shown. The caller follows up the other outcomes.
    block_extraction::Result RunExtraction(const block_extraction::Settings& settings, const QString& output);

    // "Min and Max are invalid!...": both fields get their defaults back. Returns false.
    bool RefuseRange(QLineEdit* min, QLineEdit* max);

    bool FolderOutput() const override { return Inputs().size() > 1; }

    QString suffix_; // without ".las"
};
