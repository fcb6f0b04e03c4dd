/*
 * Sets up the support vector dialog by giving the shared frame its fixed texts and check box
 * names, and passes metric calculation on to the free function with this dialog's flags.
 */
#include "SVMRegression.h"

#include "ui_SVMRegression.h"

const RegressionDialogFrame::Traits SVMRegression::kTraits = [] {
    Traits t;
    t.kind = RegressionKind::SupportVector;
    t.progressTitle = "Support Vector Regression";
    t.stepwiseProgressTitle = t.progressTitle;
    t.sampleFilter = "TXT File(*.txt)";
    t.outputFilter = "TIFF(*.tif)";
    t.mapName = "Support Vector Regression.tif";
    t.stepwiseMapName = t.mapName;
    t.extentError = "Get All Las Files' Extent Error!";
    t.lastDirectoryBeforeFolderTest = false;
    t.plotTypeClearsSize = true;
    // The position is the group number that the SwitchGroup slots pass, so both must keep the same
    // order.
    const char* boxes[kMetricGroupCount] = {"Norma_Sta_checkBox", "Percentiles_checkBox", "Density_checkBox", "LAI_checkBox", "GAP_Fraction_checkBox", "Canpoycover_checkBox"};
    std::copy(boxes, boxes + kMetricGroupCount, t.groupBoxes);
    return t;
}();

SVMRegression::SVMRegression(QWidget* parent) : RegressionDialogFrame(parent, kTraits), ui(new Ui::SVMRegression)
{
    // The form must exist before AttachForm, which works on the widgets built here.
    ui->setupUi(this);
    AttachForm();
}

SVMRegression::~SVMRegression() { delete ui; }

double* SVMRegression::CalculatePara(std::vector<OmbrioIO::PointCloud>& pixeldata, double MinX, double MaxX,
                                     double MinY, double MaxY, double Xsize, double Ysize, int pixelnum, int paranum)
{
    // The leading :: is needed because the member of the same name hides the free function.
    return ::CalculatePara(metricFlags, pixeldata, MinX, MaxX, MinY, MaxY, Xsize, Ysize, pixelnum, paranum);
}
