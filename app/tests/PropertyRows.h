// The rows of the main window's Properties table as "name=value", for the properties tests.
// Include "ui_MainWindow.h" first.
#pragma once

#include <QStringList>
#include <QTableWidget>

#include "MainWindow.h"

inline QStringList Rows(const MainWindow& w)
{
    QStringList rows;
    for (int r = 0; r < w.ui->tableWidget->rowCount(); ++r)
        rows << w.ui->tableWidget->item(r, 0)->text() + "=" + w.ui->tableWidget->item(r, 1)->text();
    return rows;
}
