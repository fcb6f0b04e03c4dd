// Tree-ID colouring of the point layer offscreen: the table beside the LAS file or one asked
// for, its refusals, and every point in the colour of its nearest top in plan.
#include "CProcessDlg.h"
#include "InPutCSV.h"
#include "LASIO.h"
#include "ModalResponder.h"
#include "ScenceControl.h"
#include "TestData.h"
#include "TreeFixtures.h"
#include "ui_InPutCSV.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;
using tree_fixture::Top;

// Checks the tree colouring of ScenceControl against a plot of twelve cone-shaped trees whose
// positions are known. SetUp writes the LAS file, a test writes a tree table, Load reads the
// points, and SetTreeIdColour then fills TreeColours and switches ColourMode. The expected colours
// are worked out separately by ExpectedTree and compared point by point in ShareColouredRight. A
// ModalResponder created before the request answers its dialogs and records them in `seen`, so a
// test can tell a warning or a question from silence.
const char* const kHeader = "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Binary mode keeps line ends as given, which the CRLF table relies on. The temporary stream is
// closed at the end of the statement, so the file is complete when the scene reads it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A tree table of the tops, as the segmentation writes it.
std::string TreeTable(const std::vector<Top>& tops)
{
    std::string t = std::string(kHeader) + "\n";
    for (const Top& top : tops) {
        char line[160];
        // The first tree of the row gives 500000.00,5200000.00,10.00,4.00,12.57,1.00: a radius of
        // 2 makes a diameter of 4 and an area of 12.57. The tops lie on whole metres, so two
        // decimals lose nothing of their positions.
        std::snprintf(line, sizeof line, "%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", top.x, top.y, top.height, 2 * top.radius,
                      M_PI * top.radius * top.radius, 1.0);
        t += line;
    }
    return t;
}

// The colour index every point must get: ground -1 (black), else the nearest top in plan.
int ExpectedTree(const OmbrioIO::PointCloud& p, const std::vector<Top>& tops)
{
    // The low six bits hold the class, and 2 is ground; the mask drops the two bits above them.
    if ((p.classification & 0x3F) == 2) return -1;
    int best = 0;
    double bestD = INFINITY;
    for (size_t i = 0; i < tops.size(); ++i) {
        const double d = std::hypot(p.x - tops[i].x, p.y - tops[i].y);
        // Strictly less, so of two equally near tops the first wins. Crown points here never tie:
        // they lie within 2 m of their own top, and the next top is 12 m away.
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

bool SameRgb(const Rgb& a, const Rgb& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Share of points whose colour is the one of their nearest top (black for ground).
double ShareColouredRight(const ScenceControl& scene, const std::vector<Top>& tops)
{
    const auto& points = scene.PointLayer->points;
    // A layer without a colour for each point scores 0, so the loop below can index both lists
    // with the same `i`.
    if (scene.TreeColours.size() != points.size() || points.empty()) return 0;
    size_t right = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const int t = ExpectedTree(points[i], tops);
        // Ten colours serve all trees, so the index wraps: tree 11 takes colour 1. The comparison
        // adds 1 when it holds.
        right += SameRgb(scene.TreeColours[i], t < 0 ? Rgb{} : scene.RampColours[t % 10]);
    }
    return double(right) / points.size();
}

// Twelve small trees in a row, 12 m apart, so trees 0 and 10 are far apart.
std::vector<Top> RowOfTrees()
{
    std::vector<Top> tops;
    for (int i = 0; i < 12; ++i) tops.push_back({500000 + 12.0 * i, 5200000, 10.0 + i % 3, 2});
    return tops;
}

class TreeIdColouring : public ::testing::Test {
protected:
    void SetUp() override
    {
        tops = RowOfTrees();
        ASSERT_TRUE(tree_fixture::WriteTreePlot(dir.file("plot.north.las"), tops));
        las = Q(dir.file("plot.north.las"));
    }
    void Load()
    {
        scene.LoadLasFile(las);
        ASSERT_NE(scene.PointLayer, nullptr);
        ASSERT_FALSE(scene.PointLayer->points.empty());
    }
    // The table's name takes the LAS name up to its first dot: plot.north.las goes with
    // plot_PCS.csv, not plot.north_PCS.csv.
    std::string table() const { return dir.file("plot_PCS.csv"); }

    ombrio_test::TempDir dir;
    std::vector<Top> tops;
    QString las;
    ScenceControl scene;
};

TEST_F(TreeIdColouring, TableBesideTheFileColoursEveryPointByItsNearestTop)
{
    // Written with CRLF line ends, as a table saved on Windows.
    std::string crlf;
    for (char c : TreeTable(tops)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteText(table(), crlf);
    Load();
    QSignalSpy updates(&scene, &ScenceControl::isUpdate);
    ModalResponder r;
    // The progress window while colouring: its title, and no way to cancel.
    QString progressTitle;
    // The value -1 means no progress window has been seen; the first sighting replaces it, so a
    // later look cannot change the title or the count.
    int progressButtons = -1;
    QTimer look;
    // An interval of 0 fires whenever events are processed, which lets the timer look at the
    // progress window from inside the SetTreeIdColour call.
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<CProcessDlg*>(w); p && p->isVisible() && progressButtons < 0) {
                progressTitle = p->windowTitle();
                progressButtons = p->findChildren<QPushButton*>().size();
            }
    });
    look.start();
    scene.SetTreeIdColour();
    look.stop();
    EXPECT_EQ(progressTitle, "Individual Trees Rendering");
    EXPECT_EQ(progressButtons, 0);
    EXPECT_TRUE(r.seen.isEmpty()) << "the table beside plot.north.las is plot_PCS.csv: nothing to ask";
    EXPECT_EQ(scene.ColourMode, 5);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(scene.TreeLocations.empty()) << "the tops are held only while colouring";
    ASSERT_EQ(scene.TreeColours.size(), scene.PointLayer->points.size());
    EXPECT_EQ(ShareColouredRight(scene, tops), 1.0);

    // Ground is black; the tops of trees 0 and 10 share bin 0, neighbours 1..9 apart differ.
    const auto& points = scene.PointLayer->points;
    std::vector<int> topPoint(tops.size(), -1);
    for (size_t i = 0; i < points.size(); ++i) {
        if ((points[i].classification & 0x3F) == 2) {
            EXPECT_TRUE(SameRgb(scene.TreeColours[i], Rgb{}));
        }
        // The ground lattice also has a point at the x and y of each top, so the class 5 test is
        // what singles out the crown's tip. Exact comparison works because the tops are whole
        // metres, stored in steps of 0.01 m from the first top.
        for (size_t t = 0; t < tops.size(); ++t)
            if (points[i].x == tops[t].x && points[i].y == tops[t].y && points[i].classification == 5)
                topPoint[t] = static_cast<int>(i);
    }
    for (int p : topPoint) ASSERT_GE(p, 0);
    EXPECT_TRUE(SameRgb(scene.TreeColours[topPoint[0]], scene.TreeColours[topPoint[10]]));
    EXPECT_TRUE(SameRgb(scene.TreeColours[topPoint[0]], Rgb{255, 0, 0}));
    for (int t = 1; t <= 9; ++t) EXPECT_FALSE(SameRgb(scene.TreeColours[topPoint[0]], scene.TreeColours[topPoint[t]])) << t;
}

TEST_F(TreeIdColouring, ASecondRequestSwitchesWithoutReadingUntilTheNextLoad)
{
    WriteText(table(), TreeTable(tops));
    Load();
    ModalResponder r;
    scene.SetTreeIdColour();
    ASSERT_EQ(scene.ColourMode, 5);
    const std::vector<Rgb> first = scene.TreeColours;

    // An invalid table takes the good one's place, so a second read would show up as a warning.
    WriteText(table(), "not a tree table\n");
    scene.SetHeightColour();
    scene.SetTreeIdColour();
    EXPECT_TRUE(r.seen.isEmpty()) << "the table was read again";
    EXPECT_EQ(scene.ColourMode, 5);
    EXPECT_EQ(scene.TreeColours.size(), first.size());

    Load();
    scene.SetHeightColour();
    scene.SetTreeIdColour();
    ASSERT_EQ(r.seen.size(), 1) << "a new load reads the table again";
    EXPECT_EQ(r.seen[0].text, "CSV File is invalid!");
    EXPECT_EQ(scene.ColourMode, 0);
}

TEST_F(TreeIdColouring, RefusedTablesChangeNothing)
{
    const std::string good = TreeTable(tops);
    const std::string rows = good.substr(good.find('\n') + 1);
    const struct Case {
        const char* name;
        std::string text; // empty: a folder takes the table's name, so it cannot be read
        // False marks a row with the wrong number of fields: the request ends without a message. A
        // comma after the sixth value already makes a seventh, empty field.
        bool warned;
    } cases[] = {
        {"header in other case", "treelocationx,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume\n" + rows,
         true},
        {"header with a space", "TreeLocationX, TreeLocationY,TreeHeight,CrownDiameter,CrownArea,CrownVolume\n" + rows,
         true},
        {"header of the CHM table", "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea\n1,2,3,4,5\n", true},
        {"seventh empty field ends the request", std::string(kHeader) + "\n" + rows + "500000,5200000,1,1,1,1,\n",
         false},
        {"five fields end the request", std::string(kHeader) + "\n500000,5200000,1,1,1\n" + rows, false},
        {"header only: no tree to search", std::string(kHeader) + "\n", true},
        {"empty file", "", true},
        {"unreadable", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(table());
        // The name decides, not the empty text, because the empty file case has no text either.
        if (std::string(c.name) == "unreadable")
            fs::create_directory(table());
        else
            WriteText(table(), c.text);
        Load();
        // Class colour is mode 4, while a fresh scene is in mode 0, so a refusal that fell back to
        // the starting mode would be noticed.
        scene.SetClassColour();
        ModalResponder r;
        scene.SetTreeIdColour();
        EXPECT_EQ(scene.ColourMode, 4);
        EXPECT_TRUE(scene.TreeColours.empty());
        if (c.warned) {
            ASSERT_EQ(r.seen.size(), 1);
            EXPECT_EQ(r.seen[0].title, "Individual Trees Rendering");
            EXPECT_EQ(r.seen[0].text, "CSV File is invalid!");
        } else {
            EXPECT_TRUE(r.seen.isEmpty());
        }
    }
}

TEST_F(TreeIdColouring, WithoutATableBesideTheFileOneIsAskedFor)
{
    const std::string elsewhere = dir.file("trees elsewhere.csv");
    WriteText(elsewhere, TreeTable(tops));
    Load();
    scene.SetHeightColour();
    auto choose = [](const QString& path) {
        return [path](QWidget* w) {
            auto* ask = qobject_cast<InPutCSV*>(w);
            ASSERT_NE(ask, nullptr) << w->metaObject()->className();
            ask->ui->CsvFileTxt->setText(path);
            ask->on_OKBtn_clicked();
        };
    };

    {   // Cancel: nothing read, nothing changed.
        // No handler is pushed, so the responder's own default answer cancels the dialog.
        ModalResponder r;
        scene.SetTreeIdColour();
        ASSERT_EQ(r.seen.size(), 1);
        EXPECT_EQ(r.seen[0].title, "Individual Trees Segmentation Result");
        EXPECT_EQ(scene.ColourMode, 0);
        EXPECT_TRUE(scene.TreeColours.empty());
        EXPECT_TRUE(scene.TreeLocations.empty());
    }
    {   // A folder is accepted by the dialog but holds no tree.
        ModalResponder r;
        r.push(choose(Q(dir.path().string())));
        scene.SetTreeIdColour();
        ASSERT_EQ(r.seen.size(), 2);
        EXPECT_EQ(r.seen[1].text, "CSV File is invalid!");
        EXPECT_EQ(scene.ColourMode, 0);
    }
    {
        ModalResponder r;
        r.push(choose(Q(elsewhere)));
        // After a cancel and a refusal the request must ask again and still succeed, so neither
        // may leave a state that blocks it.
        scene.SetTreeIdColour();
        ASSERT_EQ(r.seen.size(), 1);
        EXPECT_EQ(scene.ColourMode, 5);
        EXPECT_EQ(ShareColouredRight(scene, tops), 1.0);
    }
}

TEST_F(TreeIdColouring, NothingWithoutAPointLayer)
{
    // The table is there and valid, so only the missing point layer can make the request do
    // nothing.
    WriteText(table(), TreeTable(tops));
    ModalResponder r;
    scene.SetTreeIdColour();
    EXPECT_TRUE(r.seen.isEmpty());
    EXPECT_EQ(scene.ColourMode, 0);
    EXPECT_TRUE(scene.TreeColours.empty());
}

} // namespace
