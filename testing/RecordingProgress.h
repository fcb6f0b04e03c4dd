// A progress object for tests: records what a library reports through CProcessBase and
// answers a cancel where the test asks for one.
#pragma once

#include "CProcessBase.h"

#include <functional>
#include <string>
#include <vector>

namespace ombrio_test {

class RecordingProgress : public CProcessBase {
public:
    int steps = 0;                     // StepIt calls
    int stepNum = -1;                  // the last SetStepNum count
    int cancelAt = -1;                 // StepIt answers false from this call (from 1) on; negative: never
    int posCalls = 0;                  // SetPos calls
    int cancelAtPos = -1;              // the SetPos call (from 0) that answers false; negative: never
    std::vector<double> positions;     // every SetPos fraction, in order
    std::vector<std::string> messages; // every SetMessage text, in order
    std::vector<int> partCounts;       // every SetPartCount count, in order
    std::function<void(int)> onStep;   // runs at each step, before the answer

    void SetMessage(const char* text) override
    {
        Message = text ? text : "";
        messages.push_back(Message);
    }
    bool SetPos(double fraction) override
    {
        Position = fraction;
        positions.push_back(fraction);
        return posCalls++ != cancelAtPos;
    }
    bool StepIt() override
    {
        ++steps;
        Position = NextStepPosition();
        if (onStep) onStep(steps);
        return cancelAt < 0 || steps < cancelAt;
    }
    void SetPartCount(int count) override
    {
        PartCount = count;
        partCounts.push_back(count);
    }
    void SetPartOffset(double offset) override { PartOffset = offset; }
    void SetStepNum(int count) override
    {
        CProcessBase::SetStepNum(count);
        stepNum = count;
    }
};

} // namespace ombrio_test
