// Records what the regression engine says to the user and answers its questions.
#pragma once

#include "RegressionEngine.h"

#include <QStringList>

#include <utility>
#include <vector>

// Stands in for the user so a run never waits for input: text is kept in call order for later
// assertions.
class RecordingPrompts : public regression::RunPrompts {
public:
    std::vector<std::pair<QString, QString>> warnings; // title, text
    std::vector<std::pair<QString, QString>> questions;
    QStringList logs;
    // Returned for each question whatever its kind; set it before the run to steer the engine
    // elsewhere.
    Answer answer = Answer::Ok;

    void Warning(const QString& title, const QString& text) override { warnings.emplace_back(title, text); }
    Answer Ask(Question, const QString& title, const QString& text) override
    {
        questions.emplace_back(title, text);
        return answer;
    }
    void Log(const QString& text) override { logs << text; }

    // Gives the text without its title.
    QString LastWarning() const { return warnings.empty() ? QString() : warnings.back().second; }
};
