/*
 * Sets up the shared metrics table dialog for elevation; the constructor builds the form first,
 * because the base is handed fields that setupUi creates.
 */
#include "DensityMetrics.h"

#include "ui_DensityMetrics.h"

const MetricsTableDialog::Settings DensityMetrics::kSettings = [] {
    Settings s;
    s.title = "Elevation Metrics";
    s.suffix = "_ElevationMetrics.csv";
    s.kind = MetricsKind::Elevation;
    return s;
}();

DensityMetrics::DensityMetrics(QWidget* parent)
    : MetricsTableDialog(parent, kSettings), ui(new Ui::DensityMetrics)
{
    ui->setupUi(this);
    Attach(ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3);
}

DensityMetrics::~DensityMetrics() { delete ui; }
