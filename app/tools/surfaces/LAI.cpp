/*
 * Sets the title, file suffix and grid kind of the shared canopy raster dialog and passes it this
 * form's fields, which exist only after setupUi.
 */
#include "LAI.h"

#include "ui_LAI.h"

const CanopyRasterDialog::Settings LAI::kSettings = [] {
    Settings s;
    s.title = "LAI";
    s.suffix = "_Lai.tif";
    s.outputCaption = "OutPut File";
    s.grid = CanopyGrid::Lai;
    return s;
}();

LAI::LAI(QWidget* parent)
    : CanopyRasterDialog(parent, kSettings), ui(new Ui::LAI)
{
    ui->setupUi(this);
    Attach(ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3, ui->k);
}

LAI::~LAI() { delete ui; }
