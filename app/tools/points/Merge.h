// The merge tool: LAS files joined, in list order, into one new LAS file.
#pragma once

#include "PointToolFrame.h"

#include <string>

namespace Ui {
class Merge;
}

class Merge : public PointToolFrame {
    Q_OBJECT

public:
    std::string OutputPath; // the merged file as the last OK settled it

    explicit Merge(QWidget* parent = nullptr);
    ~Merge() override;

    // The outcome of a merge status: k >= 1 an unreadable input, 0.1 the merged file not
    // written, 0.4 cancelled, anything else done.
    static Outcome MergeOutcome(float status);
    // Why the points of `input` cannot be written exactly under the header of `first`, the
    // merged file's: CarryRefusal's reasons, or another coordinate system. Empty when they
    // can, or when either cannot be read (the merge reports that itself).
    static QString MergeRefusal(const QString& first, const QString& input);
    // The input whose header the merged file is written under: the first that holds points
    // (the first input when none does).
    static int HeaderInput(const QStringList& inputs);

public slots:
    void on_OK_clicked();

protected:
    bool CheckToolOutput(const QString& text) override;

private:
    Ui::Merge* ui;
};
