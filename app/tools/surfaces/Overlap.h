// The segmentation overlap dialog: a canopy height raster, a tree table and its X and Y
// fields, chosen among the project's layers for the scene to draw together.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

namespace Ui {
class Overlap;
}

class Overlap : public QDialog {
    Q_OBJECT

public:
    explicit Overlap(QWidget* parent = nullptr);
    ~Overlap() override;

    QStringList rasterList; // the project's rasters, from the caller
    QStringList tableList;  // the project's tables, from the caller
    int csvIndex = -1;
    int chmIndex = -1;
    QStringList fieldNames; // the fields of the chosen table's first line
    QString csvPath;        // set by OK
    QString chmPath;        // set by OK
    int xIndex = -1;
    int yIndex = -1;
    Ui::Overlap* ui;

    void InitComboBoxes();

    // The header line of a table is read up to this many bytes.
    static constexpr qint64 kMaxHeaderBytes = 1 << 20;

public slots:
    void AddItems();
    void on_comboBoxchm_currentIndexChanged(int index);
    void on_comboBoxcsv_currentIndexChanged(int index);
    void on_comboBox_X_currentIndexChanged(int index);
    void on_comboBox_Y_currentIndexChanged(int index);
    void on_OkBtn_clicked();
    void on_CancelBtn_clicked();
    void on_HelpBtn_clicked();
};
