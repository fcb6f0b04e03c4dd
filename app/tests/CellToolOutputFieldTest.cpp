// The output field and its picker in the five tools that lay a grid over each LAS file
// (canopy cover, gap fraction, LAI, elevation and intensity metrics): the default follows the
// pick just made, deleting inputs leaves the field, the picker asks for a folder unless there
// is exactly one input, and a picked name is refused without a base name and kept whole with
// dots in it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "CanpoyCover.h"
#include "DensityMetrics.h"
#include "GAP.h"
#include "LAI.h"
#include "ModalResponder.h"
#include "Percentiles.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;

struct CellTool {
    const char* title;
    const char* suffix;    // of the default output
    const char* extension; // of a picked output file
    std::function<std::unique_ptr<SurfaceToolFrame>()> make;
};

template <class Dlg>
std::function<std::unique_ptr<SurfaceToolFrame>()> Maker()
{
    return [] { return std::unique_ptr<SurfaceToolFrame>(new Dlg(nullptr)); };
}

const CellTool kCellTools[] = {
    {"Canopy Cover", "_CanopyCover.tif", ".tif", Maker<CanpoyCover>()},
    {"Gap Fraction", "_GapFraction.tif", ".tif", Maker<GAP>()},
    {"LAI", "_Lai.tif", ".tif", Maker<LAI>()},
    {"Elevation Metrics", "_ElevationMetrics.csv", ".csv", Maker<DensityMetrics>()},
    {"Intensity Metrics", "_IntensityMetrics.csv", ".csv", Maker<Percentiles>()},
};

// A file dialog that accepts several files of one folder at once.
ModalResponder::Handler ChooseFiles(const QString& folder, const QStringList& names)
{
    return [folder, names](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd) return;
        fd->setDirectory(folder);
        QStringList quoted;
        for (const QString& n : names) quoted << '"' + n + '"';
        if (auto* edit = fd->findChild<QLineEdit*>("fileNameEdit")) edit->setText(quoted.join(' '));
        static_cast<QDialog*>(fd)->accept();
    };
}

class CellToolOutputField : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"a", "b", "out"}) fs::create_directories(dir.path() / sub);
        for (const char* name : {"a/one.las", "b/two.las", "b/three.las"}) std::ofstream(dir.file(name)) << "x";
    }

public:
    QString Path(const char* name) const { return QString::fromStdString(dir.file(name)); }

protected:
    ombrio_test::TempDir dir;
};

struct Dialog {
    std::unique_ptr<SurfaceToolFrame> d;
    QComboBox* combo;
    QListWidget* list;
    QLineEdit* output;
    QPushButton *add, *remove, *outputBtn;
};

struct FieldCase {
    const char* name;
    // Acts on the dialog, answering its modal windows through the responder.
    std::function<void(Dialog&, ModalResponder&, const CellToolOutputField&)> act;
    // The output field afterwards, from the tool's suffix and extension ("" for empty).
    std::function<QString(const CellTool&, const CellToolOutputField&)> expected;
    const char* window = nullptr;  // the title of the first modal window, when one opens
    const char* warning = nullptr; // a message box that must follow
};

TEST_F(CellToolOutputField, DefaultsPickerAndRefusalsAcrossTheFiveTools)
{
    const FieldCase cases[] = {
        {"a second project file from another folder names the output",
         [](Dialog& g, ModalResponder&, const CellToolOutputField&) {
             g.combo->setCurrentIndex(0);
             g.combo->setCurrentIndex(1);
         },
         [](const CellTool& t, const CellToolOutputField& f) { return f.Path("b/two") + t.suffix; }},
        {"one file added after a project file names the output",
         [](Dialog& g, ModalResponder& r, const CellToolOutputField& f) {
             g.combo->setCurrentIndex(1);
             r.push(ModalResponder::chooseFile(f.Path("a/one.las")));
             g.add->click();
         },
         [](const CellTool& t, const CellToolOutputField& f) { return f.Path("a/one") + t.suffix; }},
        {"several files added at once give their folder",
         [](Dialog& g, ModalResponder& r, const CellToolOutputField& f) {
             g.combo->setCurrentIndex(0);
             r.push(ChooseFiles(f.Path("b"), {"two.las", "three.las"}));
             g.add->click();
         },
         [](const CellTool&, const CellToolOutputField& f) { return f.Path("b") + "/"; }},
        {"deleting the last input leaves the output",
         [](Dialog& g, ModalResponder&, const CellToolOutputField&) {
             g.combo->setCurrentIndex(0);
             g.list->selectAll();
             g.remove->click();
             ASSERT_EQ(g.list->count(), 0);
         },
         [](const CellTool& t, const CellToolOutputField& f) { return f.Path("a/one") + t.suffix; }},
        {"without inputs the picker asks for a folder",
         [](Dialog& g, ModalResponder& r, const CellToolOutputField& f) {
             r.push([folder = f.Path("out")](QWidget* w) {
                 if (auto* fd = qobject_cast<QFileDialog*>(w)) {
                     fd->setDirectory(folder);
                     static_cast<QDialog*>(fd)->accept();
                 }
             });
             g.outputBtn->click();
         },
         [](const CellTool&, const CellToolOutputField& f) { return f.Path("out") + "/"; }, "Select Directory"},
        {"a picked name without a base name is refused",
         [](Dialog& g, ModalResponder& r, const CellToolOutputField& f) {
             g.combo->setCurrentIndex(0);
             r.push(ModalResponder::chooseFile(f.Path("out/.tif")));
             r.push(ModalResponder::press(QMessageBox::Ok));
             g.outputBtn->click();
         },
         [](const CellTool&, const CellToolOutputField&) { return QString(); }, nullptr,
         "Output Path is invalid! Please reset!"},
        {"dots of a picked name are kept",
         [](Dialog& g, ModalResponder& r, const CellToolOutputField& f) {
             g.combo->setCurrentIndex(0);
             r.push(ModalResponder::chooseFile(f.Path("out/cover_0.5.tif")));
             g.outputBtn->click();
         },
         [](const CellTool& t, const CellToolOutputField& f) { return f.Path("out/cover_0.5") + t.extension; }},
    };
    const QStringList project{Path("a/one.las"), Path("b/two.las")};
    for (const CellTool& tool : kCellTools)
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(std::string(tool.title) + ": " + c.name);
            Dialog g{tool.make(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
            g.combo = g.d->findChild<QComboBox*>("comboBox");
            g.list = g.d->findChild<QListWidget*>("listWidget");
            g.output = g.d->findChild<QLineEdit*>("textEdit");
            g.add = g.d->findChild<QPushButton*>("AddBtn");
            g.remove = g.d->findChild<QPushButton*>("DeleteBtn");
            g.outputBtn = g.d->findChild<QPushButton*>("OutputBtn");
            ASSERT_TRUE(g.combo && g.list && g.output && g.add && g.remove && g.outputBtn);
            g.d->projectFiles = project;
            g.d->InitComboBox();
            g.d->ClearInputs();
            ModalResponder responder;
            c.act(g, responder, *this);
            EXPECT_EQ(g.output->text(), c.expected(tool, *this));
            if (c.window) {
                ASSERT_FALSE(responder.seen.isEmpty());
                EXPECT_EQ(responder.seen.first().title, c.window);
            }
            if (c.warning) {
                ASSERT_EQ(responder.seen.size(), 2);
                EXPECT_EQ(responder.seen[1].text, c.warning);
                EXPECT_EQ(responder.seen[1].title, tool.title);
            }
        }
}

} // namespace
