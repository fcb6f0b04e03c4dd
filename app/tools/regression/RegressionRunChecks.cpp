/*
 * Decides whether a regression form can run by testing its values one by one and describing the
 * first failure. A table holds each check once, with its test, its message and the field reset it
 * asks for, while a separate list per dialog kind sets which checks apply and in what order.
 * FirstFailedCheck walks the list for the kind, looks up each row and stops at the first test that
 * fails. Nothing here touches a widget: the resets are only named in the result, and the caller
 * has to carry them out.
 */
#include "RegressionRunChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <initializer_list>

#include "NumberField.h"

namespace {

using V = RunFormValues;

// One check as data. The function pointers accept only lambdas without captures, so a test can
// depend on nothing but the form values it is given. The texts are string literals, which is why
// FailedCheck can keep the bare pointer after the table lookup.
struct Row {
    RunCheck check;
    bool (*fails)(const V&);
    const char* (*text)(const V&, RegressionKind);
    FieldReset reset;
    bool titleFollowsMethod; // linear: "Stepwise Regression " once the method is not enter
};

// Shared message of O2 to O6; the unused parameters are there to match the type of Row::text.
const char* InvalidOutput(const V&, RegressionKind) { return "Output Path is invalid! Please reset!"; }

// A number field's text as the run reads it; NaN, which no check passes, for refused separators.
double Number(const QString& text) { return number_field::Read(text); }

// baseName stops at the first dot: "/maps/plot.v2.tif" gives "plot", and "/maps/.tif" gives an
// empty name, which O6 refuses.
QString BaseNameOf(const V& v) { return QFileInfo(v.outputPath).baseName(); }
QString FolderOf(const V& v) { return QFileInfo(v.outputPath).absolutePath(); }

// The position of a row has no effect on the order of checking, which the lists below set. The
// numeric tests are written as a negated pass condition, such as !(x > 0.0), because every
// comparison with NaN is false: negated, it makes unreadable text fail, where x <= 0.0 would let
// it through.
const Row kRows[] = {
    {RunCheck::C1, [](const V& v) { return v.inputCount == 0; },
     [](const V&, RegressionKind k) {
         return k == RegressionKind::Linear ? "Please add  LAS File!" : "Please add LAS File!";
     },
     FieldReset::None, false},
    {RunCheck::C2, [](const V& v) { return v.samplePath.isEmpty(); },
     [](const V&, RegressionKind) { return "Sample data is empty! Please add!"; }, FieldReset::None, false},
    {RunCheck::C3, [](const V& v) { return v.dependentIndex < 0; },
     [](const V&, RegressionKind) { return "Dependent Variable Field is empty! Please set!"; }, FieldReset::None,
     false},
    {RunCheck::C4, [](const V& v) { return !(Number(v.plotSize) > 0.0); },
     [](const V& v, RegressionKind) {
         // Plot type 0 is a square with a side length; any other value is worded as a circle with
         // a radius.
         return v.plotType == 0 ? "Length Field is empty! Please set!" : "Radius Field is empty! Please set!";
     },
     FieldReset::ClearPlotSize, false},
    {RunCheck::C5, [](const V& v) { return v.xIndex < 0; },
     [](const V&, RegressionKind) { return "X Field is empty! Please set!"; }, FieldReset::None, false},
    {RunCheck::C6, [](const V& v) { return v.yIndex < 0; },
     [](const V&, RegressionKind) { return "Y Field is empty! Please set!"; }, FieldReset::None, false},
    {RunCheck::A1, [](const V& v) { return v.momentum.isEmpty(); },
     [](const V&, RegressionKind) { return "The Momentum is empty! Please set!"; }, FieldReset::None, false},
    {RunCheck::A2, [](const V& v) { return !(Number(v.momentum) <= 1.0); },
     [](const V&, RegressionKind) {
         return "The Momentum is invalid!\n It must be set between 0 and 1.\n Restore to default value.";
     },
     FieldReset::Momentum, false},
    {RunCheck::A3, [](const V& v) { return v.learningRate.isEmpty(); },
     [](const V&, RegressionKind) { return "The Learning rate is empty! Please set!"; }, FieldReset::None, false},
    {RunCheck::A4, [](const V& v) { return !(Number(v.learningRate) <= 1.0); },
     [](const V&, RegressionKind) {
         return "The Learning rate is invalid!\n It must be set between 0 and 1.\n Restore to default value.";
     },
     FieldReset::LearningRate, false},
    {RunCheck::S1, [](const V& v) { return v.svmType < 0; },
     [](const V&, RegressionKind) { return "SVMType is empty! Please set!"; }, FieldReset::None, false},
    {RunCheck::S2, [](const V& v) { return v.kernelType < 0; },
     [](const V&, RegressionKind) { return "KernelType is empty! Please set!"; }, FieldReset::None, false},
    {RunCheck::S3, [](const V& v) { return v.degree.isEmpty(); },
     [](const V&, RegressionKind) { return "Degree is empty! Please set!"; }, FieldReset::Degree, false},
    // A degree that is not a whole number reads as 0 and passes.
    {RunCheck::S4, [](const V& v) { return std::isnan(Number(v.degree)) || v.degree.toInt() < 0; },
     [](const V&, RegressionKind) {
         // The isnan test is needed beside toInt, which returns 0 for text it cannot parse, so
         // refused separators would otherwise pass as degree 0.
         return "Degree is invalid,Please set Degree in the range of integer minimum and maximum value!";
     },
     FieldReset::Degree, false},
    {RunCheck::S5, [](const V& v) { return v.gamma.isEmpty(); },
     [](const V&, RegressionKind) {
         return "Gamma is empty,It must be set between 0 and 1.\n Restore to default value.";
     },
     FieldReset::Gamma, false},
    {RunCheck::S6, [](const V& v) { return !(Number(v.gamma) >= 0.0 && Number(v.gamma) <= 1.0); },
     [](const V&, RegressionKind) {
         // Both ends are accepted, so 0 and 1 pass, while 1.01 and NaN fail.
         return "Gamma is invalid,It must be set between 0 and 1.\n Restore to default value.";
     },
     FieldReset::Gamma, false},
    {RunCheck::L1, [](const V& v) { return v.method < 0; },
     [](const V&, RegressionKind) { return "Regrssion Method is empty! Please set!"; }, FieldReset::None, false},
    {RunCheck::H, [](const V& v) { return v.holdOut <= 0 || v.holdOut >= 100; },
     [](const V&, RegressionKind) {
         // Here the ends are excluded: 1 to 99 pass. The -1 that stands for text that is no whole
         // number fails through the same <= 0 test.
         return "Hold-out for Testing Value is invalid!\n It must be between 0 and 100.\n Restore to default value.";
     },
     FieldReset::HoldOut, false},
    {RunCheck::M, [](const V& v) { return v.metricCount == 0; },
     [](const V&, RegressionKind) { return "Please select at least one parameter!"; }, FieldReset::None, false},
    {RunCheck::O1, [](const V& v) { return v.outputPath.isEmpty(); },
     [](const V&, RegressionKind) { return "Output Path is empty! Please set!"; }, FieldReset::ClearOutput, true},
    // An absolute path stands for the drive the path must begin with; an existing folder
    // needs neither.
    {RunCheck::O2,
     [](const V& v) { return !QFileInfo(v.outputPath).isDir() && !QDir::isAbsolutePath(v.outputPath); },
     InvalidOutput, FieldReset::ClearOutput, false},
    {RunCheck::O3, [](const V& v) { return FolderOf(v).isEmpty(); }, InvalidOutput,
     FieldReset::ClearOutput, true},
    {RunCheck::O4, [](const V& v) { return !QFileInfo(FolderOf(v)).isDir(); }, InvalidOutput,
     FieldReset::ClearOutput, true},
    {RunCheck::O5,
     [](const V& v) {
         // Built once, on the first call. The escaping keeps the backslash and other special
         // characters literal inside the brackets. Only the base name is searched, so the
         // separators and the drive colon of the path do not count.
         static const QRegularExpression forbidden(
             "[" + QRegularExpression::escape(QStringLiteral("\\/:*?\"<>|")) + "]");
         return BaseNameOf(v).contains(forbidden);
     },
     InvalidOutput, FieldReset::ClearOutput, false},
    {RunCheck::O6, [](const V& v) { return BaseNameOf(v).isEmpty(); }, InvalidOutput,
     FieldReset::ClearOutput, true},
};

// Linear search, which is enough for a table this small that is read once per check.
const Row& RowOf(RunCheck check)
{
    for (const Row& row : kRows)
        if (row.check == check) return row;
    // Reached only when an order list names a check that has no row. The C1 row would then stand
    // in for it, so a new check needs its row as well as its place in the lists.
    return kRows[0];
}

using C = RunCheck;
// The order decides which message the user sees when several fields are wrong. Here the model
// fields come before the hold-out and metric checks.
const std::initializer_list<RunCheck> kNetworkOrder = {C::C1, C::C2, C::C3, C::C4, C::C5, C::C6, C::A1, C::A2, C::A3,
                                                       C::A4, C::H,  C::M,  C::O1, C::O2, C::O3, C::O4, C::O5, C::O6};
// Unlike the network's order, the hold-out and metric checks come before the model fields S1 to
// S6.
const std::initializer_list<RunCheck> kSupportVectorOrder = {C::C1, C::C2, C::C3, C::C4, C::C5, C::C6, C::H,
                                                             C::M,  C::S1, C::S2, C::S3, C::S4, C::S5, C::S6,
                                                             C::O1, C::O2, C::O3, C::O4, C::O5, C::O6};
// L1 has to stay ahead of the output checks: their title depends on the method, and a method of -1
// would otherwise count as stepwise.
const std::initializer_list<RunCheck> kLinearOrder = {C::C1, C::C2, C::C3, C::C4, C::C5, C::C6, C::L1,
                                                      C::H,  C::M,  C::O1, C::O2, C::O3, C::O4, C::O5, C::O6};

} // namespace

const char* RegressionTitle(RegressionKind kind)
{
    switch (kind) {
    case RegressionKind::NeuralNetwork: return "Artificial Neural Network Regression";
    case RegressionKind::SupportVector: return "Support Vector Regression";
    // Linear leaves the switch so that the return below also covers a value outside the enum.
    case RegressionKind::Linear: break;
    }
    return "Linear Regression";
}

// Stops at the first failure, so later checks may rely on earlier ones having passed.
FailedCheck FirstFailedCheck(const RunFormValues& values, RegressionKind kind)
{
    const std::initializer_list<RunCheck>& order = kind == RegressionKind::NeuralNetwork ? kNetworkOrder
                                                   : kind == RegressionKind::SupportVector ? kSupportVectorOrder
                                                                                           : kLinearOrder;
    for (RunCheck check : order) {
        const Row& row = RowOf(check);
        if (!row.fails(values)) continue;
        FailedCheck failed;
        failed.check = check;
        failed.text = row.text(values, kind);
        failed.reset = row.reset;
        // With the linear kind, method 1 and an empty output path, O1 fails and the title is
        // "Stepwise Regression "; a relative path fails O2, whose row has the flag off, and keeps
        // "Linear Regression".
        failed.title = kind == RegressionKind::Linear && row.titleFollowsMethod && values.method != 0
            ? "Stepwise Regression "
            : RegressionTitle(kind);
        return failed;
    }
    // A default FailedCheck holds RunCheck::None and converts to false, which tells the caller
    // that the run may start.
    return {};
}
