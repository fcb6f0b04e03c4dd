/*
 * Trains a small sigmoid network to tell high targets from low ones and reads its output as a
 * position within the target range. TrainingData scales the rows, turns the targets into 0 or 1,
 * shuffles the pairs and hands them to TrainOnline, which repeats Forward and BackPropagate row by
 * row. Forward leaves the neuron outputs in the network and BackPropagate reads them from there,
 * so one network cannot serve two calls at once. VarMin and VarMax must be set before training and
 * kept for prediction, which scales its input with the same ranges.
 */
#include "BPANNRegModel.h"
#include "RegStats.h"
#include "Scaling.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

using regkit::MapBack;
using regkit::ScaleTo01;

namespace {
// The result lies between 0 and 1, and its slope is o * (1 - o) for output o, the factor
// BackPropagate uses. For a very negative x the exponential becomes infinite and the result is 0.
double Sigmoid(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CBPNetwork

std::vector<int> CBPNetwork::LayerSizesFor(int m)
{
    // Integer division: m = 20 gives {20, 10, 3, 1}, while m = 7 gives half = 3 and so {7, 3, 3,
    // 1}.
    const int half = m / 2;
    return {m, half > 3 ? half : 3, 3, 1};
}

CBPNetwork::CBPNetwork(const std::vector<int>& layerSizes, double learningRate, double momentum)
    : Eta(learningRate), Alpha(momentum), Sizes(layerSizes)
{
    const size_t layers = Sizes.size();
    Outputs.resize(layers);
    Deltas.resize(layers);
    Weights.resize(layers);
    Changes.resize(layers);
    if (layers > 0) Outputs[0].assign(Sizes[0], 0.0);
    for (size_t l = 1; l < layers; ++l) {
        // The extra place per neuron holds the bias weight, stored after its input weights.
        const size_t count = static_cast<size_t>(Sizes[l]) * (Sizes[l - 1] + 1);
        Outputs[l].assign(Sizes[l], 0.0);
        Deltas[l].assign(Sizes[l], 0.0);
        Weights[l].resize(count);
        // Draws of 0 and 32767 give -1 and about 1.00006, the ends of the starting range.
        for (double& w : Weights[l]) w = RegRand15() / 16383.0 - 1.0;
        Changes[l].assign(count, 0.0);
    }
}

// Overwrites the outputs of all layers, so those kept afterwards belong to the latest row. input
// must hold Sizes[0] values.
double CBPNetwork::Forward(const double* input)
{
    const size_t layers = Sizes.size();
    if (layers == 0) return 0;
    std::copy(input, input + Sizes[0], Outputs[0].begin());
    for (size_t l = 1; l < layers; ++l) {
        const int inputs = Sizes[l - 1];
        const double* prev = Outputs[l - 1].data();
        for (int j = 0; j < Sizes[l]; ++j) {
            const double* w = &Weights[l][static_cast<size_t>(j) * (inputs + 1)];
            double sum = w[inputs];
            for (int i = 0; i < inputs; ++i) sum += w[i] * prev[i];
            Outputs[l][j] = Sigmoid(sum);
        }
    }
    return Outputs[layers - 1][0];
}

// All error terms are worked out before any weight changes, because the terms of a layer need the
// weights of the next layer as they were in the forward pass.
void CBPNetwork::BackPropagate(const double* input, double target)
{
    const size_t layers = Sizes.size();
    if (layers < 2) return;
    Forward(input);

    // Error terms, from the output layer backwards.
    const size_t last = layers - 1;
    for (int j = 0; j < Sizes[last]; ++j) {
        const double o = Outputs[last][j];
        Deltas[last][j] = (target - o) * o * (1.0 - o);
    }
    // The index is unsigned, so the loop must stop at 0 and not count below it. With two layers it
    // starts at 0 and does not run.
    for (size_t l = last - 1; l >= 1; --l) {
        const int next = Sizes[l + 1];
        // Length of one neuron's weight row in the next layer, bias included; t * stride + j is
        // the weight from neuron j to neuron t.
        const int stride = Sizes[l] + 1;
        for (int j = 0; j < Sizes[l]; ++j) {
            double sum = 0;
            for (int t = 0; t < next; ++t) sum += Deltas[l + 1][t] * Weights[l + 1][static_cast<size_t>(t) * stride + j];
            const double o = Outputs[l][j];
            Deltas[l][j] = o * (1.0 - o) * sum;
        }
    }

    // Momentum, then the new changes.
    for (size_t l = 1; l < layers; ++l) {
        const int inputs = Sizes[l - 1];
        const double* prev = Outputs[l - 1].data();
        for (int j = 0; j < Sizes[l]; ++j) {
            double* w = &Weights[l][static_cast<size_t>(j) * (inputs + 1)];
            double* dw = &Changes[l][static_cast<size_t>(j) * (inputs + 1)];
            const double step = Eta * Deltas[l][j];
            for (int i = 0; i <= inputs; ++i) {
                // The old change must be used before it is overwritten. With Alpha = 0.3, an old
                // change of 0.1 and a new one of 0.05, the weight moves by 0.03 + 0.05 = 0.08, but
                // only 0.05 is stored, so momentum reaches back one step.
                w[i] += Alpha * dw[i];
                dw[i] = step * (i < inputs ? prev[i] : 1.0);
                w[i] += dw[i];
            }
        }
    }
}

long long CBPNetwork::TrainOnline(const double* rows, const double* targets, int n, long long maxSteps)
{
    if (n <= 0 || Sizes.empty()) return 0;
    const int m = Sizes[0];
    long long t = 0;
    while (t < maxSteps) {
        const int row = static_cast<int>(t % n);
        const double* x = rows + static_cast<size_t>(row) * m;
        BackPropagate(x, targets[row]);
        ++t;
        // The error is measured after the update, with a second forward pass. The limit means a
        // difference below about 0.0014 on this one row; the other rows are not checked.
        const double diff = targets[row] - Forward(x);
        if (0.5 * diff * diff < 1e-6) break;
    }
    return t;
}

double CBPNetwork::MeanError(const double* rows, const double* targets, int n)
{
    if (n <= 0 || Sizes.empty()) return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double diff = targets[i] - Forward(rows + static_cast<size_t>(i) * Sizes[0]);
        sum += 0.5 * diff * diff;
    }
    return sum / n;
}

// ---------------------------------------------------------------------------------------------
// CBPANNRegModel

CBPANNRegModel::~CBPANNRegModel()
{
    ymin = ymax = RMSE = R = 0;
    Net.reset();
    delete[] VarMin;
    delete[] VarMax;
}

bool CBPANNRegModel::TrainingData(double* X, double* y, int n, int m, void* params)
{
    Net.reset();
    if (!X || !y || !params || n <= 0 || m <= 0 || !VarMin || !VarMax) return false;
    const ANNTrainParams& p = *static_cast<const ANNTrainParams*>(params);

    // Seeding comes before the network is built because its constructor draws the starting
    // weights. It resets rand() for the whole process.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Net = std::make_unique<CBPNetwork>(CBPNetwork::LayerSizesFor(m), p.LearningRate, p.Momentum);

    // The range must be taken before the loop below overwrites y with scaled values.
    regkit::TargetRange(y, n, ymin, ymax);
    std::vector<double> rows(static_cast<size_t>(n) * m), targets(n);
    for (int i = 0; i < n; ++i) {
        y[i] = ScaleTo01(y[i], ymin, ymax);
        for (int j = 0; j < m; ++j)
            rows[static_cast<size_t>(i) * m + j] = ScaleTo01(X[static_cast<size_t>(i) * m + j], VarMin[j], VarMax[j]);
        // For targets from 10 to 30, 25 scales to 0.75 and becomes 1, while 20 scales to exactly
        // 0.5 and becomes 0.
        targets[i] = y[i] > 0.5 ? 1.0 : 0.0;
    }

    // Shuffle the training order.
    for (long long s = 0; s < 10LL * n; ++s) {
        // Both indices lie in 0..n - 1; with a single row both are 0 and nothing is swapped.
        const int a = static_cast<int>(RegRand15() / 32767.0 * (n - 1));
        const int b = static_cast<int>(RegRand15() / 32767.0 * (n - 1));
        if (a == b) continue;
        // The row and its target move together, otherwise inputs would be trained towards another
        // row's class.
        std::swap_ranges(rows.begin() + static_cast<ptrdiff_t>(a) * m, rows.begin() + static_cast<ptrdiff_t>(a + 1) * m,
                         rows.begin() + static_cast<ptrdiff_t>(b) * m);
        std::swap(targets[a], targets[b]);
    }

    // At most 10000 passes over the rows, counted in 64 bits so that a large n does not overflow.
    Net->TrainOnline(rows.data(), targets.data(), n, static_cast<long long>(n) * 10000);
    VarCount = m;
    return true;
}

double CBPANNRegModel::PredictContinuousData(double* x, int m)
{
    if (!Net || !x || !VarMin || !VarMax) return ymin;
    const int count = VarCount;
    // The network reads VarCount values whatever m is: missing ones stay 0 in scaled units, and
    // extra ones are ignored.
    std::vector<double> row(count, 0.0);
    for (int j = 0; j < count && j < m; ++j) row[j] = ScaleTo01(x[j], VarMin[j], VarMax[j]);
    return MapBack(Net->Forward(row.data()), ymin, ymax);
}

double CBPANNRegModel::PredictData(double* x, int m)
{
    return PredictContinuousData(x, m);
}

void CBPANNRegModel::CreateDescription(char* buffer)
{
    // The text has 41 characters, plus the closing zero.
    if (buffer) std::strcpy(buffer, "Prob-ANN trained based on backpropagation");
}

// Rows are read VarCount values apart. y must be in the original units, since predictions are
// mapped back to them; the array TrainingData has rescaled does not fit here.
void CBPANNRegModel::CalcAccuracyForTestDataContin(double* X, double* y, int n)
{
    if (n <= 0 || !X || !y) {
        RMSE = 0;
        R = 0;
        return;
    }
    std::vector<double> predicted(n);
    for (int i = 0; i < n; ++i) predicted[i] = PredictData(X + static_cast<size_t>(i) * VarCount, VarCount);
    double sse = 0, meanY = 0, meanP = 0;
    for (int i = 0; i < n; ++i) {
        sse += (y[i] - predicted[i]) * (y[i] - predicted[i]);
        meanY += y[i];
        meanP += predicted[i];
    }
    meanY /= n;
    meanP /= n;
    // The sums are not divided by n, because that factor cancels in the ratio for R.
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < n; ++i) {
        sxy += (predicted[i] - meanP) * (y[i] - meanY);
        syy += (y[i] - meanY) * (y[i] - meanY);
        sxx += (predicted[i] - meanP) * (predicted[i] - meanP);
    }
    RMSE = std::sqrt(sse / n);
    // With one training value every prediction is that value: no correlation to measure.
    // Otherwise constant predictions or targets leave R undefined (not finite), which the
    // caller reports as a failed regression.
    R = ymax == ymin ? 0.0 : sxy / std::sqrt(syy * sxx);
}
