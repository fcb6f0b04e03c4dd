// The 3D view: owns the camera and the scene model, turns mouse, wheel and keys into camera
// changes by the chosen navigation tool, and draws the scene with a pick readout, an axis
// gizmo and a colour legend on every repaint.
#pragma once

#include <QColor>
#include <QGLWidget>
#include <QString>

class QLabel;
class QOpenGLFramebufferObject;
class ScenceControl;

class GLWidget : public QGLWidget {
    Q_OBJECT
public:
    ScenceControl* Scene = nullptr; // owned
    QLabel* ToolLabel = nullptr;
    QLabel* CoordinateLabel = nullptr;
    double RotationX = 0, RotationY = 0, RotationZ = 0;
    double PanX = 0, PanY = 0;
    double EyeDistance = -1500;
    float ScaleRate = 1.0f;
    bool ZoomInTool = false, ZoomOutTool = false, PanTool = false, FitTool = false;
    QColor LegendColours[10];
    QString ClassNames[11];
    float LegendRampHigh = 20000, LegendRampLow = -20000;
    bool LegendOn = false;
    double LegendHighest = 0, LegendLowest = 0;
    int PickViewport[4] = {0, 0, 0, 0};
    double PickModelView[16] = {};
    double PickProjection[16] = {};
    float MouseX = 0;
    float PickWindowY = 0, PickDepth = 0;
    double PickPoint[3] = {0, 0, 0};
    double MouseY = 0;
    double PickedX = 0, PickedY = 0, PickedZ = 0; // map coordinates: doubles keep the centimetres
    float LegendIntensityHigh = 0, LegendIntensityLow = 0;
    float LegendStretchHigh = 0, LegendStretchLow = 0;
    double PressValue1 = 0, PressValue2 = 0;
    int PressX = 0, PressY = 0;
    int ViewWidth = 600, ViewHeight = 400;
    bool GLReady = false;

    GLWidget(QWidget* parent, ScenceControl* scene);
    ~GLWidget() override;
    GLWidget(const GLWidget&) = delete;
    GLWidget& operator=(const GLWidget&) = delete;

    void ResetView();
    void FitView();

    // Draws ASCII text at the current raster position with the view's bitmap font.
    void DrawBitmapText(const char* text);
    void DrawLegend(bool on);

    // Clamps an eye distance to the range the wheel and zoom tools keep.
    static double ClampEyeDistance(double distance);

signals:
    void EyeDisChanged(int value);

public slots:
    void ChangedScaleRate(float scale);
    void ChangedRMUpdate();
    void ChangedIntennsity();
    void setEyeDistance(int value);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyCamera(bool withTilt) const;
    void Pick();
    void DrawOverlay();
    void Repaint();
    void DrawPointLayer();

    // A large point layer drawn once per camera and colour state; repaints that change
    // neither (pointer moves, which repaint for the readout) copy it back with its depth.
    QOpenGLFramebufferObject* layerCache_ = nullptr;
    QByteArray layerCacheKey_;
    QByteArray previousLayerKey_;
    bool layerCacheFailed_ = false;
};
