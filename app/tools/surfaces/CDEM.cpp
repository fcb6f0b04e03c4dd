/*
 * Hands SurfaceGridDialog the settings and form widgets of the ground point tool.
 */
#include "CDEM.h"

#include "ui_CDEM.h"

const SurfaceGridDialog::Settings CDEM::kSettings = [] {
    Settings s;
    s.title = "Generating DEM";
    s.suffix = "_GenerateDEM.tif";
    s.askClassified = true;
    s.mergedIdwNotCreatedTolerance = 1e-5;
    return s;
}();

CDEM::CDEM(QWidget* parent)
    : SurfaceGridDialog(parent, kSettings), ui(new Ui::CDEM)
{
    ui->setupUi(this);
    // Must follow setupUi, which creates the widgets passed here.
    Attach({ui->lineEdit, ui->lineEdit_2, ui->Type, ui->P, ui->IDWP, ui->checkBox});
}

CDEM::~CDEM() { delete ui; }
