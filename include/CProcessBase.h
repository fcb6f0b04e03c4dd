// Progress and cancel interface handed by the program to every long-running library call.
// The order of the virtual operations and of the data members is shared by all deliverables:
// do not add or reorder operations.
#pragma once

#include <cmath>
#include <string>

class CProcessBase {
public:
    std::string Message;    // last text given to SetMessage
    double Position = 0;    // fraction of the whole run done, as last shown (1.0 = finished)
    double StepTotal = 100; // steps that make up one part
    int StepCount = 0;      // steps taken since the last SetStepNum
    int PartCount = 1;      // parts (files, regions) a run is divided into
    double PartOffset = 0;  // fraction already done by the parts before the current one

    CProcessBase() = default;
    virtual ~CProcessBase() = default;

    virtual void SetMessage(const char* text) = 0;
    // Both return false once the run has been cancelled.
    virtual bool SetPos(double fraction) = 0;
    virtual bool StepIt() = 0;
    virtual void SetPartCount(int count) = 0;
    virtual void SetPartOffset(double offset) = 0;
    // Starts a loop of `steps` steps; the display changes at the next SetPos or StepIt.
    virtual void SetStepNum(int steps)
    {
        StepCount = 0;
        StepTotal = steps;
    }

    // Back to the initial counters; the window and the cancelled state are unchanged.
    void Reset()
    {
        Position = 0;
        StepCount = 0;
        PartCount = 1;
        StepTotal = 100;
        PartOffset = 0;
    }

    const std::string& GetMessageText() const { return Message; }

    // Percentage shown for a fraction: truncated toward zero, 100 for 100 or more and for
    // negative values, 0 for a value that is not finite.
    static int ShownPercent(double fraction)
    {
        // The conversion truncates toward zero; below -1 the truncated value is negative.
        const double v = fraction * 100.0;
        if (!std::isfinite(v)) return 0;
        if (v >= 100.0 || v <= -1.0) return 100;
        return static_cast<int>(v);
    }

protected:
    // Position after one more step of the current part.
    double NextStepPosition()
    {
        ++StepCount;
        // One part from zero: the same value without the exact division by 1 and adding of 0.
        if (PartCount == 1 && PartOffset == 0) return StepCount / StepTotal;
        return StepCount / StepTotal / PartCount + PartOffset;
    }
};
