// Everything the main window asks of the 3D view and the scene model goes through here.
#include "MainWindow.h"

#include "AttributeTable.h"
#include "AttributeTableLauncher.h"
#include "GLWidget.h"
#include "ScenceControl.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QLabel>

// The window has no parent, so nothing else would free it; WA_DeleteOnClose makes closing it do
// so. FilePath must be set before LoadTable, which is given no path of its own.
void OpenAttributeTable(const QString& path)
{
    AttributeTable* table = new AttributeTable(nullptr);
    table->setAttribute(Qt::WA_DeleteOnClose);
    table->FilePath = path;
    table->setWindowTitle(path);
    table->LoadTable();
    table->show();
}

void CloseAttributeTables()
{
    // No list of open tables is kept. Having no parent, they appear among the application's
    // top-level widgets and are picked out by type.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* table = qobject_cast<AttributeTable*>(top)) table->close();
}

// Must run before the other methods here, which use View and Scene without a null check. The scene
// is created first because the view's constructor takes it.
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

// An empty path is how callers clear a kind from the scene, and it must not bring back a closed
// view.
void MainWindow::LoadIntoScene(LayerKind kind, const QString& path)
{
    // Escape closes the view; a layer shown again brings it back.
    if (!path.isEmpty()) View->show();
    switch (kind) {
    case LayerKind::Las: Scene->LoadLasFile(path); break;
    case LayerKind::Vector: Scene->LoadShapeFile(path); break;
    case LayerKind::Raster: Scene->LoadRasterFile(path); break;
    case LayerKind::Table: Scene->LoadTableFile(path); break;
    }
}

// The numbers are those of the scene's ColourMode, which ShowLayer passes back in to keep the
// current colouring for a new layer. Any other number changes nothing.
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

// The view holds copies, so this must be called again whenever the scene's range changes.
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
    // The overlap is a plan: shown at once, seen from straight above.
    if (Scene->DisplayMode == 4) {
        View->show();
        ResetViewNow();
    }
}


void MainWindow::on_actionOverlap_triggered()
{
    if (Loading) return;
    RunOverlap();
}
