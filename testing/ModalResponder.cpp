/*
 * A 5 ms timer polls for the active modal widget, so it also fires inside the nested event loop of
 * an exec() call. Each window found is first recorded in `seen`, then paired with the front
 * handler of the queue, and answered in a later event-loop pass. Live responders form a linked
 * list headed by `newest`, and the polls of all but the head return at once.
 */
#include "ModalResponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>

namespace ombrio_test {
namespace {
ModalResponder* newest = nullptr;
}

ModalResponder::ModalResponder() : previous_(newest)
{
    newest = this;
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalResponder::poll);
    timer_.start();
}

ModalResponder::~ModalResponder()
{
    // Unlinked from the chain of live responders, wherever it stands in it.
    for (ModalResponder** link = &newest; *link; link = &(*link)->previous_)
        if (*link == this) {
            *link = previous_;
            break;
        }
}

void ModalResponder::push(Handler handler) { handlers_.push_back(std::move(handler)); }

void ModalResponder::clear() { handlers_.clear(); }

ModalResponder::Handler ModalResponder::press(QMessageBox::StandardButton button)
{
    // A box without this button, or another kind of dialog, is rejected, so the window still
    // closes.
    return [button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
}

ModalResponder::Handler ModalResponder::chooseFile(const QString& path)
{
    return [path](QWidget* w) {
        if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            fd->selectFile(path);
            // selectFile leaves the name field alone while it has the focus.
            if (auto* edit = fd->findChild<QLineEdit*>("fileNameEdit")) edit->setText(path);
            // QFileDialog declares accept() protected; the call through QDialog compiles and still
            // reaches the override.
            static_cast<QDialog*>(fd)->accept();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            d->reject();
        }
    };
}

ModalResponder::Handler ModalResponder::accept()
{
    return [](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
    };
}

ModalResponder::Handler ModalResponder::reject()
{
    return [](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
}

void ModalResponder::poll()
{
    if (newest != this) return;
    QWidget* w = QApplication::activeModalWidget();
    // `last_` keeps a window that is still open at the next tick from using up a second handler.
    // As a QPointer it turns null when the widget is destroyed, so a new window at the same
    // address is answered.
    if (!w || !w->isVisible() || w == last_.data() || qobject_cast<QProgressDialog*>(w)) return;
    last_ = w;

    Seen s;
    s.className = QString::fromLatin1(w->metaObject()->className());
    s.title = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w)) s.text = box->text();
    seen.append(s);

    Handler h;
    if (!handlers_.empty()) {
        // Dequeued before it runs: if the handler opens another modal window, that one gets the
        // next handler.
        h = std::move(handlers_.front());
        handlers_.pop_front();
    }
    // Act from the event loop, not from inside the timer slot that found the window.
    QTimer::singleShot(0, w, [w, h]() {
        if (h) {
            h(w);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            // escapeButton() is null when the box has no button it can treat as escape.
            QAbstractButton* b = box->escapeButton();
            if (!b && !box->buttons().isEmpty()) b = box->buttons().last();
            if (b) {
                b->click();
                return;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        else w->close();
    });
}

} // namespace ombrio_test
