/*
 * Builds the accuracy report of a regression run as HTML, saves it beside the map and copies it to
 * the log. The builders first compose a pattern with numbered placeholders and then fill them all
 * in one pass, so the numbering in the pattern and the order of the value list must agree.
 * BuildReport picks the layout by method and may add the plot counts. The result then goes to
 * WriteAccuracyReport, or to SaveAccuracyReport and LogAccuracyReport when the caller wants the
 * two steps apart.
 */
#include "RegressionEngine.h"

#include "EngineSteps.h"

#include <QFileInfo>
#include <QTextDocument>
#include <QTextDocumentWriter>

namespace regression {

namespace {

constexpr int kRowCells = 15; // coefficient cells in one row of the linear report

// Six significant digits, so 0.123456789 is shown as 0.123457.
QString Number(double v) { return QString::number(v, 'g', 6); }

// The table of the dependent field and the metric flags that every report ends with; the
// field is placeholder `first`, the flags the 43 after it.
QString VariableTable(int first)
{
    int next = first;
    // Each call takes the next number, so the order in which the cells are appended is the order
    // of the values. This fits VariableValues only while the groups follow one another in metric
    // order without gaps.
    auto placeholder = [&next] { return QString("%") + QString::number(next++); };

    QString t = "<h4>Dependent and Independent Variable</h4><table border=1>";
    t += "<tr><th>Dependent Variable</th><td colspan=16 ALIGN=CENTER VALIGN=MIDDLE>" +
         placeholder() + "</td></tr>";
    // The three groups of percentiles and densities: a row of names, then a row of flags.
    for (int g = 0; g < 3; ++g) {
        const MetricGroup& group = kMetricGroups[g];
        t += "<tr>";
        // Nine rows: two for each of the first three groups and one for each of the last three.
        if (g == 0) t += "<th rowspan=9 VALIGN=MIDDLE>Independent Variable</th>";
        t += QString("<th rowspan=2 VALIGN=MIDDLE>") + group.title + "</th>";
        for (int i = 0; i < group.count; ++i)
            t += QString("<th>") + kMetricNames[group.first + i] + "</th>";
        t += "</tr><tr>";
        for (int i = 0; i < group.count; ++i) t += "<td ALIGN=CENTER>" + placeholder() + "</td>";
        t += "</tr>";
    }
    // LAI, gap fraction and cover: one flag each.
    for (int g = 3; g < kMetricGroupCount; ++g)
        t += QString("<tr><th>") + kMetricGroups[g].title +
             "</th><td colspan=15 ALIGN=CENTER VALIGN=MIDDLE>" + placeholder() + "</td></tr>";
    t += "<tr><td colspan=17>Note:(1 represents involved in the calculation, 0 represents not "
         "involved in the calculation)</td></tr>";
    t += "</table></body></html>";
    return t;
}

// The placeholder values of the variable table: the escaped field name, then the flags.
QStringList VariableValues(const ReportFigures& figures, const int* flags)
{
    QStringList values{figures.dependentName.toHtmlEscaped()};
    // Reads kMetricCount entries, so the flag array must be at least that long, whatever is
    // selected.
    for (int i = 0; i < kMetricCount; ++i) values << QString::number(flags[i]);
    return values;
}

} // namespace

// A single pass over the pattern that never rescans inserted text. A field called "%3" therefore
// stays as it is, whereas chained QString::arg calls could take it for a placeholder.
QString FillPlaceholders(const QString& pattern, const QStringList& values)
{
    QString out;
    out.reserve(pattern.size() * 2);
    const int n = pattern.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        // A percent sign with no digit after it is plain text. In "%3%" the first sign starts a
        // placeholder and the second is kept, so a hold-out of 10 reads "10%".
        if (c != '%' || i + 1 >= n || !pattern[i + 1].isDigit()) {
            out += c;
            continue;
        }
        // One or two digits, as QString::arg reads them.
        int digits = 1;
        int number = pattern[i + 1].digitValue();
        // Two digits are taken whenever they are there: "%12" is value 12, not value 1 followed by
        // a 2. A pattern must not put a literal digit right after a placeholder.
        if (i + 2 < n && pattern[i + 2].isDigit()) {
            number = number * 10 + pattern[i + 2].digitValue();
            digits = 2;
        }
        if (number >= 1 && number <= values.size()) {
            out += values[number - 1];
            // Skips the digits; the loop's own increment skips the percent sign.
            i += digits;
        } else {
            // A number without a value keeps its percent sign, and its digits are copied as
            // ordinary characters in the next rounds.
            out += c;
        }
    }
    return out;
}

// One layout serves both methods, with only the heading and the two parameter names changing.
// Placeholders 1 to 6 are the parameters and figures, and the variable table goes on from 7, so
// another figure row would have to move that start as well.
QString BuildAnnSvmReport(RegressionMethod method, double firstParameter, double secondParameter,
                          const ReportFigures& figures, const int* flags)
{
    const bool network = method == RegressionMethod::NeuralNetwork;
    const QString pattern =
        QString("<html><body><h4>") +
        (network ? "Artificial Neural Network Regression Summary" : "Support Vector Regression Summary") +
        "</h4><table border=1><tr><th rowspan=2 ALIGN=CENTER VALIGN=MIDDLE>Model Parameters</th><th>" +
        (network ? "Momentum" : "Degree") + "</th><td ALIGN=CENTER>%1</td></tr><tr><th>" +
        (network ? "Learning Rate" : "Gamma") +
        "</th><td ALIGN=CENTER>%2</td></tr><tr><th>Hold-out for Testing</th><td ALIGN=CENTER "
        "colspan=2>%3%</th></tr><tr><th>R</th><td ALIGN=CENTER colspan=2>%4</th></tr><tr><th>R "
        "Square</th><td ALIGN=CENTER colspan=2>%5</th></tr><tr><th>RSME</th><td ALIGN=CENTER "
        "colspan=2>%6</th></tr></table>" +
        VariableTable(7);
    QStringList values{Number(firstParameter), Number(secondParameter),
                       QString::number(figures.holdOut), figures.rText, figures.r2Text,
                       figures.rmseText};
    values << VariableValues(figures, flags);
    return FillPlaceholders(pattern, values);
}

// Lists the coefficients as a1, a2 and so on in rows of 15, each a row of names above a row of
// values. They go into the text directly, and only the figures and the variable table use
// placeholders.
QString BuildLinearReport(RegressionMethod method, bool fellBack,
                          const std::vector<double>& coefficients, const ReportFigures& figures,
                          const int* flags)
{
    const int n = CountSelected(flags);
    // Only the enter method's fallback adds a cell for the intercept.
    const bool intercept = method == RegressionMethod::LinearEnter && fellBack;
    const int t = n + (intercept ? 1 : 0);
    // The intercept cell of the fallback may stretch the first row to 16 cells, never the
    // later ones.
    const int pairs = t <= kRowCells + (intercept ? 1 : 0) ? 1 : t <= 2 * kRowCells ? 2 : 3;

    QString text = "<html><body><h4>";
    text += method == RegressionMethod::LinearStepwise ? "Stepwise Regression Summary"
                                                       : "Linear Regression Summary";
    text += "</h4><table border=1><tr><th rowspan=" + QString::number(2 * pairs) +
            " ALIGN=CENTER VALIGN=MIDDLE>Linear Regression Coffs</th>";
    for (int p = 0; p < pairs; ++p) {
        const int first = p * kRowCells;
        // The last pair runs to t rather than to a full row, which is also how the first row can
        // reach 16 cells.
        const int last = p + 1 == pairs ? t : first + kRowCells;
        for (int k = first; k < last; ++k) text += "<th>a" + QString::number(k + 1) + "</th>";
        text += "</tr><tr>";
        for (int k = first; k < last; ++k) {
            // A coefficient the model did not supply, or one that is not finite, is shown as 0, so
            // the value cells always match the name cells.
            double v = k < int(coefficients.size()) ? coefficients[size_t(k)] : 0.0;
            if (IsNotFinite(v)) v = 0.0;
            text += "<td ALIGN=LEFT>" + Number(v) + "</td>";
        }
        text += p + 1 == pairs ? "</tr>" : "</tr><tr>";
    }
    // The figure rows stretch across the coefficient cells: all t of them with one pair, otherwise
    // a full row of 15.
    const QString span = QString::number(pairs == 1 ? t : kRowCells);
    text += "<tr><th>Hold-out for Testing</th><td ALIGN=CENTER colspan=" + span +
            ">%1%</th></tr><tr><th>R</th><td ALIGN=CENTER colspan=" + span +
            ">%2</th></tr><tr><th>R Square</th><td ALIGN=CENTER colspan=" + span +
            ">%3</th></tr><tr><th>RSME</th><td ALIGN=CENTER colspan=" + span + ">%4</th></tr></table>";
    // Four figures come first, so the dependent field is placeholder 5 and the flags start at 6.
    text += VariableTable(5);

    QStringList values{QString::number(figures.holdOut), figures.rText, figures.r2Text,
                       figures.rmseText};
    values << VariableValues(figures, flags);
    return FillPlaceholders(text, values);
}

namespace {
QString BuildMethodReport(const RunParameters& params, const TrainedModel& model, const QString& dependentName)
{
    ReportFigures figures;
    figures.holdOut = params.holdOut;
    figures.rText = model.rText;
    figures.r2Text = model.r2Text;
    figures.rmseText = model.rmseText;
    figures.dependentName = dependentName;
    switch (params.method) {
    case RegressionMethod::NeuralNetwork:
        return BuildAnnSvmReport(params.method, params.ann.Momentum, params.ann.LearningRate,
                                 figures, params.flags);
    case RegressionMethod::SupportVector:
        return BuildAnnSvmReport(params.method, params.svmDegreeAsTyped, params.svm.gamma, figures,
                                 params.flags);
    // Both linear methods end here; BuildLinearReport tells them apart by the method it is given.
    default:
        return BuildLinearReport(params.method, model.fellBack, model.Coefficients(), figures,
                                 params.flags);
    }
}
} // namespace

QString BuildReport(const RunParameters& params, const TrainedModel& model,
                    const QString& dependentName, const TrainingTable* table)
{
    QString report = BuildMethodReport(params, model, dependentName);
    if (table) {
        // The first closing tag belongs to the summary heading, so the plot counts land between it
        // and the table; 5 is the length of "</h4>". Without a table the report stays as built.
        const int at = report.indexOf("</h4>");
        if (at >= 0)
            report.insert(at + 5, QString("<p>Plots used: %1; left out: %2</p>").arg(table->n).arg(table->leftOut));
    }
    return report;
}

QString ReportPathFor(const QString& mapPath)
{
    if (mapPath.isEmpty()) return QString();
    const QFileInfo map(mapPath);
    const QString folder = map.absolutePath();
    // Every dot before the extension stays, so maps of different cell sizes keep apart.
    const QString name = map.completeBaseName() + ".html";
    // A root folder already ends in a slash, so adding another would double it.
    return QFileInfo(folder).isRoot() ? folder + name : folder + "/" + name;
}

// Returns NoFolder without a message when the map's folder does not exist, and warns the user only
// when the write itself fails. The folder test uses the map path even if writeTo names another
// file, such as a temporary one.
ReportWrite SaveAccuracyReport(const RunParameters& params, const TrainedModel& model, const QString& report,
                               RunPrompts& prompts, const QString& writeTo)
{
    const QString folder = QFileInfo(params.outputPath).absolutePath();
    if (params.outputPath.isEmpty() || folder.isEmpty() || !QFileInfo(folder).isDir()) return ReportWrite::NoFolder;

    QTextDocument document;
    document.setHtml(report);
    // The format follows the name's suffix, which a temporary name keeps.
    QTextDocumentWriter writer(writeTo.isEmpty() ? ReportPathFor(params.outputPath) : writeTo, QByteArray());
    if (writer.write(&document)) return ReportWrite::Written;
    prompts.Warning(TextsFor(params.method, model.fellBack).failedTitle,
                    engine_steps::Tr(params.method, "Unable to write the accuracy report!"));
    return ReportWrite::Failed;
}

void LogAccuracyReport(RunPrompts& prompts, const QString& path, const QString& report)
{
    // An empty path means that no file was written; the report itself is logged all the same.
    if (!path.isEmpty()) prompts.Log("Accuracy Report Path: " + path);
    prompts.Log(report);
}

// False means only that there was no folder, and then nothing is logged. After a failed write the
// user has been warned, the report is logged without a path and the result is still true.
bool WriteAccuracyReport(const RunParameters& params, const TrainedModel& model, const QString& report,
                         RunPrompts& prompts)
{
    const ReportWrite written = SaveAccuracyReport(params, model, report, prompts);
    if (written == ReportWrite::NoFolder) return false;
    LogAccuracyReport(prompts, written == ReportWrite::Written ? ReportPathFor(params.outputPath) : QString(), report);
    return true;
}

} // namespace regression
