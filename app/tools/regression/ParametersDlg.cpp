/*
 * Shows names as checkable items and, on OK, turns their check states into an array of 1 and 0 in
 * the order of the names.
 */
#include "ParametersDlg.h"

#include "ui_ParametersDlg.h"

ParametersDlg::ParametersDlg(QWidget* parent) : QDialog(parent), ui(new Ui::ParametersDlg)
{
    ui->setupUi(this);
}

ParametersDlg::~ParametersDlg()
{
    delete ui;
    delete[] flags;
}

void ParametersDlg::InitList()
{
    for (const QString& name : names) {
        // Constructed with the list widget as parent, the item is appended to it and owned by it.
        auto* item = new QListWidgetItem(name, ui->listWidget);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
    }
}

void ParametersDlg::on_OK_clicked()
{
    // A second OK on the same dialog replaces the earlier array, which the dialog owns; callers
    // must copy it before the dialog goes.
    delete[] flags;
    flags = new int[size_t(names.size())];
    for (int i = 0; i < names.size(); ++i) {
        const QListWidgetItem* item = ui->listWidget->item(i);
        flags[i] = item && item->checkState() == Qt::Checked ? 1 : 0;
    }
    accept();
}

void ParametersDlg::on_Cancel_clicked() { close(); }

void ParametersDlg::on_SelectAll_clicked() { CheckAll(Qt::Checked); }

void ParametersDlg::on_UnselectAll_clicked() { CheckAll(Qt::Unchecked); }

void ParametersDlg::CheckAll(Qt::CheckState state)
{
    const QList<QListWidgetItem*> items =
        ui->listWidget->findItems(tr("*"), Qt::MatchWildcard | Qt::MatchWrap);
    for (QListWidgetItem* item : items) item->setCheckState(state);
}
