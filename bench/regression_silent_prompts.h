// Prompts for the regression benchmarks: warnings go to stderr, questions are answered Ok.
#pragma once

#include "RegressionEngine.h"

#include <cstdio>

class SilentPrompts : public regression::RunPrompts {
public:
    void Warning(const QString&, const QString& text) override
    {
        std::fprintf(stderr, "warning: %s\n", text.toStdString().c_str());
    }
    Answer Ask(Question, const QString&, const QString&) override { return Answer::Ok; }
    void Log(const QString&) override {}
};
