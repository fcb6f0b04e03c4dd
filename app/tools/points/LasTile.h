// The tile tool: one LAS file cut into tiles of a chosen width and height, written into a
// folder as <base>_<cell>.las.
#pragma once

#include "PointToolFrame.h"

#include <string>

namespace Ui {
class LasTile;
}

class LasTile : public PointToolFrame {
    Q_OBJECT

public:
    std::string input;        // the LAS file to cut, from the combo box
    double tileWidth = 0;     // metres
    double tileHeight = 0;    // metres
    std::string outputPrefix; // the output folder with "/" followed by the input's base name

    explicit LasTile(QWidget* parent = nullptr);
    ~LasTile() override;

    // The project's files into the combo box with none current, and the output field emptied.
    void InitComboBox();

    // Tiles of the grid laid over an extent: trunc(extent / size) + 1 columns and rows, in 64
    // bits; -1 when the count is no number or beyond 64 bits.
    static int64_t TileCount(double minX, double maxX, double minY, double maxY, double width, double height);

public slots:
    void on_comboBox_currentIndexChanged(int index);
    void on_AddCHM_clicked();
    void on_Ok_clicked();

protected:
    bool FolderOutput() const override { return true; }

private:
    // The output field set to the folder of the file, followed by "/".
    void OutputBeside(const QString& lasPath);
    // Tiles an earlier run left in the folder under the names this run may write.
    QStringList ExistingTiles(const QString& folder, const QString& base, int64_t tiles) const;

    Ui::LasTile* ui;
};
