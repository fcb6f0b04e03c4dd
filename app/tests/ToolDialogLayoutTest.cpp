// Every tool dialog as it opens at this machine's fonts: no label or button is drawn narrower
// than its text needs, and the CHM tool's path boxes are wide enough to tell two paths apart.
// With OMBRIO_SCREENSHOT_DIR set, each dialog is saved there as <class>.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTextDocument>

#include <functional>
#include <memory>

#include "ANNRegression.h"
#include "Boundary.h"
#include "CDEM.h"
#include "CDSM.h"
#include "CHM.h"
#include "CHMSegment.h"
#include "CanpoyCover.h"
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
#include "Overlap.h"
#include "Percentiles.h"
#include "PointCloudSegment.h"
#include "SVMRegression.h"

namespace {

using Make = std::function<std::unique_ptr<QDialog>()>;

// Returns a maker instead of a dialog because kDialogs is filled before main runs, when there is
// no QApplication yet and a widget cannot be constructed.
template <class Dlg>
Make Of()
{
    return [] { return std::unique_ptr<QDialog>(new Dlg(nullptr)); };
}

// The text names the dialog in a failure's trace and is the file name of its screenshot, so it has
// to be unique. A dialog is checked only if it is listed here.
const std::pair<const char*, Make> kDialogs[] = {
    {"Boundary", Of<Boundary>()},
    {"ClipByCircleDlg", Of<ClipByCircleDlg>()},
    {"ClipByPolygon", Of<ClipByPolygon>()},
    {"ClipByRectangleDlg", Of<ClipByRectangleDlg>()},
    {"ExcludingTheErrorPoints", Of<ExcludingTheErrorPoints>()},
    {"ExtractByClass", Of<ExtractByClass>()},
    {"ExtractByElevation", Of<ExtractByElevation>()},
    {"ExtractByIntensity", Of<ExtractByIntensity>()},
    {"ExtractByReturn", Of<ExtractByReturn>()},
    {"Format_Convert", Of<Format_Convert>()},
    {"LasFilter", Of<LasFilter>()},
    {"LasNormalization", Of<LasNormalization>()},
    {"LasTile", Of<LasTile>()},
    {"LasToRaster", Of<LasToRaster>()},
    {"LasToVector", Of<LasToVector>()},
    {"Merge", Of<Merge>()},
    {"CDEM", Of<CDEM>()},
    {"CDSM", Of<CDSM>()},
    {"CHM", Of<CHM>()},
    {"CHMSegment", Of<CHMSegment>()},
    {"CanpoyCover", Of<CanpoyCover>()},
    {"DensityMetrics", Of<DensityMetrics>()},
    {"GAP", Of<GAP>()},
    {"HillShade", Of<HillShade>()},
    {"LAI", Of<LAI>()},
    {"Overlap", Of<Overlap>()},
    {"Percentiles", Of<Percentiles>()},
    {"PointCloudSegment", Of<PointCloudSegment>()},
    {"ANNRegression", Of<ANNRegression>()},
    {"LinearRegression", Of<LinearRegression>()},
    {"SVMRegression", Of<SVMRegression>()},
};

TEST(ToolDialogLayout, NoLabelOrButtonIsCutAtThisMachinesFonts)
{
    // An unset and an empty variable both give an empty array, and either turns the screenshots
    // off.
    const QByteArray shots = qgetenv("OMBRIO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) QDir().mkpath(QString::fromLocal8Bit(shots));
    for (const auto& entry : kDialogs) {
        SCOPED_TRACE(entry.first);
        std::unique_ptr<QDialog> d = entry.second();
        // show() returns at once, unlike exec(), so the loop can measure the dialog; the events
        // processed next let the layout give the widgets their final widths.
        d->show();
        QApplication::processEvents();
        for (QLabel* label : d->findChildren<QLabel*>()) {
            // A wrapped label may break its text over several lines, so the width of the text on
            // one line is no measure for it.
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
            // The contents rectangle still includes the label's margin, so it is added on both
            // sides: a text of 80 pixels with a margin of 2 needs 84.
            int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
            // Measured as plain text, the tags would count as visible characters. The document
            // lays the text out as it is drawn, in the label's font, with its own default margin
            // removed so that only the label's is added.
            if (Qt::mightBeRichText(label->text())) {
                QTextDocument doc;
                doc.setDefaultFont(label->font());
                doc.setDocumentMargin(0);
                doc.setHtml(label->text());
                needed = static_cast<int>(doc.idealWidth()) + 2 * label->margin();
            }
            EXPECT_GE(label->contentsRect().width(), needed)
                << "label " << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
        }
        for (QAbstractButton* button : d->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()) continue;
            const int needed = button->fontMetrics().horizontalAdvance(button->text());
            // Strictly greater, unlike the labels: a button exactly as wide as its text would have
            // no room left for its border.
            EXPECT_GT(button->width(), needed) << "button " << button->objectName().toStdString();
        }
        // The picture is taken after the checks, which do not stop the test, so a dialog that
        // fails them is saved too.
        if (!shots.isEmpty()) d->grab().save(QString::fromLocal8Bit(shots) + "/" + entry.first + ".png");
        d->close();
    }
}

TEST(ToolDialogLayout, ChmPathBoxesShowLongPaths)
{
    CHM d(nullptr);
    d.show();
    QApplication::processEvents();
    const QString path = "/home/forest/survey/2024/block_07/rasters/Topography_GenerateDSM.tif";
    for (const char* name : {"DSMLine", "DEMLine"}) {
        auto* box = d.findChild<QComboBox*>(name);
        // This has to be an ASSERT, since the next line uses the pointer.
        ASSERT_NE(box, nullptr) << name;
        // The whole path has to fit, because long paths often share their folders and differ only
        // at the end.
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(path)) << name;
    }
}

} // namespace
