// The CHM dialog offscreen: output naming, field and path checks, the status messages, and
// runs on small rasters written here.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "CHM.h"
#include "CProcessDlg.h"
#include "EpsgWkt.h"
#include "ModalResponder.h"
#include "RasterFixture.h"
#include "TestData.h"
#include "ui_CHM.h"

namespace {

namespace fs = std::filesystem;
using ombrio_test::ModalResponder;
using raster_fixture::Grid;
using raster_fixture::Raster;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A 5 x 4 raster of cells one unit wide with its top-left corner at (500000, 5200000); gt[5] is
// negative because rows run southwards. Tests change one property of this grid at a time, so that
// a refusal can be traced to that property.
Grid ChmGrid(GDALDataType type = GDT_Float32)
{
    Grid g;
    g.width = 5;
    g.height = 4;
    g.type = type;
    g.gt[0] = 500000;
    g.gt[1] = 1;
    g.gt[3] = 5200000;
    g.gt[5] = -1;
    g.wkt = ombrio_test::EpsgWkt(3005);
    g.hasNoData = true;
    g.noData = -9999;
    return g;
}

// Surface minus Ground is 8 + 2.5c - r, from 5 at (0, 3) to 18 at (4, 0), so a height of 0 can
// only come from a cell that a test sets itself. The values are multiples of 0.5 and therefore
// exact in Float32.
double Surface(int c, int r) { return 820 + 3 * c + r; }
double Ground(int c, int r) { return 812 + 0.5 * c + 2 * r; }

class CHMTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path check refuses a folder that does not exist, so tests that write to out/ need it
        // made first. It starts empty, which the library failure test relies on when it looks for
        // leftovers.
        fs::create_directories(dir.path() / "out");
        // The surface dips below the ground at (4, 3); (1, 2) is no data in the surface.
        dsm = Write("plot.north.tif", ChmGrid(), [](int, int c, int r) {
            // At (4, 3) the ground is 812 + 2 + 6 = 820, so a surface of 800 gives -20, which a
            // run has to turn into 0.
            return c == 1 && r == 2 ? -9999 : (c == 4 && r == 3 ? 800 : Surface(c, r));
        });
        dem = Write("ground.tif", ChmGrid(), [](int, int c, int r) { return Ground(c, r); });
        // The order is the combo index used throughout: 0 is the surface raster, 1 the ground
        // raster. Tests that need more rasters append them, which keeps these two indices valid.
        project = QStringList{Q(dsm), Q(dem)};
    }
    // Returns the path even when writing fails; the failure is recorded by EXPECT_TRUE and the
    // test goes on. The callbacks here ignore their first argument and compute the sample from
    // column and row.
    std::string Write(const std::string& name, const Grid& g, const std::function<double(int, int, int)>& v)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(raster_fixture::Write(path, g, v));
        return path;
    }
    // The list has to be set before InitComboBoxes, which fills the two combos from it. The dialog
    // is not shown; tests work on its widgets directly.
    std::unique_ptr<CHM> Launched(const QStringList& rasters)
    {
        auto d = std::make_unique<CHM>(nullptr);
        d->projectFiles = rasters;
        d->InitComboBoxes();
        return d;
    }
    // DSM and DEM picked by project index, the output typed when given.
    std::unique_ptr<CHM> Ready(int dsmIndex, int demIndex, const QString& output = QString())
    {
        auto d = Launched(project);
        // Choosing a DSM writes a default name into the output field, so both choices come before
        // the typed output, which would otherwise be overwritten.
        d->ui->DSMLine->setCurrentIndex(dsmIndex);
        d->ui->DEMLine->setCurrentIndex(demIndex);
        // A null QString keeps the default name, while "" is empty but not null and really clears
        // the field. The empty output row of the field checks depends on that difference.
        if (!output.isNull()) d->ui->CHMLine->setText(output);
        return d;
    }
    QString Path(const std::string& name) const { return Q(dir.file(name)); }

    // GoogleTest builds a new fixture for each test, so each one has its own folder and no output
    // carries over to the next.
    ombrio_test::TempDir dir;
    std::string dsm, dem;
    QStringList project;
};

TEST_F(CHMTool, LaunchLeavesBothCombosUnchosenAndNoOutput)
{
    auto d = Launched(project);
    EXPECT_EQ(d->ui->DSMLine->count(), 2);
    EXPECT_EQ(d->ui->DEMLine->count(), 2);
    // -1 is Qt's index for no selection: the two project rasters are offered, but neither is taken
    // as a default.
    EXPECT_EQ(d->ui->DSMLine->currentIndex(), -1);
    EXPECT_EQ(d->ui->DEMLine->currentIndex(), -1);
    EXPECT_TRUE(d->ui->CHMLine->text().isEmpty());
    EXPECT_EQ(d->windowTitle(), "Generating CHM");
    // isHidden tells whether the page itself was hidden. isVisible would be false in any case
    // here, because the dialog has not been shown.
    EXPECT_TRUE(d->ui->plainTextEdit->isHidden());
}

// Default output names, one row per way of choosing the inputs; the last column is the output
// field after the steps (and after OK when the row presses it).
TEST_F(CHMTool, DefaultOutputNames)
{
    struct Case {
        const char* name;
        // The steps get the responder as well, because a click that opens a file picker does not
        // return until the picker is answered; the answer has to be queued before the click.
        std::function<void(CHM&, ModalResponder&)> steps;
        bool pressOk;
        QString expected;
    } cases[] = {
        {"DSM from the project, base name up to the first dot",
         [](CHM& d, ModalResponder&) { d.ui->DSMLine->setCurrentIndex(0); }, false, Path("plot_GenerateCHM.tif")},
        {"a DEM chosen afterwards changes nothing",
         [](CHM& d, ModalResponder&) { d.ui->DSMLine->setCurrentIndex(0); d.ui->DEMLine->setCurrentIndex(1); }, false,
         Path("plot_GenerateCHM.tif")},
        {"only a DEM from disk names it after the DEM",
         [this](CHM& d, ModalResponder& r) {
             r.push(ModalResponder::chooseFile(Path("ground.tif")));
             d.ui->InputDEM->click();
         },
         false, Path("ground_GenerateCHM.tif")},
        {"a DSM from disk afterwards renames it",
         [this](CHM& d, ModalResponder& r) {
             // The DEM goes first and gives ground_GenerateCHM.tif; the DSM picked after it has
             // priority and replaces that name.
             r.push(ModalResponder::chooseFile(Path("ground.tif")));
             d.ui->InputDEM->click();
             r.push(ModalResponder::chooseFile(Path("plot.north.tif")));
             d.ui->InputDSM->click();
         },
         false, Path("plot_GenerateCHM.tif")},
        {"the output picker replaces the extension and keeps the dots before it",
         [this](CHM& d, ModalResponder& r) {
             // Two rules for dots meet here: a default name is cut at the first dot
             // (plot.north.tif gives plot), while a picked output loses only its last extension
             // (chm.final.img gives chm.final.tif).
             d.ui->DSMLine->setCurrentIndex(0);
             r.push(ModalResponder::chooseFile(Path("out/chm.final.img")));
             d.ui->OutputCHM->click();
         },
         false, Path("out/chm.final.tif")},
        {"a typed folder with a final slash gets the DSM's name",
         [this](CHM& d, ModalResponder&) {
             // Both inputs are chosen because this row presses OK, and a missing DEM would end in
             // a warning before the folder is completed to a file name.
             d.ui->DSMLine->setCurrentIndex(0);
             d.ui->DEMLine->setCurrentIndex(1);
             d.ui->CHMLine->setText(Path("out") + "/");
         },
         true, Path("out/plot_GenerateCHM.tif")},
        {"a typed .img becomes .tif",
         [this](CHM& d, ModalResponder&) {
             d.ui->DSMLine->setCurrentIndex(0);
             d.ui->DEMLine->setCurrentIndex(1);
             d.ui->CHMLine->setText(Path("out/chm.img"));
         },
         true, Path("out/chm.tif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Launched(project);
        ModalResponder responder;
        c.steps(*d, responder);
        if (c.pressOk) {
            // One Yes is enough: it answers the question about adding the result. The rows that
            // press OK write different files, so no question about replacing an existing one comes
            // before it.
            responder.push(ModalResponder::press(QMessageBox::Yes));
            d->ui->Ok->click();
            EXPECT_EQ(d->resultFiles, QStringList{c.expected});
            EXPECT_TRUE(QFileInfo(c.expected).isFile());
        }
        // After OK the field must show the completed path and not the text typed, so it is
        // compared for these rows too.
        EXPECT_EQ(d->ui->CHMLine->text(), c.expected);
    }

    // The same file picked twice from disk is listed twice.
    auto d = Launched(project);
    ModalResponder responder;
    for (int i = 0; i < 2; ++i) {
        responder.push(ModalResponder::chooseFile(Path("ground.tif")));
        d->ui->InputDSM->click();
    }
    // Two project entries plus two additions make 4, and the newest, at index 3, is the current
    // one.
    EXPECT_EQ(d->ui->DSMLine->count(), 4);
    EXPECT_EQ(d->ui->DSMLine->currentIndex(), 3);
}

TEST_F(CHMTool, FieldAndPathChecks)
{
    // Six of the rows below expect this one text, from a relative path to an output that names an
    // input.
    const QString invalid = "Output Path is invalid! Please reset!";
    struct Case {
        const char* name;
        int dsmIndex, demIndex;
        QString output; // null: the default
        QString warning;
        // Whether the output field is emptied by the warning. A missing input leaves the field
        // alone; a fault in the output itself clears it.
        bool cleared;
    } cases[] = {
        {"no DSM", -1, 1, Path("x.tif"), "Please add DSM File!", false},
        {"no DEM", 0, -1, QString(), "Please add DEM File!", false},
        {"empty output", 0, 1, "", "Output CHM is empty! Please set!", true},
        {"relative output", 0, 1, "chm.tif", invalid, true},
        {"forbidden character", 0, 1, Path("a*b.tif"), invalid, true},
        {"double quote", 0, 1, Path("a\"b.tif"), invalid, true},
        {"missing folder", 0, 1, Path("missing/chm.tif"), invalid, true},
        {"output naming the DSM (mended)", 1, 0, Q(dem), invalid, true},
        {"output naming the DEM (mended)", 0, 1, Path("ground.img"), invalid, true},
    };
    // The last two rows aim the output at ground.tif. In the first it is the DSM, by index 1; in
    // the second ground.img becomes ground.tif, which is the DEM, so the comparison has to follow
    // the change of extension. The bytes are taken beforehand to show that neither input was
    // written to.
    const std::string dsmBytes = raster_fixture::Bytes(dsm), demBytes = raster_fixture::Bytes(dem);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Ready(c.dsmIndex, c.demIndex, c.output);
        // Read from the field and not from the row, because the row without a DEM types nothing
        // and keeps the default name made from its DSM.
        const QString before = d->ui->CHMLine->text();
        ModalResponder responder;
        d->ui->Ok->click();
        // ASSERT, because the next lines read seen[0].
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].title, "Generating CHM");
        EXPECT_EQ(responder.seen[0].text, c.warning);
        EXPECT_EQ(d->ui->CHMLine->text(), c.cleared ? QString() : before);
        // A QDialog that has not been closed reports 0, the value of Rejected, so the check is
        // that it was not accepted.
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->resultFiles.isEmpty());
    }
    EXPECT_EQ(raster_fixture::Bytes(dsm), dsmBytes) << "the DSM is untouched";
    EXPECT_EQ(raster_fixture::Bytes(dem), demBytes) << "the DEM is untouched";
}

TEST_F(CHMTool, StatusMessages)
{
    using O = ToolDialog::Outcome;
    // -1 and 0 share one message. 4 is a cancel and carries no text, which is why a cancelled run
    // can end without a message box.
    const struct {
        double status;
        O::Kind kind;
        QString message;
    } cases[] = {{-1, O::Failed, "DEM open failed!"},         {0, O::Failed, "DEM open failed!"},
                 {1, O::Failed, "DSM open failed!"},          {2, O::Failed, "DSM and DEM aren't match!"},
                 {3, O::Failed, "Create CHM file failed!"},   {4, O::Cancelled, ""},
                 {5, O::Success, ""}};
    for (const auto& c : cases) {
        const O o = CHM::MapStatus(c.status);
        EXPECT_EQ(o.kind, c.kind) << c.status;
        EXPECT_EQ(o.message, c.message) << c.status;
    }
    // The library's reason follows the message of a mismatch or of a raster not created.
    EXPECT_EQ(CHM::MapStatus(2, "why").message, "DSM and DEM aren't match!\nwhy");
    EXPECT_EQ(CHM::MapStatus(3, "why").message, "Create CHM file failed!\nwhy");
    // A reason passed along with the success status must not turn it into a failure.
    EXPECT_EQ(CHM::MapStatus(5, "why").kind, O::Success);
}

// A run: each cell max(DSM - DEM, 0), no data where the DSM has none, the DSM's coordinate
// system; then the closing question.
TEST_F(CHMTool, RunWritesHeightsAndOffersThem)
{
    auto d = Ready(0, 1);
    ModalResponder responder;
    // The whole run happens inside the click on OK, so the answer to its closing question is
    // queued first.
    responder.push(ModalResponder::press(QMessageBox::Yes));
    d->ui->Ok->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].text, "Do you want to add results into the project?");
    const QString out = Path("plot_GenerateCHM.tif");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->resultFiles, QStringList{out});
    EXPECT_EQ(d->dsmPath, dsm);
    EXPECT_EQ(d->demPath, dem);
    EXPECT_EQ(d->outputPath, out.toStdString());

    // The coordinate system is compared with the input as read back, so that both texts have gone
    // through the same writing and reading.
    const Raster chm = raster_fixture::Read(out.toStdString()), in = raster_fixture::Read(dsm);
    ASSERT_TRUE(chm.ok);
    ASSERT_TRUE(chm.hasNoData);
    EXPECT_EQ(chm.wkt, in.wkt);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            // For example, (3, 2) is 831 - 817.5 = 13.5, and (4, 3) is 800 - 820, cut to 0. The
            // no-data cell is compared with the value the output declares, not with the input's
            // -9999.
            if (c == 1 && r == 2)
                EXPECT_EQ(chm.at(c, r), chm.noData);
            else
                EXPECT_FLOAT_EQ(chm.at(c, r), c == 4 && r == 3 ? 0 : Surface(c, r) - Ground(c, r)) << c << "," << r;
        }

    // One raster as both gives zeros.
    auto same = Ready(1, 1, Path("out/same.tif"));
    // No still ends in Accepted and the raster stays on disk, as the read below shows; only the
    // list offered to the project is empty.
    responder.push(ModalResponder::press(QMessageBox::No));
    same->ui->Ok->click();
    EXPECT_EQ(same->result(), QDialog::Accepted);
    EXPECT_TRUE(same->resultFiles.isEmpty()) << "No adds nothing";
    const Raster zeros = raster_fixture::Read(dir.file("out/same.tif"));
    ASSERT_TRUE(zeros.ok);
    for (double v : zeros.samples[0]) EXPECT_EQ(v, 0);
}

// Failures from the library: a warning, nothing offered, the dialog open with its fields.
TEST_F(CHMTool, LibraryFailuresAreReportedAndNothingOffered)
{
    Grid shifted = ChmGrid();
    // Size, cell size and type stay equal, so the corner is the one thing left to differ.
    shifted.gt[0] += 1; // one pixel east
    Write("shifted.tif", shifted, [](int, int c, int r) { return Ground(c, r); });
    // Both Int16 rasters share a type, so this pair reaches the rule that samples must be floating
    // point and not the mismatch between two types.
    Write("dsm16.tif", ChmGrid(GDT_Int16), [](int, int c, int r) { return Surface(c, r); });
    Write("dem16.tif", ChmGrid(GDT_Int16), [](int, int c, int r) { return Ground(c, r); });
    std::ofstream(dir.file("broken.tif")) << "not a raster";
    Write("dsm64.tif", ChmGrid(GDT_Float64), [](int, int c, int r) { return Surface(c, r); });
    Grid utm = ChmGrid();
    // The numbers of the grid stay as they are; the coordinate system alone sets this raster
    // apart.
    utm.wkt = ombrio_test::EpsgWkt(32611);
    Write("utm.tif", utm, [](int, int c, int r) { return Ground(c, r); });
    Write("void.tif", ChmGrid(), [](int, int, int) { return -9999.0; });
    // Data in every other cell of each, never in the same cell; the DEM declares no coordinate
    // system and a no-data value of its own.
    Write("half.tif", ChmGrid(), [](int, int c, int r) { return (c + r) % 2 ? Surface(c, r) : -9999.0; });
    // The parities are opposite: at (0, 0) the surface is no data and the ground 812, at (1, 0)
    // the surface is 823 and the ground no data. The pair is expected to fail for lack of heights,
    // so a DEM without a coordinate system and with another no-data value passes the match.
    Grid unset = ChmGrid();
    unset.wkt.clear();
    unset.noData = -std::numeric_limits<float>::max();
    Write("unset.tif", unset, [&unset](int, int c, int r) { return (c + r) % 2 ? unset.noData : Ground(c, r); });
    // Appended in the order of the indices in the table: shifted is 2, the Int16 pair 3 and 4,
    // broken 5, dsm64 6, utm 7, void 8, half 9 and unset 10.
    project << Path("shifted.tif") << Path("dsm16.tif") << Path("dem16.tif") << Path("broken.tif") << Path("dsm64.tif")
            << Path("utm.tif") << Path("void.tif") << Path("half.tif") << Path("unset.tif");
    const QString mismatch = "DSM and DEM aren't match!\n";
    const QString noHeight =
        "Create CHM file failed!\nNo cell has data in both the DSM and the DEM: the CHM would hold no height.";
    const struct {
        const char* name;
        int dsmIndex, demIndex;
        QString warning;
    } cases[] = {{"DEM shifted by one pixel", 0, 2,
                  mismatch + "The DSM's top-left corner is (500000, 5200000), the DEM's (500001, 5200000)."},
                 {"Int16 rasters", 3, 4, "DSM and DEM must be 32- or 64-bit floating point rasters!"},
                 {"DEM unreadable", 0, 5, "DEM open failed!"},
                 {"DSM unreadable", 5, 1, "DSM open failed!"},
                 {"Float64 DSM, Float32 DEM", 6, 1, mismatch + "The DSM's samples are Float64, the DEM's Float32."},
                 {"DEM in another coordinate system", 0, 7,
                  mismatch + "The DSM is in \"NAD83 / BC Albers\" and the DEM in \"WGS 84 / UTM zone 11N\"."},
                 {"DSM all no data", 8, 1, noHeight},
                 {"no cell with data in both", 9, 10, noHeight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one output name. This works because a failed row leaves nothing behind; a
        // leftover would bring up the question about replacing it, and two boxes would be seen.
        auto d = Ready(c.dsmIndex, c.demIndex, Path("out/failed.tif"));
        ModalResponder responder;
        // The warning comes while the progress dialog is still open.
        bool progressOpen = false;
        // A function is queued here instead of a plain press, so that the state of the progress
        // dialog is read while the warning is up. It must close the box itself, or the click on OK
        // below would not return.
        responder.push([&](QWidget* box) {
            for (auto* p : d->findChildren<CProcessDlg*>()) progressOpen = progressOpen || p->isVisible();
            static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        });
        d->ui->Ok->click();
        EXPECT_TRUE(progressOpen);
        ASSERT_EQ(responder.seen.size(), 1);
        EXPECT_EQ(responder.seen[0].title, "Generating CHM");
        EXPECT_EQ(responder.seen[0].text, c.warning);
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->resultFiles.isEmpty());
        EXPECT_EQ(d->ui->CHMLine->text(), Path("out/failed.tif"));
        EXPECT_TRUE(fs::is_empty(dir.file("out"))) << "nothing half-written, no temporary file";
        for (auto* p : d->findChildren<CProcessDlg*>()) EXPECT_FALSE(p->isVisible()) << "progress closed";
    }
}

TEST_F(CHMTool, ExistingOutputIsReplacedOnlyWhenConfirmed)
{
    const std::string out = dir.file("out/chm.tif");
    // The old output is plain text and not a raster: a changed byte shows that it was touched, and
    // a successful read at the end shows that it was replaced.
    std::ofstream(out) << "older result";
    auto d = Ready(0, 1, Q(out));
    ModalResponder responder;
    responder.push(ModalResponder::press(QMessageBox::No));
    d->ui->Ok->click();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].text, Q(out) + " already exists. Replace it?");
    EXPECT_EQ(raster_fixture::Bytes(out), "older result");
    EXPECT_NE(d->result(), QDialog::Accepted);

    // Yes, then a run that fails: the earlier file stays as it was.
    Write("void.tif", ChmGrid(), [](int, int, int) { return -9999.0; });
    // The first dialog has already filled its combos, so the new raster is index 2 only in dialogs
    // launched from here on.
    project << Path("void.tif");
    auto failing = Ready(2, 1, Q(out));
    // Answers are used in the order queued: Yes to replacing the file, then Ok to the failure
    // warning.
    responder.push(ModalResponder::press(QMessageBox::Yes));
    responder.push(ModalResponder::press(QMessageBox::Ok));
    failing->ui->Ok->click();
    // The responder is shared by both dialogs and keeps counting: one question from the first,
    // then a question and a warning from the second.
    ASSERT_EQ(responder.seen.size(), 3);
    EXPECT_TRUE(responder.seen[2].text.startsWith("Create CHM file failed!\n"));
    // Agreeing to replace is not enough to lose the old file; it has to last until a run has
    // succeeded.
    EXPECT_EQ(raster_fixture::Bytes(out), "older result");
    EXPECT_NE(failing->result(), QDialog::Accepted);

    // The dialog refused at the start is used again and needs two answers, one for replacing and
    // one for adding the result.
    responder.push(ModalResponder::press(QMessageBox::Yes));
    responder.push(ModalResponder::press(QMessageBox::Yes));
    d->ui->Ok->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(raster_fixture::Read(out).ok);
}

// Cancel in the progress dialog: no message, nothing offered, the dialog stays open.
TEST_F(CHMTool, CancelInTheProgressEndsSilently)
{
    auto d = Ready(0, 1);
    ModalResponder responder;
    // The timer fires when events are processed inside the click on OK. The progress dialog must
    // be a child of the tool dialog by then, or the loop finds nothing to cancel.
    QTimer::singleShot(0, d.get(), [&d] {
        for (auto* p : d->findChildren<CProcessDlg*>()) p->cancel();
    });
    d->ui->Ok->click();
    EXPECT_TRUE(responder.seen.isEmpty());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->resultFiles.isEmpty());
    EXPECT_EQ(d->ui->CHMLine->text(), Path("plot_GenerateCHM.tif"));
}

TEST_F(CHMTool, HelpShowsAndHidesThePage)
{
    auto d = Launched(project);
    // The dialog has to be shown in this test, because isVisible on a child is true only while its
    // parents are visible too.
    d->show();
    const int narrow = d->width();
    d->ui->HelpButton->click();
    EXPECT_TRUE(d->ui->plainTextEdit->isVisible());
    EXPECT_GT(d->width(), narrow);
    EXPECT_TRUE(d->ui->plainTextEdit->toPlainText().contains("equal cell size"));
    d->ui->HelpButton->click();
    EXPECT_FALSE(d->ui->plainTextEdit->isVisible());
    d->ui->Cancel->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

} // namespace
