// Failure messages that name their cause, and the order of a failure: the warning is shown
// while the run's progress dialog is still open, then the progress dialog closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "CDEM.h"
#include "CHMSegment.h"
#include "CProcessDlg.h"
#include "CanpoyCover.h"
#include "DensityMetrics.h"
#include "LasFileWriter.h"
#include "ModalResponder.h"
#include "PointCloudSegment.h"
#include "QStringPrinter.h"
#include "SurfaceRoad.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// What a message box saw: its text, and whether a progress dialog was open behind it.
struct Box {
    QString text;
    bool progressOpen = false;
};

// Answers every message box with `button`, noting it.
ModalResponder::Handler Note(std::vector<Box>& boxes, QMessageBox::StandardButton button)
{
    return [&boxes, button](QWidget* w) {
        Box b;
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box) b.text = box->text();
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* p = qobject_cast<CProcessDlg*>(widget)) b.progressOpen = b.progressOpen || p->isVisible();
        boxes.push_back(b);
        if (box && box->button(button)) box->button(button)->click();
        else if (box) box->reject();
        else if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
}

class ToolFailureMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "out");
        ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file("empty.las"), {}, ombrio_test::LasLayout()));
        surface_road::WritePlot(dir.file("plot.las"));
        std::ofstream(dir.file("broken.las")) << "not a LAS file";
        std::ofstream(dir.file("broken.tif")) << "not a raster";
    }

public:
    QString Path(const char* name) const { return Q(dir.file(name)); }

protected:
    ombrio_test::TempDir dir;
};

// A tool dialog with its project files, its inputs picked in the combo box and its output set.
template <class Dlg>
std::unique_ptr<QDialog> Ready(const QStringList& inputs, const QString& output)
{
    auto d = std::make_unique<Dlg>(nullptr);
    d->projectFiles = inputs;
    d->InitComboBox();
    d->ClearInputs();
    auto* combo = d->template findChild<QComboBox*>("comboBox");
    for (int i = 0; i < inputs.size(); ++i) combo->setCurrentIndex(i);
    auto* out = d->template findChild<QLineEdit*>("textEdit");
    if (!out) out = d->template findChild<QLineEdit*>("textEdit_2");
    out->setText(output);
    return d;
}

TEST_F(ToolFailureMessages, FailuresNameTheirCauseAndComeBeforeTheProgressCloses)
{
    const QString noPoints = "The " + QDir::toNativeSeparators(Path("empty.las")) + " file has no points!";
    const struct {
        const char* name;
        std::function<std::unique_ptr<QDialog>(const ToolFailureMessages&)> make;
        QString last;            // the last message box
        bool progressOpen;       // the progress dialog is open behind it
        int boxes;               // message boxes in all
    } cases[] = {
        {"DEM from a file without points",
         [](const ToolFailureMessages& f) { return Ready<CDEM>({f.Path("empty.las")}, f.Path("out/dem.tif")); },
         noPoints, false, 1},
        {"DEM from a file that cannot be opened: no question first",
         [](const ToolFailureMessages& f) { return Ready<CDEM>({f.Path("broken.las")}, f.Path("out/dem.tif")); },
         "The 1th file can't been opened!", false, 1},
        {"canopy cover from a file without points",
         [](const ToolFailureMessages& f) { return Ready<CanpoyCover>({f.Path("empty.las")}, f.Path("out/cover.tif")); },
         noPoints, true, 1},
        {"canopy cover from a file that cannot be opened",
         [](const ToolFailureMessages& f) { return Ready<CanpoyCover>({f.Path("broken.las")}, f.Path("out/cover.tif")); },
         "Open LAS file failed!", true, 1},
        {"elevation metrics from a file without points",
         [](const ToolFailureMessages& f) { return Ready<DensityMetrics>({f.Path("empty.las")}, f.Path("out/m.csv")); },
         noPoints, true, 1},
        {"point segmentation from a file without points",
         [](const ToolFailureMessages& f) { return Ready<PointCloudSegment>({f.Path("empty.las")}, f.Path("out/pcs.csv")); },
         noPoints, true, 1},
        {"CHM segmentation of a raster that cannot be opened",
         [](const ToolFailureMessages& f) { return Ready<CHMSegment>({f.Path("broken.tif")}, f.Path("out/trees.csv")); },
         "Open raster file failed!", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = c.make(*this);
        std::vector<Box> boxes;
        ModalResponder responder;
        for (int i = 0; i < 4; ++i) responder.push(Note(boxes, QMessageBox::Ok));
        d->findChild<QPushButton*>("Ok")->click();
        ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
        EXPECT_EQ(boxes.back().text, c.last);
        EXPECT_EQ(boxes.back().progressOpen, c.progressOpen);
        EXPECT_NE(d->result(), QDialog::Accepted);
        for (auto* p : d->findChildren<CProcessDlg*>()) EXPECT_FALSE(p->isVisible()) << "progress closed afterwards";
    }
}

} // namespace
