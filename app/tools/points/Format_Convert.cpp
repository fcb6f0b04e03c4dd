/*
 * Exports LAS files to delimited text through the run of the base class, supplying the extension,
 * the separator and the conversion of one file. The current item of the format combo decides
 * between TXT and CSV wherever it matters, so no separate state has to be kept in step with it.
 * The two formats also end differently: CSV files are handed back, while TXT ends with a message
 * window that outlives the dialog.
 */
#include "Format_Convert.h"

#include <QFileInfo>

#include "CProcessDlg.h"
#include "LasExport.h"
#include "ToolFrame.h"

#include "ui_Format_Convert.h"

using namespace tool_frame;

namespace {
ToolDialog::Settings AsciiSettings()
{
    ToolDialog::Settings s;
    s.title = "LasToAscii";
    s.suffix = "_LasToAscii";
    s.outputCaption = "OutPut Path";
    s.outputFilter = QString();
    s.noInputText = "Please add Las File!";
    s.clearOutputWithoutInputs = false;
    s.refuseNamelessPick = true;
    return s;
}
} // namespace

Format_Convert::Format_Convert(QWidget* parent) : PointExportDialog(parent, AsciiSettings()), ui(new Ui::Format_Convert)
{
    ui->setupUi(this);
    AttachExport();
}

Format_Convert::~Format_Convert() { delete ui; }

// Item 1 is CSV; other indexes, including -1 for no current item, count as TXT.
bool Format_Convert::Csv() const { return ui->ExportFormat->currentIndex() == 1; }

QString Format_Convert::OutputExtension() const { return Csv() ? QStringLiteral(".csv") : QStringLiteral(".txt"); }

QString Format_Convert::SeparatorText() const
{
    // Tested first because the separator combo is only hidden for CSV and may still hold a space
    // or tab choice.
    if (Csv()) return QStringLiteral(",");
    switch (ui->combox_Separator->currentIndex()) {
    case 1: return QStringLiteral(" ");
    case 2: return QStringLiteral("\\t");
    default: return QStringLiteral(",");
    }
}

void Format_Convert::on_ExportFormat_currentIndexChanged(int index)
{
    const QString text = Frame().output->text();
    ui->combox_Separator->setVisible(index != 1);
    ui->label_3->setVisible(index != 1);
    // A file name takes the format's extension; a folder stays as it is.
    if (!OutputStem(text).isEmpty()) Frame().output->setText(ComposeFile(text, OutputExtension()));
}

void Format_Convert::on_Ok_clicked() { Run(); }

bool Format_Convert::Convert(const QString& input, const QString& output, const QString& fields,
                             CProcessDlg& progress)
{
    return OmbrioIO::LAS2TxT(Narrow(input), fields.toStdString(), SeparatorText().toStdString(), Narrow(output),
                             &progress);
}

QString Format_Convert::FailureText() const { return tr("\n Convert to TXT(CSV) Failed!"); }

void Format_Convert::Finish(CProcessDlg* progress, const QStringList& written)
{
    if (Csv()) {
        HandBack(written);
        progress->close();
        return;
    }
    // The finished message outlives this dialog, which its launcher deletes: the progress
    // window becomes a top-level window of its own that goes when its OK is pressed.
    progress->SetMessage("Convert Las to Ascii Finished!");
    progress->setCancelButtonText(tr("OK"));
    // The flags are passed back because setParent with a parent alone would reset them. Changing
    // the parent also hides the window, which is why show() follows.
    progress->setParent(nullptr, progress->windowFlags());
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // The button press emits canceled, which need not close the window, so WA_DeleteOnClose alone
    // would not be enough; a second deletion request for the same object does no harm.
    connect(progress, &QProgressDialog::canceled, progress, &QObject::deleteLater);
    progress->show();
    // Closed without HandBack, so the TXT files are not offered to the project.
    close();
}
