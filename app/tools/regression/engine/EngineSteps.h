// Small steps that the stages of the regression engine share.
#pragma once

#include "RegressionEngine.h"

namespace regression {
namespace engine_steps {

// A text of the run, translated in the context of the method's dialog.
QString Tr(RegressionMethod method, const char* text);
// The progress label, when there is a progress object.
void Say(CProcessBase* progress, const char* text);
// One progress step; false once the run has been cancelled.
bool Step(CProcessBase* progress);
// The warning that memory ran out.
void MemoryError(RegressionMethod method, RunPrompts& prompts);

} // namespace engine_steps
} // namespace regression
