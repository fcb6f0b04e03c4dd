#include "GLWidget.h"

#include "ScenceControl.h"

#include <QLabel>

GLWidget::GLWidget(QWidget* parent, ScenceControl* scene)
    : QGLWidget(QGLFormat(QGL::DoubleBuffer | QGL::DepthBuffer), parent)
    , Scene(scene)
{
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (Scene) {
        connect(Scene, &ScenceControl::isScaleRateChanged, this, &GLWidget::ChangedScaleRate);
        connect(Scene, &ScenceControl::isUpdate, this, &GLWidget::ChangedRMUpdate);
        connect(Scene, &ScenceControl::isChangedIntensity, this, &GLWidget::ChangedIntennsity);
    }
}

GLWidget::~GLWidget() { delete Scene; }

void GLWidget::ResetView() {}
void GLWidget::FitView() { ResetView(); }
void GLWidget::DrawBitmapText(const char*) {}
void GLWidget::DrawLegend(bool) {}

double GLWidget::ClampEyeDistance(double distance)
{
    if (distance < -9960) return -9960;
    if (distance > -40) return -40;
    return distance;
}

void GLWidget::ChangedScaleRate(float scale) { ScaleRate = scale; }
void GLWidget::ChangedRMUpdate() { Repaint(); }
void GLWidget::ChangedIntennsity() { Repaint(); }
void GLWidget::setEyeDistance(int value)
{
    if (value == EyeDistance) return;
    EyeDistance = value * 0.01 - 10;
    emit EyeDisChanged(value);
    Repaint();
}

void GLWidget::initializeGL() {}
void GLWidget::resizeGL(int, int) {}
void GLWidget::paintGL() {}
void GLWidget::mousePressEvent(QMouseEvent*) {}
void GLWidget::mouseMoveEvent(QMouseEvent*) {}
void GLWidget::mouseReleaseEvent(QMouseEvent*) {}
void GLWidget::wheelEvent(QWheelEvent*) {}
void GLWidget::keyPressEvent(QKeyEvent*) {}
void GLWidget::ApplyCamera(bool) const {}
void GLWidget::Pick() {}
void GLWidget::DrawOverlay() {}
void GLWidget::Repaint()
{
    if (isValid()) updateGL();
}
