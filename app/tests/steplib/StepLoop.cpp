/*
 * Drives a progress object through a counted loop, stopping when StepIt answers false.
 */
#include "StepLoop.h"

#include "CProcessBase.h"

int RunStepLoop(CProcessBase* progress, int steps)
{
    progress->SetMessage("Stepping");
    progress->SetStepNum(steps);
    for (int i = 0; i < steps; ++i) {
        if (!progress->StepIt()) return i;
    }
    return steps;
}
