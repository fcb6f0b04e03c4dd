// Helpers shared by the regression models: the 15-bit random draw and three small statistics.
#pragma once

// A value in 0..32767 from the runtime's rand(). The draw formulas of the models were written
// for a generator whose largest value is 32767; glibc's is 2^31 - 1, so every draw goes here.
int RegRand15();

// Index of the largest value (the first one on ties); 0 for fewer than two values.
int MaxValueIndex(const double* values, int count);
// Index of the smallest value (the first one on ties); 0 for fewer than two values.
int MinValueIndex(const double* values, int count);
// Sum of (a[i] - mean(a)) * (b[i] - mean(b)) over count values; 0 for no values.
double CoDeviationSum(const double* a, const double* b, int count);
