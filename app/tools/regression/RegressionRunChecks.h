// The checks the regression dialogs make when OK is pressed, as one table over the form's
// values, so the order and the texts can be tested without a window.
#pragma once

#include <QString>

enum class RegressionKind { NeuralNetwork, Linear, SupportVector };

// What the form holds when OK is pressed.
struct RunFormValues {
    int inputCount = 0;
    QString samplePath;
    int dependentIndex = -1; // current indexes of the field combos, -1 for none
    int xIndex = -1;
    int yIndex = -1;
    int plotType = 0; // 0 square, 1 circle
    QString plotSize;
    int holdOut = 10; // -1: the hold-out text is no whole number
    int metricCount = 0;
    QString momentum, learningRate; // network
    int svmType = 0, kernelType = 0; // support vector: combo indexes
    QString degree, gamma;
    int method = 0; // linear: 0 enter, 1 stepwise
    QString outputPath;
};

enum class RunCheck {
    None,
    C1, C2, C3, C4, C5, C6,
    A1, A2, A3, A4,
    S1, S2, S3, S4, S5, S6,
    L1, H, M,
    O1, O2, O3, O4, O5, O6,
};

// What a failed check puts back into the form.
enum class FieldReset { None, ClearPlotSize, Momentum, LearningRate, Degree, Gamma, HoldOut, ClearOutput };

struct FailedCheck {
    RunCheck check = RunCheck::None;
    const char* title = ""; // untranslated; the dialog's context translates it
    const char* text = "";  // likewise
    FieldReset reset = FieldReset::None;

    explicit operator bool() const { return check != RunCheck::None; }
};

// The dialog's title (untranslated), also the title of its warnings.
const char* RegressionTitle(RegressionKind kind);

// The first check of the dialog's order that fails, or None.
FailedCheck FirstFailedCheck(const RunFormValues& values, RegressionKind kind);

// Default texts the resets put back.
namespace run_defaults {
constexpr const char* kMomentum = "0.3";
constexpr const char* kLearningRate = "0.1";
constexpr const char* kDegree = "3";
constexpr const char* kGamma = "0.1";
constexpr int kHoldOut = 10;
} // namespace run_defaults
