/*
 * Pins the HTML accuracy report down to its exact text, then checks how it is saved and logged.
 * The builders take the method, its parameters or coefficients, the accuracy figures and the
 * metric flags, and return one string: a summary table followed by a variable table that is the
 * same for all methods. The expected variable table is written out here independently, so a change
 * of wording or layout in the engine has to be repeated in this code. The last tests pass a
 * finished string to WriteAccuracyReport and look at the file, the warnings and the log lines.
 */
#include "RegressionEngine.h"

#include "RecordingPrompts.h"
#include "TestData.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

using regression::RegressionMethod;
using regression::ReportFigures;

namespace {

// The accuracy figures are ready-made texts and each differs from the others, so a report that
// swaps two rows fails. Only the dependent name varies between tests.
ReportFigures Figures(const QString& dependent = "VOI")
{
    ReportFigures f;
    f.holdOut = 25;
    f.rText = "0.912345";
    f.r2Text = "0.832373";
    f.rmseText = "12.5";
    f.dependentName = dependent;
    return f;
}

// The default selection: elevation percentiles and the three canopy metrics.
std::vector<int> DefaultFlags()
{
    std::vector<int> flags(kMetricCount, 0);
    SetDefaultFlags(flags.data());
    return flags;
}

std::vector<int> FirstFlags(int n)
{
    std::vector<int> flags(kMetricCount, 0);
    // n must not exceed kMetricCount, as nothing here limits the index; the largest case below
    // uses exactly 43.
    for (int i = 0; i < n; ++i) flags[size_t(i)] = 1;
    return flags;
}

QString Join(const std::vector<int>& flags, int first, int count, const char* cell)
{
    QString s;
    // Each flag is put into a fresh copy of the cell template, so one %1 serves the whole range.
    // The range first to first + count - 1 must lie within flags.
    for (int i = first; i < first + count; ++i)
        s += QString(cell).arg(flags[size_t(i)]);
    return s;
}

// The variable table as a reader of the report expects it, written out cell by cell.
QString ExpectedVariableTable(const QString& dependent, const std::vector<int>& flags)
{
    const char* td = "<td ALIGN=CENTER>%1</td>";
    // The dependent name is joined with + and not with arg, so a %1 inside it stays as it is;
    // callers pass it already escaped. The rowspan of 9 is three groups of two rows each (names,
    // then flags) plus three single-row metrics, and the colspan of 16 covers the group title and
    // 15 names.
    return "<h4>Dependent and Independent Variable</h4><table border=1>"
           "<tr><th>Dependent Variable</th><td colspan=16 ALIGN=CENTER VALIGN=MIDDLE>" + dependent +
           "</td></tr>"
           "<tr><th rowspan=9 VALIGN=MIDDLE>Independent Variable</th><th rowspan=2 VALIGN=MIDDLE>"
           "Elevation Percentile</th><th>Elev P01</th><th>Elev P05</th><th>Elev P10</th><th>Elev "
           "P20</th><th>Elev P25</th><th>Elev P30</th><th>Elev P40</th><th>Elev P50</th><th>Elev "
           "P60</th><th>Elev P70</th><th>Elev P75</th><th>Elev P80</th><th>Elev P90</th><th>Elev "
           "P95</th><th>Elev P99</th></tr><tr>" + Join(flags, 0, 15, td) + "</tr>"
           "<tr><th rowspan=2 VALIGN=MIDDLE>Elevation Density</th><th>Elev D10</th><th>Elev "
           "D20</th><th>Elev D30</th><th>Elev D40</th><th>Elev D50</th><th>Elev D60</th><th>Elev "
           "D70</th><th>Elev D80</th><th>Elev D90</th><th>Elev D100</th></tr><tr>" +
           Join(flags, 15, 10, td) + "</tr>"
           "<tr><th rowspan=2 VALIGN=MIDDLE>Intensity Percentile</th><th>Int P01</th><th>Int "
           "P05</th><th>Int P10</th><th>Int P20</th><th>Int P25</th><th>Int P30</th><th>Int "
           "P40</th><th>Int P50</th><th>Int P60</th><th>Int P70</th><th>Int P75</th><th>Int "
           "P80</th><th>Int P90</th><th>Int P95</th><th>Int P99</th></tr><tr>" +
           Join(flags, 25, 15, td) + "</tr>"
           "<tr><th>Effective LAI</th><td colspan=15 ALIGN=CENTER VALIGN=MIDDLE>" +
           QString::number(flags[40]) + "</td></tr>"
           "<tr><th>GAP Fraction</th><td colspan=15 ALIGN=CENTER VALIGN=MIDDLE>" +
           QString::number(flags[41]) + "</td></tr>"
           "<tr><th>Canopy Cover</th><td colspan=15 ALIGN=CENTER VALIGN=MIDDLE>" +
           QString::number(flags[42]) + "</td></tr>"
           "<tr><td colspan=17>Note:(1 represents involved in the calculation, 0 represents not "
           "involved in the calculation)</td></tr></table></body></html>";
}

// Gives each test its own folder, the default metric selection and prompts that record instead of
// showing boxes. The tests of the writer change outputPath or the folder's content before they
// call it.
class RegressionReport : public ::testing::Test {
protected:
    ombrio_test::TempDir dir;
    regression::RunParameters params;
    regression::TrainedModel model;
    RecordingPrompts prompts;

    void SetUp() override
    {
        params.method = RegressionMethod::NeuralNetwork;
        SetDefaultFlags(params.flags);
        // The extra dot in the name matters: the report must be called biomass.v2.html, so only
        // the last suffix may be replaced.
        params.outputPath = QString::fromStdString(dir.file("biomass.v2.tif"));
    }
};

TEST_F(RegressionReport, NetworkAndSupportVectorTemplatesExactly)
{
    const std::vector<int> flags = DefaultFlags();
    const QString tail = ExpectedVariableTable("VOI", flags);
    // The momentum typed as 0.30 shows as 0.3, a degree of 3 as 3, the hold-out with its %.
    EXPECT_EQ(regression::BuildAnnSvmReport(RegressionMethod::NeuralNetwork, 0.30, 0.1, Figures(),
                                            flags.data()),
              "<html><body><h4>Artificial Neural Network Regression Summary</h4><table border=1><tr><th "
              "rowspan=2 ALIGN=CENTER VALIGN=MIDDLE>Model Parameters</th><th>Momentum</th><td "
              "ALIGN=CENTER>0.3</td></tr><tr><th>Learning Rate</th><td ALIGN=CENTER>0.1</td></tr><tr><th>"
              "Hold-out for Testing</th><td ALIGN=CENTER colspan=2>25%</th></tr><tr><th>R</th><td "
              "ALIGN=CENTER colspan=2>0.912345</th></tr><tr><th>R Square</th><td ALIGN=CENTER "
              "colspan=2>0.832373</th></tr><tr><th>RSME</th><td ALIGN=CENTER colspan=2>12.5</th></tr>"
              "</table>" + tail);
    // The same two number arguments now carry degree and gamma. The method alone decides the
    // heading and the two labels; the rows from the hold-out on are identical to those above.
    EXPECT_EQ(regression::BuildAnnSvmReport(RegressionMethod::SupportVector, 3, 0.25, Figures(),
                                            flags.data()),
              "<html><body><h4>Support Vector Regression Summary</h4><table border=1><tr><th "
              "rowspan=2 ALIGN=CENTER VALIGN=MIDDLE>Model Parameters</th><th>Degree</th><td "
              "ALIGN=CENTER>3</td></tr><tr><th>Gamma</th><td ALIGN=CENTER>0.25</td></tr><tr><th>"
              "Hold-out for Testing</th><td ALIGN=CENTER colspan=2>25%</th></tr><tr><th>R</th><td "
              "ALIGN=CENTER colspan=2>0.912345</th></tr><tr><th>R Square</th><td ALIGN=CENTER "
              "colspan=2>0.832373</th></tr><tr><th>RSME</th><td ALIGN=CENTER colspan=2>12.5</th></tr>"
              "</table>" + tail);
}

TEST_F(RegressionReport, LinearHeadAccuracyRowsAndOnlyCanopyCover)
{
    std::vector<int> flags(kMetricCount, 0);
    flags[42] = 1;
    // One metric without a fallback gives one coefficient, so the accuracy rows span a single
    // column: colspan follows the width of the coefficient row.
    const QString report = regression::BuildLinearReport(RegressionMethod::LinearEnter, false, {0.75},
                                                         Figures(), flags.data());
    EXPECT_EQ(report,
              "<html><body><h4>Linear Regression Summary</h4><table border=1><tr><th rowspan=2 "
              "ALIGN=CENTER VALIGN=MIDDLE>Linear Regression Coffs</th><th>a1</th></tr><tr><td "
              "ALIGN=LEFT>0.75</td></tr><tr><th>Hold-out for Testing</th><td ALIGN=CENTER "
              "colspan=1>25%</th></tr><tr><th>R</th><td ALIGN=CENTER colspan=1>0.912345</th></tr><tr>"
              "<th>R Square</th><td ALIGN=CENTER colspan=1>0.832373</th></tr><tr><th>RSME</th><td "
              "ALIGN=CENTER colspan=1>12.5</th></tr></table>" + ExpectedVariableTable("VOI", flags));
}

// Coefficient label rows of the first table: the a-labels of each row, in order.
std::vector<QStringList> LabelRows(const QString& report)
{
    // Cutting at the first closing tag keeps the variable table out of the search.
    const QString first = report.left(report.indexOf("</table>"));
    std::vector<QStringList> rows;
    // Only cells such as a1 or a16 match, so headings like R or Hold-out for Testing are not taken
    // for labels.
    const QRegularExpression label("<th>(a\\d+)</th>");
    for (const QString& row : first.split("<tr>")) {
        QStringList labels;
        for (auto it = label.globalMatch(row); it.hasNext();) labels << it.next().captured(1);
        // Rows of values and figures hold no label and are dropped, which leaves one entry per
        // label row.
        if (!labels.isEmpty()) rows.push_back(labels);
    }
    return rows;
}

TEST_F(RegressionReport, LinearLayoutsByMethodAndMetricCount)
{
    struct Case {
        RegressionMethod method;
        bool fellBack;
        int n;
        int rowspan;
        std::vector<int> cellsPerRow;
        int colspan;
    };
    // Each block of coefficients takes a label row and a value row, so rowspan is twice the number
    // of blocks: 31 coefficients make 15 + 15 + 1, hence 6. A fallback adds the intercept as one
    // more cell. With 15 metrics that cell stays in the same row (16 wide, colspan 16), while 16
    // metrics without a fallback break into 15 + 1. With 29 metrics it fills the second row, and
    // with 30 it opens a third.
    const Case cases[] = {
        {RegressionMethod::LinearEnter, false, 15, 2, {15}, 15},
        {RegressionMethod::LinearEnter, false, 16, 4, {15, 1}, 15},
        {RegressionMethod::LinearEnter, false, 30, 4, {15, 15}, 15},
        {RegressionMethod::LinearEnter, false, 31, 6, {15, 15, 1}, 15},
        {RegressionMethod::LinearEnter, false, 43, 6, {15, 15, 13}, 15},
        {RegressionMethod::LinearEnter, true, 15, 2, {16}, 16},
        {RegressionMethod::LinearEnter, true, 29, 4, {15, 15}, 15},
        {RegressionMethod::LinearEnter, true, 30, 6, {15, 15, 1}, 15},
        {RegressionMethod::LinearStepwise, false, 31, 6, {15, 15, 1}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << (c.fellBack ? " fallback" : "")
                                        << (c.method == RegressionMethod::LinearStepwise ? " stepwise" : ""));
        const std::vector<int> flags = FirstFlags(c.n);
        const int cells = c.n + (c.fellBack ? 1 : 0);
        std::vector<double> coefficients;
        // Coefficient k is k + 0.5, so each value tells its position: with 31 cells the last one
        // must read 31.5.
        for (int k = 1; k <= cells; ++k) coefficients.push_back(k + 0.5);
        const QString report =
            regression::BuildLinearReport(c.method, c.fellBack, coefficients, Figures(), flags.data());

        EXPECT_TRUE(report.startsWith(
            QString("<html><body><h4>%1</h4><table border=1><tr><th rowspan=%2 ALIGN=CENTER "
                    "VALIGN=MIDDLE>Linear Regression Coffs</th><th>a1</th>")
                .arg(c.method == RegressionMethod::LinearStepwise ? "Stepwise Regression Summary"
                                                                  : "Linear Regression Summary")
                .arg(c.rowspan)));
        const std::vector<QStringList> rows = LabelRows(report);
        // Stops the test on a wrong number of rows, since the loop below uses r as an index into
        // cellsPerRow as well.
        ASSERT_EQ(rows.size(), c.cellsPerRow.size());
        int label = 1;
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), c.cellsPerRow[r]);
            // The numbering runs on across rows: after a full first row the second starts at a16.
            for (const QString& l : rows[r]) EXPECT_EQ(l, "a" + QString::number(label++));
        }
        EXPECT_EQ(label - 1, cells);
        // Each label row is followed by its values; the last cell holds the last coefficient
        // (the intercept after a fallback).
        EXPECT_EQ(report.count("<td ALIGN=LEFT>"), cells);
        EXPECT_TRUE(report.contains("<td ALIGN=LEFT>" + QString::number(cells + 0.5) + "</td></tr><tr><th>Hold-out"));
        // The four matches are the hold-out, R, R Square and RSME rows. The closing > in the
        // pattern leaves out the variable table, where colspan=15 and colspan=16 are followed by
        // an ALIGN attribute.
        EXPECT_EQ(report.count(QString("colspan=%1>").arg(c.colspan)), 4);
    }
}

TEST_F(RegressionReport, CoefficientsThatAreNotFiniteOrMissingShowZero)
{
    const std::vector<int> flags = FirstFlags(4);
    // Four metrics but only three coefficients: infinity and NaN show as 0, the third is cut to
    // six significant digits, and the fourth cell, which has no coefficient, shows 0 as well.
    const QString report = regression::BuildLinearReport(
        RegressionMethod::LinearEnter, false,
        {std::numeric_limits<double>::infinity(), std::nan(""), 1.234567891}, Figures(), flags.data());
    EXPECT_TRUE(report.contains("<td ALIGN=LEFT>0</td><td ALIGN=LEFT>0</td><td ALIGN=LEFT>1.23457</td>"
                                "<td ALIGN=LEFT>0</td></tr>"));
}

TEST_F(RegressionReport, FieldNameWithPlaceholderAndMarkupShowsLiterally)
{
    // A header field "Vol%1<b>&" must neither take a flag's value nor become markup.
    const std::vector<int> flags = DefaultFlags();
    const QString name = "Vol%1<b>&";
    const QString escaped = "Vol%1&lt;b&gt;&amp;";
    EXPECT_TRUE(regression::BuildAnnSvmReport(RegressionMethod::NeuralNetwork, 0.3, 0.1, Figures(name),
                                              flags.data())
                    .endsWith(ExpectedVariableTable(escaped, flags)));
    // The default selection has 18 metrics, hence 18 coefficients. This goes through the linear
    // builder, so both builders are shown to escape the name.
    const QString linear = regression::BuildLinearReport(RegressionMethod::LinearStepwise, false,
                                                         std::vector<double>(18, 1.0), Figures(name),
                                                         flags.data());
    EXPECT_TRUE(linear.endsWith(ExpectedVariableTable(escaped, flags)));
    // Searches the whole report, not just its end; the body tag does not match, as its b is not
    // followed by >.
    EXPECT_FALSE(linear.contains("<b>"));
}

TEST_F(RegressionReport, PlaceholdersAreFilledInOnePass)
{
    using regression::FillPlaceholders;
    // The value put in for %1 is itself "%2" and must stay. Filling the places one after another
    // would turn it into x.
    EXPECT_EQ(FillPlaceholders("%1 and %2", {"%2", "x"}), "%2 and x");
    // %10 is the tenth value, not the first followed by a 0, and a % without a digit stays.
    EXPECT_EQ(FillPlaceholders("%3%|%10|%2", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}), "c%|j|b");
    // Two digits at most, as QString::arg reads them; numbers without a value stay.
    EXPECT_EQ(FillPlaceholders("%100 %4 %0 %", {"1", "2", "3"}), "%100 %4 %0 %");
    QStringList ten;
    for (int i = 1; i <= 10; ++i) ten << QString("v%1").arg(i);
    // The same text with ten values: place 10 gives v10, and the remaining 0 makes it v100.
    EXPECT_EQ(FillPlaceholders("%100", ten), "v100");
}

TEST_F(RegressionReport, ReportPathBesideTheMap)
{
    // Only the text after the last dot changes, so map_0.5 keeps its .5, and a map in the root
    // folder gets no second slash.
    const std::pair<QString, QString> cases[] = {
        {"/maps/biomass.tif", "/maps/biomass.html"},
        {"/biomass.tif", "/biomass.html"},
        {"/maps/result.final.tif", "/maps/result.final.html"},
        {"/maps/map_0.5.tif", "/maps/map_0.5.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(regression::ReportPathFor(c.first), c.second) << c.first.toStdString();
}

// The texts of a file as Python's html.parser reads them, one per line.
QStringList ParsedTexts(const std::string& path)
{
    // The parser decodes entities before handle_data sees them, so an escaped name comes back in
    // its plain form. Texts that are only white space are left out.
    const std::string script =
        "import html.parser,sys\n"
        "class P(html.parser.HTMLParser):\n"
        "    def handle_data(self, d):\n"
        "        d = d.strip()\n"
        "        if d: print(d)\n"
        "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()\n";
    // The script stands in double quotes on the command line, so its own double quotes are
    // escaped; it must contain no $ or backtick, which the shell would expand. The path stands in
    // single quotes and must not contain one. Error output is joined in, so a Python failure
    // appears among the texts.
    const std::string out = ombrio_test::RunCommand("python3 -c \"" +
                                                    QString::fromStdString(script).replace("\"", "\\\"").toStdString() +
                                                    "\" '" + path + "' 2>&1");
    return QString::fromStdString(out).split('\n', Qt::SkipEmptyParts);
}

TEST_F(RegressionReport, WrittenBesideTheMapParsesAndIsLogged)
{
    const QString report = regression::BuildAnnSvmReport(RegressionMethod::NeuralNetwork, 0.3, 0.1,
                                                         Figures("V<O>I"), params.flags);
    ASSERT_TRUE(regression::WriteAccuracyReport(params, model, report, prompts));
    const std::string path = dir.file("biomass.v2.html");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(prompts.warnings.empty());
    // Two entries in a fixed order: first the path, then the full report.
    ASSERT_EQ(prompts.logs.size(), 2);
    EXPECT_EQ(prompts.logs[0], "Accuracy Report Path: " + QString::fromStdString(path));
    EXPECT_EQ(prompts.logs[1], report);

    const QStringList texts = ParsedTexts(path);
    ASSERT_FALSE(texts.isEmpty());
    // An unescaped name would be parsed as V, a tag and I, and this text would be missing.
    EXPECT_TRUE(texts.contains("V<O>I")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("25%"));
    // After the last percentile name come the fifteen percentile flags.
    const int at = texts.indexOf("Elev P99");
    ASSERT_GE(at, 0);
    // The loop reads up to at + 15, so the list needs at least at + 16 entries.
    ASSERT_GE(texts.size(), at + 16);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(texts[at + 1 + i], QString::number(params.flags[i]));
    const int cover = texts.indexOf("Canopy Cover");
    ASSERT_GE(cover, 0);
    // value() gives an empty string past the end, so a missing cell fails the comparison instead
    // of reading outside the list.
    EXPECT_EQ(texts.value(cover + 1), "1");
}

TEST_F(RegressionReport, FailedWriteWarnsWithoutThePathLine)
{
    // A folder where the report should go cannot be written over, whoever runs the test.
    std::filesystem::create_directory(dir.file("biomass.v2.html"));
    const QString report = regression::BuildAnnSvmReport(RegressionMethod::NeuralNetwork, 0.3, 0.1,
                                                         Figures(), params.flags);
    // The result is still true although nothing was written: the user gets one warning, titled
    // after the method, and the report itself is still logged.
    EXPECT_TRUE(regression::WriteAccuracyReport(params, model, report, prompts));
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].first, "Artificial Neural Network Regression");
    EXPECT_EQ(prompts.warnings[0].second, "Unable to write the accuracy report!");
    EXPECT_EQ(prompts.logs, QStringList{report});
}

TEST_F(RegressionReport, MissingFolderEndsTheRunSilently)
{
    params.outputPath = QString::fromStdString(dir.file("gone/biomass.tif"));
    // Unlike the failed write above, a folder that does not exist gives false, with neither a
    // warning nor a log entry, so the caller learns of it only from the result.
    EXPECT_FALSE(regression::WriteAccuracyReport(params, model, "<html></html>", prompts));
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_TRUE(prompts.logs.isEmpty());
}

} // namespace
