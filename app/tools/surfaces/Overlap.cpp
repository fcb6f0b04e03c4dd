/*
 * Lets the user pick a raster, a table and two of the table's columns, and leaves the choice in
 * public members for the caller. The caller fills rasterList and tableList before it calls
 * InitComboBoxes. Picking a table reads its header line and refills the X and Y boxes, whose slots
 * record the column indexes. OK turns the raster and table indexes into paths.
 */
#include "Overlap.h"

#include <QFile>

#include "ui_Overlap.h"

Overlap::Overlap(QWidget* parent) : QDialog(parent), ui(new Ui::Overlap)
{
    ui->setupUi(this);
    // The fixed size follows the layout's size hint, so the dialog grows and shrinks as the help
    // text is shown and hidden.
    ui->gridLayout->setSizeConstraint(QLayout::SetFixedSize);
    ui->PlainTextEdit->hide();
    // Filling the form reports indexes; the dialog starts with nothing chosen.
    csvIndex = chmIndex = xIndex = yIndex = -1;
}

Overlap::~Overlap() { delete ui; }

void Overlap::InitComboBoxes()
{
    if (!rasterList.isEmpty()) {
        ui->comboBoxchm->addItems(rasterList);
        // Adding items to an empty combo box selects the first one; this takes that selection
        // back.
        ui->comboBoxchm->setCurrentIndex(-1);
    }
    if (!tableList.isEmpty()) {
        ui->comboBoxcsv->addItems(tableList);
        ui->comboBoxcsv->setCurrentIndex(-1);
    }
}

void Overlap::AddItems()
{
    if (fieldNames.size() < 3) return;
    ui->comboBox_X->addItems(fieldNames);
    ui->comboBox_X->setCurrentIndex(0);
    ui->comboBox_Y->addItems(fieldNames);
    ui->comboBox_Y->setCurrentIndex(1);
}

void Overlap::on_comboBoxchm_currentIndexChanged(int index) { chmIndex = index < 0 ? -1 : index; }

void Overlap::on_comboBoxcsv_currentIndexChanged(int index)
{
    fieldNames.clear();
    // Clearing the boxes reports index -1 to their slots, so no column of the previous table stays
    // chosen if the new one cannot be read.
    ui->comboBox_X->clear();
    ui->comboBox_Y->clear();
    if (index < 0) {
        csvIndex = -1;
        return;
    }
    csvIndex = index;
    if (index >= tableList.size()) return;
    QFile file(tableList[index]);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    // A table without line breaks must not be read whole.
    QString header = QString::fromUtf8(file.readLine(kMaxHeaderBytes));
    file.close();
    while (header.endsWith('\n') || header.endsWith('\r')) header.chop(1);
    // A header of "x,y,h" gives three names, of which AddItems preselects x and y.
    fieldNames = header.split(',');
    AddItems();
}

void Overlap::on_comboBox_X_currentIndexChanged(int index) { xIndex = index; }

void Overlap::on_comboBox_Y_currentIndexChanged(int index) { yIndex = index; }

void Overlap::on_OkBtn_clicked()
{
    // An index of -1 leaves the path as it was.
    if (chmIndex >= 0 && chmIndex < rasterList.size()) chmPath = rasterList[chmIndex];
    if (csvIndex >= 0 && csvIndex < tableList.size()) csvPath = tableList[csvIndex];
    accept();
}

void Overlap::on_CancelBtn_clicked()
{
    if (!rasterList.isEmpty()) {
        ui->comboBoxchm->clear();
        ui->comboBoxchm->setCurrentIndex(-1);
    }
    if (!tableList.isEmpty()) {
        ui->comboBoxcsv->clear();
        ui->comboBoxcsv->setCurrentIndex(-1);
    }
    close();
}

void Overlap::on_HelpBtn_clicked() { ui->PlainTextEdit->setVisible(!ui->PlainTextEdit->isVisible()); }
