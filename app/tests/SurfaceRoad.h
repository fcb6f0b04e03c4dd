// Helpers of the DEM and DSM dialog tests: LAS fixtures written by the independent test writer,
// and the road from the menu to a raster in the project.
#pragma once

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LasFileWriter.h"
#include "TestData.h"
#include "ToolDialogDriver.h"

#include <QAction>
#include <QMessageBox>

namespace surface_road {

// A 50 x 40 m terrain plot at UTM-like coordinates: ground (class 2, last of two returns) on a
// 1 m lattice, a first return 10 m above each ground point.
inline void WritePlot(const std::string& path, double x0 = 500000, double y0 = 5200000)
{
    using ombrio_test::LasPoint;
    std::vector<OmbrioIO::PointCloud> points;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 50; ++c) {
            const double x = x0 + c + 0.5, y = y0 + r + 0.5, g = 100 + 0.1 * c + 0.05 * r;
            points.push_back(LasPoint(x, y, g, 2, 2, 2));
            points.push_back(LasPoint(x - 0.25, y, g + 10, 1, 1, 2));
        }
    points.push_back(LasPoint(x0, y0, 100, 1, 1, 1));
    points.push_back(LasPoint(x0 + 50, y0 + 40, 100, 1, 1, 1));
    ombrio_test::WriteLasFile(path, points, ombrio_test::LasLayout().Offset(x0, y0).Scale(0.01));
}

inline std::string Run(const std::string& command) { return ombrio_test::RunCommand(command); }

using ombrio_test::Compact;

// Triggers a DEM or DSM menu entry and drives the dialog that opens: every project file,
// the cell size, the method (0 IDW, 1 kriging); every question is answered Yes. Returns the
// questions asked.
inline QStringList RunFromMenu(QAction* action, const QString& cell, int method)
{
    ombrio_test::ToolDialogDriver driver;
    driver.Do([](QDialog* d) {
        auto* combo = d->findChild<QComboBox*>("comboBox");
        for (int i = 0, n = combo->count(); i < n; ++i) combo->setCurrentIndex(i);
    });
    driver.Set("lineEdit", cell).Set("lineEdit_2", cell).Do([method](QDialog* d) {
        d->findChild<QComboBox*>("Type")->setCurrentIndex(method);
    });
    driver.RunFromMenu(action);
    return driver.Messages();
}

} // namespace surface_road
