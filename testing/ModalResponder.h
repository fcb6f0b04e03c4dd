// Answers every modal window a test opens (message boxes, file dialogs, tool dialogs),
// so a GUI test can never hang on exec(). Progress dialogs are left alone. Of several
// responders alive at once, only the newest answers and records.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <deque>

namespace ombrio_test {

class ModalResponder : public QObject {
public:
    struct Seen {
        QString className;
        QString title;
        QString text; // a message box's text, empty otherwise
    };
    // Acts on the modal widget; the widget must be closed by it (accept, reject, click).
    using Handler = std::function<void(QWidget*)>;

    ModalResponder();
    ~ModalResponder() override;

    // Handlers are used in order, one per modal window; when none is queued the window is
    // dismissed: a message box by its escape (or last) button, any other dialog rejected.
    void push(Handler handler);
    void clear();

    static Handler press(QMessageBox::StandardButton button);
    static Handler chooseFile(const QString& path); // a QFileDialog accepts this file
    static Handler accept();
    static Handler reject();

    QList<Seen> seen;

private:
    void poll();

    QTimer timer_;
    std::deque<Handler> handlers_;
    QPointer<QWidget> last_;
    ModalResponder* previous_ = nullptr; // the responder that answers again once this one is gone
};

} // namespace ombrio_test
