// A real forest plot in tree colours (Xvfb + Mesa): Megaplot.las segmented beside itself, then
// shown with each crown in its tree's colour and the ground black. The picture goes to
// OMBRIO_SCREENSHOT_DIR when it is set.
#include "ArborSplit.h"
#include "DrawnScene.h"
#include "GLWidget.h"
#include "LASIO.h"
#include "ModalResponder.h"
#include "RecordingProgress.h"
#include "ScenceControl.h"
#include "TestData.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using gl_fixture::ScreenshotDir;

TEST(TreeIdColouringDraw, MegaplotInTreeColours)
{
    OMBRIO_SAMPLE_OR_SKIP(sample, "las/Megaplot.las");
    ombrio_test::TempDir temp;
    const std::string las = temp.copy(sample);
    std::vector<std::string> files{las};
    ombrio_test::RecordingProgress progress;
    ASSERT_TRUE(ArborSplit(files, temp.file("Megaplot_PCS.csv"), 2.0, 10.0, &progress));

    gl_fixture::DrawnScene d(640, 480);
    REQUIRE_GL(d);
    ScenceControl* scene = d.scene;
    GLWidget& view = d.widget;
    scene->LoadLasFile(QString::fromStdString(las));
    ASSERT_NE(scene->PointLayer, nullptr);
    scene->SetTreeIdColour();
    ASSERT_TRUE(d.responder.seen.isEmpty());
    ASSERT_EQ(scene->ColourMode, 5);
    view.LegendOn = true; // no legend is drawn for tree colours
    view.ResetView();
    view.RotationX = -72;
    view.RotationZ = -25;
    view.PanX = 70;
    view.PanY = 20;
    view.EyeDistance = -1450;
    view.updateGL();
    const QImage image = view.grabFrameBuffer();
    ASSERT_TRUE(image.save(ScreenshotDir(temp) + "/megaplot_trees.png"));

    // The crowns show the ten tree colours; nothing else but black ground and the gizmo.
    QSet<QRgb> ramp;
    for (const Rgb& c : scene->RampColours) ramp.insert(qRgb(int(c.red), int(c.green), int(c.blue)));
    QSet<QRgb> seen;
    long coloured = 0, lit = 0;
    for (int y = 100; y < 380; ++y)
        for (int x = 120; x < 520; ++x) {
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            if (p == 0) continue;
            ++lit;
            if (ramp.contains(qRgb(qRed(p), qGreen(p), qBlue(p)))) {
                ++coloured;
                seen.insert(p);
            }
        }
    EXPECT_GT(lit, 20000);
    EXPECT_GT(double(coloured) / lit, 0.99);
    EXPECT_EQ(seen.size(), 10);

    // From above the crowns are patches of one colour each.
    view.ResetView();
    view.updateGL();
    ASSERT_TRUE(view.grabFrameBuffer().save(ScreenshotDir(temp) + "/megaplot_trees_plan.png"));
}

} // namespace
