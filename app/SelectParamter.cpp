/*
 * Lets the user choose how a table file is read and keeps the choice in public members. The caller
 * fills FieldNames and SampleRows, then calls InitComboBoxes; from then on each combo box slot
 * copies its index into the matching member. The OK slot checks the X and Y columns against the
 * sample rows and accepts only when both can hold coordinates.
 */
#include "SelectParamter.h"

#include "ui_SelectParamter.h"

#include <QMessageBox>

SelectParamter::SelectParamter(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::SelectParamter)
{
    // setupUi also connects the slots named on_object_signal by name, so renaming a widget or a
    // slot cuts the link without a compile error.
    ui->setupUi(this);
    ui->label_R->hide();
    ui->comboBox_R->hide();
    TableType = 0;
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(263, 247);
}

SelectParamter::~SelectParamter() { delete ui; }

void SelectParamter::InitComboBoxes()
{
    // With fewer than three names the boxes stay empty and the indexes keep their 0.
    if (FieldNames.size() < 3) return;
    ui->comboBox_X->addItems(FieldNames);
    ui->comboBox_Y->addItems(FieldNames);
    ui->comboBox_R->addItems(FieldNames);
    // Changing the index runs the slots above, so YIndex becomes 1 and RIndex 2.
    ui->comboBox_Y->setCurrentIndex(1);
    ui->comboBox_R->setCurrentIndex(2);
}

void SelectParamter::on_comboBox_Type_currentIndexChanged(int index)
{
    if (index == 0) {
        TableType = 0;
        ui->label_R->hide();
        ui->comboBox_R->hide();
    } else if (index == 1) {
        TableType = 1;
        ui->label_R->show();
        ui->comboBox_R->show();
    }
}

void SelectParamter::on_comboBox_X_currentIndexChanged(int index) { XIndex = index; }
void SelectParamter::on_comboBox_Y_currentIndexChanged(int index) { YIndex = index; }
void SelectParamter::on_comboBox_R_currentIndexChanged(int index) { RIndex = index; }

namespace {

// True when no sample row holds a number in `column` (rows without it do not count).
bool HoldsNoNumber(const QList<QStringList>& rows, int column)
{
    int seen = 0;
    for (const QStringList& row : rows) {
        if (column < 0 || column >= row.size()) continue;
        ++seen;
        bool ok = false;
        row[column].trimmed().toDouble(&ok);
        if (ok) return false;
    }
    // An empty sample, or one where no row reaches the column, proves nothing and gives false.
    return seen > 0;
}

} // namespace

void SelectParamter::on_pushButton_ok_clicked()
{
    // A coordinate column of names or codes would put every row at 0: say which, and stay open.
    const struct {
        const char* axis;
        int index;
    } chosen[] = {{"X", XIndex}, {"Y", YIndex}};
    for (const auto& c : chosen) {
        if (!HoldsNoNumber(SampleRows, c.index)) continue;
        QMessageBox::warning(this, windowTitle(),
                             tr("The %1 column \"%2\" holds no number in its first rows!\nPlease choose another column.")
                                 .arg(c.axis, FieldNames.value(c.index)),
                             QMessageBox::Ok);
        return;
    }
    // A point table has no diameter, but RIndex still holds the hidden box's choice, such as 2.
    if (TableType == 0) RIndex = -1;
    accept();
}
