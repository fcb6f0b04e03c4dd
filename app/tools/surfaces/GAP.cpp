/*
 * Sets up the shared canopy raster dialog for the gap fraction grid; as no leaf angle is read for
 * it, Attach gets a null fourth field.
 */
#include "GAP.h"

#include "ui_GAP.h"

const CanopyRasterDialog::Settings GAP::kSettings = [] {
    Settings s;
    s.title = "Gap Fraction";
    s.suffix = "_GapFraction.tif";
    s.outputCaption = "OutPut File";
    s.grid = CanopyGrid::GapFraction;
    return s;
}();

GAP::GAP(QWidget* parent)
    : CanopyRasterDialog(parent, kSettings), ui(new Ui::GAP)
{
    ui->setupUi(this);
    Attach(ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3, nullptr);
}

GAP::~GAP() { delete ui; }
