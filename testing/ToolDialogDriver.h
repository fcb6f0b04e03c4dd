// Drives a tool dialog in a GUI test as a user would: the menu entry opens it, fields are
// filled by object name, OK is pressed, and the questions that follow are answered in order.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "ModalResponder.h"

class QAction;
class QDialog;

namespace ombrio_test {

class ToolDialogDriver {
public:
    using Step = std::function<void(QDialog*)>;

    // Picks entry `index` of a combo box (the project-file combo adds that file as an input).
    ToolDialogDriver& Pick(const QString& combo, int index);
    // Sets a line edit's text.
    ToolDialogDriver& Set(const QString& field, const QString& text);
    // Checks or unchecks a check box.
    ToolDialogDriver& Check(const QString& box, bool on);
    // Keeps the text a line edit holds when the dialog closes in *after.
    ToolDialogDriver& Capture(const QString& field, QString* after);
    // Presses the Cancel of the run's progress dialog at the first events it processes; once the
    // run has ended with the tool dialog still open, rejects it (no warning came to do so).
    ToolDialogDriver& CancelProgress();
    // Anything else a test does to the dialog before OK.
    ToolDialogDriver& Do(Step step);
    // The OK button; by default `Ok`, else `OK`.
    ToolDialogDriver& Press(const QString& button);
    // Answers to the questions after OK, in order; once they run out every question gets Yes.
    ToolDialogDriver& Answer(QMessageBox::StandardButton button);
    // A file dialog opened after OK chooses this file.
    ToolDialogDriver& ChooseFile(const QString& path);

    // Triggers the menu entry and drives the dialog that opens, once; a dialog still open
    // after its run (a warning, a refused field) is then rejected. Returns when the launch
    // slot has returned.
    void RunFromMenu(QAction* action);

    // The message boxes shown, in order: their texts and titles.
    QStringList Messages() const;
    QStringList Titles() const;
    // How often a window of this class came up: a tool dialog twice when it stayed open after
    // its run.
    int Sightings(const QString& className) const;
    // Every modal window seen (the tool dialog first).
    QList<ModalResponder::Seen> seen;

private:
    void Handle(QWidget* window);

    std::vector<Step> steps_;
    QString okButton_;
    std::deque<ModalResponder::Handler> answers_;
    bool driven_ = false;
};

} // namespace ombrio_test
