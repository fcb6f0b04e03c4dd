/*
 * Gives the report and map functions bodies that use no input beyond the pattern: FillPlaceholders
 * hands it back as it came, the other text functions return an empty string, and the two writers
 * return false without a prompt or a file.
 */
#include "RegressionEngine.h"

namespace regression {

QString FillPlaceholders(const QString& pattern, const QStringList&) { return pattern; }

QString BuildAnnSvmReport(RegressionMethod, double, double, const ReportFigures&, const int*)
{
    return QString();
}

QString BuildLinearReport(RegressionMethod, bool, const std::vector<double>&, const ReportFigures&,
                          const int*)
{
    return QString();
}

QString BuildReport(const RunParameters&, const TrainedModel&, const QString&) { return QString(); }

QString ReportPathFor(const QString&) { return QString(); }

bool WriteAccuracyReport(const RunParameters&, const TrainedModel&, const QString&, RunPrompts&)
{
    return false;
}

bool WritePredictionMap(const RunParameters&, const TrainedModel&, CProcessBase*, RunPrompts&)
{
    return false;
}

} // namespace regression
