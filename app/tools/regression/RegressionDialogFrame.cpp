/*
 * Takes a regression from its form to a prediction map: it checks the settings, trains and
 * assesses a model, and writes the map with its accuracy report. A derived dialog builds its form
 * and then calls AttachForm, which finds the widgets by name; optional fields a form lacks stay
 * null. The metric slots edit the flag array, and Run takes a snapshot of the fields and flags.
 * The engine's stages speak to the user through DialogPrompts. Report and map are staged under
 * temporary names and moved into place together.
 */
#include "RegressionDialogFrame.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTextEdit>
#include <QTextStream>

#include <limits>
#include <new>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LastDirectory.h"
#include "NumberField.h"
#include "ParametersDlg.h"
#include "ToolFrame.h"

using namespace tool_frame;

namespace {

// The run's boxes show their text as it stands: paths and field names come from the user.
void WarnPlain(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    // By default QMessageBox guesses whether a text is rich text, so a path holding something like
    // a tag could be drawn as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool AskPlain(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec() == QMessageBox::Yes;
}

void AppendPlain(QTextEdit* log, const QString& text)
{
    // QTextEdit::append also guesses the format; converting first escapes characters such as "<",
    // so they appear in the log as typed.
    log->append(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

// The engine speaks to the user through the dialog's boxes and the Output log.
class DialogPrompts : public regression::RunPrompts {
public:
    DialogPrompts(QWidget* parent, QTextEdit* log) : parent_(parent), log_(log) {}

    void Warning(const QString& title, const QString& text) override { WarnPlain(parent_, title, text); }

    Answer Ask(Question question, const QString& title, const QString& text) override
    {
        const bool okCancel = question == Question::OkCancel;
        QMessageBox box(QMessageBox::Question, title, text,
                        okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Yes | QMessageBox::No,
                        parent_);
        box.setTextFormat(Qt::PlainText);
        const int pressed = box.exec();
        // Whatever is not the positive button, closing the box included, counts as Cancel or No.
        if (okCancel) return pressed == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
        return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }

    // The accuracy report is the engine's only rich text (its outside text escaped); every
    // other line is shown as it stands.
    void Log(const QString& text) override
    {
        // The dialog may run without an Output log; the lines are then dropped.
        if (!log_) return;
        if (text.startsWith(QLatin1String("<html>")))
            log_->append(text);
        else
            AppendPlain(log_, text);
    }

private:
    QWidget* parent_;
    QTextEdit* log_;
};

// 0 to 100, refusing a keystroke that would go past 100 (QIntValidator lets "101" through
// as unfinished input).
class PercentValidator : public QIntValidator {
public:
    PercentValidator() : QIntValidator(0, 100, nullptr) {}
    State validate(QString& input, int& pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        bool number = false;
        const int value = input.toInt(&number);
        // Typing 101 gives the number 101, above the top of 100, and is refused. An empty text is
        // no number and keeps the base class's answer, so the field can be cleared while typing.
        return state == Intermediate && number && value > top() ? Invalid : state;
    }
};

template <class W>
W* Named(const QObject* form, const char* name)
{
    // Gives null when the form has no child of that name and type, which is how the fields of one
    // method are absent from the forms of the others.
    return form->findChild<W*>(QLatin1String(name));
}

ToolDialog::Settings FrameSettingsFor(RegressionKind kind)
{
    ToolDialog::Settings s;
    s.title = RegressionTitle(kind);
    s.inputCaption = "Open File";
    s.inputFilter = "LAS File(*.las)";
    // The default output is named after the sample table's folder in PickSampleTable, not after
    // the LAS inputs, so emptying the input list leaves it alone.
    s.clearOutputWithoutInputs = false;
    return s;
}

} // namespace

RegressionDialogFrame::RegressionDialogFrame(QWidget* parent, const Traits& traits)
    : ToolDialog(parent, FrameSettingsFor(traits.kind)), metricFlags(new int[kMetricCount]), traits_(traits)
{
    // The base class works on this dialog's own lists. No widget is known yet: that waits for
    // AttachForm, which the derived constructor calls once its form exists.
    BindLists(&lasList, &resultList, nullptr);
    SetDefaultFlags(metricFlags);
}

RegressionDialogFrame::~RegressionDialogFrame() { delete[] metricFlags; }

QString RegressionDialogFrame::Tr(const char* text) const
{
    // metaObject() is virtual, so the text is looked up under the class name of the actual dialog,
    // not under that of this frame.
    return QCoreApplication::translate(metaObject()->className(), text);
}

void RegressionDialogFrame::AttachForm()
{
    FrameWidgets f = FindFrameWidgets();
    f.output = Named<QLineEdit>(this, "OutputPath");
    f.outputButton = nullptr; // the slots are connected by name
    BindWidgets(f);

    // The pointers are set before the plot type gets its items below, because PlotTypeChanged uses
    // the size label and the size field.
    inputs_ = f.inputList;
    samplePath_ = Named<QLineEdit>(this, "textEdit");
    preview_ = Named<QPlainTextEdit>(this, "plainTextEdit");
    dependent_ = Named<QComboBox>(this, "DependentValue");
    xField_ = Named<QComboBox>(this, "X");
    yField_ = Named<QComboBox>(this, "Y");
    plotType_ = Named<QComboBox>(this, "PlotType");
    sizeLabel_ = Named<QLabel>(this, "RadiusLabel");
    plotSize_ = Named<QLineEdit>(this, "Radius");
    holdOut_ = Named<QSlider>(this, "horizontalSlider");
    holdOutText_ = Named<QLineEdit>(this, "lineEdit");
    outputPath_ = f.output;
    for (int g = 0; g < kMetricGroupCount; ++g)
        groupBoxes_[g] = Named<QCheckBox>(this, traits_.groupBoxes[g]);
    pickers_[0] = Named<QAbstractButton>(this, "NormBtn");
    pickers_[1] = Named<QAbstractButton>(this, "PercenBtn");
    pickers_[2] = Named<QAbstractButton>(this, "DensityBtn");
    // From here on a field may be missing from the form. FormValues tests each of these pointers,
    // while Method reads method_ only for the linear kind.
    momentum_ = Named<QLineEdit>(this, "Momentum");
    learningRate_ = Named<QLineEdit>(this, "LRate");
    svmType_ = Named<QComboBox>(this, "SVMType");
    kernelType_ = Named<QComboBox>(this, "KernelType");
    degree_ = Named<QLineEdit>(this, "Degree");
    gamma_ = Named<QLineEdit>(this, "gamma");
    method_ = Named<QComboBox>(this, "RegressionMethod");

    // The first item becomes current and labels the size field.
    plotType_->addItem("Square");
    plotType_->addItem("Circle");
    plotType_->setCurrentIndex(0);

    number_field::Attach({holdOutText_}, new number_field::Validator(this, new PercentValidator));
    // The validators follow the kind, since each form has other number fields. The linear form's
    // plot size has no lower bound while typing.
    switch (traits_.kind) {
    case RegressionKind::NeuralNetwork:
        ShareNonNegativeValidator({plotSize_});
        ShareNonNegativeValidator({momentum_, learningRate_});
        break;
    case RegressionKind::SupportVector:
        ShareNonNegativeValidator({plotSize_, degree_, gamma_});
        break;
    case RegressionKind::Linear:
        number_field::Attach({plotSize_},
                             new number_field::Validator(-std::numeric_limits<double>::infinity(), this));
        break;
    }

    // The dialog keeps to the size its layout asks for, so it follows widgets being shown or
    // hidden and cannot be resized by hand.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Without an output log Run neither writes nor shows an accuracy report.
    output = nullptr;
    pickers_[1]->setEnabled(false);
    pickers_[2]->setEnabled(false);
}

void RegressionDialogFrame::ClearInputs() { inputs_->clear(); }

regression::RegressionMethod RegressionDialogFrame::Method() const
{
    switch (traits_.kind) {
    case RegressionKind::NeuralNetwork: return regression::RegressionMethod::NeuralNetwork;
    case RegressionKind::SupportVector: return regression::RegressionMethod::SupportVector;
    case RegressionKind::Linear: break;
    }
    // Only index 1 means stepwise; any other index, also -1 for no choice, gives the Enter method.
    return method_->currentIndex() == 1 ? regression::RegressionMethod::LinearStepwise
                                        : regression::RegressionMethod::LinearEnter;
}

QString RegressionDialogFrame::RunTitle() const
{
    return Method() == regression::RegressionMethod::LinearStepwise ? Tr("Stepwise Regression") : Title();
}

// ---- Inputs ------------------------------------------------------------------------------

void RegressionDialogFrame::PickSampleTable()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), LastDirectory, traits_.sampleFilter);
    if (path.isEmpty()) return;

    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        const QString header = in.readLine();
        const QStringList fields = header.split(',', Qt::KeepEmptyParts);
        // This test comes before any widget is changed, so a refused table leaves the earlier
        // path, preview and field choices in place.
        if (fields.size() < 3) {
            WarnPlain(this, Title(), tr("The Sample Fields less than 3!"));
            return;
        }
        preview_->clear();
        preview_->appendPlainText(header);
        // The preview holds the header and at most five lines after it.
        for (int lines = 0; lines < 5 && !in.atEnd(); ++lines) preview_->appendPlainText(in.readLine());
        file.close();
        for (QComboBox* combo : {xField_, yField_, dependent_}) {
            combo->clear();
            combo->addItems(fields);
            // No field is chosen in advance. The index picked later is the column's position in
            // the header and goes to the engine as such.
            combo->setCurrentIndex(-1);
        }
    }

    samplePath_->setText(path);
    outputPath_->clear();
    const QString folder = QFileInfo(path).absolutePath();
    LastDirectory = folder;
    const bool stepwise = Method() == regression::RegressionMethod::LinearStepwise;
    // The method chosen at this moment decides the default name; changing the method later does
    // not rename the output here.
    outputPath_->setText(FolderPrefix(folder) + (stepwise ? traits_.stepwiseMapName : traits_.mapName));
}

void RegressionDialogFrame::PickMapPath()
{
    const QString name =
        QFileDialog::getSaveFileName(this, tr("OutPut Path"), LastDirectory, Tr(traits_.outputFilter));
    if (name.isEmpty()) return;
    outputPath_->clear();
    const QString folder = QFileInfo(name).absolutePath();
    // With this trait the folder is remembered even if the test below then ends the call; without
    // it, only a folder that exists is remembered.
    if (traits_.lastDirectoryBeforeFolderTest) LastDirectory = folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    LastDirectory = folder;
    const QString base = OutputStem(name);
    if (base.isEmpty()) {
        WarnPlain(this, Title(), tr("Output Path is invalid! Please reset!"));
        outputPath_->clear();
        return;
    }
    // The save dialog has asked about an existing file of exactly this name.
    pickerConfirmed_ = QFileInfo::exists(name) ? name : QString();
    outputPath_->setText(FolderPrefix(folder) + base + ".tif");
}

void RegressionDialogFrame::ToggleHelpPanel()
{
    ToggleHelp();
    // An invisible window, shown and closed at once, makes some window managers lay the
    // resized dialog out again.
    auto* flash = new QDialog(nullptr, Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::FramelessWindowHint);
    // The window has no parent to free it, so close() must.
    flash->setAttribute(Qt::WA_DeleteOnClose);
    flash->setWindowOpacity(0);
    flash->resize(0, 0);
    flash->show();
    flash->close();
}

void RegressionDialogFrame::HoldOutMoved(int value) { holdOutText_->setText(QString::number(value)); }

void RegressionDialogFrame::HoldOutTyped()
{
    // A refused text (a decimal comma) stays as typed, and the slider where it was.
    if (!number_field::Refusal(holdOutText_->text(), true).isEmpty()) return;
    // A slider set to the value it already has emits nothing, so this slot and HoldOutMoved cannot
    // keep calling each other.
    holdOut_->setValue(static_cast<int>(number_field::Number(holdOutText_)));
}

void RegressionDialogFrame::PlotTypeChanged(int index)
{
    // Other indexes, such as -1 for no current item, leave the label and the size as they are.
    if (index != 0 && index != 1) return;
    sizeLabel_->setText(index == 0 ? tr("Length(m)") : tr("Radius(m)"));
    if (traits_.plotTypeClearsSize) plotSize_->clear();
}

// ---- Metric groups -----------------------------------------------------------------------

void RegressionDialogFrame::SwitchGroup(int group)
{
    const bool on = groupBoxes_[group]->checkState() == Qt::Checked;
    // Not every group has a picker button; a missing one is null.
    if (pickers_[group]) pickers_[group]->setEnabled(on);
    const MetricGroup& g = kMetricGroups[group];
    // The switch covers the whole group and so drops single choices made in its picker. A group
    // with first 4 and count 3 sets flags 4 to 6.
    std::fill(metricFlags + g.first, metricFlags + g.first + g.count, on ? 1 : 0);
}

void RegressionDialogFrame::PickGroupMetrics(int group)
{
    const MetricGroup& g = kMetricGroups[group];
    ParametersDlg picker(nullptr);
    QStringList names;
    for (int i = 0; i < g.count; ++i) names << kMetricNames[g.first + i];
    picker.names = names;
    // The names must be set before InitList, which checks every item: the picker opens with all
    // metrics ticked, whatever the current flags say.
    picker.InitList();
    picker.setWindowTitle(Tr(g.title));
    // After Cancel the picker has no flags, and the group's current choice stays.
    if (!picker.exec() || !picker.flags) return;
    // The picker holds one flag per name, hence exactly g.count of them. They are copied here
    // because the picker frees its array when it goes out of scope.
    std::copy(picker.flags, picker.flags + g.count, metricFlags + g.first);
}

// ---- The run -----------------------------------------------------------------------------

RunFormValues RegressionDialogFrame::FormValues() const
{
    RunFormValues v;
    v.inputCount = inputs_->count();
    v.samplePath = samplePath_->text();
    v.dependentIndex = dependent_->currentIndex();
    v.xIndex = xField_->currentIndex();
    v.yIndex = yField_->currentIndex();
    v.plotType = plotType_->currentIndex();
    v.plotSize = number_field::Canonical(plotSize_);
    // A hold-out text that is no whole number (a decimal comma) is refused, not the slider's.
    v.holdOut = number_field::Refusal(holdOutText_->text(), true).isEmpty() ? holdOut_->value() : -1;
    v.metricCount = CountSelected(metricFlags);
    // A field the form lacks keeps the default of RunFormValues.
    if (momentum_) v.momentum = number_field::Canonical(momentum_);
    if (learningRate_) v.learningRate = number_field::Canonical(learningRate_);
    if (svmType_) v.svmType = svmType_->currentIndex();
    if (kernelType_) v.kernelType = kernelType_->currentIndex();
    if (degree_) v.degree = number_field::Canonical(degree_);
    if (gamma_) v.gamma = number_field::Canonical(gamma_);
    if (method_) v.method = method_->currentIndex();
    v.outputPath = outputPath_->text();
    return v;
}

void RegressionDialogFrame::ApplyReset(FieldReset reset)
{
    // Only the field named by the failed check is touched; the rest of the user's entries stay.
    switch (reset) {
    case FieldReset::None: break;
    case FieldReset::ClearPlotSize: plotSize_->clear(); break;
    case FieldReset::Momentum: momentum_->setText(run_defaults::kMomentum); break;
    case FieldReset::LearningRate: learningRate_->setText(run_defaults::kLearningRate); break;
    case FieldReset::Degree: degree_->setText(run_defaults::kDegree); break;
    case FieldReset::Gamma: gamma_->setText(run_defaults::kGamma); break;
    case FieldReset::HoldOut: holdOut_->setValue(run_defaults::kHoldOut); break;
    case FieldReset::ClearOutput: outputPath_->clear(); break;
    }
}

bool RegressionDialogFrame::ConfirmMapReplace(const QString& map)
{
    // Only the very path the save dialog asked about skips the question; a path edited afterwards
    // no longer matches and is checked as usual.
    if (!pickerConfirmed_.isEmpty() && SamePath(map, pickerConfirmed_)) return true;
    QStringList existing;
    if (QFileInfo::exists(map)) existing << map;
    const QString report = regression::ReportPathFor(map);
    // A report file matters only with an Output log, since Run writes none without one.
    if (output && QFileInfo::exists(report)) existing << report;
    return existing.isEmpty() || AskPlain(this, RunTitle(), ReplaceQuestion(existing), QMessageBox::No);
}

void RegressionDialogFrame::RunRegression()
{
    // Memory running out at any stage ends in one message; the guards in Run have closed the
    // progress dialog and logged the refusals by then.
    try {
        Run();
    } catch (const std::bad_alloc&) {
        WarnPlain(this, RunTitle(), Tr("New Memory Error!"));
    }
}

void RegressionDialogFrame::Run()
{
    using namespace regression;

    const RunFormValues values = FormValues();
    // Only the first failed check is reported and its field reset, before any file is read or
    // progress shown.
    if (const FailedCheck failed = FirstFailedCheck(values, traits_.kind)) {
        WarnPlain(this, Tr(failed.title), Tr(failed.text));
        ApplyReset(failed.reset);
        return;
    }
    const QString map = ComposeFile(values.outputPath, ".tif");
    outputPath_->clear();
    // The field shows the composed path, so the user sees the file name the run really uses.
    outputPath_->setText(map);
    const RegressionMethod method = Method();
    const bool stepwise = method == RegressionMethod::LinearStepwise;
    if (!ConfirmMapReplace(map)) return;

    // A child of the dialog; the exits that fail leave it closed until the dialog goes.
    QPointer<CProcessDlg> progress = new CProcessDlg(this);
    struct CloseOnExit {
        // The QPointer turns null when the dialog is deleted, so the exits below that delete it
        // themselves leave nothing for this guard to close.
        QPointer<CProcessDlg>& p;
        ~CloseOnExit()
        {
            if (p) p->close();
        }
    } closeOnExit{progress};
    progress->setWindowTitle(stepwise ? traits_.stepwiseProgressTitle : traits_.progressTitle);
    progress->show();
    progress->SetPos(0.0);

    // The LAS files refused during the run are listed in the Output log, whatever its end.
    BeginRefusalLog();
    // Declared after closeOnExit and therefore destroyed first: the refusals are logged before the
    // progress dialog closes.
    struct LogOnExit {
        RegressionDialogFrame& dlg;
        ~LogOnExit() { dlg.LogRefusals(); }
    } logOnExit{*this};

    RunParameters params;
    params.method = method;
    std::vector<std::string> files = Narrow(Inputs());
    const bool readable = OmbrioIO::CreateLASExtent(files, params.extents);
    LogRefusals();
    if (!readable) {
        WarnPlain(this, RunTitle(), Tr(traits_.extentError));
        return;
    }
    for (const OmbrioIO::LASExtent& e : params.extents)
        if (e.maxZ > 200.0 && !AskNormalised(Widen(e.path), RunTitle())) return;

    params.samplePath = values.samplePath;
    params.xField = values.xIndex;
    params.yField = values.yIndex;
    params.valueField = values.dependentIndex;
    params.plotType = values.plotType;
    // The checks passed, so every number text reads as a number.
    auto number = [](const QString& text) { return number_field::Read(text); };
    params.plotSize = number(values.plotSize);
    params.holdOut = values.holdOut;
    // The engine gets its own copy of the flags.
    std::copy(metricFlags, metricFlags + kMetricCount, params.flags);
    params.ann.LearningRate = number(values.learningRate);
    params.ann.Momentum = number(values.momentum);
    params.svm = MakeSvmParameter(values.svmType, values.kernelType, values.degree.toInt(), number(values.gamma));
    params.svmDegreeAsTyped = number(values.degree);
    params.outputPath = map;

    DialogPrompts prompts(this, output);
    TrainingTable table;
    // Each stage fills what the next one reads: the table, the split, the model, then its
    // assessment. A false answer ends the run here, where nothing has been staged yet.
    if (!ReadTrainingTable(params, progress, prompts, table)) return;
    HoldOut holdOut;
    if (!SplitHoldOut(params, table, progress, prompts, holdOut)) return;
    TrainedModel model;
    if (!TrainModel(params, holdOut, progress, prompts, model)) return;
    if (!AssessModel(holdOut, prompts, model)) return;
    const RunPrompts::Answer answer = AskToContinue(params, model, prompts);

    // The report and the map are one output: the report is written under a temporary name and
    // moves into place with the map, so an earlier report never describes another map and the
    // Output log names only a report that is in place.
    const QString reportPath = ReportPathFor(map);
    // The text is built once, so the saved report and the one in the log are the same.
    const QString reportText = output ? BuildReport(params, model, dependent_->currentText(), &table) : QString();
    // Stays Failed when there is no Output log, so nothing below takes a report for written.
    ReportWrite report = ReportWrite::Failed;
    if (output) {
        report = SaveAccuracyReport(params, model, reportText, prompts, StageOutput(reportPath));
        // A missing folder ends the run, as the map would go there too. A report that merely
        // failed to be written does not stop the map.
        if (report == ReportWrite::NoFolder) {
            DiscardStaged();
            return;
        }
    }
    // Shows the report, with its path once it is in place.
    auto logReport = [&](bool inPlace) {
        // The path is passed on only for a report that was written and moved into place; otherwise
        // the log shows the text without a path.
        if (!output) return;
        LogAccuracyReport(prompts, inPlace && report == ReportWrite::Written ? reportPath : QString(), reportText);
        if (!inPlace && report == ReportWrite::Written)
            prompts.Log(Tr("The accuracy report was not saved: no map was made."));
    };

    // Anything but Ok means no map. The written report is then committed by itself if neither a
    // map nor a report exists under these names; in every other case the staged file is discarded
    // and the text is only logged.
    if (answer != RunPrompts::Answer::Ok) {
        // Without a map the report stays only where it replaces nothing and no earlier map
        // would be left beside it.
        const bool keep = !QFileInfo::exists(map) && !QFileInfo::exists(reportPath);
        if (keep && report == ReportWrite::Written && CommitStaged()) {
            logReport(true);
        } else {
            DiscardStaged();
            logReport(false);
        }
        progress->close();
        // Deleting it sets the QPointer to null, so closeOnExit finds nothing to close.
        delete progress;
        return;
    }

    // The map is written under a temporary name and replaces an earlier one only when whole.
    params.outputPath = StageOutput(map);
    const bool mapped = WritePredictionMap(params, model, progress, prompts);
    // The parameters name the final path again; the temporary one was only for the writing.
    params.outputPath = map;
    if (!mapped) {
        // This drops the staged report together with the unfinished map, so an earlier pair stays
        // as it was.
        DiscardStaged();
        logReport(false);
        return;
    }
    // Moves the staged report and map into place. Only after this may the log name the report's
    // path, hence the order of the two calls.
    const bool committed = CommitStaged();
    logReport(committed);
    if (!committed) return;
    progress->close();
    delete progress;
    // The answer decides only whether the map joins resultList; the dialog is accepted either way,
    // as the files are already in place.
    if (AskPlain(this, RunTitle(), "Do you want to add results into the project?", QMessageBox::Yes)) resultList << map;
    accept();
}
