// Clip by polygon: the points of the inputs inside the polygons of a shapefile's first layer,
// for all inputs and polygons together, into one LAS file.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "BlockExtraction.h"
#include "PointToolFrame.h"

namespace Ui {
class ClipByPolygon;
}

class ClipByPolygon : public PointToolFrame {
    Q_OBJECT

public:
    QStringList ProjectVectorList; // the project's shapefiles, then those picked with AddShp
    QString ShapefilePath;         // the chosen clip shapefile; empty until one is chosen
    QString OutputPath;            // the output as the OK slot settled it

    explicit ClipByPolygon(QWidget* parent = nullptr);
    ~ClipByPolygon() override;

    void InitComboBoxes();
    void ClearInputs();

    // One polygon per feature of the shapefile's first layer, each vertex {x, y, z} as stored.
    // False when the file or its first layer cannot be opened (`openFailed`) or when a feature
    // gives no ring of at least three vertices (a point layer, a multi-part or empty feature).
    static bool ReadPolygons(const std::string& path, std::vector<std::vector<std::vector<double>>>& polygons,
                             bool& openFailed);
    // The same, each polygon followed by the interior rings (holes) of its feature.
    static bool ReadShapes(const std::string& path,
                           std::vector<std::vector<std::vector<std::vector<double>>>>& shapes, bool& openFailed);
    // The run: every input in blocks, the points of each block inside any of the shapes (an
    // outer ring and its holes) written once each, in order (one step per point per shape),
    // all into `output`. The messages are the tool's.
    static block_extraction::Result ClipShapes(std::vector<std::vector<std::vector<std::vector<double>>>>& shapes,
                                               const std::vector<std::string>& inputs, const std::string& output,
                                               CProcessBase* progress);
    // The same for polygons without holes.
    static block_extraction::Result Clip(std::vector<std::vector<std::vector<double>>>& polygons,
                                         const std::vector<std::string>& inputs, const std::string& output,
                                         CProcessBase* progress);

public slots:
    void on_comboBox_2_currentIndexChanged(int index);
    void on_AddShp_clicked();
    void on_Ok_clicked();

private:
    Ui::ClipByPolygon* ui;
};
