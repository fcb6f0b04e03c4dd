// The LAS boundary: for each input, a concave outline traced around an evenly spaced sample of
// its points, written as a shapefile of one polygon. Inputs whose outline cannot be traced are
// reported together at the end.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "LASIO.h"
#include "PointToolFrame.h"

namespace Ui {
class Boundary;
}

class Boundary : public PointToolFrame {
    Q_OBJECT

public:
    QString OutputPath; // the output of the input being processed

    explicit Boundary(QWidget* parent = nullptr);
    ~Boundary() override;

    // Every stride-th record is traced: ceil(n / 100000), or 20 when that is above 10.
    static int Stride(uint64_t pointCount);
    // Longest edge of the outline for a stride.
    static float MaxEdge(int stride) { return static_cast<float>(3 * stride); }
    // The records 0, stride, 2 stride, ... below the header's count (ids being ints, at most
    // INT_MAX), in order. False when a read fails.
    static bool ReadSample(OmbrioIO::CLASIO& las, int stride, std::vector<OmbrioIO::XYZ>& points);
    // The warning for the inputs that could not be traced, in input order.
    static QString FailureText(const QStringList& failedInputs);

public slots:
    void on_OK_clicked();

protected:
    bool FolderOutput() const override;
    void UpdateDefaultOutput() override;

private:
    Ui::Boundary* ui;
    int pickStart_ = -1; // first row of the files being added with the add button
};
