/*
 * Sets up the shared metrics dialog for intensity, with its own title, suffix and path message;
 * the null height break makes the base skip that field.
 */
#include "Percentiles.h"

#include "ui_Percentiles.h"

const MetricsTableDialog::Settings Percentiles::kSettings = [] {
    Settings s;
    s.title = "Intensity Metrics";
    s.suffix = "_IntensityMetrics.csv";
    s.kind = MetricsKind::Intensity;
    s.notAbsoluteText = "Output Path is invalid! Please set!";
    return s;
}();

Percentiles::Percentiles(QWidget* parent)
    : MetricsTableDialog(parent, kSettings), ui(new Ui::Percentiles)
{
    ui->setupUi(this);
    Attach(ui->lineEdit, ui->lineEdit_2, nullptr);
}

Percentiles::~Percentiles() { delete ui; }
