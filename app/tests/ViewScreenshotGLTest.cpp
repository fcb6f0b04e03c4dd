// Screenshots of a real forest plot in the view (Xvfb + Mesa), in height and class colours
// with the legend. The pictures go to OMBRIO_SCREENSHOT_DIR when it is set.
#include "DrawnScene.h"
#include "GLWidget.h"
#include "LASIO.h"
#include "ScenceControl.h"
#include "TestData.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>


namespace {

using gl_fixture::ScreenshotDir;

// Share of pixels in a rectangle that are not background.
double Coverage(const QImage& image, const QRect& r)
{
    long lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
    return double(lit) / (double(r.width()) * r.height());
}

TEST(ViewScreenshot, MegaplotInHeightAndClassColours)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir temp;
    const std::string las = temp.copy(sample);

    QLabel tool, coordinates;
    ScenceControl* scene = new ScenceControl();
    GLWidget view(nullptr, scene);
    view.ToolLabel = &tool;
    view.CoordinateLabel = &coordinates;
    // The offscreen platform's GL surface keeps the size a window is created with (640 x 480).
    view.resize(640, 480);
    view.show();
    QApplication::processEvents();
    if (!view.isValid()) GTEST_SKIP() << "no OpenGL context (run under xvfb-run with QT_QPA_PLATFORM=offscreen)";

    scene->LoadLasFile(QString::fromStdString(las));
    ASSERT_NE(scene->PointLayer, nullptr);
    ASSERT_EQ(scene->PointLayer->points.size(), 81590u);
    // What the main window does after a load: legend values, then a fresh camera.
    view.LegendRampHigh = scene->RampHigh;
    view.LegendRampLow = scene->RampLow;
    view.LegendHighest = scene->HighestZ;
    view.LegendLowest = scene->LowestZ;
    view.LegendOn = true;
    view.ResetView();
    // An oblique look from the south, so the crowns stand above the ground.
    view.RotationX = -72;
    view.RotationZ = -25;
    view.PanX = 70;
    view.PanY = 20;
    view.EyeDistance = -1450;

    const QString dir = ScreenshotDir(temp);
    const struct {
        void (ScenceControl::*apply)();
        const char* name;
    } modes[] = {{&ScenceControl::SetHeightColour, "megaplot_height.png"},
                 {&ScenceControl::SetClassColour, "megaplot_class.png"}};
    for (const auto& m : modes) {
        (scene->*m.apply)();
        view.updateGL();
        const QImage image = view.grabFrameBuffer();
        ASSERT_TRUE(image.save(dir + "/" + m.name)) << m.name;
        // The plot fills the middle of the picture; the legend's lowest band is at the bottom left.
        EXPECT_GT(Coverage(image, QRect(220, 160, 200, 160)), 0.3) << m.name;
        const QColor band0(image.pixel(20, image.height() - 1 - 20));
        if (scene->ColourMode == 0)
            EXPECT_EQ(band0, view.LegendColours[0]);
        else
            EXPECT_EQ(band0, QColor(255, 255, 255));
    }
}

} // namespace
