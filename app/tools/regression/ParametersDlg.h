// The metric picker: a list of names as checkable items; once accepted, `flags` tells which
// of them the user kept.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class ParametersDlg;
}

class ParametersDlg : public QDialog {
    Q_OBJECT

public:
    QStringList names; // item texts in order, set before InitList
    int* flags = nullptr; // after OK: one entry per name, 1 checked, 0 not; null otherwise

    explicit ParametersDlg(QWidget* parent = nullptr);
    ~ParametersDlg() override;
    ParametersDlg(const ParametersDlg&) = delete;
    ParametersDlg& operator=(const ParametersDlg&) = delete;

    // One checked item per name.
    void InitList();

    Ui::ParametersDlg* ui;

public slots:
    void on_OK_clicked();
    void on_Cancel_clicked();
    void on_SelectAll_clicked();
    void on_UnselectAll_clicked();

private:
    void CheckAll(Qt::CheckState state);
};
