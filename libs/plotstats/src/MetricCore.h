// The statistics of one set of values, shared by the table and the regression operations.
#pragma once

#include <array>
#include <cstddef>

namespace plotstats {

constexpr int kLevels = 15;
constexpr double kLevelPercent[kLevels] = {1, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 95, 99};
constexpr int kLevel25 = 4;
constexpr int kLevel75 = 10;

struct Summary {
    double count = 0;
    double min = 0, max = 0, mean = 0, median = 0;
    double variance = 0, stddev = 0, aad = 0, madmedian = 0, cv = 0;
    double skewness = 0, kurtosis = 0, sqrtMeanSq = 0, curtMeanCube = 0, reliefRatio = 0;
    double iq = 0, cumulativeIq = 0;
    double percentile[kLevels] = {};
    double cumulative[kLevels] = {}; // AIH or AII
    double density[10] = {};
};

// Statistics of the n >= 1 finite values v, sorted ascending. Non-finite results become 0.
void Summarise(const double* v, size_t n, Summary& s);

// Table columns 5-60 of the elevation table (56 values) and 5-46 of the intensity table (42).
std::array<double, 56> ElevationColumnsOf(const Summary& s);
std::array<double, 42> IntensityColumnsOf(const Summary& s);

} // namespace plotstats
