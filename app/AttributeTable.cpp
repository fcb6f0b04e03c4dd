/*
 * Fills a grid from a comma-separated file in portions: LoadTable takes the header and a first
 * block of rows, and a scroll near the bottom makes UpdateTable append the next block. Both leave
 * a mark of where they stopped; UpdateTable resumes there, or counts lines again from the top when
 * the mark no longer fits. FilePath must be set before LoadTable, because each read opens the file
 * anew.
 */
#include "AttributeTable.h"

#include "TableText.h"
#include "ui_AttributeTable.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTableWidgetItem>

namespace {

const int kFirstRows = 1001;

QTableWidgetItem* CentredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

AttributeTable::AttributeTable(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::AttributeTable)
{
    ui->setupUi(this);
    resize(500, 600);
    ui->tableWidget->horizontalHeader()->setVisible(true);
    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(ui->tableWidget->verticalScrollBar(), &QScrollBar::valueChanged, this, &AttributeTable::UpdateTable);
}

AttributeTable::~AttributeTable() { delete ui; }

void AttributeTable::AppendRow(const QStringList& fields)
{
    QTableWidget* table = ui->tableWidget;
    const int row = table->rowCount();
    const int columns = table->columnCount();
    table->insertRow(row);
    // The header fixed the column count, so fields beyond it are dropped.
    for (int c = 0; c < columns && c < fields.size(); ++c) table->setItem(row, c, CentredItem(fields[c]));
}

void AttributeTable::LoadTable()
{
    QFile file(FilePath);
    // Not in text mode: Qt drops a lone carriage return after a seek but not in a first read,
    // so later pages would differ from the first. ReadTableLine cuts the line breaks.
    if (!file.open(QIODevice::ReadOnly)) return;
    QStringList fields;
    if (!ReadTableLine(file, fields)) fields = QStringList{QString()}; // an empty file: one empty column
    QTableWidget* table = ui->tableWidget;
    table->setColumnCount(fields.size());
    for (int c = 0; c < fields.size(); ++c) table->setHorizontalHeaderItem(c, CentredItem(fields[c]));
    const int columns = fields.size();

    int rows = 0;
    qint64 offset = file.pos();
    // The count is tested first, so no line is consumed without being shown. A line with fewer
    // fields than the header ends the table: offset stays at its start, so later reads stop at it
    // again.
    while (rows < kFirstRows && ReadTableLine(file, fields)) {
        if (fields.size() < columns) break;
        AppendRow(fields);
        ++rows;
        offset = file.pos();
    }
    const QFileInfo info(file);
    mark_ = {offset, rows, table->rowCount(), info.size(), info.lastModified()};
}

void AttributeTable::UpdateTable(int value)
{
    QScrollBar* bar = ui->tableWidget->verticalScrollBar();
    const int max = bar->maximum();
    const int threshold = static_cast<int>(max * 0.9);
    const int step = max - threshold;
    if (value < threshold) return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
    QTableWidget* table = ui->tableWidget;
    // Read after processEvents, because a scroll handled there can run this slot again and add
    // rows.
    const int shown = table->rowCount();
    QFile file(FilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        QApplication::restoreOverrideCursor();
        return;
    }
    const int columns = table->columnCount();

    // Continue from where the last read stopped when the file is the one read then.
    int number = -1;
    const QFileInfo info(file);
    // The seek comes last: if an earlier test fails, the file is still at its start, which matches
    // number -1.
    if (mark_.rows == shown && mark_.offset >= 0 && mark_.size == info.size() &&
        mark_.modified == info.lastModified() && file.seek(mark_.offset))
        number = mark_.lineNumber;

    QStringList fields;
    qint64 offset = file.pos();
    while (ReadTableLine(file, fields)) {
        if (fields.size() < columns) break;
        const int current = number++;
        if (current < shown) {
            offset = file.pos();
            continue;
        }
        AppendRow(fields);
        offset = file.pos();
        // Adds step rows, at least one. With 1001 shown and a maximum of 981, threshold is 882 and
        // step 99, so rows 1001 to 1099 are added.
        if (current + 2 > shown + step) break;
    }
    mark_ = {offset, number, table->rowCount(), info.size(), info.lastModified()};
    QApplication::restoreOverrideCursor();
}
