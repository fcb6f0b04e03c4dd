/*
 * Configures SurfaceGridDialog for first returns through kSettings and passes it the widgets of
 * the CDSM form.
 */
#include "CDSM.h"

#include "ui_CDSM.h"

const SurfaceGridDialog::Settings CDSM::kSettings = [] {
    Settings s;
    s.title = "Generating DSM";
    s.suffix = "_GenerateDSM.tif";
    s.defaultFromLast = true;
    s.firstReturns = true;
    s.folderCheckBeforeMerge = true;
    s.pickerAddsSuffix = true;
    s.mergedIdwMessage = true;
    s.perInputKrigingCancelTolerance = 1e-7;
    return s;
}();

CDSM::CDSM(QWidget* parent)
    : SurfaceGridDialog(parent, kSettings), ui(new Ui::CDSM)
{
    ui->setupUi(this);
    // These pointers are set by setupUi, so attaching earlier would pass unset ones.
    Attach({ui->lineEdit, ui->lineEdit_2, ui->Type, ui->label_3, ui->lineEdit_3, ui->checkBox});
}

CDSM::~CDSM() { delete ui; }
