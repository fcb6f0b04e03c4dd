// Helpers of the tests that draw the scene for real (Xvfb + Mesa): a view over a fresh scene,
// window positions at the reset camera, and where screenshots go.
#pragma once

#include "GLWidget.h"
#include "ModalResponder.h"
#include "ScenceControl.h"
#include "TestData.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPoint>

#include <cmath>

namespace gl_fixture {

// A view over its own scene, 400 x 300 unless told (the offscreen platform's GL surface is
// 640 x 480 at most), with every modal window answered.
struct DrawnScene {
    QLabel tool, coordinates;
    ScenceControl* scene = new ScenceControl();
    GLWidget widget{nullptr, scene};
    ombrio_test::ModalResponder responder;
    explicit DrawnScene(int width = 400, int height = 300)
    {
        widget.ToolLabel = &tool;
        widget.CoordinateLabel = &coordinates;
        widget.resize(width, height);
        widget.show();
        QApplication::processEvents();
    }
    bool ok() const { return widget.isValid(); }
    // The frame at the reset camera.
    QImage grab()
    {
        widget.ResetView();
        widget.updateGL();
        return widget.grabFrameBuffer();
    }
};

// Window pixel, counted from the bottom, of a layer position (map units relative to the
// layer origin) at the reset camera: 45 degree view from 1500 units.
inline QPoint WindowOf(double x, double y, float scale, int w = 400, int h = 300)
{
    const double perUnit = h / (2 * 1500 * std::tan(22.5 * M_PI / 180));
    return QPoint(static_cast<int>(w / 2 + x * scale * perUnit), static_cast<int>(h / 2 + y * scale * perUnit));
}

// OMBRIO_SCREENSHOT_DIR when it is set, else the test's temporary folder.
inline QString ScreenshotDir(const ombrio_test::TempDir& temp)
{
    const QByteArray dir = qgetenv("OMBRIO_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(QString::fromLocal8Bit(dir))) return QString::fromLocal8Bit(dir);
    return QString::fromStdString(temp.path().string());
}

} // namespace gl_fixture

#define REQUIRE_GL(d)                                                                                    \
    if (!(d).ok()) GTEST_SKIP() << "no OpenGL context (run under xvfb-run with QT_QPA_PLATFORM=offscreen)"
