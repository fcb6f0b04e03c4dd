/*
 * Plays the user of a modal dialog opened from a menu action. Calls made beforehand only queue
 * work: edits go into a list of steps, replies to questions and file dialogs into a queue.
 * RunFromMenu then triggers the action, and Handle meets each window that comes up, applying the
 * steps and pressing OK on the first plain dialog. The windows seen are copied out at the end, so
 * the query methods describe the last finished run.
 */
#include "ToolDialogDriver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace ombrio_test {

namespace {
// A missing widget is recorded as a test failure but does not stop the run, so callers must check
// for null.
template <class W>
W* Child(QDialog* d, const QString& name)
{
    W* w = d->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << "no widget named " << name.toStdString() << " in " << d->metaObject()->className();
    return w;
}
} // namespace

ToolDialogDriver& ToolDialogDriver::Pick(const QString& combo, int index)
{
    steps_.push_back([combo, index](QDialog* d) {
        if (auto* c = Child<QComboBox>(d, combo)) c->setCurrentIndex(index);
    });
    return *this;
}

ToolDialogDriver& ToolDialogDriver::Set(const QString& field, const QString& text)
{
    steps_.push_back([field, text](QDialog* d) {
        if (auto* e = Child<QLineEdit>(d, field)) e->setText(text);
    });
    return *this;
}

ToolDialogDriver& ToolDialogDriver::Check(const QString& box, bool on)
{
    // Looked up as QAbstractButton, so radio buttons work as well as check boxes.
    steps_.push_back([box, on](QDialog* d) {
        if (auto* b = Child<QAbstractButton>(d, box)) b->setChecked(on);
    });
    return *this;
}

ToolDialogDriver& ToolDialogDriver::Capture(const QString& field, QString* after)
{
    steps_.push_back([field, after](QDialog* d) {
        if (auto* e = Child<QLineEdit>(d, field))
            QObject::connect(d, &QDialog::finished, [e, after] { *after = e->text(); });
    });
    return *this;
}

ToolDialogDriver& ToolDialogDriver::CancelProgress()
{
    steps_.push_back([](QDialog* d) {
        auto visibleProgress = [d]() -> QProgressDialog* {
            for (QProgressDialog* p : d->findChildren<QProgressDialog*>())
                if (p->isVisible()) return p;
            return nullptr;
        };
        auto* closer = new QTimer(d);
        // Rejecting must wait until the progress window is gone and the dialog is the active modal
        // again, since the cancelled run is still unwinding.
        QObject::connect(closer, &QTimer::timeout, d, [d, closer, visibleProgress] {
            if (QApplication::activeModalWidget() != d || visibleProgress()) return;
            closer->stop();
            d->reject();
        });
        auto* timer = new QTimer(d);
        QObject::connect(timer, &QTimer::timeout, d, [timer, closer, visibleProgress] {
            if (QProgressDialog* p = visibleProgress())
                if (auto* cancel = p->findChild<QPushButton*>()) {
                    cancel->click();
                    timer->stop();
                    // Started only after the cancel click: before the run the dialog is active
                    // with no progress showing, and would be rejected at once.
                    closer->start(0);
                }
        });
        timer->start(0);
    });
    return *this;
}

int ToolDialogDriver::Sightings(const QString& className) const
{
    int n = 0;
    // A dialog that comes back after its run counts again, giving 2.
    for (const ModalResponder::Seen& s : seen) n += s.className == className;
    return n;
}

ToolDialogDriver& ToolDialogDriver::Do(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

ToolDialogDriver& ToolDialogDriver::Press(const QString& button)
{
    okButton_ = button;
    return *this;
}

ToolDialogDriver& ToolDialogDriver::Answer(QMessageBox::StandardButton button)
{
    answers_.push_back(ModalResponder::press(button));
    return *this;
}

ToolDialogDriver& ToolDialogDriver::ChooseFile(const QString& path)
{
    answers_.push_back(ModalResponder::chooseFile(path));
    return *this;
}

void ToolDialogDriver::Handle(QWidget* window)
{
    auto* box = qobject_cast<QMessageBox*>(window);
    const bool question = box && box->button(QMessageBox::Yes);
    // File dialogs and message boxes are QDialogs too, so they must be sorted out before the
    // general case below.
    if (qobject_cast<QFileDialog*>(window) || question) {
        if (!answers_.empty()) {
            // Taken off the queue before it runs, so a window opened by the answer gets the next
            // one. Warnings use up no answer.
            ModalResponder::Handler answer = std::move(answers_.front());
            answers_.pop_front();
            answer(window);
        } else if (question) {
            box->button(QMessageBox::Yes)->click();
        } else {
            static_cast<QDialog*>(window)->reject();
        }
        return;
    }
    if (box) { // a warning
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        return;
    }
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog) {
        window->close();
        return;
    }
    if (driven_) { // back after its run: the run ended without accepting
        dialog->reject();
        return;
    }
    // Set before the click, which may bring up further windows that re-enter Handle.
    driven_ = true;
    for (const Step& step : steps_) step(dialog);
    // With no name from Press, the object name "Ok" is tried first, then "OK".
    QAbstractButton* ok = okButton_.isEmpty() ? dialog->findChild<QAbstractButton*>("Ok") : nullptr;
    if (!ok) ok = dialog->findChild<QAbstractButton*>(okButton_.isEmpty() ? QStringLiteral("OK") : okButton_);
    EXPECT_NE(ok, nullptr) << "no OK button in " << dialog->metaObject()->className();
    if (ok) ok->click();
}

void ToolDialogDriver::RunFromMenu(QAction* action)
{
    // Steps are kept for a further run, while answers already used are gone.
    driven_ = false;
    ModalResponder responder;
    // Every window that comes up (the dialog, its boxes, the dialog again) gets the same handler.
    for (int i = 0; i < 64; ++i) responder.push([this](QWidget* w) { Handle(w); });
    action->trigger();
    seen = responder.seen;
}

QStringList ToolDialogDriver::Messages() const
{
    QStringList texts;
    for (const ModalResponder::Seen& s : seen)
        if (s.className == "QMessageBox") texts << s.text;
    return texts;
}

QStringList ToolDialogDriver::Titles() const
{
    QStringList titles;
    for (const ModalResponder::Seen& s : seen)
        if (s.className == "QMessageBox") titles << s.title;
    return titles;
}

} // namespace ombrio_test
