// A tool dialog driven directly, as its menu entry opens it, for tests that look at its
// fields after OK: the project list handed in, files picked from the combo box, and OK pressed
// with the message boxes that follow answered and recorded.
#pragma once

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <initializer_list>
#include <memory>

#include "ModalResponder.h"

namespace tool_session {

template <class Dlg>
std::unique_ptr<Dlg> Open(const QStringList& project, std::initializer_list<int> picks = {})
{
    auto d = std::make_unique<Dlg>(nullptr);
    d->ProjectLasList = project;
    d->InitComboBox();
    d->ClearInputs();
    for (int i : picks) d->template findChild<QComboBox*>("comboBox")->setCurrentIndex(i);
    return d;
}

// Presses OK; the questions get `answers` in turn, then their escape button, as do warnings.
// Returns the texts of the message boxes shown.
inline QStringList PressOk(QWidget& d, std::initializer_list<QMessageBox::StandardButton> answers = {})
{
    ombrio_test::ModalResponder responder;
    for (auto a : answers) responder.push(ombrio_test::ModalResponder::press(a));
    d.findChild<QPushButton*>("Ok")->click();
    QStringList texts;
    for (const auto& s : responder.seen)
        if (s.className == "QMessageBox") texts << s.text;
    return texts;
}

} // namespace tool_session
