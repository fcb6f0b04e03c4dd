// What the regression dialog tests share: the three dialogs as a table, launched as the main
// window launches them, widgets by object name, and a small synthetic stand with its plot table.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ANNRegression.h"
#include "LasFileWriter.h"
#include "LinearRegression.h"
#include "QStringPrinter.h"
#include "SVMRegression.h"


namespace regression_test {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// A dialog as the launcher leaves it before exec().
template <class Dlg>
std::unique_ptr<RegressionDialogFrame> Launched(const QStringList& project)
{
    auto d = std::make_unique<Dlg>(nullptr);
    d->lasList = project;
    d->InitComboBox();
    d->ClearInputs();
    return d;
}

struct Kind {
    const char* cls;
    const char* title;
    std::function<std::unique_ptr<RegressionDialogFrame>(const QStringList&)> launch;
    std::array<const char*, 6> boxes; // group check boxes in form order
    const char* mapName;              // default map (enter method for the linear dialog)
};

inline const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"ANNRegression", "Artificial Neural Network Regression", Launched<ANNRegression>,
         {"NormaSta", "Density", "Percentiles", "LAI", "GAP", "CanpoyCover"}, "AnnRegression.tif"},
        {"LinearRegression", "Linear Regression", Launched<LinearRegression>,
         {"Norma_Sta_checkBox", "Percentiles_checkBox", "Density_checkBox", "LAI_checkBox", "GAP_Fraction_checkBox",
          "Canpoycover_checkBox"},
         "LinearRegression.tif"},
        {"SVMRegression", "Support Vector Regression", Launched<SVMRegression>,
         {"Norma_Sta_checkBox", "Percentiles_checkBox", "Density_checkBox", "LAI_checkBox", "GAP_Fraction_checkBox",
          "Canpoycover_checkBox"},
         "Support Vector Regression.tif"},
    };
    return kinds;
}

// A child widget by object name; fails the test when it is missing.
template <class W>
W* Child(const QObject* parent, const char* name)
{
    W* w = parent->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << "no " << name << " in " << parent->objectName().toStdString();
    return w;
}

// A 60 x 60 m stand at (500000, 4000000): a 1 m lattice of ground points and, every 2 m,
// a canopy return whose height grows from west to east, so plot metrics vary across it.
inline std::vector<OmbrioIO::PointCloud> Stand(double maxZ = 0)
{
    std::vector<OmbrioIO::PointCloud> pts;
    const double x0 = 500000, y0 = 4000000;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 60; ++j) {
            const double x = x0 + i + 0.5, y = y0 + j + 0.5;
            pts.push_back(ombrio_test::LasPoint(x, y, 0.1 * ((i + j) % 3), 2));
            if (i % 2 == 0 && j % 2 == 0) {
                const double h = 5 + 0.4 * i + 2 * std::sin(j * 0.3);
                pts.push_back(ombrio_test::LasPoint(x + 0.25, y + 0.25, h, 1, 1, 2));
                pts.back().scanAngleRank = int8_t((i % 7) - 3);
            }
        }
    if (maxZ > 0) pts.push_back(ombrio_test::LasPoint(x0 + 30, y0 + 30, maxZ, 1));
    return pts;
}

inline bool WriteStand(const std::string& path, double maxZ = 0)
{
    return ombrio_test::WriteLasFile(path, Stand(maxZ), ombrio_test::LasLayout().Offset(500000, 4000000).Scale(0.001));
}

// Plot table over the stand: `rows` plots of radius up to 5 m inside it; the value follows the
// canopy height of the plot's column, so every model finds a relation.
inline bool WritePlotTable(const QString& path, int rows, const char* lineEnd = "\n")
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QTextStream out(&f);
    out << "X,Y,Plot,Volume" << lineEnd;
    for (int k = 0; k < rows; ++k) {
        const double x = 500000 + 6 + (k % 8) * 6.5, y = 4000000 + 6 + (k / 8) * 9.5;
        out << QString::number(x, 'f', 2) << "," << QString::number(y, 'f', 2) << "," << k << ","
            << QString::number(40 + 3 * (x - 500000) + (k % 3), 'f', 1) << lineEnd;
    }
    return true;
}

} // namespace regression_test
