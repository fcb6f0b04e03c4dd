/*
 * Turns reported fractions into percentages on a modal dialog. Show stores each one, lets the
 * throttle decide when to redraw, and answers false once the user has cancelled, so the caller can
 * stop.
 */
#include "CProcessDlg.h"

#include <QCoreApplication>

CProcessDlg::CProcessDlg(QWidget* parent)
    : QProgressDialog(parent)
{
    setModal(true);
    setFixedSize(300, 150);
    setLabelText(tr("Processing..."));
    // Otherwise the dialog would reset and hide itself on reaching its maximum.
    setAutoClose(false);
    setAutoReset(false);
    setCancelButtonText(tr("Cancel"));
    setWindowTitle(tr("Process"));
    // Cancelling is for good: nothing resets it, Reset() included.
    connect(this, &QProgressDialog::canceled, this, [this]() { cancelled_ = true; });
}

CProcessDlg::~CProcessDlg() = default;

void CProcessDlg::SetMessage(const char* text)
{
    if (!text) return;
    Message = text;
    setLabelText(QString::fromUtf8(text));
}

bool CProcessDlg::Show(double fraction)
{
    Position = fraction;
    const int percent = ShownPercent(fraction);
    if (throttle_.Due(percent)) {
        setValue(percent);
        QCoreApplication::processEvents();
    }
    // Tested after processEvents, which is where a press of Cancel gets delivered.
    if (wasCanceled()) cancelled_ = true;
    return !cancelled_;
}

bool CProcessDlg::SetPos(double fraction) { return Show(fraction); }

bool CProcessDlg::StepIt() { return Show(NextStepPosition()); }

void CProcessDlg::SetPartCount(int count) { PartCount = count; }

void CProcessDlg::SetPartOffset(double offset) { PartOffset = offset; }

// Bypasses the throttle and leaves Position alone.
void CProcessDlg::updateProgress(int value)
{
    setValue(value);
    QCoreApplication::processEvents();
}
