#include "LastDirectory.h"
#include "MainWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QSplashScreen>
#include <QStyle>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
    delete window;
    return result;
}
