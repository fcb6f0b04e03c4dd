// The view drawn for real (Xvfb + Mesa): pixels of the point layer, the legend and the
// gizmo, the pick readout and the zoom direction, read back from the frame buffer.
#include "GLWidget.h"
#include "LASIO.h"
#include "ScenceControl.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLFramebufferObject>
#include <QTest>
#include <gtest/gtest.h>

#include <GL/glu.h>
#include <random>


namespace {

using OmbrioIO::PointCloud;

// Holds the window, its labels and its scene for one test. Members are built in declaration order,
// so the scene exists before it is passed to the widget. The labels are destroyed after the widget
// that points at them.
struct Drawn {
    QLabel tool, coordinates;
    ScenceControl* scene = new ScenceControl();
    GLWidget widget{nullptr, scene};
    // The default 400 x 300 puts the window centre at pixel (200, 150), which most tests probe.
    // Events are processed after show() so that the window is set up before ok() or grab() is
    // called.
    Drawn(int w = 400, int h = 300)
    {
        widget.ToolLabel = &tool;
        widget.CoordinateLabel = &coordinates;
        widget.resize(w, h);
        widget.show();
        QApplication::processEvents();
    }
    bool ok() const
    {
        return widget.isValid();
    }
    // updateGL() paints at once rather than queueing a repaint, so the image, and the coordinate
    // label written during that paint, reflect whatever the test set just before.
    QImage grab()
    {
        widget.updateGL();
        return widget.grabFrameBuffer();
    }
    // A point layer built in memory, its origin at (cx, cy, cz), ramp on the given heights.
    void points(std::vector<PointCloud> pts, double cx, double cy, double cz)
    {
        // Replaces the previous layer, so a test may call this more than once. Pointers into the
        // old layer are dead afterwards.
        delete scene->PointLayer;
        scene->PointLayer = new OmbrioIO::CLASIO();
        scene->PointLayer->points = std::move(pts);
        // Heights below the header's minimum read as 0 in the pick readout, so a very low minimum
        // keeps that rule out of the way until a test raises it.
        scene->PointLayer->header.minZ = -1e9;
        // The centre is narrowed to float here. Whole numbers up to 2^24 (16,777,216) survive
        // that, so origins such as 5400000 and 5017901 arrive exact.
        scene->PointCentreX = static_cast<float>(cx);
        scene->PointCentreY = static_cast<float>(cy);
        scene->PointCentreZ = static_cast<float>(cz);
        // Mode 0 is the point display; the tests switch to 3 for the table display.
        scene->DisplayMode = 0;
    }
};

PointCloud At(double x, double y, double z)
{
    PointCloud p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// Pixel at GL window coordinates (origin bottom-left).
QColor GlPixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, image.height() - 1 - y)); }

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would end only the helper and the test would go on without a context.
#define REQUIRE_GL(d)                                                                                    \
    if (!(d).ok()) GTEST_SKIP() << "no OpenGL context (run under xvfb-run with QT_QPA_PLATFORM=offscreen)"

// A point at the layer's origin must land in the middle of the 400 x 300 view, even at map-sized
// coordinates. The probes 50 pixels to the left and 50 below check that nothing else is lit.
TEST(GLWidgetDraw, PointAtTheLayerOriginLightsTheCentre)
{
    Drawn d;
    REQUIRE_GL(d);
    d.points({At(500000.0, 5400000.0, 30.0)}, 500000.0, 5400000.0, 30.0);
    d.scene->RampLow = d.scene->RampHigh = 30; // one point: zero-width ramp, bin 0 red
    const QImage image = d.grab();
    EXPECT_EQ(GlPixel(image, 200, 150), QColor(255, 0, 0));
    EXPECT_EQ(GlPixel(image, 150, 150), QColor(0, 0, 0));
    EXPECT_EQ(GlPixel(image, 200, 100), QColor(0, 0, 0));
}

TEST(GLWidgetDraw, ColourModesColourThePoints)
{
    Drawn d;
    REQUIRE_GL(d);
    PointCloud p = At(0, 0, 0);
    p.classification = 2;
    p.returnNumber = 3;
    p.intensity = 60;
    p.red = 10;
    p.green = 20;
    p.blue = 30;
    d.points({p}, 0, 0, 0);
    // With a stretch of 10 to 110, intensity 60 lies halfway: (60 - 10) / 100 * 255 = 127.5, which
    // gives the grey 127 expected for mode 2.
    d.scene->StretchLow = 10;
    d.scene->StretchHigh = 110;
    // One point serves all four modes because each reads a different field of it: class 2 for mode
    // 4, return 3 for mode 3, intensity for mode 2 and its own red, green and blue for mode 1.
    const struct {
        int mode;
        QColor colour;
    } cases[] = {{4, QColor(227, 128, 0)}, {3, QColor(184, 134, 11)}, {2, QColor(127, 127, 127)},
                 {1, QColor(10, 20, 30)}};
    for (const auto& c : cases) {
        d.scene->ColourMode = c.mode;
        EXPECT_EQ(GlPixel(d.grab(), 200, 150), c.colour) << "mode " << c.mode;
    }
    // Tree colours: drawn only with one colour per point.
    d.scene->ColourMode = 5;
    // There is one point but no tree colour yet, so the counts disagree and the centre stays
    // black. The next assignment supplies exactly one colour.
    EXPECT_EQ(GlPixel(d.grab(), 200, 150), QColor(0, 0, 0));
    d.scene->TreeColours = {{0, 0, 255}};
    EXPECT_EQ(GlPixel(d.grab(), 200, 150), QColor(0, 0, 255));
}

TEST(GLWidgetDraw, ZoomInBringsTheCameraCloser)
{
    Drawn d;
    REQUIRE_GL(d);
    // Two points 400 units apart on the centre row; their distance in pixels grows as the eye
    // comes nearer.
    d.points({At(-200, 0, 0), At(200, 0, 0)}, 0, 0, 0);
    d.scene->RampLow = d.scene->RampHigh = 0;
    d.widget.ScaleRate = 1;
    // Gives the distance in pixels between the leftmost and rightmost red pixel on row 150. With
    // nothing red it is -1 - 400 = -401, which the check that the first spread is above 0 would
    // catch.
    auto spread = [&d] {
        const QImage image = d.grab();
        int lo = image.width(), hi = -1;
        for (int x = 0; x < image.width(); ++x)
            if (GlPixel(image, x, 150).red() > 128) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        return hi - lo;
    };
    const int before = spread();
    d.widget.ZoomInTool = true;
    QTest::mouseClick(&d.widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // One click moves the eye by 120: -1500 + 120 = -1380.
    EXPECT_EQ(d.widget.EyeDistance, -1380);
    const int after = spread();
    EXPECT_GT(before, 0);
    EXPECT_GT(after, before);
    d.widget.ZoomInTool = false;
    d.widget.ZoomOutTool = true;
    // Two clicks are needed to pass the starting point: -1380 - 240 = -1620, farther away than the
    // -1500 at which the first spread was measured.
    QTest::mouseClick(&d.widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(&d.widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_LT(spread(), before);
}

TEST(GLWidgetDraw, PickReadsTheLayerCoordinatesUnderThePointer)
{
    Drawn d;
    REQUIRE_GL(d);
    d.points({At(500.0, 600.0, 30.0)}, 500.0, 600.0, 30.0);
    d.scene->RampLow = d.scene->RampHigh = 30;
    // The pointer is set directly instead of by a mouse event; the readout is refreshed by the
    // paint inside grab().
    d.widget.MouseX = 200;
    d.widget.MouseY = 150;
    d.grab();
    // X and Y are exact at the centre; Z comes from the depth buffer, good to its resolution.
    const QString picked = d.coordinates.text();
    ASSERT_TRUE(picked.startsWith("X:500.0000Y:600.0000Z:")) << picked.toStdString();
    // The prefix "X:500.0000Y:600.0000Z:" is 22 characters long, so mid(22) starts at the height.
    EXPECT_NEAR(picked.mid(22).toDouble(), 30.0, 0.05) << picked.toStdString();

    // A height below the header's minimum reads as 0.
    d.scene->PointLayer->header.minZ = 30.5;
    // The point is still at 30, now under the minimum of 30.5, so only the height changes to 0
    // while X and Y stay.
    d.grab();
    EXPECT_EQ(d.coordinates.text(), "X:500.0000Y:600.0000Z:0.0000");

    // A table display reads the plane of the table, whatever tilt the point display left.
    d.widget.RotationX = 40;
    d.scene->DisplayMode = 3;
    d.scene->TableCentreX = 1000;
    d.scene->TableCentreY = 2000;
    d.scene->TableRows = {{1000, 2000, 0}};
    d.widget.MouseX = 250; // 50 pixels right of the centre
    d.grab();
    const QString text = d.coordinates.text();
    ASSERT_TRUE(text.startsWith("X:")) << text.toStdString();
    // The table readout separates its two values with ",Y:" and has no height, unlike the point
    // readout.
    const QStringList xy = text.mid(2).split(",Y:");
    ASSERT_EQ(xy.size(), 2) << text.toStdString();
    EXPECT_GT(xy[0].toDouble(), 1000.0);
    EXPECT_NEAR(xy[1].toDouble(), 2000.0, 1e-3);
}

// At map coordinates the readout keeps its centimetres (a float kept only halves at 5 million),
// and over a pixel with no point it stays as it was instead of showing the far plane.
TEST(GLWidgetDraw, PickKeepsDoublePrecisionAndIgnoresEmptyPixels_MendedFault)
{
    Drawn d;
    REQUIRE_GL(d);
    // A row of 401 points one unit apart through the layer centre, so that a pointer a few pixels
    // to the side of the centre still finds a point.
    auto row = [](double cx, double cy) {
        std::vector<PointCloud> pts;
        for (int i = -200; i <= 200; ++i) pts.push_back(At(cx + i, cy, 30));
        return pts;
    };
    // Drops the leading "X:" and splits at "Y:" and "Z:" into three numbers. The ASSERT leaves
    // only this lambda, so on a malformed text x and y keep the zeros they started with and the
    // checks that follow fail.
    auto readXY = [&d](double& x, double& y) {
        const QString text = d.coordinates.text();
        const QStringList parts = text.mid(2).split(QRegExp("[YZ]:"));
        ASSERT_EQ(parts.size(), 3) << text.toStdString();
        x = parts[0].toDouble();
        y = parts[1].toDouble();
    };
    d.widget.MouseX = 203;
    d.widget.MouseY = 150;
    d.points(row(0, 0), 0, 0, 30);
    d.scene->RampLow = d.scene->RampHigh = 30;
    d.grab();
    double x0 = 0, y0 = 0;
    readXY(x0, y0);
    // The offset must not be zero, or the comparison below would pass even if the small part of
    // the coordinate were lost.
    ASSERT_NE(x0, 0.0);

    d.points(row(684900.0, 5017901.0), 684900.0, 5017901.0, 30);
    d.grab();
    double x1 = 0, y1 = 0;
    readXY(x1, y1);
    // The same scene moved to map coordinates must show the same offset from its centre. Near
    // 684900 neighbouring floats are 1/16 apart, far coarser than the 1e-3 allowed here.
    EXPECT_NEAR(x1 - 684900.0, x0, 1e-3);
    EXPECT_NEAR(y1 - 5017901.0, y0, 1e-3);

    const QString shown = d.coordinates.text();
    d.widget.MouseY = 20; // no point there
    d.grab();
    EXPECT_EQ(d.coordinates.text(), shown);
}

TEST(GLWidgetDraw, LegendRowsAndTicksWhereTheyBelong)
{
    Drawn d(400, 320);
    REQUIRE_GL(d);
    d.points({At(0, 0, 0)}, 0, 0, 0);
    d.widget.LegendOn = true;

    d.scene->ColourMode = 4;
    QImage image = d.grab();
    // Eleven class rows, counted from the bottom: row j is centred at y = 20j + 20, from 20 to
    // 220, with its tick at the same height.
    for (int j = 0; j <= 10; ++j) {
        const Rgb& c = d.scene->ClassColours[j];
        EXPECT_EQ(GlPixel(image, 20, 20 * j + 20), QColor(int(c.red), int(c.green), int(c.blue))) << "class row " << j;
        EXPECT_EQ(GlPixel(image, 35, 20 * j + 20), QColor(255, 0, 0)) << "class tick " << j;
    }

    d.scene->ColourMode = 0;
    d.widget.LegendRampLow = 100;
    d.widget.LegendRampHigh = 200;
    image = d.grab();
    // Height bands are centred like class rows, but their ticks mark the edges: band 0 is centred
    // at 20 with its lower edge at 10. Ten bands need eleven ticks, so the last one, at 210, is
    // checked separately.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(GlPixel(image, 20, 20 * i + 20), d.widget.LegendColours[i]) << "height band " << i;
        EXPECT_EQ(GlPixel(image, 35, 20 * i + 10), QColor(255, 0, 0)) << "height tick " << i;
    }
    EXPECT_EQ(GlPixel(image, 35, 210), QColor(255, 0, 0)) << "top tick";
    // The labels are drawn: red glyph pixels right of the ticks.
    int red = 0;
    for (int x = 45; x < 120; ++x)
        for (int y = 10; y < 240; ++y) red += GlPixel(image, x, y) == QColor(255, 0, 0);
    EXPECT_GT(red, 100);

    d.scene->ColourMode = 3;
    image = d.grab();
    // Returns count from 1 while the colour table counts from 0, hence k - 1; row k is centred at
    // y = 20k.
    for (int k = 1; k <= 4; ++k) {
        const Rgb& c = d.scene->ReturnColours[k - 1];
        EXPECT_EQ(GlPixel(image, 20, 20 * k), QColor(int(c.red), int(c.green), int(c.blue))) << "return row " << k;
    }
    EXPECT_EQ(GlPixel(image, 20, 100), QColor(0, 0, 0)) << "no fifth return row";

    // No legend: RGB and tree modes, intensity without values, other display modes, switched off.
    auto legendEmpty = [&d](const char* what) {
        const QImage blank = d.grab();
        // Steps of 5 pixels cannot slip past a legend row, since rows are 20 apart. A failing
        // ASSERT leaves only the lambda, so the remaining cases still run.
        for (int y = 10; y < 230; y += 5) ASSERT_EQ(GlPixel(blank, 20, y), QColor(0, 0, 0)) << what << " y " << y;
    };
    d.scene->ColourMode = 1;
    legendEmpty("rgb");
    d.scene->ColourMode = 5;
    legendEmpty("tree id");
    d.scene->ColourMode = 2;
    legendEmpty("intensity with a high of 0");
    // Mode 4 did draw a legend above, so here the table display alone must be what hides it.
    // Afterwards the point display is restored so that only the switch is tested.
    d.scene->ColourMode = 4;
    d.scene->DisplayMode = 3;
    legendEmpty("table display");
    d.scene->DisplayMode = 0;
    d.widget.LegendOn = false;
    legendEmpty("legend off");
}

TEST(GLWidgetDraw, IntensityLegendGreysRiseFromBlack)
{
    Drawn d(400, 320);
    REQUIRE_GL(d);
    d.points({At(0, 0, 0)}, 0, 0, 0);
    d.widget.LegendOn = true;
    d.scene->ColourMode = 2;
    d.widget.LegendIntensityLow = 0;
    d.widget.LegendIntensityHigh = 255;
    d.widget.LegendStretchLow = 0;
    d.widget.LegendStretchHigh = 255;
    const QImage image = d.grab();
    // Each band shows the grey of its lower bound, 255 * i / 10: band 1 is 25.5 and band 5 is
    // 127.5. The tolerance of 1 allows for either rounding.
    const int expected[] = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229};
    for (int i = 0; i < 10; ++i) {
        const int g = GlPixel(image, 20, 20 * i + 20).red();
        EXPECT_NEAR(g, expected[i], 1) << "band " << i;
    }
}

TEST(GLWidgetDraw, GizmoAndGlyphsInEveryContext)
{
    // Two views, two contexts: both draw their axis labels.
    Drawn a, b;
    REQUIRE_GL(a);
    // The second view is drawn after the first. Glyphs prepared only once, for the first context,
    // would leave the second one's corner without labels.
    for (Drawn* d : {&a, &b}) {
        const QImage image = d->grab();
        const QRect corner(static_cast<int>(400 * 0.8), 0, 80, 75); // top-right, image coordinates
        int red = 0, green = 0;
        for (int x = corner.left(); x < corner.right(); ++x)
            for (int y = corner.top(); y < corner.bottom(); ++y) {
                const QColor c(image.pixel(x, y));
                red += c == QColor(255, 0, 0);
                green += c.green() >= 250 && c.red() == 0 && c.blue() == 0;
            }
        EXPECT_GT(red, 10);
        EXPECT_GT(green, 10);
    }
}

TEST(GLWidgetDraw, LargeLayerRedrawsFromItsCopyWithDepth)
{
    // 250,000 points on a 500 x 500 grid: enough for the view to keep a drawn copy.
    Drawn d;
    REQUIRE_GL(d);
    std::vector<PointCloud> grid;
    for (int i = 0; i < 500; ++i)
        for (int j = 0; j < 500; ++j) grid.push_back(At(i * 2.0 - 500, j * 2.0 - 500, 0));
    // The grid runs from -500 to 498 in steps of 2, so the point i = j = 250 is exactly at the
    // origin and lights the centre pixel.
    d.points(grid, 0, 0, 0);
    d.scene->RampLow = d.scene->RampHigh = 0;
    d.widget.RotationX = -30;
    d.widget.MouseX = 200;
    d.widget.MouseY = 150;
    const QImage first = d.grab();
    // The label is emptied so that the text read below can only come from the second paint.
    d.coordinates.clear();
    d.widget.MouseX = 201; // a pointer move: same camera, new readout
    const QImage second = d.grab();
    EXPECT_EQ(first, second);
    EXPECT_EQ(GlPixel(second, 200, 150), QColor(255, 0, 0));
    const QString text = d.coordinates.text();
    ASSERT_TRUE(text.startsWith("X:")) << text.toStdString();
    const double z = text.mid(text.indexOf("Z:") + 2).toDouble();
    EXPECT_NEAR(z, 0.0, 0.5) << text.toStdString(); // depth came back with the copy

    d.widget.RotationX = 0; // a camera change draws afresh
    const QImage third = d.grab();
    EXPECT_NE(third, second);
    d.widget.RotationX = -30;
    // Returning to the first camera must give the first picture again, not the one kept for the
    // camera in between.
    EXPECT_EQ(d.grab(), first);
}

// A large layer hands the renderer only the point in front in each pixel. Blending that copies
// the source makes the same picture but asks for every point, so the two can be compared.
TEST(GLWidgetDraw, LargeLayerFrontPointsMakeTheSamePictureAsEveryPoint)
{
    Drawn d;
    REQUIRE_GL(d);
    std::vector<PointCloud> cloud;
    // A fixed seed gives the same cloud on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(-300, 300), up(0, 60);
    for (int i = 0; i < 400000; ++i) {
        PointCloud p = At(across(random), across(random), up(random));
        p.red = static_cast<uint16_t>(random() % 256);
        p.green = static_cast<uint16_t>(random() % 256);
        p.blue = static_cast<uint16_t>(random() % 256);
        cloud.push_back(p);
    }
    d.points(cloud, 0, 0, 30);
    // From here the test issues GL calls itself instead of going through a widget paint, so the
    // context has to be made current by hand.
    d.widget.makeCurrent();
    d.scene->SetRgbColour();

    struct Case {
        const char* name;
        GLenum depthFunc;
        bool depthTest;
        double tilt, turn;
    };
    const Case cases[] = {{"tilted, LEQUAL", GL_LEQUAL, true, -60, 30},
                          {"plan, LESS", GL_LESS, true, 0, 0},
                          {"no depth test", GL_LEQUAL, false, -45, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage colour[2];
        std::vector<float> depth[2];
        // Pass 0 draws with blending off and takes the front points; pass 1 turns blending on and
        // is the reference with every point.
        for (int every = 0; every < 2; ++every) {
            // The depth attachment is needed both for the depth test and for reading depth back. A
            // new target for each pass keeps one result from leaking into the other.
            QOpenGLFramebufferObject target(400, 300, QOpenGLFramebufferObject::CombinedDepthStencil);
            ASSERT_TRUE(target.bind());
            glViewport(0, 0, 400, 300);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            c.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            glDepthFunc(c.depthFunc);
            if (every) {
                glEnable(GL_BLEND);
                // One times the source plus zero times the target is simply the source, so
                // blending changes no colour.
                glBlendFunc(GL_ONE, GL_ZERO);
            }
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            gluPerspective(45.0, 400.0 / 300.0, 1.0, 10000.0);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glTranslatef(0, 0, -900);
            glRotatef(static_cast<GLfloat>(c.tilt), 1, 0, 0);
            glRotatef(static_cast<GLfloat>(c.turn), 0, 0, 1);
            d.scene->DrawPoints(1);
            // Blending must be off again before the next case, or its pass 0 would also ask for
            // every point and the comparison would prove nothing.
            glDisable(GL_BLEND);
            depth[every].resize(400 * 300);
            // Reads from the bound frame buffer, so it has to come before release().
            glReadPixels(0, 0, 400, 300, GL_DEPTH_COMPONENT, GL_FLOAT, depth[every].data());
            colour[every] = target.toImage();
            target.release();
        }
        int lit = 0, differ = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                lit += colour[1].pixel(x, y) != qRgb(0, 0, 0);
                differ += colour[0].pixel(x, y) != colour[1].pixel(x, y);
            }
        // Guards against two equal but nearly empty pictures: more than 40,000 of the 120,000
        // pixels must be lit.
        EXPECT_GT(lit, 400 * 300 / 3);
        // One lit pixel in a thousand may differ, for example 50 of 50,000; the depth comparison
        // below has the same allowance.
        EXPECT_LE(differ, lit / 1000) << differ << " of " << lit << " lit pixels differ";
        int depthDiffer = 0;
        for (size_t i = 0; i < depth[0].size(); ++i) depthDiffer += depth[0][i] != depth[1][i];
        EXPECT_LE(depthDiffer, lit / 1000);
    }
    // The last case ends with the depth test off, so the state is put back.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
}

TEST(GLWidgetDraw, WThenSLeavesFillMode)
{
    Drawn d;
    REQUIRE_GL(d);
    QTest::keyClick(&d.widget, Qt::Key_W);
    d.widget.makeCurrent();
    // GL_POLYGON_MODE returns two values, front and back, so the array needs room for both.
    GLint mode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    QTest::keyClick(&d.widget, Qt::Key_S);
    d.widget.makeCurrent();
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
}

} // namespace
