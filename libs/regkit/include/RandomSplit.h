// Random hold-out split of a sample table.
#pragma once

// Copies k rows of X (n rows of m values, row-major) and their targets y, drawn at random
// with rand(), to Xpicked/ypicked, and the other n - k rows to Xrest/yrest, each pair in input
// order. The four arrays are allocated with new[]; the caller releases them with delete[].
// k is clamped to 0..n. The four names are one function.
void RandomSplitDataSet(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                        double*& Xrest, double*& yrest);
void RandomSplitDataSet1(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                         double*& Xrest, double*& yrest);
void RandomSplitDataSet2(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                         double*& Xrest, double*& yrest);
void RandomSplitDataSet3(double* X, double* y, int n, int m, int k, double*& Xpicked, double*& ypicked,
                         double*& Xrest, double*& yrest);
