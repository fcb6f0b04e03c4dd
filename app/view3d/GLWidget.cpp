/*
 * Shows the scene's current layer with fixed-function OpenGL and turns mouse, wheel and key input
 * into camera changes. A frame in paintGL draws the layer under ApplyCamera, then Pick reads the
 * coordinates under the pointer, then DrawOverlay adds the axes and legend. Pick repeats the
 * layer's camera and reads its depth, so these three must agree and keep this order. Input
 * handlers change the rotation, pan and eye distance fields and call Repaint. Large point layers
 * are copied from an off-screen buffer while nothing but the pointer changes.
 */
#include "GLWidget.h"

#include "BitmapFont.h"
#include "LASIO.h"
#include "ScenceControl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPixmap>
#include <QWheelEvent>

#include <GL/glu.h>

#include <cmath>

namespace {

const double kNearPlane = 1.0;
// Below this many points a frame is cheap enough to draw afresh every time.
const size_t kCachedLayerPoints = 200000;
const double kFarPlane = 10000.0;

// A missing image falls back to the cross cursor. Otherwise the hot spot is the centre of the
// image.
QCursor ToolCursor(const char* resource)
{
    const QPixmap pixmap(QString::fromLatin1(resource));
    if (pixmap.isNull()) return QCursor(Qt::CrossCursor);
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

// Needs a current context and leaves the model-view matrix selected and reset. A height of 0 would
// divide by zero, so the aspect falls back to 1.
void SetPerspective(int w, int h)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, h > 0 ? static_cast<double>(w) / h : 1.0, kNearPlane, kFarPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace

// The widget takes over `scene` and deletes it in the destructor. A null scene is accepted; frames
// are then just cleared.
GLWidget::GLWidget(QWidget* parent, ScenceControl* scene)
    : QGLWidget(QGLFormat(QGL::DoubleBuffer | QGL::DepthBuffer), parent)
    , Scene(scene)
{
    static const int legend[10][3] = {{255, 0, 0},  {210, 105, 30}, {255, 255, 0}, {0, 128, 0},
                                      {0, 255, 0},  {30, 144, 255}, {0, 0, 255},   {75, 0, 130},
                                      {199, 21, 133}, {25, 25, 112}};
    for (int i = 0; i < 10; ++i) LegendColours[i] = QColor(legend[i][0], legend[i][1], legend[i][2]);
    static const char* const names[11] = {"Default",          "Ground",
                                          "Low Vegetation",   "Medium Vegetation",
                                          "High Vegetation",  "Building",
                                          "Low Point(noise)", "Model Key-point(mass point)",
                                          "Water",            "Overlap",
                                          "Other"};
    for (int i = 0; i < 11; ++i) ClassNames[i] = QString::fromLatin1(names[i]);

    setAutoFillBackground(false);
    // Moves must arrive with no button held, since the coordinate readout follows the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (Scene) {
        connect(Scene, &ScenceControl::isScaleRateChanged, this, &GLWidget::ChangedScaleRate);
        connect(Scene, &ScenceControl::isUpdate, this, &GLWidget::ChangedRMUpdate);
        connect(Scene, &ScenceControl::isChangedIntensity, this, &GLWidget::ChangedIntennsity);
    }
}

GLWidget::~GLWidget()
{
    // The scene may hold GL objects of this context; release them while it exists.
    if (isValid()) makeCurrent();
    delete layerCache_;
    delete Scene;
}

// Eye distances are negative: the scene is pushed away from the viewer. At -9960 the scene's
// origin is still 40 units inside the far plane, and at -40 it is 39 units beyond the near plane.
double GLWidget::ClampEyeDistance(double distance)
{
    if (distance < -9960) return -9960;
    if (distance > -40) return -40;
    return distance;
}

// updateGL draws at once rather than queueing a paint, so each call costs a frame. Without a valid
// context the changed state simply waits for the first paint.
void GLWidget::Repaint()
{
    if (isValid()) updateGL();
}

// The camera fields are reset even when there is no context yet; resizeGL sets the viewport and
// projection later. With the 45 degree view, an eye distance of 1500 shows about 1243 units of
// height.
void GLWidget::ResetView()
{
    ViewWidth = width();
    ViewHeight = height();
    if (isValid()) {
        makeCurrent();
        glViewport(0, 0, ViewWidth, ViewHeight);
        SetPerspective(ViewWidth, ViewHeight);
    }
    RotationX = RotationY = RotationZ = 0;
    PanX = PanY = 0;
    EyeDistance = -1500;
    Repaint();
}

void GLWidget::FitView() { ResetView(); }

// The new scale is only stored here and takes effect with the next repaint, through ApplyCamera.
void GLWidget::ChangedScaleRate(float scale) { ScaleRate = scale; }

void GLWidget::ChangedRMUpdate() { Repaint(); }

// The intensity legend draws from these copies and not from the scene, so they must be refreshed
// before the repaint.
void GLWidget::ChangedIntennsity()
{
    if (Scene) {
        LegendStretchHigh = Scene->StretchHigh;
        LegendStretchLow = Scene->StretchLow;
        LegendIntensityHigh = Scene->IntensityMax;
        LegendIntensityLow = Scene->IntensityMin;
    }
    Repaint();
}

void GLWidget::setEyeDistance(int value)
{
    if (value == EyeDistance) return;
    EyeDistance = value * 0.01 - 10;
    emit EyeDisChanged(value);
    Repaint();
}

void GLWidget::initializeGL()
{
    GLReady = true;
    ViewWidth = width();
    ViewHeight = height();
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.8f);
    // Pick relies on this value: a depth still at 1 means that nothing was drawn at that pixel.
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    // At equal depth the point drawn later replaces the earlier one.
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

void GLWidget::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    SetPerspective(w, h);
    ViewWidth = w;
    ViewHeight = h;
}

// Multiplies onto the current matrix, so the caller loads the identity first. Vertices meet the
// steps in reverse: scale, turn about Z, about Y, tilt about X, then pan and distance. Plan layers
// leave out the tilt, and Pick must pass the same choice as the drawing or its coordinates would
// not match the picture.
void GLWidget::ApplyCamera(bool withTilt) const
{
    glTranslatef(static_cast<GLfloat>(PanX), static_cast<GLfloat>(PanY), static_cast<GLfloat>(EyeDistance));
    if (withTilt) glRotatef(static_cast<GLfloat>(RotationX), 1.0f, 0.0f, 0.0f);
    glRotatef(static_cast<GLfloat>(RotationY), 0.0f, 1.0f, 0.0f);
    glRotatef(static_cast<GLfloat>(RotationZ), 0.0f, 0.0f, 1.0f);
    glScalef(ScaleRate, ScaleRate, ScaleRate);
}

void GLWidget::paintGL()
{
    makeCurrent();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!Scene) return;

    const int mode = Scene->DisplayMode;
    bool pick = false;
    // DrawOverlay leaves the depth test off at the end of a frame, so it has to be switched on
    // again here. A mode outside 0 to 4 gets no layer and no pick, just the overlay.
    if (mode >= 0 && mode <= 4) {
        // Plan layers write depth too, so a later pick sees what was drawn.
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        ApplyCamera(mode == 0);
        switch (mode) {
        case 0:
            DrawPointLayer();
            pick = Scene->PointLayer != nullptr;
            break;
        case 1:
            Scene->DrawVector();
            pick = Scene->VectorLayer != nullptr;
            break;
        case 2:
            Scene->DrawRaster();
            pick = Scene->RasterLayer != nullptr;
            break;
        case 3:
            Scene->DrawTable(Scene->TableRows);
            pick = true;
            break;
        case 4:
            Scene->DrawOverlap();
            pick = true;
            break;
        }
        glDisable(GL_TEXTURE_2D);
        glPopMatrix();
    }
    // The pick comes before the overlay because the axis lines write depth as well and would be
    // picked as if they were points.
    if (pick) Pick();
    DrawOverlay();
}

// Draws a large layer directly the first time a state is seen, fills the off-screen buffer the
// second time, and copies from it while the state stays the same. Moving the pointer without
// dragging leaves the state alone, so those frames cost a copy instead of a full draw. Small
// layers and contexts that cannot copy between frame buffers are drawn directly.
void GLWidget::DrawPointLayer()
{
    const int colourMode = Scene->ColourMode;
    const bool large = Scene->PointLayer && Scene->PointLayer->points.size() >= kCachedLayerPoints;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!large || layerCacheFailed_ || !context || !QOpenGLFramebufferObject::hasOpenGLFramebufferBlit()) {
        Scene->DrawPoints(colourMode);
        return;
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The key is the raw bytes of what decides the picture: the scene's draw state, camera,
    // viewport and projection. Anything new that changes the drawn points must be added to it, or
    // an outdated picture would be shown.
    QByteArray key = Scene->PointDrawState(colourMode);
    const double camera[] = {RotationX, RotationY, RotationZ, PanX, PanY, EyeDistance, ScaleRate,
                             double(viewport[0]), double(viewport[1]), double(viewport[2]), double(viewport[3])};
    key.append(reinterpret_cast<const char*>(camera), sizeof camera);
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    key.append(reinterpret_cast<const char*>(projection), sizeof projection);

    // A camera that changes every frame (a drag) is drawn directly; the copy is made once the
    // same state comes round a second time, and used from then on.
    if (key != layerCacheKey_ && key != previousLayerKey_) {
        previousLayerKey_ = key;
        Scene->DrawPoints(colourMode);
        return;
    }
    const QSize size(viewport[2], viewport[3]);
    if (!layerCache_ || layerCache_->size() != size) {
        delete layerCache_;
        // The buffer needs depth as well as colour, because the copy must also leave the depth
        // that Pick reads from the window.
        layerCache_ = new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        // A new buffer is empty; clearing the key makes the step below fill it.
        layerCacheKey_.clear();
    }
    if (!layerCache_->isValid()) {
        // The flag sends later frames straight to direct drawing, so the buffer is not tried again
        // each time.
        layerCacheFailed_ = true;
        Scene->DrawPoints(colourMode);
        return;
    }
    const QRect rect(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (key != layerCacheKey_) {
        layerCache_->bind();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Scene->DrawPoints(colourMode);
        layerCache_->release();
        layerCacheKey_ = key;
    }
    // Errors left over from earlier calls are drained first, so that the check after the copy
    // reports on the copy alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    // A null target is the window's own frame buffer. Depth can only be copied with GL_NEAREST.
    QOpenGLFramebufferObject::blitFramebuffer(nullptr, rect, layerCache_, rect,
                                              GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    if (glGetError() != GL_NO_ERROR) {
        // This frame buffer cannot take the copy (for example another depth format).
        layerCacheFailed_ = true;
        Scene->DrawPoints(colourMode);
    }
}

// Turns the pointer position into layer coordinates. paintGL has already popped its camera, so the
// same matrices are built again and read back. If nothing can be determined it returns early, and
// the picked values and the label keep their last contents.
void GLWidget::Pick()
{
    const int mode = Scene->DisplayMode;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    ApplyCamera(mode == 0);
    glGetIntegerv(GL_VIEWPORT, PickViewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, PickModelView);
    glGetDoublev(GL_PROJECTION_MATRIX, PickProjection);
    glPopMatrix();

    const float wx = MouseX;
    // Mouse positions count down from the top and OpenGL counts up from the bottom: in a viewport
    // 600 high, a pointer at 10 becomes 590.
    PickWindowY = static_cast<float>(PickViewport[3] - MouseY);
    double x = 0, y = 0, z = 0;
    if (mode == 0) {
        // With the pointer outside the viewport no pixel is read, and this starting value then
        // counts as no point found.
        PickDepth = 1.0f;
        const int px = static_cast<int>(wx), py = static_cast<int>(PickWindowY);
        if (px >= 0 && py >= 0 && px < PickViewport[2] && py < PickViewport[3])
            glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &PickDepth);
        // Depth 1 is the far plane: no point under the pointer, so the readout stays as it was.
        if (!(PickDepth < 1.0f)) return;
        if (gluUnProject(wx, PickWindowY, PickDepth, PickModelView, PickProjection, PickViewport, &x, &y,
                         &z) != GL_TRUE)
            return;
    } else {
        // Plan layers lie in z = 0: follow the ray under the pointer to that plane, so the
        // readout is right between sparse features too.
        double nx, ny, nz, fx, fy, fz;
        if (gluUnProject(wx, PickWindowY, 0.0, PickModelView, PickProjection, PickViewport, &nx, &ny, &nz) != GL_TRUE ||
            gluUnProject(wx, PickWindowY, 1.0, PickModelView, PickProjection, PickViewport, &fx, &fy, &fz) != GL_TRUE)
            return;
        const double dz = fz - nz;
        // A ray parallel to the plane never meets it.
        if (dz == 0 || !std::isfinite(dz)) return;
        // Share of the way from the near to the far point at which z is 0. Unrotated at distance
        // -1500 and scale 1, nz is 1499 and fz is -8500, so t = 1499 / 9999, about 0.15.
        const double t = -nz / dz;
        x = nx + (fx - nx) * t;
        y = ny + (fy - ny) * t;
        z = 0;
    }
    PickPoint[0] = x;
    PickPoint[1] = y;
    PickPoint[2] = z;

    QString text;
    auto f = [](double v) { return QString::number(v, 'f', 4); };
    switch (mode) {
    case 0:
        // Layers are drawn relative to a centre, so it is added back to get the layer's own
        // coordinates.
        PickedX = x + Scene->PointCentreX;
        PickedY = y + Scene->PointCentreY;
        PickedZ = z + Scene->PointCentreZ;
        if (Scene->PointLayer && PickedZ < Scene->PointLayer->header.minZ) PickedZ = 0;
        text = QStringLiteral("X:%1Y:%2Z:%3").arg(f(PickedX), f(PickedY), f(PickedZ));
        break;
    case 1:
        PickedX = x + Scene->VectorCentreX;
        PickedY = y + Scene->VectorCentreY;
        text = QStringLiteral("X:%1Y:%2").arg(f(PickedX), f(PickedY));
        break;
    case 2:
        PickedX = x + Scene->RasterCentreX;
        PickedY = y + Scene->RasterCentreY;
        text = QStringLiteral("X:%1,Y:%2").arg(f(PickedX), f(PickedY));
        break;
    default:
        PickedX = x + Scene->TableCentreX;
        PickedY = y + Scene->TableCentreY;
        text = mode == 3 ? QStringLiteral("X:%1,Y:%2").arg(f(PickedX), f(PickedY))
                         : QStringLiteral("X:%1Y:%2").arg(f(PickedX), f(PickedY));
        break;
    }
    if (CoordinateLabel) CoordinateLabel->setText(text);
}

// Draws the axes in a corner viewport and then the legend in window pixels. It changes viewport,
// matrices and depth test; the first two are restored at the end, the depth test by the next
// paintGL.
void GLWidget::DrawOverlay()
{
    const int mode = Scene ? Scene->DisplayMode : 0;
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // A window of 1000 × 800 gives an inset of 200 × 160 at (800, 600). Both sides shrink to a
    // fifth, so the window's projection keeps its proportions here.
    glViewport(static_cast<int>(ViewWidth * 0.8), static_cast<int>(ViewHeight * 0.75),
               static_cast<int>(ViewWidth * 0.2), static_cast<int>(ViewHeight * 0.2));
    glLoadIdentity();
    // The axes follow the camera's rotation but not its pan, distance or scale, so they stay in
    // place at one size. At distance 1000 about 414 units are visible on either side of the
    // centre, enough for the 300-unit axes and their letters.
    glTranslatef(0.0f, 0.0f, -1000.0f);
    if (mode == 0) glRotatef(static_cast<GLfloat>(RotationX), 1.0f, 0.0f, 0.0f);
    glRotatef(static_cast<GLfloat>(RotationY), 0.0f, 1.0f, 0.0f);
    glRotatef(static_cast<GLfloat>(RotationZ), 0.0f, 0.0f, 1.0f);

    glLineWidth(1.5f);
    glColor3ub(255, 0, 0);
    glBegin(GL_LINES);
    glVertex2f(0, 0);
    glVertex2f(300, 0);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex2f(255, 30);
    glVertex2f(300, 0);
    glVertex2f(255, -30);
    glEnd();
    glColor3ub(0, 255, 0);
    glBegin(GL_LINES);
    glVertex2f(0, 0);
    glVertex2f(0, 300);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex2f(-30, 255);
    glVertex2f(0, 300);
    glVertex2f(30, 255);
    glEnd();
    // The colour must be set before glRasterPos, which records it for the bitmap text that
    // follows.
    glColor3ub(255, 0, 0);
    glRasterPos2f(305, 0);
    DrawBitmapText("X");
    glColor3ub(0, 250, 0);
    glRasterPos2f(0, 305);
    DrawBitmapText("Y");
    if (mode == 0) {
        // Without the depth test the Z axis is not hidden by the layer or the other axes.
        glDisable(GL_DEPTH_TEST);
        glColor3ub(0, 0, 255);
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        glVertex3f(0, 0, 300);
        glEnd();
        glBegin(GL_LINE_STRIP);
        glVertex3f(-30, 0, 255);
        glVertex3f(0, 0, 300);
        glVertex3f(30, 0, 255);
        glEnd();
        glRasterPos3f(0, 0, 305);
        DrawBitmapText("Z");
    }
    glPopMatrix();
    glViewport(0, 0, ViewWidth, ViewHeight);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is now one pixel with the origin at the bottom left, which the legend's fixed
    // positions rely on.
    gluOrtho2D(0, ViewWidth, 0, ViewHeight);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    DrawLegend(LegendOn);
    glPopMatrix();
    // The perspective is set only on a resize or view reset, so it must be back in place for the
    // next frame.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glViewport(0, 0, ViewWidth, ViewHeight);
    glFlush();
}

void GLWidget::DrawBitmapText(const char* text) { BitmapFont::Draw(text); }

// Expects the pixel projection that DrawOverlay sets up, and applies to point layers only. Rows
// are 20 pixels high and start at y = 10. The two ramps have ten colour boxes with eleven ticks on
// their edges; returns and classes have one tick in the middle of each box.
void GLWidget::DrawLegend(bool on)
{
    if (!on || !Scene || Scene->DisplayMode != 0) return;
    auto tick = [](float y) {
        glColor3ub(255, 0, 0);
        glBegin(GL_LINES);
        glVertex2f(30, y);
        glVertex2f(40, y);
        glEnd();
    };
    auto label = [this](float x, float y, const QString& text) {
        glColor3ub(255, 0, 0);
        glRasterPos2f(x, y);
        DrawBitmapText(text.toLatin1().constData());
    };
    auto number = [](double v) { return QString::number(v, 'f', 2); };

    switch (Scene->ColourMode) {
    case 0: {
        // Written as a negated test so that NaN limits are turned away too.
        if (!(LegendRampHigh >= -20000 && LegendRampLow >= -20000)) return;
        const float step = (LegendRampHigh - LegendRampLow) * 0.1f;
        for (int i = 0; i <= 10; ++i) {
            if (i < 10) {
                const QColor& c = LegendColours[i];
                glColor3ub(static_cast<GLubyte>(c.red()), static_cast<GLubyte>(c.green()),
                           static_cast<GLubyte>(c.blue()));
                glRectf(10, 20 * i + 10, 30, 20 * i + 30);
            }
            tick(20 * i + 10);
            // The end labels show the lowest and highest values, while those between follow the
            // ramp: limits of 100 and 200 give a step of 10, so tick 3 reads 130.
            const double value = i == 0 ? LegendLowest
                                 : i == 10 ? LegendHighest
                                           : static_cast<double>(static_cast<float>(LegendRampLow + i * step));
            label(45, 20 * i + 15, number(value));
        }
        break;
    }
    case 2: {
        if (!(LegendIntensityHigh >= -20000 && LegendIntensityLow >= -20000) || LegendIntensityHigh == 0 ||
            LegendIntensityHigh == LegendIntensityLow)
            return;
        const float range = LegendStretchHigh - LegendStretchLow;
        const float step = range * 0.1f;
        for (int i = 0; i <= 10; ++i) {
            if (i < 10) {
                // The range cancels out, leaving i × 25.5: box 1 gets 25 and box 9 gets 229. A
                // range of 0 gives black instead of a division by zero.
                const float grey = range != 0 ? i * step * 255 / range : 0;
                const GLubyte g = static_cast<GLubyte>(grey >= 0 && grey < 256 ? static_cast<int>(grey) : 0);
                glColor3ub(g, g, g);
                glRectf(10, 20 * i + 10, 30, 20 * i + 30);
            }
            tick(20 * i + 10);
            const double value = i == 0 ? LegendIntensityLow
                                 : i == 10 ? LegendIntensityHigh
                                           : static_cast<double>(static_cast<float>(LegendStretchLow + i * step));
            label(45, 20 * i + 15, number(value));
        }
        break;
    }
    case 3:
        for (int k = 1; k <= 4; ++k) {
            // Colours are stored from 0 while returns count from 1.
            const Rgb& c = Scene->ReturnColours[k - 1];
            glColor3ub(static_cast<GLubyte>(c.red), static_cast<GLubyte>(c.green), static_cast<GLubyte>(c.blue));
            glRectf(10, 20 * k - 10, 30, 20 * k + 10);
            tick(20 * k);
            label(45, 20 * k - 5, QStringLiteral("Return Num%1").arg(k));
        }
        break;
    case 4:
        for (int j = 0; j <= 10; ++j) {
            const Rgb& c = Scene->ClassColours[j];
            glColor3ub(static_cast<GLubyte>(c.red), static_cast<GLubyte>(c.green), static_cast<GLubyte>(c.blue));
            glRectf(10, 20 * j + 10, 30, 20 * j + 30);
            tick(20 * j + 20);
            label(45, 20 * j + 15, ClassNames[j]);
        }
        break;
    default:
        break;
    }
}

// Records where a drag starts and the two camera values it will change. Which values go into
// PressValue1 and PressValue2 depends on the tool and button, and must match what ApplyDrag reads
// for the same drag. The zoom tools need no camera values, as they act on release.
void GLWidget::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    const int x = event->pos().x(), y = event->pos().y();
    if (ZoomOutTool || ZoomInTool) {
        if (button == Qt::LeftButton) {
            PressX = x;
            PressY = y;
        }
    } else if (PanTool) {
        if (button == Qt::LeftButton) {
            PressX = x;
            PressY = y;
            PressValue1 = PanX;
            PressValue2 = PanY;
        }
    } else if (button == Qt::LeftButton) {
        PressX = x;
        PressY = y;
        PressValue1 = RotationZ;
        PressValue2 = RotationX;
    } else if (button == Qt::RightButton) {
        PressX = x;
        PressY = y;
        PressValue1 = PanX;
        PressValue2 = PanY;
    } else if (button == Qt::MiddleButton) {
        PressX = x;
        PressY = y;
        PressValue1 = RotationY;
        PressValue2 = EyeDistance;
    }
}

namespace {
enum class Drag { Rotate, Pan, PanTool, Middle };
}

// Computes the camera from the values saved at the press plus the whole distance moved, so
// repeated calls for one drag do not add up, and the release can apply the last position again.
// Movement is measured against the widget's size: 200 pixels right in a width of 800 turns by 25
// degrees, pans by 250, or by 375 with the pan tool.
static void ApplyDrag(GLWidget& w, Drag drag, int x, int y)
{
    const double width = w.width() > 0 ? w.width() : 1;
    const double height = w.height() > 0 ? w.height() : 1;
    const double dx = x - w.PressX, dy = y - w.PressY;
    switch (drag) {
    case Drag::Rotate:
        w.RotationZ = w.PressValue1 + dx / width * 100;
        w.RotationX = w.PressValue2 + dy / height * 100;
        break;
    case Drag::Pan:
        w.PanX = w.PressValue1 + dx / width * 1000;
        // Subtracted because mouse y grows downwards while the scene's y grows upwards.
        w.PanY = w.PressValue2 - dy / height * 1000;
        break;
    case Drag::PanTool:
        w.PanX = w.PressValue1 + dx / width * 1500;
        w.PanY = w.PressValue2 - dy / height * 1500;
        break;
    case Drag::Middle:
        w.RotationY = w.PressValue1 + dx / width * 100;
        w.EyeDistance = w.PressValue2 + dy / height * 100;
        break;
    }
}

void GLWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    const bool inside = rect().contains(pos);
    const Qt::MouseButtons buttons = event->buttons();
    // The cursor is changed only inside the widget, since moves keep arriving during a drag that
    // has left it. Cursors are kept after first use so that images are not loaded on each move.
    auto showTool = [&](const char* cursor, const char* name) {
        if (!inside) return;
        static QHash<QString, QCursor> cursors;
        const QString key = QString::fromLatin1(cursor);
        if (!cursors.contains(key)) cursors.insert(key, ToolCursor(cursor));
        setCursor(cursors.value(key));
        if (ToolLabel) ToolLabel->setText(QString::fromLatin1(name));
    };
    if (ZoomOutTool) {
        showTool(":/res/ZoomOutTool.png", "ZoomOut");
    } else if (ZoomInTool) {
        showTool(":/res/ZoomInTool.png", "ZoomIn");
    } else if (PanTool) {
        showTool(":/res/PanTool.png", "Pan");
        if (buttons == Qt::LeftButton) ApplyDrag(*this, Drag::PanTool, pos.x(), pos.y());
    } else if (FitTool) {
        // The fit tool acts on its own; moves only update the pick.
    } else {
        showTool(":/res/move.png", "Left Button: Rotate; Right Button: Pan; Middle Wheel: Zoom;");
        // The comparison is with the whole button state, so holding two buttons drags nothing.
        if (buttons == Qt::LeftButton)
            ApplyDrag(*this, Drag::Rotate, pos.x(), pos.y());
        else if (buttons == Qt::RightButton)
            ApplyDrag(*this, Drag::Pan, pos.x(), pos.y());
        else if (buttons == Qt::MiddleButton)
            ApplyDrag(*this, Drag::Middle, pos.x(), pos.y());
    }
    // Stored before the repaint, because Pick reads the position while the frame is drawn.
    MouseX = static_cast<float>(pos.x());
    MouseY = pos.y();
    Repaint();
}

void GLWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    // Without movement a release changes nothing outside the zoom tools, so a plain click costs no
    // extra frame.
    const bool moved = pos.x() != PressX || pos.y() != PressY;
    if (ZoomOutTool || ZoomInTool) {
        // Zoom in approaches (less negative eye distance), as a forward wheel turn does.
        EyeDistance = ClampEyeDistance(EyeDistance + (ZoomInTool && !ZoomOutTool ? 120 : -120));
        Repaint();
    } else if (PanTool) {
        if (moved) {
            ApplyDrag(*this, Drag::PanTool, pos.x(), pos.y());
            Repaint();
        }
    } else {
        if (!moved) return;
        switch (event->button()) {
        case Qt::LeftButton:
            ApplyDrag(*this, Drag::Rotate, pos.x(), pos.y());
            break;
        case Qt::RightButton:
            ApplyDrag(*this, Drag::Pan, pos.x(), pos.y());
            break;
        case Qt::MiddleButton:
            ApplyDrag(*this, Drag::Middle, pos.x(), pos.y());
            break;
        default:
            return;
        }
        Repaint();
    }
}

void GLWidget::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // A usual wheel notch reports 120, which moves the eye by 60: from -1500 to -1440 on a forward
    // turn.
    EyeDistance = ClampEyeDistance(EyeDistance + delta * 0.5);
    Repaint();
}

void GLWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        PanX -= 1;
        Repaint();
        break;
    case Qt::Key_Right:
        PanX += 1;
        Repaint();
        break;
    case Qt::Key_Up:
        PanY += 1;
        Repaint();
        break;
    case Qt::Key_Down:
        PanY -= 1;
        Repaint();
        break;
    case Qt::Key_S:
    case Qt::Key_W:
        if (isValid()) {
            makeCurrent();
            // The polygon mode stays set in the context and shows from the next repaint on.
            glPolygonMode(GL_FRONT_AND_BACK, event->key() == Qt::Key_S ? GL_FILL : GL_LINE);
        }
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        // Unhandled keys go to the base class, so that a parent widget can still receive them.
        QGLWidget::keyPressEvent(event);
        break;
    }
}
