// The view's camera and navigation without a GL context: input events drive the camera
// as the navigation tools say; nothing here paints.
#include "GLWidget.h"
#include "ScenceControl.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A view that is never shown, so no paint takes place. The labels come before the widget so that
// they outlive it, and the scene made here is reached through widget.Scene.
struct View {
    QLabel tool, coordinates;
    GLWidget widget{nullptr, new ScenceControl()};
    View()
    {
        widget.resize(600, 400);
        widget.ToolLabel = &tool;
        widget.CoordinateLabel = &coordinates;
    }
    // Delivers the event synchronously, so its effect can be checked on the next line. `button` is
    // the one that caused the event and `held` the state after it: a press has both, a move only
    // the held ones, a release only the button.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at)
    {
        QMouseEvent e(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &e);
    }
    void press(Qt::MouseButton b, QPoint at) { mouse(QEvent::MouseButtonPress, b, b, at); }
    void move(Qt::MouseButtons held, QPoint at) { mouse(QEvent::MouseMove, Qt::NoButton, held, at); }
    void release(Qt::MouseButton b, QPoint at) { mouse(QEvent::MouseButtonRelease, b, Qt::NoButton, at); }
    void wheel(int delta)
    {
        const QPoint at(300, 200);
        // The delta goes in as the angle, in eighths of a degree, so 120 is one notch of an
        // ordinary wheel; the pixel delta stays empty.
        QWheelEvent e(QPointF(at), QPointF(widget.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &e);
    }
    void key(int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &e);
    }
};

TEST(GLWidget, ConstructedWithInitialCamera)
{
    View v;
    EXPECT_EQ(v.widget.EyeDistance, -1500);
    EXPECT_EQ(v.widget.ScaleRate, 1.0f);
    EXPECT_EQ(v.widget.LegendRampHigh, 20000.0f);
    EXPECT_EQ(v.widget.LegendRampLow, -20000.0f);
    EXPECT_TRUE(v.widget.hasMouseTracking());
    EXPECT_EQ(v.widget.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(v.widget.LegendColours[9], QColor(25, 25, 112));
    EXPECT_EQ(v.widget.ClassNames[7], "Model Key-point(mass point)");
    EXPECT_EQ(v.widget.ClassNames[10], "Other");
}

TEST(GLWidget, WheelMovesTheEyeWithinItsRange)
{
    // The eye moves by half the delta and is held between -9960 and -40: -1500 + 60 = -1440, while
    // -45 + 60 = 15 is cut to -40 and -9950 - 60 = -10010 to -9960.
    const struct {
        double from;
        int delta;
        double to;
    } cases[] = {{-1500, 120, -1440}, {-1500, -120, -1560}, {-45, 120, -40}, {-40, 120, -40},
                 {-9950, -120, -9960}, {-9960, -120, -9960}, {-1500, 0, -1500}, {-3000, 240, -2880}};
    for (const auto& c : cases) {
        View v;
        v.widget.EyeDistance = c.from;
        v.wheel(c.delta);
        EXPECT_EQ(v.widget.EyeDistance, c.to) << c.from << " by " << c.delta;
    }
}

TEST(GLWidget, ZoomToolsStepTheEyeAndZoomInApproachesMended)
{
    // A click steps the eye by 120 within the wheel's limits: -100 + 120 = 20 becomes -40, and
    // -9900 - 120 = -10020 becomes -9960.
    const struct {
        bool zoomIn, zoomOut;
        double from, to;
    } cases[] = {{true, false, -1500, -1380}, {false, true, -1500, -1620}, {true, false, -100, -40},
                 {false, true, -9900, -9960}, {true, true, -1500, -1620} /* zoom out is tested first */};
    for (const auto& c : cases) {
        View v;
        v.widget.ZoomInTool = c.zoomIn;
        v.widget.ZoomOutTool = c.zoomOut;
        v.widget.EyeDistance = c.from;
        v.press(Qt::LeftButton, {10, 10});
        v.release(Qt::LeftButton, {10, 10});
        EXPECT_EQ(v.widget.EyeDistance, c.to) << c.zoomIn << c.zoomOut << " from " << c.from;
        // The label follows the same precedence as the click: with both tools on it says ZoomOut.
        v.move(Qt::NoButton, {20, 20});
        EXPECT_EQ(v.tool.text(), c.zoomOut ? "ZoomOut" : "ZoomIn");
    }
}

TEST(GLWidget, DragsFollowTheToolFormulas)
{
    // A drag of (+60, +40) pixels on a 600 x 400 view, from (100, 100).
    struct Case {
        const char* name;
        bool panTool;
        Qt::MouseButton button;
        double rotX, rotY, rotZ, panX, panY, eye;
    };
    // The drag is a tenth of the view each way, 60 of 600 and 40 of 400. It gives 10 for rotation,
    // 100 for a right-button pan and 150 for the pan tool. PanY is negative because window y grows
    // downwards.
    const Case cases[] = {
        {"rotate", false, Qt::LeftButton, 10, 0, 10, 0, 0, -1500},
        {"pan", false, Qt::RightButton, 0, 0, 0, 100, -100, -1500},
        {"middle", false, Qt::MiddleButton, 0, 10, 0, 0, 0, -1490},
        {"pan tool", true, Qt::LeftButton, 0, 0, 0, 150, -150, -1500},
    };
    for (const Case& c : cases) {
        // A release alone must apply the whole drag, and a release after a move to the same spot
        // must not add it twice. Both hold when the camera is worked out from the press position
        // rather than accumulated.
        for (bool viaMove : {true, false}) {
            View v;
            v.widget.PanTool = c.panTool;
            v.press(c.button, {100, 100});
            if (viaMove) v.move(c.button, {160, 140});
            v.release(c.button, {160, 140});
            const GLWidget& w = v.widget;
            const std::string what = std::string(c.name) + (viaMove ? " by move" : " by release");
            EXPECT_DOUBLE_EQ(w.RotationX, c.rotX) << what;
            EXPECT_DOUBLE_EQ(w.RotationY, c.rotY) << what;
            EXPECT_DOUBLE_EQ(w.RotationZ, c.rotZ) << what;
            EXPECT_DOUBLE_EQ(w.PanX, c.panX) << what;
            EXPECT_DOUBLE_EQ(w.PanY, c.panY) << what;
            EXPECT_DOUBLE_EQ(w.EyeDistance, c.eye) << what;
        }
    }
}

// The press records the camera, here RotationZ 7. If a release without movement recomputed from
// that record, the 8 set in between would be lost.
TEST(GLWidget, ReleaseAtThePressPositionChangesNothing)
{
    View v;
    v.widget.RotationZ = 7;
    v.press(Qt::LeftButton, {50, 50});
    v.widget.RotationZ = 8; // anything the release would overwrite
    v.release(Qt::LeftButton, {50, 50});
    EXPECT_EQ(v.widget.RotationZ, 8);
}

TEST(GLWidget, MiddleDragIsNotClampedButTheNextWheelIs)
{
    View v;
    v.widget.EyeDistance = -60;
    v.press(Qt::MiddleButton, {0, 0});
    v.release(Qt::MiddleButton, {0, 400}); // +100
    // The full view height of 400 pixels moves the eye by 100: -60 + 100 = 40, past the wheel's
    // limit of -40.
    EXPECT_DOUBLE_EQ(v.widget.EyeDistance, 40);
    v.wheel(-120);
    // 40 - 60 = -20 is still too near, so the wheel brings it back to -40.
    EXPECT_DOUBLE_EQ(v.widget.EyeDistance, -40);
}

TEST(GLWidget, KeysPanAndResetViewRestoresTheCamera)
{
    View v;
    v.key(Qt::Key_Left);
    v.key(Qt::Key_Left);
    v.key(Qt::Key_Up);
    v.key(Qt::Key_A); // ignored
    // Each arrow key moves the pan by one unit: two Lefts give -2 and one Up gives 1.
    EXPECT_EQ(v.widget.PanX, -2);
    EXPECT_EQ(v.widget.PanY, 1);
    v.key(Qt::Key_Right);
    v.key(Qt::Key_Down);
    EXPECT_EQ(v.widget.PanX, -1);
    EXPECT_EQ(v.widget.PanY, 0);

    v.press(Qt::LeftButton, {0, 0});
    v.release(Qt::LeftButton, {30, 20});
    v.wheel(120);
    // A left drag leaves RotationY alone, so it is set by hand to give the reset something to
    // restore.
    v.widget.RotationY = 5;
    v.widget.ResetView();
    const GLWidget& w = v.widget;
    EXPECT_EQ(w.RotationX, 0);
    EXPECT_EQ(w.RotationY, 0);
    EXPECT_EQ(w.RotationZ, 0);
    EXPECT_EQ(w.PanX, 0);
    EXPECT_EQ(w.PanY, 0);
    EXPECT_EQ(w.EyeDistance, -1500);
    EXPECT_EQ(w.ViewWidth, 600);
    EXPECT_EQ(w.ViewHeight, 400);
}

// The label names the tool in use, and the pointer position is recorded even with no button held.
TEST(GLWidget, MoveNamesTheNavigateToolAndTracksThePointer)
{
    View v;
    v.move(Qt::NoButton, {123, 45});
    EXPECT_EQ(v.tool.text(), "Left Button: Rotate; Right Button: Pan; Middle Wheel: Zoom;");
    EXPECT_EQ(v.widget.MouseX, 123.0f);
    EXPECT_EQ(v.widget.MouseY, 45.0);
    v.widget.PanTool = true;
    v.move(Qt::NoButton, {1, 1});
    EXPECT_EQ(v.tool.text(), "Pan");
    v.widget.PanTool = false;
    v.widget.FitTool = true;
    // A marker text shows that a move with the fit tool leaves the label as it was.
    v.tool.setText("unchanged");
    v.move(Qt::NoButton, {2, 2});
    EXPECT_EQ(v.tool.text(), "unchanged");
}

TEST(GLWidget, SlotsCopyTheSceneValues)
{
    View v;
    ScenceControl& scene = *v.widget.Scene;
    scene.StretchLow = 3;
    scene.StretchHigh = 250;
    scene.IntensityMin = 1;
    scene.IntensityMax = 255;
    // Plain assignments to the scene's fields announce nothing, so the signal is emitted by hand
    // to make the widget copy them.
    emit scene.isChangedIntensity();
    EXPECT_EQ(v.widget.LegendStretchLow, 3);
    EXPECT_EQ(v.widget.LegendStretchHigh, 250);
    EXPECT_EQ(v.widget.LegendIntensityLow, 1);
    EXPECT_EQ(v.widget.LegendIntensityHigh, 255);
    // The setter needs no emit here; calling it is enough for the widget to pick up the new rate.
    scene.SetScaleRate(4.5f);
    EXPECT_EQ(v.widget.ScaleRate, 4.5f);
    v.widget.setEyeDistance(1000);
    // The result, 0, lies outside the range the wheel keeps, so this slot does not apply the -40
    // limit.
    EXPECT_DOUBLE_EQ(v.widget.EyeDistance, 0);
}

} // namespace
