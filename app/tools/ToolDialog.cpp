/*
 * Runs the shared frame of a tool dialog: it gathers input paths, derives and checks the output
 * path, drives the work part by part and offers the results. A derived class binds its lists and
 * widgets first, because the handlers work through those pointers. The OK steps build on each
 * other: StartRun makes sure there are inputs, CheckOutput needs them and fills the planned files,
 * and ConfirmReplace reads those. RunParts then commits staged outputs after each part, and
 * OfferResults closes the dialog. The list widget is the source of the inputs, and the optional
 * mirror follows it row for row.
 */
#include "ToolDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTextEdit>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LastDirectory.h"
#include "NumberField.h"
#include "ToolFrame.h"

using namespace tool_frame;

ToolDialog::ToolDialog(QWidget* parent, Settings settings) : QDialog(parent), settings_(std::move(settings))
{
    OmbrioIO::TakeLeftOutRecords(); // records reads left out before the tool opened are not its own
}

// The pointers are kept, not the contents, so the lists must stay valid for as long as the dialog
// uses them. Each may be null. The mirror has to match the list widget when it is bound, since
// deletion later removes from it by row number.
void ToolDialog::BindLists(QStringList* projectList, QStringList* resultList, std::vector<std::string>* inputMirror)
{
    projectList_ = projectList;
    resultList_ = resultList;
    inputMirror_ = inputMirror;
}

namespace {
// Tries the names in the order given and returns the first child, at any depth, that has both the
// name and the type W; null when none fits.
template <class W>
W* Named(const QObject* form, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (W* w = form->findChild<W*>(QLatin1String(name))) return w;
    return nullptr;
}
} // namespace

// The type counts as much as the name: a widget called textEdit that is not a QLineEdit leaves the
// output null.
ToolDialog::FrameWidgets ToolDialog::FindFrameWidgets() const
{
    FrameWidgets f;
    f.projectCombo = Named<QComboBox>(this, {"comboBox"});
    f.inputList = Named<QListWidget>(this, {"listWidget"});
    f.output = Named<QLineEdit>(this, {"textEdit"});
    f.help = Named<QWidget>(this, {"HelpText", "plainTextEdit"});
    f.addButton = Named<QAbstractButton>(this, {"AddBtn"});
    f.deleteButton = Named<QAbstractButton>(this, {"DeleteBtn"});
    f.outputButton = Named<QAbstractButton>(this, {"OutputBtn"});
    f.okButton = Named<QAbstractButton>(this, {"Ok", "OK"});
    f.cancelButton = Named<QAbstractButton>(this, {"Cancel"});
    f.helpButton = Named<QAbstractButton>(this, {"HelpButton", "ShowHelpBtn"});
    return f;
}

// Must come before ConnectByRole, which connects just the widgets stored here.
void ToolDialog::BindWidgets(const FrameWidgets& widgets)
{
    w_ = widgets;
    if (w_.help) w_.help->hide();
}

void ToolDialog::ShareNonNegativeValidator(std::initializer_list<QLineEdit*> fields)
{
    // One validator serves all the fields; the dialog is its parent and deletes it.
    number_field::Attach(fields, new number_field::Validator(0, this));
}

void ToolDialog::ConnectByRole(const std::function<void()>& ok)
{
    // A combo box without an input list is the input itself: its tool handles the pick.
    if (w_.projectCombo && w_.inputList)
        connect(w_.projectCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &ToolDialog::PickProjectFile);
    if (w_.addButton) connect(w_.addButton, &QAbstractButton::clicked, this, &ToolDialog::AddInputFiles);
    if (w_.deleteButton) connect(w_.deleteButton, &QAbstractButton::clicked, this, &ToolDialog::DeleteSelectedInputs);
    if (w_.outputButton) connect(w_.outputButton, &QAbstractButton::clicked, this, &ToolDialog::PickOutput);
    if (w_.helpButton) connect(w_.helpButton, &QAbstractButton::clicked, this, &ToolDialog::ToggleHelp);
    if (w_.cancelButton) connect(w_.cancelButton, &QAbstractButton::clicked, this, &QDialog::close);
    // An empty `ok` leaves the button unconnected, for a family that connects it itself.
    if (w_.okButton && ok) connect(w_.okButton, &QAbstractButton::clicked, this, ok);
}

void ToolDialog::InitComboBox()
{
    // Returns before the combo box is touched, so a form without one is fine as long as the
    // project list is null or empty.
    if (!projectList_ || projectList_->isEmpty()) return;
    w_.projectCombo->addItems(*projectList_);
    // Qt makes the first item current when items go into an empty combo box. Going back to -1 lets
    // a later choice of that first item count as a change and emit the signal.
    w_.projectCombo->setCurrentIndex(-1);
}

void ToolDialog::ClearInputs()
{
    if (w_.inputList) w_.inputList->clear();
    if (inputMirror_) inputMirror_->clear();
    if (w_.output) w_.output->clear();
}

// metaObject() is virtual, so the title is looked up in the translation context of the concrete
// tool class, whereas tr() in this code uses the context of ToolDialog.
QString ToolDialog::Title() const { return QCoreApplication::translate(metaObject()->className(), settings_.title); }

// Reads the list widget, not the mirror. A form without an input list gives an empty list, which
// StartRun refuses.
QStringList ToolDialog::Inputs() const
{
    QStringList list;
    if (!w_.inputList) return list;
    for (int row = 0; row < w_.inputList->count(); ++row) list << w_.inputList->item(row)->text();
    return list;
}

// Adds to the widget and the mirror in step, so that row i of one is entry i of the other.
// Duplicates are kept.
void ToolDialog::AppendInputs(const QStringList& paths)
{
    lastAdded_ = paths.size();
    for (const QString& p : paths) {
        w_.inputList->addItem(p);
        if (inputMirror_) inputMirror_->push_back(Narrow(p));
    }
}

void ToolDialog::UpdateDefaultOutput()
{
    if (!w_.output) return;
    const QStringList inputs = Inputs();
    // Also guards first() and last() below, which may not be called on an empty list.
    if (inputs.isEmpty()) {
        w_.output->clear();
        return;
    }
    const QString& named = settings_.defaultFromLast ? inputs.last() : inputs.first();
    if (FolderOutput())
        w_.output->setText(FolderPrefix(QFileInfo(named).absolutePath()));
    else
        w_.output->setText(DefaultOutput(named, OutputSuffix()));
}

// The combo box index is used as an index into the project list, which holds because InitComboBox
// adds the items in list order.
void ToolDialog::PickProjectFile(int index)
{
    const bool picked = projectList_ && index >= 0 && index < projectList_->size();
    if (picked) AppendInputs({projectList_->at(index)});
    // Clears the choice so that the same file can be picked again. When the signal is connected,
    // this calls the method once more with -1: nothing is appended, the index no longer changes,
    // and the nesting ends there.
    w_.projectCombo->setCurrentIndex(-1);
    if (!settings_.defaultFromPick)
        UpdateDefaultOutput();
    else if (picked && w_.output)
        w_.output->setText(DefaultOutput(projectList_->at(index), OutputSuffix()));
}

void ToolDialog::AddInputFiles()
{
    const QStringList picked =
        QFileDialog::getOpenFileNames(this, tr(qPrintable(settings_.inputCaption)), LastDirectory,
                                      tr(qPrintable(settings_.inputFilter)));
    // A cancelled dialog changes nothing, not even the count of the last addition.
    if (picked.isEmpty()) return;
    LastDirectory = QFileInfo(picked.first()).absolutePath();
    AppendInputs(picked);
    if (!settings_.defaultFromPick)
        UpdateDefaultOutput();
    else if (w_.output)
        // One pick names its own output; several picks share the first pick's folder.
        w_.output->setText(picked.size() == 1 ? DefaultOutput(picked.first(), OutputSuffix())
                                              : FolderPrefix(QFileInfo(picked.first()).absolutePath()));
}

// Removes the selected rows from the widget and the mirror together. The default output is not
// worked out again: the field keeps its text until the list is empty.
void ToolDialog::DeleteSelectedInputs()
{
    const QList<QListWidgetItem*> selected = w_.inputList->selectedItems();
    if (selected.isEmpty()) return;
    for (QListWidgetItem* item : selected) {
        // The row is looked up afresh for each item because earlier removals shift the later ones.
        // With rows 1 and 3 selected, removing row 1 moves the other to row 2, and entry 2 is then
        // the right one in the mirror too.
        const int row = w_.inputList->row(item);
        if (inputMirror_ && row >= 0 && row < static_cast<int>(inputMirror_->size()))
            inputMirror_->erase(inputMirror_->begin() + row);
        // takeItem gives up the widget's ownership, so the item has to be deleted here.
        delete w_.inputList->takeItem(row);
    }
    if (w_.inputList->count() == 0 && settings_.clearOutputWithoutInputs && w_.output) w_.output->clear();
}

void ToolDialog::PickOutput()
{
    if (FolderOutput()) {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("Select Directory"), LastDirectory,
                                                              QFileDialog::ShowDirsOnly);
        if (dir.isEmpty()) return;
        LastDirectory = PickedDirectory(dir, true);
        w_.output->setText(FolderPrefix(dir));
        return;
    }
    const QString name = QFileDialog::getSaveFileName(this, tr(qPrintable(settings_.outputCaption)), LastDirectory,
                                                      tr(qPrintable(settings_.outputFilter)));
    if (name.isEmpty()) return;
    LastDirectory = PickedDirectory(name, false);
    if (settings_.refuseNamelessPick) {
        // Emptied first, so that both refusals below leave no earlier output in the field; a
        // missing folder is refused without a message.
        w_.output->clear();
        if (!QFileInfo(QFileInfo(name).absolutePath()).isDir()) return;
        if (OutputStem(name).isEmpty()) {
            RefuseOutput(tr("Output Path is invalid! Please reset!"));
            return;
        }
    }
    // The save dialog has asked about an existing file of exactly this name.
    pickerConfirmed_ = QFileInfo::exists(name) ? name : QString();
    // The confirmed name is the one picked, before composing. If "plot" is picked and becomes
    // "plot.tif", the save dialog has not asked about plot.tif, so ConfirmReplace still does when
    // it exists.
    w_.output->setText(ComposeFile(name, PickedExtension()));
}

QString ToolDialog::PickedDirectory(const QString& chosen, bool folder) const
{
    return folder ? chosen : QFileInfo(chosen).absolutePath();
}

void ToolDialog::ToggleHelp()
{
    w_.help->setVisible(!w_.help->isVisible());
    if (!w_.inputList) return;
    w_.inputList->setFocus(Qt::OtherFocusReason);
    if (QScrollBar* bar = w_.inputList->horizontalScrollBar()) bar->setFocus(Qt::OtherFocusReason);
    if (QScrollBar* bar = w_.inputList->verticalScrollBar()) bar->setFocus(Qt::OtherFocusReason);
}

// Has to run before the run opens its first LAS file, or that file's messages would be dropped as
// well.
void ToolDialog::BeginRefusalLog()
{
    // Refusals, box notes and records left out before this run are not its own.
    OmbrioIO::TakeLasRefusals();
    OmbrioIO::TakeBoxNotes();
    OmbrioIO::TakeLeftOutRecords();
    loggedRefusals_.clear();
}

// Takes the pending messages even when there is no Output log; they are then dropped. It may be
// called several times in a run, as each Warn does.
void ToolDialog::LogRefusals()
{
    auto log = [this](const QString& line) {
        // A file opened more than once in a run is refused each time: its line is logged once.
        if (!OutputLog || loggedRefusals_.contains(line)) return;
        loggedRefusals_ << line;
        OutputLog->append(line);
    };
    for (const auto& refused : OmbrioIO::TakeLasRefusals())
        log(tr("Refused %1: %2").arg(QString::fromStdString(refused.first), QString::fromStdString(refused.second)));
    for (const auto& note : OmbrioIO::TakeBoxNotes())
        log(tr("%1: %2.").arg(QDir::toNativeSeparators(QString::fromStdString(note.first)),
                              QString::fromStdString(note.second)));
    LogLeftOut();
}

// These lines bypass loggedRefusals_, so an equal line from a later call is logged again.
void ToolDialog::LogLeftOut()
{
    for (const OmbrioIO::LeftOutRecords& left : OmbrioIO::TakeLeftOutRecords())
        if (OutputLog)
            OutputLog->append(tr("%1: %2 point records were left out as invalid: %3.")
                                  .arg(QDir::toNativeSeparators(QString::fromStdString(left.path)))
                                  .arg(left.count)
                                  .arg(QString::fromStdString(left.reason)));
}

void ToolDialog::NoteUncounted(const QStringList& inputs)
{
    if (!OutputLog) return;
    for (const QString& in : inputs) {
        uint64_t counted = 0, held = 0;
        // With 1200 records held and 1000 counted, the line says that the file holds 1200, its
        // header counts 1000 and the first 1000 are read.
        if (OmbrioIO::UncountedRecords(tool_frame::Narrow(in), counted, held))
            OutputLog->append(tr("%1 holds %2 point records, but its header counts %3: the first %3 are read.")
                                  .arg(QDir::toNativeSeparators(in))
                                  .arg(held)
                                  .arg(counted));
    }
    NoteLegacyCounts(inputs);
}

void ToolDialog::NoteLegacyCounts(const QStringList& inputs)
{
    if (!OutputLog) return;
    for (const QString& in : inputs) {
        uint64_t legacy = 0, counted = 0;
        if (OmbrioIO::LegacyCountDiffers(tool_frame::Narrow(in), legacy, counted))
            OutputLog->append(tr("%1 counts %2 point records in its LAS 1.4 header, but %3 in its legacy count: "
                                 "the %2 are read.")
                                  .arg(QDir::toNativeSeparators(in))
                                  .arg(counted)
                                  .arg(legacy));
    }
}

void ToolDialog::Warn(const QString& text)
{
    // The box stays short; the Output log says which LAS files were refused and why.
    LogRefusals();
    // The qualified name reaches the free function; a plain Warn here would mean this member.
    tool_frame::Warn(this, Title(), text);
}

bool ToolDialog::Ask(const QString& text) { return tool_frame::Ask(this, Title(), text); }

bool ToolDialog::RefuseOutput(const QString& text)
{
    Warn(text);
    w_.output->clear();
    return false;
}

// Expects the final path: a staged name no longer exists once the output is committed.
void ToolDialog::AddResult(const QString& path)
{
    if (resultList_) resultList_->append(path);
}

// The result list is emptied before the inputs are checked, so a refused start also drops the
// results of the run before. The log is reset before the notes, which look into the input files.
bool ToolDialog::StartRun()
{
    if (resultList_) resultList_->clear();
    BeginRefusalLog();
    if (Inputs().isEmpty()) {
        Warn(tr(qPrintable(settings_.noInputText)));
        return false;
    }
    if (noteUncounted_)
        NoteUncounted(Inputs());
    else
        NoteLegacyCounts(Inputs());
    return true;
}

QStringList ToolDialog::OutputFiles(const QString& composed) const
{
    if (!FolderOutput()) return {composed};
    QStringList outputs;
    // One output per input, in the same order, which the clash check in CheckOutput relies on.
    // `composed` must end with a separator: "/out/" with input a.las and suffix "_dem.tif" gives
    // "/out/a_dem.tif".
    for (const QString& in : Inputs()) outputs << composed + BaseName(in) + OutputSuffix();
    return outputs;
}

bool ToolDialog::CheckOutput()
{
    // Cleared first and set again at the very end, so a refused check leaves no files planned.
    planned_.clear();
    const QString text = w_.output->text();
    if (text.isEmpty()) {
        Warn(tr("Output Path is empty! Please set!"));
        return false;
    }
    if (!CheckToolOutput(text)) return false;
    if (!OutputPathValid(text)) return RefuseOutput(tr("Output Path is invalid! Please reset!"));

    // Must not be empty when the text has no file name, as the first input then supplies it;
    // StartRun makes sure of that.
    const QStringList inputs = Inputs();
    // There are three cases: a folder for one file per input, a text without a file name, which
    // gets the first input's base name and the suffix, and a full file name, which gets the
    // extension.
    QString composed;
    if (FolderOutput())
        composed = ComposeFolder(text);
    else if (OutputStem(text).isEmpty())
        composed = FolderPrefix(QFileInfo(text).absolutePath()) + BaseName(inputs.first()) + OutputSuffix();
    else
        composed = ComposeFile(text, OutputExtension());
    w_.output->setText(composed);

    // Nothing may overwrite an input, and two inputs may not write one file.
    const QStringList outputs = OutputFiles(composed);
    // Every output is compared with every input, because the output of one input could just as
    // well overwrite another.
    for (const QString& out : outputs)
        for (const QString& in : inputs)
            if (SamePath(out, in)) return RefuseOutput(tr("Output Path is invalid! Please reset!"));
    // Equal counts mean that output i belongs to input i. Inputs /a/x.las and /b/x.las sent to
    // /out/ would both become /out/x plus the suffix and are refused. The same input listed twice
    // passes, since both entries stand for one file.
    if (outputs.size() == inputs.size()) {
        for (int i = 0; i < outputs.size(); ++i)
            for (int j = i + 1; j < outputs.size(); ++j)
                if (SamePath(outputs[i], outputs[j]) && !SamePath(inputs[i], inputs[j])) {
                    Warn(tr("%1 and %2 would both be written to %3!").arg(inputs[i], inputs[j], outputs[i]) + '\n' +
                         tr(qPrintable(settings_.clashAdvice)));
                    return false;
                }
    }
    planned_ = outputs;
    return true;
}

// Works on the files planned by CheckOutput, so it has to follow it; with nothing planned it
// answers true without asking.
bool ToolDialog::ConfirmReplace()
{
    QStringList existing;
    for (const QString& out : planned_)
        if (QFileInfo(out).isFile() && !(!pickerConfirmed_.isEmpty() && SamePath(out, pickerConfirmed_)))
            if (!existing.contains(out)) existing << out;
    if (existing.isEmpty()) return true;
    return tool_frame::Ask(this, Title(), ReplaceQuestion(existing), QMessageBox::No);
}

bool ToolDialog::AskNormalised(const QString& lasPath, const QString& title)
{
    // The box text is HTML, so the path is escaped to show characters such as an ampersand as they
    // are. All three values go into one arg() call, which keeps a "%2" inside a path from being
    // replaced.
    const QString text = QStringLiteral("<p align='center'>%1<br>%2<br>%3</p>")
                             .arg(lasPath.toHtmlEscaped(), tr("Z Value is more than 200"),
                                  tr("please confirm whether the data is normalized?"));
    return tool_frame::Ask(this, title.isEmpty() ? Title() : title, text, QMessageBox::NoButton);
}

bool ToolDialog::ConfirmNormalised(const QStringList& inputs)
{
    for (const QString& path : inputs) {
        OmbrioIO::CLASIO las;
        // The limit is strict, so a maximum of exactly 200 raises no question. A file that cannot
        // be loaded is passed over and does not count as a No.
        if (las.LoadFile(Narrow(path)) && las.header.maxZ > 200 && !AskNormalised(path)) return false;
    }
    return true;
}

// Commits after each successful part, so when a later part fails or is cancelled, the outputs of
// the earlier parts stay in place. Zero parts count as success.
bool ToolDialog::RunParts(int parts, const std::function<Outcome(int, CProcessDlg&)>& part, const char* message)
{
    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->show();
    progress->SetPos(0.0);
    if (message) progress->SetMessage(message);
    progress->SetPartCount(parts);
    std::string failed;
    for (int i = 0; i < parts; ++i) {
        const Outcome o = part(i, *progress);
        // The position this part reached becomes the starting offset of the next one.
        progress->SetPartOffset(progress->Position);
        if (o.kind != Outcome::Success) {
            // Removes the temporary files before the message is shown.
            DiscardStaged();
            // A failure is shown over the progress dialog, which closes afterwards.
            if (o.kind == Outcome::Failed) Warn(o.message);
            progress->close();
            return false;
        }
        // The outputs of a finished part move into place.
        if (!staged_.Empty() && !staged_.Commit(&failed)) {
            // Commit has already removed what it could not move, so nothing is left to discard
            // here; files moved before the failure stay.
            Warn(CommitFailureText(failed));
            progress->close();
            return false;
        }
    }
    progress->SetPos(1.0);
    progress->close();
    return true;
}

// The same final path gives the same temporary path until the next commit or discard. It is
// matched as text, so two spellings of one file would be staged separately.
QString ToolDialog::StageOutput(const QString& finalPath)
{
    return tool_frame::Widen(staged_.File(tool_frame::Narrow(finalPath)));
}

// The result ends with a slash, ready for a file name. It is empty when no temporary folder could
// be created, which the caller has to check.
QString ToolDialog::StageFolder(const QString& finalFolder)
{
    return tool_frame::Widen(staged_.Folder(tool_frame::Narrow(finalFolder)));
}

// On success an empty file is left at the staged path, closed on return. A commit would move even
// that empty file over the final one, so the caller must either write it or discard it. After a
// failure the path stays registered, but a commit skips it because there is no file.
QString ToolDialog::CreateStaged(const QString& finalPath, QString* why)
{
    const QString staged = StageOutput(finalPath);
    QFile file(staged);
    if (!staged.isEmpty() && file.open(QIODevice::WriteOnly)) return staged;
    if (why)
        *why = tr("The folder %1 cannot be written: %2")
                   .arg(QDir::toNativeSeparators(QFileInfo(finalPath).absolutePath()), file.errorString());
    return {};
}

// Works until the outputs are committed or discarded, as both forget the names; after that the
// path comes back unchanged. A part of RunParts therefore has to ask before it returns.
QString ToolDialog::FinalOf(const QString& stagedPath) const
{
    return tool_frame::Widen(staged_.FinalOf(tool_frame::Narrow(stagedPath)));
}

QString ToolDialog::CommitFailureText(const std::string& failed) const
{
    return tr("%1 could not be written!").arg(QDir::toNativeSeparators(tool_frame::Widen(failed)));
}

// With nothing staged it succeeds.
bool ToolDialog::CommitStaged()
{
    std::string failed;
    if (staged_.Commit(&failed)) return true;
    Warn(CommitFailureText(failed));
    return false;
}

void ToolDialog::DiscardStaged() { staged_.Discard(); }

void ToolDialog::OfferResults()
{
    LogRefusals();
    // The question is asked even without a result list. No empties the list but leaves the written
    // files on disk.
    if (!Ask(tr("Do you want to add results into the project?")) && resultList_) resultList_->clear();
    accept();
}
