// The launch slots of the tool menus. A tool whose dialog is part of the build launches it:
//     void MainWindow::on_actionDEM_triggered() { LaunchTool<CDEM, LayerKind::Las>(ClearInputs::Yes); }
// (with its header included above); the others say in the Output log that they are not built.
// The comment on each line gives the dialog class, its lists and whether ClearInputs is called.
// A dialog that lacks the member for a list it is handed, or a result list, does not compile.
#include "MainWindow.h"

#include "ANNRegression.h"
#include "Boundary.h"
#include "CanpoyCover.h"
#include "CDEM.h"
#include "CDSM.h"
#include "CHM.h"
#include "CHMSegment.h"
#include "ClipByCircleDlg.h"
#include "ClipByPolygon.h"
#include "ClipByRectangleDlg.h"
#include "DensityMetrics.h"
#include "ExcludingTheErrorPoints.h"
#include "ExtractByClass.h"
#include "ExtractByElevation.h"
#include "ExtractByIntensity.h"
#include "ExtractByReturn.h"
#include "Format_Convert.h"
#include "GAP.h"
#include "HillShade.h"
#include "LAI.h"
#include "LasFilter.h"
#include "LasNormalization.h"
#include "LasTile.h"
#include "LasToRaster.h"
#include "LasToVector.h"
#include "LinearRegression.h"
#include "Merge.h"
#include "Percentiles.h"
#include "PointCloudSegment.h"
#include "SVMRegression.h"

#include "ui_MainWindow.h"

// Qt connects a slot named on_object_triggered to the form's action of that name when the form is
// set up, so each slot name here must match its action letter for letter. A mismatch still
// compiles, but the menu entry then does nothing.
void MainWindow::on_actionFormat_Convert_triggered() { LaunchTool<Format_Convert, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionLasToVector_triggered() { LaunchTool<LasToVector, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionLasToRaster_triggered() { LaunchTool<LasToRaster, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionLAS_Merge_triggered() { LaunchTool<Merge, LayerKind::Las>(ClearInputs::Yes); }
// Unlike the tools around it, this one runs without a call of the dialog's ClearInputs.
void MainWindow::on_actionTile_triggered() { LaunchTool<LasTile, LayerKind::Las>(ClearInputs::No); }
// Two lists need two members of the matching kinds, ProjectLasList and ProjectRasterList. A dialog
// with a single projectFiles or lasList member is refused by TakesAll, because HandList would
// write both lists to that member and the second would replace the first.
void MainWindow::on_actionNormalization_triggered() { LaunchTool<LasNormalization, LayerKind::Las, LayerKind::Raster>(ClearInputs::Yes); }
void MainWindow::on_actionFilter_triggered() { LaunchTool<LasFilter, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionExcluding_the_error_point_triggered() { LaunchTool<ExcludingTheErrorPoints, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionExtract_by_Intensity_triggered() { LaunchTool<ExtractByIntensity, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionExtract_by_return_triggered() { LaunchTool<ExtractByReturn, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionExtract_by_elevation_triggered() { LaunchTool<ExtractByElevation, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionExtract_by_Class_triggered() { LaunchTool<ExtractByClass, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionLAS_Boundary_triggered() { LaunchTool<Boundary, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionClip_by_Circle_triggered() { LaunchTool<ClipByCircleDlg, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionClip_by_Rectangle_triggered() { LaunchTool<ClipByRectangleDlg, LayerKind::Las>(ClearInputs::Yes); }
// The clip takes its points from the Las list and its polygons from the Vector list, so the same
// rule of one member for each kind holds as for the normalization.
void MainWindow::on_actionClip_by_Polygon_triggered() { LaunchTool<ClipByPolygon, LayerKind::Las, LayerKind::Vector>(ClearInputs::Yes); }
void MainWindow::on_actionDEM_triggered() { LaunchTool<CDEM, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionDSM_triggered() { LaunchTool<CDSM, LayerKind::Las>(ClearInputs::Yes); }
// Gets the Raster list in place of the Las list. HandList puts it in projectFiles or lasList if
// the dialog has one of these, whatever the kind, and otherwise in ProjectRasterList.
void MainWindow::on_actionCHM_triggered() { LaunchTool<CHM, LayerKind::Raster>(ClearInputs::No); }
// Takes a raster list and skips ClearInputs, like the CHM tool above.
void MainWindow::on_actionGenerate_HillShade_triggered() { LaunchTool<HillShade, LayerKind::Raster>(ClearInputs::No); }
void MainWindow::on_actionDensity_Metrics_triggered() { LaunchTool<DensityMetrics, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionPercentiles_triggered() { LaunchTool<Percentiles, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionCanpoy_Cover_triggered() { LaunchTool<CanpoyCover, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionLAI_triggered() { LaunchTool<LAI, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionGAP_triggered() { LaunchTool<GAP, LayerKind::Las>(ClearInputs::Yes); }
// The slot follows the action's name, with its _2 ending, while the template argument alone
// decides which dialog opens; the two need not resemble each other.
void MainWindow::on_actionCrownRaster_2_triggered() { LaunchTool<CHMSegment, LayerKind::Raster>(ClearInputs::No); }
void MainWindow::on_actionPoint_Cloud_Segmentation_2_triggered() { LaunchTool<PointCloudSegment, LayerKind::Las>(ClearInputs::Yes); }
// The three regression tools are handed the Las list only; a dialog that is to offer rasters or
// tables as well needs a further LayerKind here and a member to take it.
void MainWindow::on_actionLinear_Regression_triggered() { LaunchTool<LinearRegression, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionSupport_Vector_Regression_triggered() { LaunchTool<SVMRegression, LayerKind::Las>(ClearInputs::Yes); }
void MainWindow::on_actionArtificial_Neural_Network_triggered() { LaunchTool<ANNRegression, LayerKind::Las>(ClearInputs::Yes); }
