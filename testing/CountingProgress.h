// A progress stub for library tests and benchmarks: it keeps every message and position,
// counts steps and answers false from step `cancelAt` on (never when negative).
#pragma once

#include "CProcessBase.h"

#include <string>
#include <vector>

namespace ombrio_test {

class CountingProgress : public CProcessBase {
public:
    int steps = 0;
    int cancelAt = -1;
    std::vector<std::string> messages;
    std::vector<double> positions; // the fractions given to SetPos

    void SetMessage(const char* text) override
    {
        Message = text ? text : "";
        messages.push_back(Message);
    }
    bool SetPos(double fraction) override
    {
        Position = fraction;
        positions.push_back(fraction);
        return true;
    }
    bool StepIt() override
    {
        ++steps;
        Position = NextStepPosition();
        return cancelAt < 0 || steps < cancelAt;
    }
    void SetPartCount(int count) override { PartCount = count; }
    void SetPartOffset(double offset) override { PartOffset = offset; }
};

} // namespace ombrio_test
