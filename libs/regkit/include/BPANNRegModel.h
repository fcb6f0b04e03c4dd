// Back-propagation neural-network regression: a four-layer perceptron trained online towards 1
// for rows in the upper half of the target range and 0 for the others; its output is mapped
// back onto the target range.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

// Training parameters, in the order TrainingData reads them through its void* argument.
// Fill them by name so that the two can never swap.
struct ANNTrainParams {
    double LearningRate = 0.1;
    double Momentum = 0.3;
};
static_assert(std::is_standard_layout<ANNTrainParams>::value && sizeof(ANNTrainParams) == 2 * sizeof(double),
              "read as two doubles, learning rate then momentum");

// The layered perceptron: sigmoid neurons, one weight per input of the previous layer and a
// bias weight last.
class CBPNetwork {
public:
    // Draws every weight as RegRand15() / 16383 - 1; previous changes start at 0.
    CBPNetwork(const std::vector<int>& layerSizes, double learningRate, double momentum);

    // Layer sizes {m, h, 3, 1}, h = m / 2 when that exceeds 3, else 3.
    static std::vector<int> LayerSizesFor(int m);

    // Output of the last neuron for one input row.
    double Forward(const double* input);
    // One back-propagation step on one row (forward pass, error terms, momentum, new changes).
    void BackPropagate(const double* input, double target);
    // Online training: step t uses row t mod n; stops after the first step whose error
    // 0.5 * (target - output)^2 falls below 1e-6, or after maxSteps. Returns the steps taken.
    long long TrainOnline(const double* rows, const double* targets, int n, long long maxSteps);
    // Mean of 0.5 * (target - output)^2 over n rows.
    double MeanError(const double* rows, const double* targets, int n);

    double Eta;   // learning rate
    double Alpha; // momentum
    std::vector<int> Sizes;
    // Index l = 1 .. layers - 1; index 0 is left empty except Outputs[0], the input row.
    std::vector<std::vector<double>> Outputs;
    std::vector<std::vector<double>> Deltas;
    std::vector<std::vector<double>> Weights; // Sizes[l] x (Sizes[l - 1] + 1), row-major
    std::vector<std::vector<double>> Changes; // previous weight changes, same shape
};

class CBPANNRegModel {
public:
    CBPANNRegModel() = default;
    virtual ~CBPANNRegModel(); // releases VarMin and VarMax
    CBPANNRegModel(const CBPANNRegModel&) = delete;
    CBPANNRegModel& operator=(const CBPANNRegModel&) = delete;

    // X: n rows of m values, row-major; params: an ANNTrainParams (two doubles, learning rate
    // then momentum). Rescales y in place to [0, 1]. Seeds rand() with the clock. False only
    // when there is nothing to train on (no rows, no variable ranges, no parameters).
    virtual bool TrainingData(double* X, double* y, int n, int m, void* params);
    virtual double PredictContinuousData(double* x, int m);
    virtual double PredictData(double* x, int m);
    virtual bool ReadFrom(char*) { return true; }
    virtual bool WriteTo(char*) { return true; }
    // Writes the model's description into a buffer of at least 42 bytes.
    virtual void CreateDescription(char* buffer);

    // RMSE and R (the Pearson correlation of predictions and targets) over n rows of the
    // trained variable count. R is 0 when all training targets were equal.
    void CalcAccuracyForTestDataContin(double* X, double* y, int n);

    std::unique_ptr<CBPNetwork> Net;
    int VarCount = 0;
    double* VarMin = nullptr;
    double* VarMax = nullptr;
    double ymin = 0;
    double ymax = 0;
    double RMSE = 0;
    double R = 0;
};
