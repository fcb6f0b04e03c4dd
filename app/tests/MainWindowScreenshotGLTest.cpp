// The program's window as the user sees it after starting with a LAS file, saved as a PNG
// (mainwindow.png in the test's working folder) for a look by eye.
#include "MainWindow.h"
#include "ModalResponder.h"
#include "TestData.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include "GLWidget.h"

namespace {

TEST(MainWindowScreen, StartsMaximisedWithALasFileShown)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir dir;
    const QString las = QString::fromStdString(dir.copy(sample));
    ombrio_test::ModalResponder responder;

    MainWindow w(nullptr, {"Ombrio", las});
    w.showMaximized();
    QTest::qWait(300);
    EXPECT_TRUE(w.isMaximized());
    EXPECT_EQ(w.LasList, QStringList({las}));
    EXPECT_TRUE(w.HeightColourAction->isEnabled());
    EXPECT_TRUE(responder.seen.isEmpty());

    // Docks and toolbars laid out around the view.
    const QRect view = w.centralWidget()->geometry();
    EXPECT_LT(w.ui->Project->geometry().right(), view.left() + 1);
    EXPECT_GT(w.ui->Properties->geometry().left(), view.right() - 1);
    EXPECT_GT(w.ui->Output->geometry().top(), view.bottom() - 1);
    EXPECT_LT(w.ui->Standard->geometry().bottom(), view.top());

    QImage shot = w.grab().toImage();
    // The GL view is read back from its frame buffer and painted over its place.
    if (auto* gl = qobject_cast<GLWidget*>(w.centralWidget()); gl && gl->isValid()) {
        gl->updateGL();
        QPainter painter(&shot);
        painter.drawImage(gl->mapTo(&w, QPoint(0, 0)), gl->grabFrameBuffer());
    }
    ASSERT_TRUE(shot.save("mainwindow.png"));
    std::cout << "screenshot: " << QDir::current().absoluteFilePath("mainwindow.png").toStdString() << "\n";
}

} // namespace
