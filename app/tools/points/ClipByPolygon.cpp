/*
 * Clips LAS points with the polygons of a shapefile. The OK slot settles the output, reads the
 * polygons through ReadShapes and passes them to ClipShapes, which runs a block extraction with a
 * selection callback. A shape is a list of rings, the outer ring first and its holes after it, and
 * both the box test and the cut rely on that order. ShapefilePath links the combo box and the file
 * button to the run.
 */
#include "ClipByPolygon.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>
#include <limits>
#include <memory>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "BlockExtraction.h"
#include "CProcessDlg.h"
#include "LastDirectory.h"
#include "PointOps.h"
#include "ShpIO.h"
#include "ToolFrame.h"

#include "ui_ClipByPolygon.h"

namespace {

// Whether the first layer of a shapefile opens and holds no feature at all.
bool LayerIsEmpty(const QString& path)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(tool_frame::Narrow(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    // A file that does not open, or has no layer, gives a null layer and so false, which leaves
    // the caller with its general read failure message.
    OGRLayer* layer = ds && ds->GetLayerCount() > 0 ? ds->GetLayer(0) : nullptr;
    return layer && layer->GetFeatureCount() == 0;
}

} // namespace

using OmbrioIO::PointCloud;
using Polygon = std::vector<std::vector<double>>;

namespace {
ToolDialog::Settings PolygonSettings()
{
    ToolDialog::Settings s;
    s.title = "Clip by Polygon";
    s.suffix = "_ClipByPolygon.las";
    s.extension = ".las";
    s.outputFilter = "LAS File(*.las)";
    s.defaultFromLast = true;
    return s;
}

struct Bounds {
    // The limits start inverted so that the first Add sets both: adding (5, 7) gives 5 to 5 and 7
    // to 7. With no points added, the maximum stays below any minimum, and ClipShapes then skips
    // the shapes.
    double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
    double minY = std::numeric_limits<double>::max(), maxY = std::numeric_limits<double>::lowest();
    void Add(double x, double y)
    {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};
} // namespace

ClipByPolygon::ClipByPolygon(QWidget* parent) : PointToolFrame(parent, PolygonSettings()), ui(new Ui::ClipByPolygon)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
}

ClipByPolygon::~ClipByPolygon() { delete ui; }

void ClipByPolygon::InitComboBoxes()
{
    InitComboBox();
    if (ProjectVectorList.isEmpty()) return;
    ui->comboBox_2->addItems(ProjectVectorList);
    ui->comboBox_2->setCurrentIndex(-1);
}

void ClipByPolygon::ClearInputs()
{
    PointToolFrame::ClearInputs();
    ShapefilePath.clear();
}

void ClipByPolygon::on_comboBox_2_currentIndexChanged(int index)
{
    if (index >= 0 && index < ProjectVectorList.size()) ShapefilePath = ProjectVectorList[index];
}

void ClipByPolygon::on_AddShp_clicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open File"), LastDirectory, tr("ESRI Shp File(*.shp)"));
    if (path.isEmpty()) return;
    LastDirectory = QFileInfo(path).absolutePath();
    ShapefilePath = path;
    // The list must grow before the combo box does. Selecting the new row runs
    // on_comboBox_2_currentIndexChanged, which looks the path up by row and ignores a row the list
    // does not have yet.
    ProjectVectorList.append(path);
    ui->comboBox_2->addItem(path);
    ui->comboBox_2->setCurrentIndex(ui->comboBox_2->count() - 1);
}

bool ClipByPolygon::ReadPolygons(const std::string& path, std::vector<Polygon>& polygons, bool& openFailed)
{
    polygons.clear();
    OmbrioIO::CShpIO shp;
    // Set ahead of the other exits, so a false return with openFailed still false means the file
    // opened but its contents cannot be used.
    openFailed = !shp.LoadFile(path);
    if (openFailed) return false;
    if (!shp.GetLayerData(shp.GetLayerByIndex(0))) return false;
    // A feature the record holds no ring for (points, several parts, no geometry) cannot clip.
    if (shp.featureCount <= 0 || shp.geometryKind == OmbrioIO::ShpPoint || !shp.vertexCounts || !shp.vertexX ||
        !shp.vertexY || !shp.vertexZ)
        return false;
    polygons.resize(static_cast<size_t>(shp.featureCount));
    for (int i = 0; i < shp.featureCount; ++i) {
        const unsigned int n = shp.vertexCounts[i];
        // This test must come before the closing check, which reads element n - 1: with n = 0 the
        // unsigned subtraction would wrap. One unusable feature refuses the whole file, and
        // polygons may then be partly filled.
        if (n < 3 || !shp.vertexX[i] || !shp.vertexY[i] || !shp.vertexZ[i]) return false;
        // A closed ring repeats its first vertex: a ring of A, B, A has two vertices.
        const bool closed = shp.vertexX[i][0] == shp.vertexX[i][n - 1] && shp.vertexY[i][0] == shp.vertexY[i][n - 1];
        // A, B, C, A has n = 4 and is closed, so 3 vertices remain and it passes. The closing
        // vertex is still copied below.
        if (n - (closed ? 1 : 0) < 3) return false;
        Polygon& poly = polygons[static_cast<size_t>(i)];
        poly.reserve(n);
        for (unsigned int k = 0; k < n; ++k) poly.push_back({shp.vertexX[i][k], shp.vertexY[i][k], shp.vertexZ[i][k]});
    }
    return true;
}

bool ClipByPolygon::ReadShapes(const std::string& path, std::vector<std::vector<Polygon>>& shapes, bool& openFailed)
{
    shapes.clear();
    std::vector<Polygon> polygons;
    if (!ReadPolygons(path, polygons, openFailed)) return false;
    shapes.resize(polygons.size());
    // Feature i becomes shapes[i] with its outer ring at index 0, so holes can simply be appended.
    for (size_t i = 0; i < polygons.size(); ++i) shapes[i].push_back(std::move(polygons[i]));
    // The holes of each polygon feature, in the order of the features read above.
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer* layer = ds ? ds->GetLayer(0) : nullptr;
    if (!layer) return false;
    for (size_t i = 0; i < shapes.size(); ++i) {
        // Feature ids of a shapefile count from 0 in record order, which pairs feature i with
        // shapes[i]. GetFeature hands over ownership, so the deleter releases the feature on each
        // pass, including the continue below.
        std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)> f(layer->GetFeature(GIntBig(i)),
                                                                             &OGRFeature::DestroyFeature);
        const OGRGeometry* g = f ? f->GetGeometryRef() : nullptr;
        // wkbFlatten drops the Z and M flags, so a polygon with heights also matches. Other
        // geometries keep the outer ring alone.
        if (!g || wkbFlatten(g->getGeometryType()) != wkbPolygon) continue;
        const OGRPolygon* poly = g->toPolygon();
        for (int r = 0; r < poly->getNumInteriorRings(); ++r) {
            const OGRLinearRing* ring = poly->getInteriorRing(r);
            Polygon hole;
            // The ring belongs to the feature, which is destroyed at the end of this pass, so its
            // coordinates are copied out.
            for (int k = 0; k < ring->getNumPoints(); ++k) hole.push_back({ring->getX(k), ring->getY(k), ring->getZ(k)});
            if (hole.size() >= 3) shapes[i].push_back(std::move(hole));
        }
    }
    return true;
}

block_extraction::Result ClipByPolygon::Clip(std::vector<Polygon>& polygons, const std::vector<std::string>& inputs,
                                             const std::string& output, CProcessBase* progress)
{
    // Each polygon is copied into a shape of one ring, that is, without holes; the caller's
    // polygons stay as they were.
    std::vector<std::vector<Polygon>> shapes(polygons.size());
    for (size_t i = 0; i < polygons.size(); ++i) shapes[i].push_back(polygons[i]);
    return ClipShapes(shapes, inputs, output, progress);
}

block_extraction::Result ClipByPolygon::ClipShapes(std::vector<std::vector<Polygon>>& shapes,
                                                   const std::vector<std::string>& inputs, const std::string& output,
                                                   CProcessBase* progress)
{
    std::vector<Bounds> bounds(shapes.size());
    // The outer ring alone sets the box, since holes lie within it. Each shape must therefore have
    // at least one ring, or front() is undefined.
    for (size_t k = 0; k < shapes.size(); ++k)
        for (const std::vector<double>& v : shapes[k].front()) bounds[k].Add(v[0], v[1]);

    C_PointOps ops;
    block_extraction::Settings s;
    s.title = "Clip by Polygon";
    s.mode = block_extraction::OutputMode::Single;
    // Progress counts each point once per shape: 3 shapes and a block of 1000 points make 3000
    // steps.
    s.stepsPerPoint = static_cast<int64_t>(shapes.size());
    s.stopWhenStartRefused = true;
    s.setMessage = false;
    s.releaseBuffers = false;
    s.finishWhenEmpty = false;
    s.readFailure = "Read the LAS file failed!";
    s.emptyMessage = "The input Polygon no point!";
    std::vector<std::vector<Polygon>> near;
    // The callback holds bounds, shapes, near and ops by reference, so it must not be used after
    // this function returns.
    s.select = [&](std::vector<PointCloud>& block, std::vector<int>&, std::vector<PointCloud>& picked,
                   CProcessBase* steps) {
        Bounds box;
        for (const PointCloud& p : block) box.Add(p.x, p.y);
        near.clear();
        for (size_t k = 0; k < shapes.size(); ++k) {
            const Bounds& b = bounds[k];
            // The cut keeps only points strictly inside a polygon's box: a polygon whose box
            // misses the block's takes its steps at once.
            if (box.maxX <= b.minX || box.minX >= b.maxX || box.maxY <= b.minY || box.minY >= b.maxY) {
                // A skipped shape still owes one step per point, or the bar would fall behind the
                // total. For example, a block spanning x 0 to 10 misses a polygon spanning 10 to
                // 20, because a point at x = 10 is on the edge and not strictly inside. A false
                // SetPos ends the selection.
                steps->StepCount += static_cast<int>(block.size());
                if (!steps->SetPos(steps->StepCount / steps->StepTotal / steps->PartCount + steps->PartOffset))
                    return false;
                continue;
            }
            // If no shape gets here, the callback succeeds with nothing picked, so a block away
            // from the polygons does not stop the run.
            near.push_back(shapes[k]);
        }
        // Each point inside the union of the polygons is kept once.
        return near.empty() || ops.ShapesCut(block, near, picked, steps);
    };

    return block_extraction::RunBlockExtraction(s, inputs, output, progress);
}

void ClipByPolygon::on_Ok_clicked()
{
    OutputPath = ui->textEdit->text();
    if (!StartRun() || !CheckOutput()) return;
    OutputPath = ui->textEdit->text();
    // The output takes the first input's header: the others must fit it whole.
    if (!RefuseExternalWaveforms(Inputs()) || !RefuseLossyInputs(tr("clipped with the first file")) ||
        !ConfirmReplace())
        return;

    std::vector<std::vector<Polygon>> shapes;
    bool openFailed = false;
    // The shapes are read before the progress dialog exists, so these failures have no dialog to
    // close. The open failure is tested first; LayerIsEmpty opens the file again just to choose
    // the wording.
    if (!ReadShapes(tool_frame::Narrow(ShapefilePath), shapes, openFailed)) {
        if (openFailed)
            Warn(tr("Open the SHP file failed!"));
        else if (LayerIsEmpty(ShapefilePath))
            Warn(tr("The layer of %1 holds no polygon: there is nothing to clip with.")
                     .arg(QDir::toNativeSeparators(ShapefilePath)));
        else
            Warn(tr("Read the SHP file failed!"));
        return;
    }
    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->show();
    const block_extraction::Result r =
        ClipShapes(shapes, tool_frame::Narrow(Inputs()), tool_frame::Narrow(OutputPath), progress);
    // A failure is shown over the progress dialog, which closes afterwards.
    if (r.kind == block_extraction::Result::NothingFound || r.kind == block_extraction::Result::Failed)
        Warn(tr(r.message.c_str()));
    progress->close();
    // Other outcomes hand nothing back; those that are neither NothingFound nor Failed also close
    // without a warning.
    if (r.kind == block_extraction::Result::Written) HandBack({OutputPath});
}
