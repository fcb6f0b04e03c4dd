#pragma once

class CProcessBase;

// Steps `steps` times through the interface; returns the steps taken before a false answer.
int RunStepLoop(CProcessBase* progress, int steps);
