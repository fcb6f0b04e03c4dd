// Asks how a table file is shown: points or circles, and its X, Y and diameter columns.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

namespace Ui {
class SelectParamter;
}

class SelectParamter : public QDialog {
    Q_OBJECT
public:
    QStringList FieldNames;
    QList<QStringList> SampleRows; // the first data rows, split, to check the chosen columns
    int TableType = 0; // 0 points, 1 circles
    int XIndex = 0;
    int YIndex = 0;
    int RIndex = 0;

    explicit SelectParamter(QWidget* parent);
    ~SelectParamter() override;
    SelectParamter(const SelectParamter&) = delete;
    SelectParamter& operator=(const SelectParamter&) = delete;

    void InitComboBoxes();

    Ui::SelectParamter* ui;

public slots:
    void on_comboBox_Type_currentIndexChanged(int index);
    void on_comboBox_X_currentIndexChanged(int index);
    void on_comboBox_Y_currentIndexChanged(int index);
    void on_comboBox_R_currentIndexChanged(int index);
    void on_pushButton_ok_clicked();
};
