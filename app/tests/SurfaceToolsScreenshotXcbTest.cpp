// A picture of the main window with a DEM made from the menu on display (Xvfb + Mesa). On the
// xcb platform the picture is a grab of the X screen, which holds what OpenGL drew; elsewhere the
// view's frame buffer is painted over the widgets. It goes to OMBRIO_SCREENSHOT_DIR when set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include "GLWidget.h"
#include "MainWindow.h"
#include "ScenceControl.h"
#include "SurfaceRoad.h"
#include "TestData.h"
#include "ui_CDEM.h"
#include "ui_CDSM.h"
#include "ui_MainWindow.h"


namespace {

TEST(SurfaceToolsScreenshot, MainWindowWithTheNewDem)
{
    ombrio_test::TempDir dir;
    QString las;
    const std::string sample = ombrio_test::DataFile("las/Topography.las");
    if (!sample.empty()) {
        las = QString::fromStdString(dir.copy(sample));
    } else {
        las = QString::fromStdString(dir.file("plot.las"));
        surface_road::WritePlot(las.toStdString());
    }

    MainWindow w(nullptr, {"Ombrio"});
    w.resize(1280, 800);
    w.show();
    QApplication::processEvents();
    if (!w.View || !w.View->isValid()) GTEST_SKIP() << "no OpenGL context (run under xvfb-run)";
    w.AddFiles({las});
    surface_road::RunFromMenu(w.ui->actionDEM, "1.0", 0);
    const QString dem = QFileInfo(las).absolutePath() + "/" + QFileInfo(las).baseName() + "_GenerateDEM.tif";
    ASSERT_TRUE(w.RasterList.contains(dem));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    // The window's widgets, with the view's frame buffer painted in where the view sits.
    QImage shot = w.grab().toImage();
    const QImage view = w.View->grabFrameBuffer();
    QPainter(&shot).drawImage(w.View->mapTo(&w, QPoint(0, 0)), view);
    if (QGuiApplication::platformName() == "xcb") {
        w.View->updateGL();
        QApplication::processEvents();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        shot = QGuiApplication::primaryScreen()->grabWindow(0, w.geometry().x(), w.geometry().y(), w.width(), w.height()).toImage();
    }
    const QByteArray env = qgetenv("OMBRIO_SCREENSHOT_DIR");
    const QString folder = !env.isEmpty() && QDir().mkpath(QString::fromLocal8Bit(env))
                               ? QString::fromLocal8Bit(env)
                               : QString::fromStdString(dir.path().string());
    const QString png = folder + "/main_window_dem.png";
    ASSERT_TRUE(shot.save(png));
    EXPECT_GT(QImage(png).width(), 0);
    std::cout << "screenshot: " << png.toStdString() << "\n";
    if (!sample.empty()) {
        // The lake and the patches without points are no data: drawn in the no-data colour,
        // not black like the lowest ground.
        const QRect view(w.View->mapTo(&w, QPoint(0, 0)), w.View->size());
        int noData = 0;
        for (int y = view.top(); y <= view.bottom() && y < shot.height(); ++y)
            for (int x = view.left(); x <= view.right() && x < shot.width(); ++x)
                if (shot.pixel(x, y) == qRgb(40, 64, 112)) ++noData;
        EXPECT_GT(noData, 100) << "no no-data cell on display";
    }
    if (w.Scene->RasterLayer) {
        EXPECT_EQ(w.Scene->DisplayMode, 2);
    }
}

} // namespace
