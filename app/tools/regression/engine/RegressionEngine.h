// The regression road without a window: the metric catalogue, the per-cell metric matrix,
// the training table read from the sample plots, the hold-out split, the model fit and its
// accuracy. The regression dialogs drive it; it speaks to the user only through RunPrompts
// and a CProcessBase.
#pragma once

#include "BPANNRegModel.h"
#include "CProcessBase.h"
#include "LinearRegressionModel.h"
#include "PointRecords.h"
#include "SVMRegressionModel.h"
#include "SteppedRegressionModel.h"

#include <QString>
#include <QStringList>
#include <libsvm/svm.h>

#include <memory>
#include <vector>

// ---- Metric catalogue -------------------------------------------------------------------

constexpr int kMetricCount = 43;

// Names in flag order; the picker items and the report cells use them.
extern const char* const kMetricNames[kMetricCount];

struct MetricGroup {
    const char* title; // check box text, also the picker title
    int first;         // first flag of the group
    int count;         // flags in the group
    bool hasPicker;
};
constexpr int kMetricGroupCount = 6;
extern const MetricGroup kMetricGroups[kMetricGroupCount];

// Elevation percentiles and the three canopy metrics selected, the rest not.
void SetDefaultFlags(int* flags);
// Number of flags holding 1.
int CountSelected(const int* flags);

// ---- Metric matrix ----------------------------------------------------------------------

// Metrics of every cell of the box: pixelnum rows (cell order, top row first) of paranum
// columns, the selected flags in ascending order. Empties and releases pixeldata. The caller
// owns the result (delete[]). Null when the matrix cannot be allocated, when the box does
// not divide into exactly pixelnum cells, or when paranum is not the number of selected
// flags.
double* CalculatePara(const int* flags, std::vector<OmbrioIO::PointCloud>& pixeldata, double MinX,
                      double MaxX, double MinY, double MaxY, double Xsize, double Ysize,
                      int pixelnum, int paranum);

// Largest (smallest) value of one column of a row-major matrix over its first `rows` rows;
// a NaN after row 0 never wins. rows must be at least 1.
double ColumnMax(const double* matrix, int column, int stride, int rows);
double ColumnMin(const double* matrix, int column, int stride, int rows);
// NaN or infinite.
bool IsNotFinite(double v);

namespace regression {

enum class RegressionMethod { NeuralNetwork, SupportVector, LinearEnter, LinearStepwise };

// libsvm's record for the dialog's SVM type and kernel indexes.
svm_parameter MakeSvmParameter(int typeIndex, int kernelIndex, int degree, double gamma);

struct RunParameters {
    RegressionMethod method = RegressionMethod::LinearEnter;
    std::vector<OmbrioIO::LASExtent> extents; // readable LAS files, in input order
    QString samplePath;
    int xField = 0;      // field positions in a sample line
    int yField = 1;
    int valueField = 2;
    int plotType = 0;    // 0 square, 1 circle
    double plotSize = 0; // side of a square plot, radius of a circle plot
    int holdOut = 10;    // percentage of plots held back for testing
    int flags[kMetricCount] = {};
    ANNTrainParams ann;
    svm_parameter svm = MakeSvmParameter(0, 0, 3, 0.1);
    double svmDegreeAsTyped = 3; // the report shows the degree as typed, the model gets an integer
    QString outputPath;
};

// What the dialogs say differently, translated in the dialog's context.
struct MethodTexts {
    QString title;           // title of the run's warning boxes
    QString failedTitle;     // title of "Regression Failed!"
    QString questionTitle;   // title of the continue question
    QString questionPattern; // continue question, %1 RSME, %2 R, %3 R^2 (not translated)
    bool stepsCountHeader;   // sample reading steps: line count (true) or line count - 1
};
MethodTexts TextsFor(RegressionMethod method, bool fellBack);

// The engine's only voice to the user. The dialogs show boxes and write to the Output dock;
// tests record.
class RunPrompts {
public:
    enum class Question { OkCancel, YesNo };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~RunPrompts() = default;
    virtual void Warning(const QString& title, const QString& text) = 0;
    virtual Answer Ask(Question question, const QString& title, const QString& text) = 0;
    virtual void Log(const QString& text) = 0;
};

// Points a plot (or a map block or cell) needs before its metrics are computed.
constexpr int kMinPlotPoints = 10;

// The plots kept: n rows of m metrics (row-major), their dependent values and the line of
// each in the sample file (the header is line 1).
struct TrainingTable {
    int n = 0;
    int m = 0;
    std::vector<double> X;
    std::vector<double> Y;
    std::vector<int> lines;
    int leftOut = 0; // plot lines read but not used: too few points, no metrics, not a number
};

// Reads the sample plots into `table`. False when the run stopped (the prompts and the
// progress label have said why).
bool ReadTrainingTable(const RunParameters& params, CProcessBase* progress, RunPrompts& prompts,
                       TrainingTable& table);

struct HoldOut {
    int k = 0; // test rows
    int m = 0;
    std::vector<double> testX, testY;
    std::vector<double> trainX, trainY;
};

// Holds back holdOut percent of the rows, drawn at random. False when too few rows remain for
// testing or training.
bool SplitHoldOut(const RunParameters& params, const TrainingTable& table, CProcessBase* progress,
                  RunPrompts& prompts, HoldOut& holdOut);

// Trains the enter model; a test replaces it to force the fallback.
class ModelFactory {
public:
    virtual ~ModelFactory() = default;
    virtual bool TrainEnter(CLinearRegressionModel& model, double** rows, double* y, int n, int m,
                            double eps) const
    {
        return model.TrainingData(rows, y, n, m, eps);
    }
};

// The run's model, with its accuracy once assessed. Owns every model object of the run.
class TrainedModel {
public:
    TrainedModel() = default;
    ~TrainedModel();
    TrainedModel(const TrainedModel&) = delete;
    TrainedModel& operator=(const TrainedModel&) = delete;

    RegressionMethod method = RegressionMethod::LinearEnter;
    bool fellBack = false; // the enter fit failed and the intercept model took over
    int m = 0;
    QString rmseText, rText, r2Text;

    double PredictData(double* x, int count) const;
    double RMSE() const;
    double R() const;
    // The report's coefficient cells: m values, or m + 1 with the intercept last after a
    // fallback; empty for the network and the support vector model.
    std::vector<double> Coefficients() const;

    CBPANNRegModel* Network() const { return network.get(); }
    CSVMRegressionModel* SupportVector() const { return svm.get(); }
    CLinearRegressionModel* Enter() const { return enter.get(); }
    LinearRegres_2* Fallback() const { return fallback.get(); }
    CSteppedRegressionModel* Stepwise() const { return stepwise.get(); }

private:
    friend bool TrainModel(const RunParameters&, const HoldOut&, CProcessBase*, RunPrompts&,
                           TrainedModel&, const ModelFactory*);
    void Clear();

    std::unique_ptr<CBPANNRegModel> network;
    std::unique_ptr<CSVMRegressionModel> svm;
    std::unique_ptr<CLinearRegressionModel> enter;
    std::unique_ptr<LinearRegres_2> fallback;
    std::unique_ptr<CSteppedRegressionModel> stepwise;
    // The stepwise model does not release its ranges.
    std::unique_ptr<double[]> stepwiseMin, stepwiseMax;
};

// Fits the method's model on the training rows. False when the fit failed.
bool TrainModel(const RunParameters& params, const HoldOut& holdOut, CProcessBase* progress,
                RunPrompts& prompts, TrainedModel& model, const ModelFactory* factory = nullptr);

// Accuracy on the test rows and the three texts. False when a figure is not finite.
bool AssessModel(const HoldOut& holdOut, RunPrompts& prompts, TrainedModel& model);

// Shows the figures and asks whether to go on to the prediction map.
RunPrompts::Answer AskToContinue(const RunParameters& params, const TrainedModel& model,
                                 RunPrompts& prompts);

// ---- Accuracy report ---------------------------------------------------------------------

// What every report shows besides the model's own figures.
struct ReportFigures {
    int holdOut = 10;      // percent of the plots held back for testing
    QString rText;         // the continue question's texts, unchanged
    QString r2Text;
    QString rmseText;
    QString dependentName; // the sample field predicted, as the table spells it (escaped here)
};

// Fills %1 .. %N of `pattern` with values[0 .. N-1] in one pass: text put in is never scanned
// again, so a value holding "%1" stays as it is. Placeholders without a value are left alone.
QString FillPlaceholders(const QString& pattern, const QStringList& values);

// The neural-network or support-vector report: its two model parameters (momentum and
// learning rate, or degree and gamma), the figures and the 43 flags.
QString BuildAnnSvmReport(RegressionMethod method, double firstParameter, double secondParameter,
                          const ReportFigures& figures, const int* flags);

// The linear report of the enter model, its intercept fallback or the stepwise model. The
// coefficient cells are the selected metrics' coefficients, plus the intercept last after a
// fallback; cells missing from `coefficients` show 0, as do values that are not finite.
QString BuildLinearReport(RegressionMethod method, bool fellBack,
                          const std::vector<double>& coefficients, const ReportFigures& figures,
                          const int* flags);

// The report of a run, by its method and model; with the training table, it also says how
// many plots were used and how many were left out.
QString BuildReport(const RunParameters& params, const TrainedModel& model,
                    const QString& dependentName, const TrainingTable* table = nullptr);

// The report beside the map: the map's folder, its base name (up to the first dot), ".html".
QString ReportPathFor(const QString& mapPath);

// Writes the report beside the map and logs its path and the report. False when the map's
// folder is gone, which ends the run without a word; a failed write is only warned about.
bool WriteAccuracyReport(const RunParameters& params, const TrainedModel& model,
                         const QString& report, RunPrompts& prompts);

// The two halves of WriteAccuracyReport, for a report that moves into place with its map.
// Writes the report to `writeTo` (beside the map when empty); a failed write is warned about.
enum class ReportWrite { NoFolder, Written, Failed };
ReportWrite SaveAccuracyReport(const RunParameters& params, const TrainedModel& model, const QString& report,
                               RunPrompts& prompts, const QString& writeTo = QString());
// The Output lines: the path line for a report that is in place (none when `path` is empty),
// then the report.
void LogAccuracyReport(RunPrompts& prompts, const QString& path, const QString& report);

// ---- Prediction map ----------------------------------------------------------------------

// Predicts every cell of the inputs' union extent (cells twice the plot size) and writes the
// single-band Float64 GeoTIFF at params.outputPath; cells whose block (or cell, above 30 m)
// holds too few points are no-data. True when the whole map was written with at least one
// prediction; on every other end the prompts or the progress label have said why.
bool WritePredictionMap(const RunParameters& params, const TrainedModel& model,
                        CProcessBase* progress, RunPrompts& prompts);

} // namespace regression
