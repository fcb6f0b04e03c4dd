/*
 * Reads two intensity bounds, cuts them to whole 16-bit numbers and selects the points between
 * them. The fields are checked one by one, then against each other, and the stored results feed
 * the selection step built after the checks. The comparison uses the cut values, since those are
 * what the selection gets.
 */
#include "ExtractByIntensity.h"

#include <cmath>
#include <memory>

#include "NumberField.h"
#include "PointOps.h"

#include "ui_ExtractByIntensity.h"

ExtractByIntensity::ExtractByIntensity(QWidget* parent)
    : ExtractTool(parent, "Extract by Intensity", "_ExtractByIntensity", "Please add LAS File!"),
      ui(new Ui::ExtractByIntensity)
{
    ui->setupUi(this);
    AttachExtract({ui->Min, ui->Max});
}

ExtractByIntensity::~ExtractByIntensity() { delete ui; }

bool ExtractByIntensity::CheckBound(QLineEdit* field, const QString& name, const QString& defaultText)
{
    if (!CheckPositive(field, name, defaultText)) return false;
    // The bounds are whole intensities: a value past the largest one has no 16-bit form.
    if (std::trunc(number_field::Number(field)) <= 65535) return true;
    Warn(tr("%1 is invalid!\nIt must be greater than 0 and at most 65535.\nRestore to default value.").arg(name));
    field->setText(defaultText);
    return false;
}

bool ExtractByIntensity::CheckFields()
{
    if (!CheckBound(ui->Min, "Min", "100.0") || !CheckBound(ui->Max, "Max", "200.0")) return false;
    // The casts rely on CheckBound having limited both values to what 16 bits hold.
    LowerBound = static_cast<uint16_t>(std::trunc(number_field::Number(ui->Min)));
    UpperBound = static_cast<uint16_t>(std::trunc(number_field::Number(ui->Max)));
    // 100.2 and 100.9 both become 100 and are refused, although the typed numbers differ.
    if (LowerBound >= UpperBound) return RefuseRange(ui->Min, ui->Max);
    return true;
}

block_extraction::Settings ExtractByIntensity::Extraction()
{
    auto ops = std::make_shared<C_PointOps>();
    const double lo = LowerBound, hi = UpperBound;
    return WithSelection([ops, lo, hi](std::vector<OmbrioIO::PointCloud>& block, std::vector<int>& ids,
                                       std::vector<OmbrioIO::PointCloud>&, CProcessBase* progress) {
        return ops->GetIntensityPoint(true, lo, hi, block, ids, progress);
    });
}
