#include "CDEM.h"

#include "ui_CDEM.h"

const SurfaceGridDialog::Settings CDEM::kSettings = {
    "Generating DEM",  // title
    "_GenerateDEM.tif",  // suffix
    false,  // default output named after the last input
    false,  // first returns
    true,  // ask whether the data are classified
    false,  // output folder checked before the merge rule
    false,  // picker adds the suffix to a single unmerged output
    false,  // merged IDW run sets its progress message
    1e-5,  // merged IDW "not created" tolerance
    1e-6,  // per-input kriging "cancelled" tolerance
};

CDEM::CDEM(QWidget* parent)
    : SurfaceGridDialog(parent, kSettings), ui(new Ui::CDEM)
{
    ui->setupUi(this);
    Attach(FormWidgets(*ui, ui->P, ui->IDWP));
}

CDEM::~CDEM() { delete ui; }
