// Everything the main window asks of the 3D view and the scene model goes through here.
#include "MainWindow.h"

#include "AttributeTableLauncher.h"
#include "ui_MainWindow.h"

#include <QLabel>

#if __has_include("GLWidget.h") && __has_include("ScenceControl.h")
#define OMBRIO_HAVE_VIEW 1
#include "GLWidget.h"
#include "ScenceControl.h"
#else
#define OMBRIO_HAVE_VIEW 0
#endif

#if __has_include("AttributeTable.h")
#include "AttributeTable.h"
#define OMBRIO_HAVE_ATTRIBUTE_TABLE 1
#else
#define OMBRIO_HAVE_ATTRIBUTE_TABLE 0
#endif

void OpenAttributeTable(const QString& path)
{
#if OMBRIO_HAVE_ATTRIBUTE_TABLE
    AttributeTable* table = new AttributeTable(nullptr);
    table->setAttribute(Qt::WA_DeleteOnClose);
    table->FilePath = path;
    table->setWindowTitle(path);
    table->LoadTable();
    table->show();
#else
    (void)path;
#endif
}

#if OMBRIO_HAVE_VIEW

void MainWindow::CreateViewAndScene(QLabel* toolLabel, QLabel* coordinateLabel)
{
    Scene = new ScenceControl();
    Scene->StatusBar = ui->statusBar;
    View = new GLWidget(this, Scene);
    setCentralWidget(View);
    View->ToolLabel = toolLabel;
    View->CoordinateLabel = coordinateLabel;
}

void MainWindow::SetViewNavigation(bool zoomIn, bool zoomOut, bool pan, bool fit)
{
    View->ZoomInTool = zoomIn;
    View->ZoomOutTool = zoomOut;
    View->PanTool = pan;
    View->FitTool = fit;
}

void MainWindow::FitViewNow() { View->FitView(); }
void MainWindow::ResetViewNow() { View->ResetView(); }
void MainWindow::SetLegendOn(bool on) { View->LegendOn = on; }
void MainWindow::SetViewUpdates(bool enabled) { View->setUpdatesEnabled(enabled); }
int MainWindow::SceneColourMode() const { return Scene->ColourMode; }

void MainWindow::LoadIntoScene(LayerKind kind, const QString& path)
{
    switch (kind) {
    case LayerKind::Las: Scene->LoadLasFile(path); break;
    case LayerKind::Vector: Scene->LoadShapeFile(path); break;
    case LayerKind::Raster: Scene->LoadRasterFile(path); break;
    case LayerKind::Table: Scene->LoadTableFile(path); break;
    }
}

void MainWindow::ColourScene(int mode)
{
    switch (mode) {
    case 0: Scene->SetHeightColour(); break;
    case 1: Scene->SetRgbColour(); break;
    case 2: Scene->SetIntensityColour(); break;
    case 3: Scene->SetReturnColour(); break;
    case 4: Scene->SetClassColour(); break;
    case 5: Scene->SetTreeIdColour(); break;
    default: break;
    }
}

void MainWindow::CopyLegendRange()
{
    View->LegendRampHigh = Scene->RampHigh;
    View->LegendRampLow = Scene->RampLow;
    View->LegendHighest = Scene->HighestZ;
    View->LegendLowest = Scene->LowestZ;
}

void MainWindow::RunOverlap()
{
    Scene->OverlapRasters = QStringList(RasterList);
    Scene->OverlapTables = QStringList(TableList);
    Scene->ShowOverlap();
}

#else // the 3D view is not part of this build: a plain dark area stands in

void MainWindow::CreateViewAndScene(QLabel* toolLabel, QLabel* coordinateLabel)
{
    QWidget* placeholder = new QWidget(this);
    placeholder->setObjectName("viewPlaceholder");
    placeholder->setAutoFillBackground(true);
    QPalette palette = placeholder->palette();
    palette.setColor(QPalette::Window, Qt::black);
    placeholder->setPalette(palette);
    setCentralWidget(placeholder);
    toolLabel->setText("Left Button: Rotate; Right Button: Pan; Middle Wheel: Zoom;");
    (void)coordinateLabel;
}

void MainWindow::SetViewNavigation(bool, bool, bool, bool) {}
void MainWindow::FitViewNow() {}
void MainWindow::ResetViewNow() {}
void MainWindow::SetLegendOn(bool) {}
void MainWindow::SetViewUpdates(bool enabled) { centralWidget()->setUpdatesEnabled(enabled); }
int MainWindow::SceneColourMode() const { return 0; }
void MainWindow::LoadIntoScene(LayerKind, const QString&) {}
void MainWindow::ColourScene(int) {}
void MainWindow::CopyLegendRange() {}
void MainWindow::RunOverlap() {}

#endif

void MainWindow::on_actionOverlap_triggered()
{
    if (Loading) return;
    RunOverlap();
}
