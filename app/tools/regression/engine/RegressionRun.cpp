/*
 * Carries a regression run from the sample file to the question whether to predict.
 * ReadTrainingTable turns plot lines into metric rows, SplitHoldOut draws test and training rows
 * from them, TrainModel fits the chosen method on the training rows, AssessModel scores it on the
 * test rows and AskToContinue shows the figures. Each step needs what the one before has filled
 * in; the question shows texts that only AssessModel writes. The steps that allocate much catch
 * std::bad_alloc and turn it into a warning and a false result, so callers need to check only the
 * return value.
 */
#include "RegressionEngine.h"

#include "EngineSteps.h"
#include "LASIO.h"
#include "RandomSplit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <new>

namespace regression {

namespace engine_steps {

namespace {

// Both linear methods share one context. The names are lookup keys for the translations: with a
// context that does not match, Qt returns the source text untranslated.
const char* ContextOf(RegressionMethod method)
{
    switch (method) {
    case RegressionMethod::NeuralNetwork: return "ANNRegression";
    case RegressionMethod::SupportVector: return "SVMRegression";
    default: return "LinearRegression";
    }
}

} // namespace

QString Tr(RegressionMethod method, const char* text)
{
    return QCoreApplication::translate(ContextOf(method), text);
}

void Say(CProcessBase* progress, const char* text)
{
    if (progress) progress->SetMessage(text);
}

bool Step(CProcessBase* progress)
{
    // Without a progress object nobody can cancel, so the run goes on.
    return progress ? progress->StepIt() : true;
}

void MemoryError(RegressionMethod method, RunPrompts& prompts)
{
    prompts.Warning(TextsFor(method, false).title, Tr(method, "New Memory Error!"));
}

} // namespace engine_steps

using namespace engine_steps;

namespace {

// Rows of a row-major block as separate arrays, as the models that take row pointers want
// them. The rows a model released are null by then.
class RowCopies {
public:
    // All pointers start as null, so when the allocation of, say, row 5 throws, Release frees rows
    // 0 to 4 and meets only nulls after them.
    RowCopies(const std::vector<double>& block, int n, int m) : rows(size_t(n), nullptr)
    {
        try {
            for (int i = 0; i < n; ++i) {
                rows[size_t(i)] = new double[size_t(m)];
                // Row i is the elements i * m up to (i + 1) * m - 1 of the block: with m = 3, row
                // 2 is elements 6 to 8.
                std::copy(block.begin() + long(i) * m, block.begin() + long(i + 1) * m, rows[size_t(i)]);
            }
        } catch (...) {
            Release(); // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~RowCopies() { Release(); }
    // A copy would hold the same row pointers and free them a second time.
    RowCopies(const RowCopies&) = delete;
    RowCopies& operator=(const RowCopies&) = delete;
    double** data() { return rows.data(); }

private:
    void Release()
    {
        for (double*& r : rows) {
            // delete[] does nothing on null, so rows that a model has freed and set to null are
            // passed over. A model that frees a row must also null it here.
            delete[] r;
            r = nullptr;
        }
    }

    std::vector<double*> rows;
};

// Fills the model's ranges from the training rows into the given arrays.
template <class Model>
void SetRanges(Model& model, const HoldOut& holdOut, int trainRows, double* minValues,
               double* maxValues)
{
    const int m = holdOut.m;
    // The model gets bare pointers, so the arrays must outlive its use of them. For the stepwise
    // model they stay in the unique_ptrs of TrainedModel.
    model.VarMin = minValues;
    model.VarMax = maxValues;
    for (int j = 0; j < m; ++j) {
        minValues[j] = ColumnMin(holdOut.trainX.data(), j, m, trainRows);
        maxValues[j] = ColumnMax(holdOut.trainX.data(), j, m, trainRows);
    }
}

// Ranges of its own, and VarUsed and ConstVarCount, for the models that leave constant
// metrics out of the fit.
template <class Model>
void SetRangesMarked(Model& model, const HoldOut& holdOut, int trainRows)
{
    const int m = holdOut.m;
    // These arrays are left to the model; neither this function nor TrainedModel frees them.
    model.VarMin = new double[size_t(m)];
    model.VarMax = new double[size_t(m)];
    model.ConstVarCount = 0;
    // VarUsed is built by push_back, so it has to start empty to end with exactly one entry per
    // metric.
    model.VarUsed.clear();
    for (int j = 0; j < m; ++j) {
        model.VarMin[j] = ColumnMin(holdOut.trainX.data(), j, m, trainRows);
        model.VarMax[j] = ColumnMax(holdOut.trainX.data(), j, m, trainRows);
        // Exact equality is meant: only a metric with the same value in all training rows is
        // marked. If the second of three metrics is 5 in every row, VarUsed becomes 1, 0, 1 and
        // ConstVarCount 1.
        if (model.VarMin[j] == model.VarMax[j]) {
            model.VarUsed.push_back(0);
            ++model.ConstVarCount;
        } else {
            model.VarUsed.push_back(1);
        }
    }
}

} // namespace

svm_parameter MakeSvmParameter(int typeIndex, int kernelIndex, int degree, double gamma)
{
    // Kernel items of the form: RBF function, Linear, Polynomial, sigmoid.
    static const int kKernelOfItem[] = {RBF, LINEAR, POLY, SIGMOID};
    // Zeroes the whole record first, so a field not set below is not left undefined.
    svm_parameter p{};
    p.svm_type = typeIndex == 1 ? NU_SVR : EPSILON_SVR;
    // Item 2 gives POLY. The list order is the form's and not libsvm's own, so the index must not
    // be passed on directly; an index outside 0 to 3 falls back to RBF.
    p.kernel_type = kernelIndex >= 0 && kernelIndex < 4 ? kKernelOfItem[kernelIndex] : RBF;
    p.degree = degree;
    p.gamma = gamma;
    p.coef0 = 0;
    p.cache_size = 100;
    p.eps = 0.001;
    p.C = 1.0;
    // No class weights: with a count of 0 the two null pointers below are not read.
    p.nr_weight = 0;
    p.weight_label = nullptr;
    p.weight = nullptr;
    // nu matters to NU_SVR and p to EPSILON_SVR; both are set, so either type finds its value.
    p.nu = 0.5;
    p.p = 0.1;
    p.shrinking = 1;
    p.probability = 0;
    return p;
}

// fellBack changes nothing but the wording of the LinearEnter question. Callers that only need a
// title can therefore pass false before the fit is known.
MethodTexts TextsFor(RegressionMethod method, bool fellBack)
{
    MethodTexts t;
    switch (method) {
    case RegressionMethod::NeuralNetwork:
        t.title = Tr(method, "Artificial Neural Network Regression");
        t.failedTitle = t.title;
        t.questionTitle = t.title;
        t.questionPattern = "RSME: %1\n R: %2\n R^2: %3\n Do you want to continue predicting?";
        t.stepsCountHeader = true;
        break;
    case RegressionMethod::SupportVector:
        t.title = Tr(method, "Support Vector Regression");
        t.failedTitle = t.title;
        // The space at the end belongs to the source string by which the translation is looked up.
        t.questionTitle = Tr(method, "Support Vector Regression ");
        t.questionPattern = "RSME: %1\n R: %2\n R^2: %3\n Do you want to continue to predicting?";
        t.stepsCountHeader = true;
        break;
    case RegressionMethod::LinearEnter:
        t.title = Tr(method, "Linear Regression");
        t.failedTitle = t.title;
        t.questionTitle = t.title;
        t.questionPattern = fellBack
            ? "RSME: %1\n R: %2\n R^2: %3\n Do you want to continue predicting?"
            : "RSME: %1\n R: %2\n R^2: %3\n Do you want to continue to predicting?";
        t.stepsCountHeader = false;
        break;
    case RegressionMethod::LinearStepwise:
        t.title = Tr(method, "Linear Regression");
        t.failedTitle = Tr(method, "Stepwise Regression");
        t.questionTitle = t.failedTitle;
        t.questionPattern = "RSME: %1\n R: %2\n R^2: %3\n Do you want to continue to predict?";
        t.stepsCountHeader = false;
        break;
    }
    return t;
}

// ---- Training table ---------------------------------------------------------------------

namespace {

// The name of column `column` of a metric row: the column-th selected flag.
QString MetricNameAt(const int* flags, int column)
{
    // column-- runs only for selected flags, as && stops before it for the others. With flags 0, 3
    // and 7 set and column 1, flag 0 lowers it to 0 and flag 3 matches, giving "Elev P20".
    for (int f = 0; f < kMetricCount; ++f)
        if (flags[f] == 1 && column-- == 0) return kMetricNames[f];
    return QStringLiteral("?");
}

// Used in two cases: the file has fewer than two lines, or every line after the header is blank.
QString NoPlotText(const RunParameters& params)
{
    return Tr(params.method, "The sample table %1 holds no plot: it has no line after the header.")
        .arg(QDir::toNativeSeparators(params.samplePath));
}

bool ReadTable(const RunParameters& params, CProcessBase* progress, RunPrompts& prompts,
               TrainingTable& table)
{
    const MethodTexts texts = TextsFor(params.method, false);
    table = TrainingTable();
    table.m = CountSelected(params.flags);

    QFile file(params.samplePath);
    if (!file.open(QIODevice::ReadOnly)) {
        prompts.Warning(texts.title, Tr(params.method, "Unable to open the Sample data!"));
        return false;
    }

    int lineCount = 0;
    {
        QTextStream counter(&file);
        while (!counter.atEnd()) {
            counter.readLine();
            ++lineCount;
        }
    }
    // The header counts as a line, so a table with one plot has two.
    if (lineCount < 2) {
        Say(progress, "Sample data is empty. Exiting... ");
        // The label closes with the progress dialog; the box stays until it is read.
        prompts.Warning(texts.title, NoPlotText(params));
        return false;
    }

    Say(progress, "Reading Sample data...");
    // For a header and 10 plots this sets 11 steps or 10, depending on the method.
    if (progress) progress->SetStepNum(texts.stepsCountHeader ? lineCount : lineCount - 1);

    QTextStream in(&file);
    // The counting pass left the file at its end, so without this the second stream would find
    // nothing to read.
    in.seek(0);
    // Empty parts are kept so that field positions hold: "1,,3" is three fields with the second
    // one empty.
    const QStringList header = in.readLine().split(",", Qt::KeepEmptyParts);
    if (header.size() < 3) {
        prompts.Warning(texts.title, Tr(params.method, "The Sample Fields less than 3!"));
        return false;
    }

    const int xAt = params.xField;
    const int yAt = params.yField;
    const int valueAt = params.valueField;
    const int m = table.m;
    std::vector<OmbrioIO::PointCloud> points;
    QStringList notNumbers; // the plot lines left out for a field that is not a number
    QStringList tooShort;   // the plot lines left out for lacking a chosen field
    int sparse = 0;         // plots holding fewer points than a plot needs
    int plotLines = 0;      // lines after the header that are not blank
    int lineNumber = 1;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        const QStringList fields = line.split(",", Qt::KeepEmptyParts);
        if (!line.trimmed().isEmpty()) ++plotLines;
        // The index tests come before any use of fields[...] and also catch negative positions. A
        // line may be shorter than the header, so each one is tested on its own.
        if (fields.size() < 3 || xAt < 0 || yAt < 0 || valueAt < 0 || xAt >= fields.size() ||
            yAt >= fields.size() || valueAt >= fields.size()) {
            // A blank line holds no plot; any other line is a plot that cannot be read.
            if (line.trimmed().isEmpty()) continue;
            // Long lines are cut to 57 characters plus three dots, which makes 60 at most.
            const QString shown = line.size() > 60 ? line.left(57) + "..." : line;
            prompts.Log(QString("Sample line %1 skipped: \"%2\" has too few fields for the chosen columns.")
                            .arg(lineNumber)
                            .arg(shown));
            tooShort << QString("line %1 (\"%2\")").arg(lineNumber).arg(shown);
            ++table.leftOut;
            continue;
        }
        const double x = fields[xAt].toDouble();
        const double y = fields[yAt].toDouble();
        const double size = params.plotSize;
        if (params.plotType != 0 && params.plotType != 1) continue;

        // "nan" and "inf" read as numbers but can neither place a plot nor train a model.
        bool valueIsNumber = false, xIsNumber = false, yIsNumber = false;
        const double value = fields[valueAt].toDouble(&valueIsNumber);
        fields[xAt].toDouble(&xIsNumber);
        fields[yAt].toDouble(&yIsNumber);
        valueIsNumber = valueIsNumber && !IsNotFinite(value);
        xIsNumber = xIsNumber && !IsNotFinite(x);
        yIsNumber = yIsNumber && !IsNotFinite(y);
        if (!valueIsNumber || !xIsNumber || !yIsNumber) {
            // Names one field per line, the first bad one in the order dependent value, x, y.
            const int at = !valueIsNumber ? valueAt : !xIsNumber ? xAt : yAt;
            // A plot line can have more fields than the header; such a column is shown by its
            // number, counted from 1.
            const QString column = at < header.size() ? header[at] : QString::number(at + 1);
            prompts.Log(QString("Sample line %1 skipped: the %2 \"%3\" is not a number.")
                            .arg(lineNumber)
                            .arg(at == valueAt ? QString("dependent value") : "field " + column)
                            .arg(fields[at]));
            // arg() with two strings fills both in one pass, so a percent sign in the column name
            // is not taken for the next placeholder.
            notNumbers << QString("line %1 (%2: \"%3\")").arg(lineNumber).arg(column, fields[at]);
            ++table.leftOut;
            if (!Step(progress)) {
                Say(progress, "Reading Sample data Cancel! Exiting...");
                return false;
            }
            continue;
        }

        // plotSize is the side of a square but the radius of a circle: a square of 20 and a circle
        // of 10 both give half = 10 and a box 20 wide.
        const double half = params.plotType == 0 ? size * 0.5 : size;
        const double minX = x - half, maxX = x + half, minY = y - half, maxY = y + half;
        // Emptied once per plot and not per file, because a plot on the border of several files
        // gathers its points from all of them.
        std::vector<OmbrioIO::PointCloud>().swap(points);
        for (const OmbrioIO::LASExtent& e : params.extents) {
            // The comparisons are strict: a file that ends at x = 500 is not read for a plot that
            // begins at 500. Written as a negation, the test also skips a file whose bounds are
            // NaN.
            if (!(e.maxX > minX && e.maxY > minY && e.minX < maxX && e.minY < maxY)) continue;
            const bool read = params.plotType == 0
                ? OmbrioIO::ReadData(e.path, minX, maxX, minY, maxY, points)
                : OmbrioIO::ReadData(e.path, x, y, size, points);
            // An unreadable file ends the run; going on would compute the metrics from part of the
            // plot's points.
            if (!read) {
                prompts.Warning(texts.title, QString::fromStdString(e.path) + " Read Error!");
                return false;
            }
        }

        if (points.size() >= size_t(kMinPlotPoints)) {
            // Asks for one row, so the box has to divide into a single cell or the result is null.
            // The cell side of 2 * size is the one the prediction map uses, and it is never
            // smaller than the box: 40 for a square plot of 20, 20 for a circle of radius 10.
            std::unique_ptr<double[]> row(CalculatePara(params.flags, points, minX, maxX, minY, maxY,
                                                        2 * size, 2 * size, 1, m));
            std::vector<OmbrioIO::PointCloud>().swap(points);
            if (!row) {
                ++table.leftOut;
                continue;
            }
            // A metric that is no number cannot train a model: the plot is left out and named.
            const auto bad = std::find_if(row.get(), row.get() + m, IsNotFinite);
            // find_if returns the end pointer when every metric is finite. Otherwise the distance
            // from the start is the column, which MetricNameAt turns back into a name.
            if (bad != row.get() + m) {
                notNumbers << QString("line %1 (metric %2 is not a number)")
                                  .arg(lineNumber)
                                  .arg(MetricNameAt(params.flags, int(bad - row.get())));
                ++table.leftOut;
                if (!Step(progress)) {
                    Say(progress, "Reading Sample data Cancel! Exiting...");
                    return false;
                }
                continue;
            }
            // X, Y and lines grow together, and only here: plot i has its metrics from X[i * m],
            // its value in Y[i] and its line number in lines[i].
            table.X.insert(table.X.end(), row.get(), row.get() + m);
            table.Y.push_back(value);
            table.lines.push_back(lineNumber);
        } else {
            std::vector<OmbrioIO::PointCloud>().swap(points);
            ++table.leftOut;
            // Counted apart from leftOut so that the closing message can tell plots with too few
            // points from plots dropped for other reasons.
            ++sparse;
        }
        if (!Step(progress)) {
            Say(progress, "Reading Sample data Cancel! Exiting...");
            return false;
        }
    }
    file.close();
    Say(progress, "Reading Sample data Finished!");
    table.n = int(table.Y.size());
    QStringList leftOut;
    if (!notNumbers.isEmpty())
        leftOut << Tr(params.method, "These plots were left out, as a value of theirs is not a number:") + "\n" +
                       notNumbers.join("\n");
    if (!tooShort.isEmpty())
        leftOut << Tr(params.method, "These plots were left out, as they have too few fields:") + "\n" +
                       tooShort.join("\n");
    // The plots left out are gathered into one box after reading, so the user does not get a box
    // per line.
    if (!leftOut.isEmpty()) prompts.Warning(texts.title, leftOut.join("\n"));
    const int plots = table.n + table.leftOut;
    // An empty table does not always end here: if no plot was sparse and the file had plot lines,
    // the result is true with n = 0, and SplitHoldOut then stops the run because its test share is
    // 0.
    if (table.n == 0 && (sparse > 0 || plotLines == 0)) {
        const QString sample = QDir::toNativeSeparators(params.samplePath);
        QString why;
        // With n = 0, plots equals leftOut. If all 12 plots are sparse the first message fits; if
        // 9 are sparse and 3 have bad values, the second says 9 of 12.
        if (plotLines == 0)
            why = NoPlotText(params);
        else if (sparse == plots)
            why = Tr(params.method, "None of the %1 plots of %2 held the %3 points a plot needs: the LAS files have "
                                    "too few points within the plots, or none there.")
                      .arg(plots)
                      .arg(sample)
                      .arg(kMinPlotPoints);
        else
            why = Tr(params.method, "No plot of %1 can be used: %2 of its %3 plots held fewer than the %4 points a "
                                    "plot needs.")
                      .arg(sample)
                      .arg(sparse)
                      .arg(plots)
                      .arg(kMinPlotPoints);
        prompts.Warning(texts.title, why);
        return false;
    }
    return true;
}

} // namespace

bool ReadTrainingTable(const RunParameters& params, CProcessBase* progress, RunPrompts& prompts,
                       TrainingTable& table)
{
    try {
        return ReadTable(params, progress, prompts, table);
    } catch (const std::bad_alloc&) {
        // Frees the rows gathered so far before the warning is built, and leaves the caller an
        // empty table instead of a partial one.
        table = TrainingTable();
        MemoryError(params.method, prompts);
        return false;
    }
}

// ---- Split, fit and accuracy ------------------------------------------------------------

bool SplitHoldOut(const RunParameters& params, const TrainingTable& table, CProcessBase* progress,
                  RunPrompts& prompts, HoldOut& holdOut)
{
    const RegressionMethod method = params.method;
    const QString title = TextsFor(method, false).title;
    holdOut = HoldOut();
    const int n = table.n;
    const int m = table.m;
    // Multiplied in long long so that a large table cannot overflow, then rounded down: 10 percent
    // of 25 plots is 2, and of 9 plots 0, which is refused next.
    const int k = int(static_cast<long long>(params.holdOut) * n / 100);
    if (k < 1) {
        prompts.Warning(title, Tr(method, "Test Data Number equal 0!"));
        return false;
    }
    if (n - k < 1) {
        prompts.Warning(title, Tr(method, "Training Data Number equal 0!"));
        return false;
    }
    // At least m + 1 training rows are required. With 18 metrics and 10 percent held out, 20 plots
    // leave 18 rows and are refused, while 21 plots leave 19 and pass.
    if (n - k <= m) {
        prompts.Warning(title, Tr(method, "Training Data Number less than Independent Variable Number!"));
        return false;
    }
    Say(progress, "Training.....");

    try {
        // The split reads its input through non-const pointers; it does not change it.
        std::vector<double> X(table.X), Y(table.Y);
        double *testX = nullptr, *testY = nullptr, *trainX = nullptr, *trainY = nullptr;
        // Each split function has the same call shape, so only the choice depends on the method;
        // both linear methods take the default branch.
        switch (method) {
        case RegressionMethod::NeuralNetwork:
            RandomSplitDataSet(X.data(), Y.data(), n, m, k, testX, testY, trainX, trainY);
            break;
        case RegressionMethod::SupportVector:
            RandomSplitDataSet2(X.data(), Y.data(), n, m, k, testX, testY, trainX, trainY);
            break;
        default:
            RandomSplitDataSet1(X.data(), Y.data(), n, m, k, testX, testY, trainX, trainY);
            break;
        }
        // The split hands back raw arrays. They get owners before the assign calls, which may
        // throw and would otherwise leak them.
        std::unique_ptr<double[]> tx(testX), ty(testY), rx(trainX), ry(trainY);
        holdOut.k = k;
        holdOut.m = m;
        holdOut.testX.assign(testX, testX + size_t(k) * size_t(m));
        holdOut.testY.assign(testY, testY + k);
        holdOut.trainX.assign(trainX, trainX + size_t(n - k) * size_t(m));
        holdOut.trainY.assign(trainY, trainY + (n - k));
        // Metrics that are the same in every training plot cannot explain the dependent value:
        // any fit is a constant, which is no map.
        const int rows = n - k;
        // One metric that varies is enough, so the loop ends at the first. Only the training rows
        // are compared: a metric that differs in the test rows alone gives the fit nothing to
        // learn from.
        bool varies = false;
        for (int j = 0; j < m && !varies; ++j)
            varies = ColumnMin(holdOut.trainX.data(), j, m, rows) != ColumnMax(holdOut.trainX.data(), j, m, rows);
        if (!varies) {
            holdOut = HoldOut();
            prompts.Warning(title, Tr(method, "Regression refused: the %1 metrics are the same in all %2 training "
                                              "plots, so they cannot explain the dependent value (as when every "
                                              "plot covers all the data).")
                                       .arg(m)
                                       .arg(rows));
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        holdOut = HoldOut();
        MemoryError(method, prompts);
        return false;
    }
}

TrainedModel::~TrainedModel() { Clear(); }

void TrainedModel::Clear()
{
    network.reset();
    svm.reset();
    enter.reset();
    fallback.reset();
    // The ranges belong to stepwiseMin and stepwiseMax. The model's pointers are cleared before it
    // is destroyed and the arrays go afterwards, so the arrays are released once, by their owners.
    if (stepwise) {
        stepwise->VarMin = nullptr;
        stepwise->VarMax = nullptr;
    }
    stepwise.reset();
    stepwiseMin.reset();
    stepwiseMax.reset();
    // method and m are not reset here; Train sets both before it builds a model.
    fellBack = false;
    rmseText.clear();
    rText.clear();
    r2Text.clear();
}

double TrainedModel::PredictData(double* x, int count) const
{
    // At most one model is present, except after a fallback, when enter and fallback both exist.
    // Fallback is therefore asked before enter, or the failed fit would answer. RMSE, R,
    // Coefficients and AssessModel keep the same precedence.
    if (network) return network->PredictData(x, count);
    if (svm) return svm->PredictData(x, count);
    if (fallback) return fallback->PredictData(x, count);
    if (enter) return enter->PredictData(x, count);
    if (stepwise) return stepwise->PredictData(x, count);
    return 0;
}

double TrainedModel::RMSE() const
{
    // Reads what the model has stored, so the figure describes the test rows only after
    // AssessModel has run.
    if (network) return network->RMSE;
    if (svm) return svm->RMSE;
    if (fallback) return fallback->RMSE;
    if (enter) return enter->RMSE;
    if (stepwise) return stepwise->RMSE;
    return 0;
}

double TrainedModel::R() const
{
    if (network) return network->R;
    if (svm) return svm->R;
    if (fallback) return fallback->R;
    if (enter) return enter->R;
    if (stepwise) return stepwise->R;
    return 0;
}

std::vector<double> TrainedModel::Coefficients() const
{
    std::vector<double> c;
    if (fallback)
        c = fallback->Coefficients;
    else if (enter)
        c = enter->Coefficients;
    else if (stepwise)
        c = stepwise->Coefficients;
    // Fits the list to the report: with 18 metrics it gets 18 cells, or 19 after a fallback,
    // padded with 0 when the model gave fewer. An empty list stays empty, which marks a model
    // without coefficients.
    const size_t cells = size_t(m) + (fallback ? 1 : 0);
    if (!c.empty()) c.resize(cells, 0.0);
    return c;
}

namespace {

// The model pointers come in as references because they are private members of TrainedModel and
// only TrainModel is its friend. Each object is stored there as soon as it is made, so an
// exception leaves it owned and TrainModel can clear it.
bool Train(const RunParameters& params, const HoldOut& holdOut, CProcessBase* progress,
           RunPrompts& prompts, TrainedModel& model, const ModelFactory* factory,
           std::unique_ptr<CBPANNRegModel>& network, std::unique_ptr<CSVMRegressionModel>& svm,
           std::unique_ptr<CLinearRegressionModel>& enter, std::unique_ptr<LinearRegres_2>& fallback,
           std::unique_ptr<CSteppedRegressionModel>& stepwise, std::unique_ptr<double[]>& stepMin,
           std::unique_ptr<double[]>& stepMax)
{
    const RegressionMethod method = params.method;
    const int m = holdOut.m;
    const int rows = int(holdOut.trainY.size());
    model.method = method;
    model.m = m;
    // The models take non-const pointers, so they get copies and holdOut keeps its values for a
    // second fit.
    std::vector<double> trainY(holdOut.trainY);
    bool trained = false;

    switch (method) {
    case RegressionMethod::NeuralNetwork: {
        network.reset(new CBPANNRegModel);
        network->VarMin = new double[size_t(m)];
        network->VarMax = new double[size_t(m)];
        SetRanges(*network, holdOut, rows, network->VarMin, network->VarMax);
        std::vector<double> trainX(holdOut.trainX);
        ANNTrainParams annParams = params.ann;
        trained = network->TrainingData(trainX.data(), trainY.data(), rows, m, &annParams);
        break;
    }
    case RegressionMethod::SupportVector: {
        svm.reset(new CSVMRegressionModel);
        SetRangesMarked(*svm, holdOut, rows);
        svm_parameter record = params.svm;
        RowCopies copies(holdOut.trainX, rows, m);
        trained = svm->TrainingData(copies.data(), trainY.data(), rows, m, &record);
        break;
    }
    case RegressionMethod::LinearEnter: {
        enter.reset(new CLinearRegressionModel);
        SetRangesMarked(*enter, holdOut, rows);
        {
            RowCopies copies(holdOut.trainX, rows, m);
            const ModelFactory defaultFactory;
            // A null factory means the default one, which calls the model's own TrainingData.
            const ModelFactory& f = factory ? *factory : defaultFactory;
            trained = f.TrainEnter(*enter, copies.data(), trainY.data(), rows, m, 1e-6);
        }
        if (!trained) {
            // The intercept model takes over silently; the enter model is kept to the end.
            model.fellBack = true;
            fallback.reset(new LinearRegres_2);
            SetRangesMarked(*fallback, holdOut, rows);
            RowCopies copies(holdOut.trainX, rows, m);
            // The enter fit had write access to trainY, so the fallback starts again from the
            // original values, as it does with fresh row copies.
            trainY = holdOut.trainY;
            trained = fallback->TrainingData(copies.data(), trainY.data(), rows, m, 1e-6);
        }
        break;
    }
    case RegressionMethod::LinearStepwise: {
        stepwise.reset(new CSteppedRegressionModel);
        // The arrays are stored next to the model and not only in it, because TrainedModel has to
        // free them.
        stepMin.reset(new double[size_t(m)]);
        stepMax.reset(new double[size_t(m)]);
        SetRanges(*stepwise, holdOut, rows, stepMin.get(), stepMax.get());
        RowCopies copies(holdOut.trainX, rows, m);
        trained = stepwise->TrainingData(copies.data(), trainY.data(), rows, m, nullptr);
        break;
    }
    }

    if (progress) progress->SetPos(100.0);
    if (!trained) {
        prompts.Warning(TextsFor(method, model.fellBack).failedTitle, Tr(method, "Regression Failed!"));
        return false;
    }
    return true;
}

} // namespace

bool TrainModel(const RunParameters& params, const HoldOut& holdOut, CProcessBase* progress,
                RunPrompts& prompts, TrainedModel& model, const ModelFactory* factory)
{
    // A model left from an earlier run must go first: PredictData picks by presence and not by
    // method, so an old network would answer for a new linear fit.
    model.Clear();
    try {
        return Train(params, holdOut, progress, prompts, model, factory, model.network, model.svm,
                     model.enter, model.fallback, model.stepwise, model.stepwiseMin,
                     model.stepwiseMax);
    } catch (const std::bad_alloc&) {
        // Drops the half-built model, so that after a memory failure no later call can predict
        // with it.
        model.Clear();
        MemoryError(params.method, prompts);
        return false;
    }
}

bool AssessModel(const HoldOut& holdOut, RunPrompts& prompts, TrainedModel& model)
{
    const RegressionMethod method = model.method;
    try {
        // CalcAccuracy takes writable pointers; with copies, the hold-out set stays as it was
        // split.
        std::vector<double> testX(holdOut.testX), testY(holdOut.testY);
        const int k = int(testY.size());
        const int m = holdOut.m;
        if (model.Network())
            model.Network()->CalcAccuracyForTestDataContin(testX.data(), testY.data(), k);
        else if (model.SupportVector())
            model.SupportVector()->CalcAccuracy(testX.data(), testY.data(), k, m);
        else if (model.Fallback())
            model.Fallback()->CalcAccuracy(testX.data(), testY.data(), k, m);
        else if (model.Enter())
            model.Enter()->CalcAccuracy(testX.data(), testY.data(), k, m);
        else if (model.Stepwise())
            model.Stepwise()->CalcAccuracy(testX.data(), testY.data(), k, m);
    } catch (const std::bad_alloc&) {
        MemoryError(method, prompts);
        return false;
    }
    const double rmse = model.RMSE();
    const double r = model.R();
    // A figure that is NaN or infinite counts as a failed regression, and the three texts stay as
    // they were.
    if (IsNotFinite(rmse) || IsNotFinite(r)) {
        prompts.Warning(TextsFor(method, model.fellBack).failedTitle, Tr(method, "Regression Failed!"));
        return false;
    }
    model.rmseText = QString::number(rmse, 'g', 6);
    model.rText = QString::number(r, 'g', 6);
    // This is the square of R itself, so the sign is lost: R = -0.5 is shown with R^2 = 0.25.
    model.r2Text = QString::number(r * r, 'g', 6);
    return true;
}

RunPrompts::Answer AskToContinue(const RunParameters& params, const TrainedModel& model,
                                 RunPrompts& prompts)
{
    const MethodTexts texts = TextsFor(params.method, model.fellBack);
    // The arguments must keep the order RMSE, R, R^2, as each arg() fills the lowest placeholder
    // still left.
    const QString text = texts.questionPattern.arg(model.rmseText).arg(model.rText).arg(model.r2Text);
    return prompts.Ask(RunPrompts::Question::OkCancel, texts.questionTitle, text);
}

} // namespace regression
