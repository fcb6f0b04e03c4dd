// A progress object that shows nothing and never cancels: a library call's own cost in a
// benchmark.
#pragma once

#include "CProcessBase.h"

namespace ombrio_test {

class NoProgress : public CProcessBase {
public:
    void SetMessage(const char*) override {}
    bool SetPos(double f) override
    {
        Position = f;
        return true;
    }
    bool StepIt() override
    {
        ++StepCount;
        return true;
    }
    void SetPartCount(int c) override { PartCount = c; }
    void SetPartOffset(double o) override { PartOffset = o; }
};

} // namespace ombrio_test
