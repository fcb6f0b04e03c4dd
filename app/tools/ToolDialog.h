// The base of every tool dialog: the project-file combo box, the input list with Add and
// Delete, the output field and its picker, Help and Cancel; the general output checks and
// the question before an existing file is replaced; the run under a progress dialog and the
// closing question. A family base binds its own member names to it and each tool adds only
// its fields and its library call.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "StagedOutputs.h"

class CProcessDlg;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QListWidget;
class QTextEdit;

class ToolDialog : public QDialog {
    Q_OBJECT

public:
    // What a tool sets of the frame, field by field; anything left keeps its default here.
    struct Settings {
        const char* title = "";              // window, message boxes and progress dialog (translated)
        QString suffix;                      // default output: input base name + suffix
        QString extension = ".tif";          // a typed or picked output ends with it
        QString outputCaption = "Output Path";
        QString outputFilter = "TIFF(*.tif)";
        QString inputCaption = "Open File";
        QString inputFilter = "LAS File(*.las)";
        QString noInputText = "Please add LAS File!";
        QString clashAdvice = "Please rename one of them.";
        bool defaultFromLast = false;        // the default output is named after the last input
        bool clearOutputWithoutInputs = true; // deleting the last input clears the output
        bool refuseNamelessPick = false;     // a picked file name without a base name is refused
        bool defaultFromPick = false;        // the default output follows the pick just made, not the list
    };

    // The outcome of one part of a run, mapped from its library status.
    struct Outcome {
        enum Kind { Success, Cancelled, Failed } kind;
        QString message; // for Failed
    };

    // The launcher's calls: the project list into the combo box with no current item, and
    // the inputs and the output field emptied.
    void InitComboBox();
    void ClearInputs();

    // The inputs in list order.
    QStringList Inputs() const;
    // The tool's translated title.
    QString Title() const;

    // The main window's Output log, where refused LAS files are listed with the reason; not
    // owned, may be null.
    QTextEdit* OutputLog = nullptr;

public slots:
    // Handlers of the shared widgets. A family connects them by its slot names or by role
    // (ConnectByRole).
    void PickProjectFile(int index);
    void AddInputFiles();
    void DeleteSelectedInputs();
    void PickOutput();
    void ToggleHelp();

protected:
    // The shared widgets of a form by role; a form without one leaves it null.
    struct FrameWidgets {
        QComboBox* projectCombo = nullptr;
        QListWidget* inputList = nullptr;
        QLineEdit* output = nullptr;
        QWidget* help = nullptr;
        QAbstractButton* addButton = nullptr;
        QAbstractButton* deleteButton = nullptr;
        QAbstractButton* outputButton = nullptr;
        QAbstractButton* okButton = nullptr;
        QAbstractButton* cancelButton = nullptr;
        QAbstractButton* helpButton = nullptr;
    };

    ToolDialog(QWidget* parent, Settings settings);

    // The family's project list and result list, and where it keeps the inputs besides the
    // list widget (null: the widget only). Called by the family base's constructor.
    void BindLists(QStringList* projectList, QStringList* resultList, std::vector<std::string>* inputMirror);
    // The shared widgets of a built form, found by their object names (`Ok` or `OK`,
    // `HelpButton` or `ShowHelpBtn`, `HelpText` or `plainTextEdit`, ...). The output is
    // `textEdit` with `OutputBtn`; a family whose output field is another sets its own.
    FrameWidgets FindFrameWidgets() const;
    // Called once the form is built: hides the help panel.
    void BindWidgets(const FrameWidgets& widgets);
    // One validator for numeric fields that take numbers of 0 and above.
    void ShareNonNegativeValidator(std::initializer_list<QLineEdit*> fields);
    // Connects the shared buttons to the handlers above, and OK to `ok`.
    void ConnectByRole(const std::function<void()>& ok);

    const Settings& FrameSettings() const { return settings_; }
    const FrameWidgets& Frame() const { return w_; }

    // Hooks. Whether the output is a folder that receives one file per input.
    virtual bool FolderOutput() const { return false; }
    // What the default output appends to an input's base name, and the extension of a single
    // output file; the settings' unless a tool's format changes them.
    virtual QString OutputSuffix() const { return settings_.suffix; }
    virtual QString OutputExtension() const { return settings_.extension; }
    // The extension a picked output file gets.
    virtual QString PickedExtension() const { return OutputExtension(); }
    // Where file dialogs open after the output picker chose `chosen` (a folder when `folder`):
    // by default the folder itself, or the chosen file's folder.
    virtual QString PickedDirectory(const QString& chosen, bool folder) const;
    // The output field after the inputs changed.
    virtual void UpdateDefaultOutput();
    // Checks of the output text against the tool's own rules, before the general ones; on
    // refusal it calls RefuseOutput.
    virtual bool CheckToolOutput(const QString&) { return true; }
    // The files a run writes into the composed output.
    virtual QStringList OutputFiles(const QString& composed) const;

    // OK step: results emptied, at least one input. False after its warning.
    bool StartRun();
    // OK step: the output field checked and composed, then no output may be an input and no
    // two inputs may write one file. Leaves the composed text in the field and the files to
    // be written in PlannedOutputs(). False after its warning.
    bool CheckOutput();
    const QStringList& PlannedOutputs() const { return planned_; }
    // How many inputs the last pick or addition appended.
    int LastAddedCount() const { return lastAdded_; }
    // OK step: planned outputs that exist are replaced only when the user says so (a file the
    // picker already asked about counts as answered). False for No.
    bool ConfirmReplace();

    // The question for an input whose heights reach above 200: is the data height-normalised?
    // True for Yes. The box carries `title`, or the tool's title when it is empty.
    bool AskNormalised(const QString& lasPath, const QString& title = QString());
    // Asks it for every input whose LAS header gives a maximum Z above 200, in list order;
    // false at the first No.
    bool ConfirmNormalised(const QStringList& inputs);

    // Runs `parts` parts under a progress dialog titled after the tool (closed, not deleted,
    // afterwards). Each part gets its 0-based number and the progress; a failed part shows its
    // message while the progress dialog is still open and a cancelled one ends silently, both
    // with false. `message`, when given, is
    // put on the progress label before the first part.
    bool RunParts(int parts, const std::function<Outcome(int, CProcessDlg&)>& part, const char* message = nullptr);
    // Outputs are written under a temporary name beside the final one and moved into place
    // only when they are finished (RunParts does both ends, part by part). The temporary path
    // for a final output, and for a folder that receives several files.
    QString StageOutput(const QString& finalPath);
    QString StageFolder(const QString& finalFolder);
    // The staged file of `finalPath`, created at once so that a folder that cannot take it is
    // found before any work. Empty after a failure, with `why` naming the folder and the cause.
    QString CreateStaged(const QString& finalPath, QString* why);
    // The final path of a staged one.
    QString FinalOf(const QString& stagedPath) const;
    // Moves the staged outputs into place; a move that fails is warned about and the rest is
    // removed. False after the warning.
    bool CommitStaged();
    // Removes the staged outputs: the run did not finish.
    void DiscardStaged();
    QString CommitFailureText(const std::string& failed) const;

    // The closing question: No empties the result list; the dialog is accepted either way.
    void OfferResults();

    // Starts a run's list of refused LAS files: refusals before it are dropped. StartRun calls it.
    void BeginRefusalLog();
    // Lists the LAS files refused since the run started in the Output log, with the reasons,
    // and those whose header box was found not to hold their points, each line once in a run,
    // then the records its reads left out as invalid (LogLeftOut). Warn does so before its box,
    // OfferResults before its question.
    void LogRefusals();
    // A line in the Output log for each file whose records reads left out as invalid since the
    // run started: how many and why. OfferResults does so before its question.
    void LogLeftOut();
    // A line in the Output log for each LAS input holding more records than its header counts
    // (the run reads the header's count), and for each whose LAS 1.4 legacy count differs from
    // the count read (NoteLegacyCounts). StartRun does so; with noteUncounted_ false, only the
    // legacy counts.
    void NoteUncounted(const QStringList& inputs);
    void NoteLegacyCounts(const QStringList& inputs);
    bool noteUncounted_ = true;
    void Warn(const QString& text);
    bool Ask(const QString& text);
    // Warns, clears the output field and returns false.
    bool RefuseOutput(const QString& text);
    // A file the run wrote, for the launcher.
    void AddResult(const QString& path);

private:
    void AppendInputs(const QStringList& paths);

    Settings settings_;
    FrameWidgets w_;
    QStringList* projectList_ = nullptr;
    QStringList* resultList_ = nullptr;
    std::vector<std::string>* inputMirror_ = nullptr;
    QStringList planned_;
    StagedOutputs staged_;
    QString pickerConfirmed_; // an existing file the save dialog asked about
    QStringList loggedRefusals_; // the refusal lines this run has logged
    int lastAdded_ = 0;
};
