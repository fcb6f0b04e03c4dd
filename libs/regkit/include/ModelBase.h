// Abstract bases of the regression models. No model of the library derives from them; they
// are kept for programs that drive a model through one interface.
#pragma once

class CModelBase {
public:
    CModelBase() = default;
    CModelBase(const CModelBase&) = default;
    CModelBase& operator=(const CModelBase&) = default;
    virtual ~CModelBase() = default;

    virtual bool TrainingData(double* X, double* y, int n, int m, void* params) = 0;
    virtual double PredictData(double* x, int m) = 0;
    virtual bool ReadFrom(char* path) = 0;
    virtual bool WriteTo(char* path) = 0;

    int VarCount = 0;
    int ModelKind = 0;
};

class CRegressionModel : public CModelBase {
public:
    CRegressionModel() { ModelKind = 1; }
    ~CRegressionModel() override;

    bool TrainingData(double* X, double* y, int n, int m, void* params) override = 0;
    double PredictData(double* x, int m) override = 0;
    bool ReadFrom(char* path) override = 0;
    bool WriteTo(char* path) override = 0;
};
