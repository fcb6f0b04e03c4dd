// Helpers of the DEM and DSM dialog tests: LAS fixtures written by a small independent writer,
// and the road from the menu to a raster in the project. Tests that include it include
// "ui_CDEM.h" and "ui_CDSM.h" first (the form headers are generated for the test's own sources).
#pragma once

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../libs/interpolation/tests/LasFixture.h"
#include "TestData.h"
#include "CDEM.h"
#include "CDSM.h"
#include "ModalResponder.h"

#include <QAction>
#include <QMessageBox>

namespace surface_road {

// A 50 x 40 m terrain plot at UTM-like coordinates: ground (class 2, last of two returns) on a
// 1 m lattice, a first return 10 m above each ground point.
inline void WritePlot(const std::string& path, double x0 = 500000, double y0 = 5200000)
{
    las_fixture::Writer w(path, x0, y0, 0.01);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 50; ++c) {
            const double x = x0 + c + 0.5, y = y0 + r + 0.5, g = 100 + 0.1 * c + 0.05 * r;
            w.Add({x, y, g, 2, 2, 2});
            w.Add({x - 0.25, y, g + 10, 1, 1, 2});
        }
    w.Add({x0, y0, 100, 1, 1, 1});
    w.Add({x0 + 50, y0 + 40, 100, 1, 1, 1});
}

inline std::string Run(const std::string& command) { return ombrio_test::RunCommand(command); }

using ombrio_test::Compact;

// Drives a DEM or DSM dialog: picks every project file, sets the cell size and the method,
// presses OK.
template <class Dlg>
void Drive(Dlg* d, const QString& cell, int method)
{
    for (int i = 0; i < d->projectFiles.size(); ++i) d->ui->comboBox->setCurrentIndex(i);
    d->ui->lineEdit->setText(cell);
    d->ui->lineEdit_2->setText(cell);
    d->ui->Type->setCurrentIndex(method);
    d->ui->Ok->click();
}

// Triggers a DEM or DSM menu entry and drives the dialog that opens: every project file,
// the cell size, the method (0 IDW, 1 kriging); every question is answered Yes. Returns the
// questions asked.
inline QStringList RunFromMenu(QAction* action, const QString& cell, int method)
{
    // The tool dialog comes back into view after each box; it is driven once.
    ombrio_test::ModalResponder responder;
    bool driven = false;
    for (int i = 0; i < 8; ++i)
        responder.push([&driven, cell, method](QWidget* window) {
            if (auto* box = qobject_cast<QMessageBox*>(window)) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                else box->reject();
            } else if (!driven) {
                driven = true;
                if (auto* d = qobject_cast<CDEM*>(window)) Drive(d, cell, method);
                else if (auto* s = qobject_cast<CDSM*>(window)) Drive(s, cell, method);
            }
        });
    action->trigger();
    QStringList asked;
    for (const auto& m : responder.seen)
        if (m.className == "QMessageBox") asked << m.text;
    return asked;
}

} // namespace surface_road
