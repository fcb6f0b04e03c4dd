/*
 * Lets the user pick or type a path and leaves it in CsvPath; accept runs only for a path that
 * exists, and Cancel empties CsvPath.
 */
#include "InPutCSV.h"

#include "LastDirectory.h"
#include "ui_InPutCSV.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

InPutCSV::InPutCSV(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::InPutCSV)
{
    ui->setupUi(this);
}

InPutCSV::~InPutCSV() { delete ui; }

void InPutCSV::on_OpenFile_clicked()
{
    CsvPath = QFileDialog::getOpenFileName(this, tr("Open CSV File"), LastDirectory, tr("CSV(*.csv)"));
    if (CsvPath.isEmpty()) return;
    LastDirectory = QFileInfo(CsvPath).absolutePath();
    ui->CsvFileTxt->setText(CsvPath);
}

void InPutCSV::on_OKBtn_clicked()
{
    // The box decides, not the last pick: a typed path counts, and a cancelled file dialog emptied
    // CsvPath while the box kept its text.
    CsvPath = ui->CsvFileTxt->text();
    if (!CsvPath.isEmpty() && QFileInfo::exists(CsvPath)) {
        accept();
        return;
    }
    QMessageBox::warning(this, tr("Open CSV File"), tr("CSV Path is invalid! Please set!"), QMessageBox::Ok);
    ui->CsvFileTxt->clear();
}

void InPutCSV::on_CancelBtn_clicked()
{
    if (!CsvPath.isEmpty()) CsvPath.clear();
    close();
}
