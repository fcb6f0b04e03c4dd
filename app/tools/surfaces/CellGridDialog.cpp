/*
 * Supplies the cell-size fields and the input loop shared by the gridding tools. A derived dialog
 * calls AttachCellSizes once its form exists, checks the sizes with CheckCellSizes, then passes
 * its work on one input to RunInputs. Each output is committed before the next input starts, so a
 * later failure leaves earlier outputs in place.
 */
#include "CellGridDialog.h"

#include <QLineEdit>

#include "CProcessDlg.h"
#include "NumberField.h"
#include "ToolFrame.h"

namespace {
// The same limits as the field validators; NaN fails both comparisons.
bool CellSizeValid(double v) { return v >= 0.5 && v <= 200; }
} // namespace

QString CellGridDialog::GridLimitText()
{
    return tool_frame::GridLimitText();
}

void CellGridDialog::SetRange(QLineEdit* field, double bottom, double top)
{
    // Owned by the field.
    number_field::Attach({field}, new number_field::Validator(bottom, top, 2, field));
}

void CellGridDialog::AttachCellSizes(QLineEdit* cellX, QLineEdit* cellY)
{
    BindWidgets(FindFrameWidgets());
    cellX_ = cellX;
    cellY_ = cellY;
    SetRange(cellX_, 0.5, 200);
    SetRange(cellY_, 0.5, 200);
    cellX_->setText(QStringLiteral("15"));
    cellY_->setText(QStringLiteral("15"));
}

bool CellGridDialog::CheckCellSizes()
{
    const QString title = Title();
    // The && stops at the first bad field, so the user gets one warning at a time.
    return tool_frame::CheckField(this, title, cellX_, tr("Xsize is empty! Please set!"),
                                  tr("XSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value."),
                                  QStringLiteral("15"), CellSizeValid) &&
           tool_frame::CheckField(this, title, cellY_, tr("Ysize is empty! Please set!"),
                                  tr("YSize is invalid!\nIt must be set between 0.5 and 200.\nRestore to default value."),
                                  QStringLiteral("15"), CellSizeValid);
}

bool CellGridDialog::RunInputs(const QStringList& inputs, const std::function<bool(int, CProcessDlg&, Failure&)>& run)
{
    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(QString::fromLatin1(FrameSettings().title));
    progress->show();
    progress->SetPartCount(inputs.size());
    progress->SetPos(0.0);
    for (int i = 0; i < inputs.size(); ++i) {
        // Fresh for each input, so no text carries over from an earlier one.
        Failure failure;
        if (run(i, *progress, failure)) {
            // A finished output moves into place.
            if (CommitStaged()) continue;
            // A failed commit ends the whole run without a further warning from here.
            progress->close();
            return false;
        }
        // Drops only the current input's unfinished output.
        DiscardStaged();
        // A failure is shown over the progress dialog, which closes afterwards.
        if (!failure.text.isEmpty()) {
            LogRefusals();
            tool_frame::Warn(this, failure.title.isEmpty() ? Title() : failure.title, failure.text);
        }
        progress->close();
        return false;
    }
    progress->close();
    return true;
}
