#include "CDSM.h"

#include "ui_CDSM.h"

const SurfaceGridDialog::Settings CDSM::kSettings = {
    "Generating DSM",  // title
    "_GenerateDSM.tif",  // suffix
    true,  // default output named after the last input
    true,  // first returns
    false,  // ask whether the data are classified
    true,  // output folder checked before the merge rule
    true,  // picker adds the suffix to a single unmerged output
    true,  // merged IDW run sets its progress message
    1e-6,  // merged IDW "not created" tolerance
    1e-7,  // per-input kriging "cancelled" tolerance
};

CDSM::CDSM(QWidget* parent)
    : SurfaceGridDialog(parent, kSettings), ui(new Ui::CDSM)
{
    ui->setupUi(this);
    Attach(FormWidgets(*ui, ui->label_3, ui->lineEdit_3));
}

CDSM::~CDSM() { delete ui; }
