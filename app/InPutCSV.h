// Asks for the path of the tree table that belongs to the shown point file.
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class InPutCSV;
}

class InPutCSV : public QDialog {
    Q_OBJECT
public:
    QString CsvPath;

    explicit InPutCSV(QWidget* parent);
    ~InPutCSV() override;
    InPutCSV(const InPutCSV&) = delete;
    InPutCSV& operator=(const InPutCSV&) = delete;

    Ui::InPutCSV* ui;

public slots:
    void on_OpenFile_clicked();
    void on_OKBtn_clicked();
    void on_CancelBtn_clicked();
};
