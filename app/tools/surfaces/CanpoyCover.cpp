/*
 * Sets up the shared canopy raster dialog for the cover grid; the constructor builds the form
 * before handing its fields to the base, which gets no fourth field.
 */
#include "CanpoyCover.h"

#include "ui_CanpoyCover.h"

const CanopyRasterDialog::Settings CanpoyCover::kSettings = [] {
    Settings s;
    s.title = "Canopy Cover";
    s.suffix = "_CanopyCover.tif";
    s.outputCaption = "OutPut Path";
    s.grid = CanopyGrid::Cover;
    return s;
}();

CanpoyCover::CanpoyCover(QWidget* parent)
    : CanopyRasterDialog(parent, kSettings), ui(new Ui::CanpoyCover)
{
    ui->setupUi(this);
    Attach(ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3, nullptr);
}

CanpoyCover::~CanpoyCover() { delete ui; }
