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
    AttachForm(*ui, ui->P, ui->IDWP);
}

CDEM::~CDEM() { delete ui; }
