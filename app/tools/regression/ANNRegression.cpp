/*
 * Sets up the shared regression dialog for the neural network: it hands the frame a table of texts
 * and choices, and the frame does the work. The form must be built before AttachForm, which looks
 * its widgets up by name; the destructor frees only the form object.
 */
#include "ANNRegression.h"

#include "ui_ANNRegression.h"

const RegressionDialogFrame::Traits ANNRegression::kTraits = [] {
    Traits t;
    t.kind = RegressionKind::NeuralNetwork;
    t.progressTitle = "Artifical Neural Networt Regression";
    t.stepwiseProgressTitle = t.progressTitle;
    t.sampleFilter = "TXT File(*.txt)";
    t.outputFilter = "TIFF(*.tif)";
    t.mapName = "AnnRegression.tif";
    t.stepwiseMapName = t.mapName;
    t.extentError = "Get All Las Files' Extent Error!";
    t.lastDirectoryBeforeFolderTest = false;
    t.plotTypeClearsSize = true;
    const char* boxes[kMetricGroupCount] = {"NormaSta", "Density", "Percentiles", "LAI", "GAP", "CanpoyCover"};
    std::copy(boxes, boxes + kMetricGroupCount, t.groupBoxes);
    return t;
}();

ANNRegression::ANNRegression(QWidget* parent) : RegressionDialogFrame(parent, kTraits), ui(new Ui::ANNRegression)
{
    ui->setupUi(this);
    AttachForm();
}

ANNRegression::~ANNRegression() { delete ui; }
