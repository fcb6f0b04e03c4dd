/*
 * Starts the program: checks for a display, creates the Qt application and its style, shows a
 * splash picture while the main window is built, and runs the event loop.
 */
#include "LastDirectory.h"
#include "MainWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QSplashScreen>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

namespace {

// Qt aborts when it finds no display; say so plainly instead.
bool DisplayAvailable(int argc, char* argv[])
{
    // A platform named on the command line, such as offscreen, may need no display, so the
    // environment is not asked.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    if (!DisplayAvailable(argc, argv)) {
        std::fprintf(stderr, "Ombrio needs a display. Without one, run it under Xvfb: xvfb-run -a Ombrio ...\n");
        return 1;
    }
    QApplication app(argc, argv);
    // applicationDirPath needs the application object, so this cannot move above it.
    LastDirectory = QApplication::applicationDirPath();

    // The style asked for is not on every platform; Fusion stands in for it.
    QStyle* style = QStyleFactory::create("windowsvista");
    if (!style) style = QStyleFactory::create("Fusion");
    if (style) QApplication::setStyle(style);

    QSplashScreen* splash = new QSplashScreen(QPixmap());
    splash->setPixmap(QPixmap(":/res/Start.png"));
    splash->show();
    splash->showMessage(QObject::tr("Setting up the main window..."), Qt::AlignTop | Qt::AlignRight, Qt::white);

    MainWindow* window = new MainWindow(nullptr);

    splash->showMessage(QObject::tr("Loading modules..."), Qt::AlignTop | Qt::AlignRight, Qt::black);
    window->showMaximized();
    splash->finish(window);
    delete splash;

    const int result = app.exec();
    // The window must go before `app`, which is destroyed on return: widgets may not outlive the
    // application.
    delete window;
    return result;
}
