/*
 * Sets up the shared regression dialog for linear regression, where a stepwise run has its own
 * progress title and map name. The form is built before AttachForm looks up its widgets by name.
 */
#include "LinearRegression.h"

#include "ui_LinearRegression.h"

const RegressionDialogFrame::Traits LinearRegression::kTraits = [] {
    Traits t;
    t.kind = RegressionKind::Linear;
    t.progressTitle = "Linear Regression";
    t.stepwiseProgressTitle = "Stepwise Regression";
    t.sampleFilter = "TxT File (*.txt)";
    t.outputFilter = "*.tif";
    t.mapName = "LinearRegression.tif";
    t.stepwiseMapName = "StepRegression.tif";
    t.extentError = "Get All Las Files's Extent Error!";
    t.lastDirectoryBeforeFolderTest = true;
    t.plotTypeClearsSize = false;
    // Entry g becomes groupBoxes_[g] in the frame, which SwitchGroup pairs with metric group g, so
    // the order matters.
    const char* boxes[kMetricGroupCount] = {"Norma_Sta_checkBox", "Percentiles_checkBox", "Density_checkBox", "LAI_checkBox", "GAP_Fraction_checkBox", "Canpoycover_checkBox"};
    std::copy(boxes, boxes + kMetricGroupCount, t.groupBoxes);
    return t;
}();

LinearRegression::LinearRegression(QWidget* parent) : RegressionDialogFrame(parent, kTraits), ui(new Ui::LinearRegression)
{
    ui->setupUi(this);
    AttachForm();
}

LinearRegression::~LinearRegression() { delete ui; }

double* LinearRegression::CalculatePara(std::vector<OmbrioIO::PointCloud>& pixeldata, double MinX, double MaxX,
                                        double MinY, double MaxY, double Xsize, double Ysize, int pixelnum,
                                        int paranum)
{
    // The leading :: selects the free function; without it the name would resolve to this member.
    // The dialog's current metric flags go in first.
    return ::CalculatePara(metricFlags, pixeldata, MinX, MaxX, MinY, MaxY, Xsize, Ysize, pixelnum, paranum);
}
