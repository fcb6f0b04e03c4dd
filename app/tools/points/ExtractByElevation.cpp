/*
 * Turns two height bounds typed in the form into the selection step of the shared extraction. The
 * base class's OK handler calls CheckFields first, which stores the bounds, and Extraction later,
 * which builds the step from them. Extraction reads no field itself, so it depends on a check that
 * passed.
 */
#include "ExtractByElevation.h"

#include <memory>

#include "NumberField.h"
#include "PointOps.h"

#include "ui_ExtractByElevation.h"

ExtractByElevation::ExtractByElevation(QWidget* parent)
    : ExtractTool(parent, "Extract by Elevation", "_ExtractByElevation", "Please add LAS File!"),
      ui(new Ui::ExtractByElevation)
{
    ui->setupUi(this);
    AttachExtract({ui->Min, ui->Max});
}

ExtractByElevation::~ExtractByElevation() { delete ui; }

bool ExtractByElevation::CheckFields()
{
    if (ui->Min->text().isEmpty()) {
        Warn(tr("Min is empty! Please set!"));
        return false;
    }
    if (ui->Max->text().isEmpty()) {
        Warn(tr("Max is empty! Please set!"));
        return false;
    }
    // 0 is a valid bound; text that is no number reads 0, refused separators NaN.
    LowerBound = number_field::Number(ui->Min);
    UpperBound = number_field::Number(ui->Max);
    // Written as a negation so that a NaN bound is refused too, along with equal or reversed ones:
    // 5 and 5 fail, -3 and 0 pass.
    if (!(UpperBound > LowerBound)) return RefuseRange(ui->Min, ui->Max);
    return true;
}

block_extraction::Settings ExtractByElevation::Extraction()
{
    auto ops = std::make_shared<C_PointOps>();
    // The lambda takes copies of the bounds and shares ownership of ops, so it uses nothing of the
    // dialog.
    const double lo = LowerBound, hi = UpperBound;
    block_extraction::Settings s = WithSelection([ops, lo, hi](std::vector<OmbrioIO::PointCloud>& block,
                                                               std::vector<int>& ids,
                                                               std::vector<OmbrioIO::PointCloud>&, CProcessBase* progress) {
        return ops->GetheightPoint(true, lo, hi, block, ids, progress);
    });
    s.selectionFailure = tr("Extract by Elevation failed!").toStdString();
    return s;
}
