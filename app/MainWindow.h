// The program's main window: the project, its layer tree, the docks, the 3D view and the
// tool menus.
#pragma once

#include "ToolLaunch.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>

class GLWidget;
class ScenceControl;
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QTreeWidgetItem;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    // As above, with the command line given (its first element is the program).
    MainWindow(QWidget* parent, const QStringList& arguments);
    ~MainWindow() override;

    std::optional<QPoint> MenuPos;
    bool IsModified;
    QString ProjectFile;
    QStringList LasList;
    QStringList VectorList;
    QStringList RasterList;
    QStringList TableList;
    GLWidget* View;
    ScenceControl* Scene;
    QAction* HeightColourAction;
    QAction* IntensityColourAction;
    QAction* ClassColourAction;
    QAction* ReturnColourAction;
    QAction* RgbColourAction;
    QAction* IdColourAction;
    int NavigationTool;
    Ui::MainWindow* ui;

    // Project.
    void InitLayerTree();
    void AddFiles(QStringList files);
    void ShowLayer(LayerKind kind, const QString& path);
    bool ShowLayerProperties(QString path);
    void UpdateParentCheckState(QTreeWidgetItem* item);
    bool SaveProject(QString path);
    void OpenProject(QString path);
    bool MaybeSave();
    void ClearLayerTree();

    // The kind a file's suffix names: "las", "shp" or "csv" anywhere in it, else a raster.
    static LayerKind KindOfFile(const QString& path);
    QStringList& ListOf(LayerKind kind);
    QTreeWidgetItem* GroupItem(LayerKind kind) const;

    // Runs one tool dialog: hands it copies of the project lists (in the order given),
    // fills its combo boxes, clears its inputs where asked, hands the regression tools the
    // Output log, runs it, and adds an accepted run's results to the project.
    template <class Dlg, LayerKind... Lists>
    void LaunchTool(ClearInputs clear);

    // The slot of a tool whose dialog is not part of this build says so in the Output log.
    void ToolNotBuilt(const QAction* action);

    QTextEdit* OutputLog() const;

    // The toolbar-only actions, by their text; null for an unknown text.
    QAction* ToolbarAction(const QString& text) const;

public slots:
    // Windows menu and docks.
    void on_actionStandard_triggered(bool checked);
    void on_actionTools_triggered(bool checked);
    void on_actionLAS_Dataset_triggered(bool checked);
    void on_actionProject_triggered(bool checked);
    void on_actionProperties_triggered(bool checked);
    void on_actionOutput_triggered(bool checked);
    void on_Project_visibilityChanged(bool visible);
    void on_Properties_visibilityChanged(bool visible);
    void on_Output_visibilityChanged(bool visible);
    void on_Standard_visibilityChanged(bool visible);
    void on_Tools_visibilityChanged(bool visible);
    void on_actionExit_triggered();
    void on_actionAbout_triggered();
    void on_actionView_Help_triggered();

    // Toolbar buttons.
    void isAddDataClick();
    void isMove();
    void isZoomIn();
    void isZoomOut();
    void isPan();
    void isFullExcent();
    void isHelp();
    void isHClick();
    void isIClick();
    void isClassClick();
    void isRClick();
    void isRGBClick();
    void isIDClick();

    // File menu.
    void on_actionNew_triggered();
    void on_actionOpen_triggered();
    void on_actionSave_triggered();
    void on_actionSave_as_triggered();
    void on_actionAdd_LAS_File_triggered();
    void on_actionAdd_Vector_File_triggered();
    void on_actionAdd_Raster_File_triggered();
    void on_actionAdd_Table_File_triggered();

    // Layer tree.
    void treeItemChanged(QTreeWidgetItem* item, int column);
    void treeItemClicked(QTreeWidgetItem* item, int column);
    void on_treeWidget_customContextMenuRequested(QPoint pos);
    void Remove();
    void RemoveAll();
    void TableAttribute();

    // Tools.
    void on_actionFormat_Convert_triggered();
    void on_actionLasToVector_triggered();
    void on_actionLasToRaster_triggered();
    void on_actionLAS_Boundary_triggered();
    void on_actionLAS_Merge_triggered();
    void on_actionTile_triggered();
    void on_actionNormalization_triggered();
    void on_actionFilter_triggered();
    void on_actionExcluding_the_error_point_triggered();
    void on_actionClip_by_Circle_triggered();
    void on_actionClip_by_Rectangle_triggered();
    void on_actionClip_by_Polygon_triggered();
    void on_actionExtract_by_Intensity_triggered();
    void on_actionExtract_by_return_triggered();
    void on_actionExtract_by_elevation_triggered();
    void on_actionExtract_by_Class_triggered();
    void on_actionDEM_triggered();
    void on_actionDSM_triggered();
    void on_actionCHM_triggered();
    void on_actionGenerate_HillShade_triggered();
    void on_actionDensity_Metrics_triggered();
    void on_actionPercentiles_triggered();
    void on_actionCanpoy_Cover_triggered();
    void on_actionLAI_triggered();
    void on_actionGAP_triggered();
    void on_actionCrownRaster_2_triggered();
    void on_actionPoint_Cloud_Segmentation_2_triggered();
    void on_actionLinear_Regression_triggered();
    void on_actionSupport_Vector_Regression_triggered();
    void on_actionArtificial_Neural_Network_triggered();
    void on_actionOverlap_triggered();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddOneFile(LayerKind kind, const QString& path);
    QTreeWidgetItem* NewLayerItem(LayerKind kind, const QString& name);
    void AddFilesOfKind(LayerKind kind, const QString& filter);
    // The files that are not in the project yet, each once.
    QStringList NotInProject(const QStringList& files);
    QString ChooseProjectFile(const QString& title);
    void SetColourActionsEnabled(bool enabled);
    void ClearProperties();
    bool PropertiesShow(const QString& path) const;
    int LayerIndex(QTreeWidgetItem* item, LayerKind* kind) const;
    void Log(const QString& line);
    void ApplyCommandLine(QStringList arguments);
    void SetNavigation(bool zoomIn, bool zoomOut, bool pan, bool fit);

    // The only place that touches the 3D view and the scene model.
    void CreateViewAndScene(QLabel* toolLabel, QLabel* coordinateLabel);
    void SetViewNavigation(bool zoomIn, bool zoomOut, bool pan, bool fit);
    void FitViewNow();
    void ResetViewNow();
    void SetLegendOn(bool on);
    void LoadIntoScene(LayerKind kind, const QString& path);
    void MarkMissing(QTreeWidgetItem* item, const QString& path);
    void ColourScene(int mode);
    int SceneColourMode() const;
    void CopyLegendRange();
    void SetViewUpdates(bool enabled);
    void RunOverlap();

    QList<QAction*> ToolbarActions;
    bool Loading = false; // a point layer is loading: input is held off
    bool LogFollows = true; // the Output log's view is at its newest line and follows new ones
};

template <class Dlg, LayerKind... Lists>
void MainWindow::LaunchTool(ClearInputs clear)
{
    static_assert(tool_launch::TakesAll<Dlg, Lists...>(),
                  "the dialog has no member for a project list it is handed");
    static_assert(tool_launch::HasResults<Dlg>(), "the dialog has no result list");
    if (Loading) return;
    std::unique_ptr<Dlg> dlg(new Dlg(nullptr));
    for (LayerKind kind : {Lists...}) tool_launch::HandList(*dlg, kind, QStringList(ListOf(kind)));
    tool_launch::FillComboBoxes(*dlg);
    if (clear == ClearInputs::Yes) dlg->ClearInputs();
    tool_launch::HandOutputLog(*dlg, OutputLog());
    const int result = dlg->exec();
    if (result == 0) return;
    const QStringList results = tool_launch::Results(*dlg);
    dlg.reset(); // nothing of a finished tool stays open
    // A run that wrote over a file of the project does not list it a second time.
    AddFiles(NotInProject(results));
}
