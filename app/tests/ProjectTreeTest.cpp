// The project: adding files, the layer tree's check states and actions, the project file,
// the save prompts and the command line. Table files stand in for every kind of layer where
// the kind does not matter, since they need no other reader.
#include "LasFileWriter.h"
#include "LastDirectory.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "Project.h"
#include "TestData.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using ombrio_test::ModalResponder;

// Drives a MainWindow directly, by its methods, actions and slots, and compares the path lists,
// layer tree, log, Properties table and message boxes after a step. Tests build their input in a
// temporary folder that belongs to the fixture. Answers to dialogs are queued in the responder
// before the call that opens them, and are used in that order. The responder also records the
// dialogs it has seen, and that record grows until it is cleared, so a test clears it before a
// step whose boxes it counts from zero.
class ProjectTest : public ::testing::Test {
protected:
    // The current folder belongs to the whole process. Tests that move it must leave it as they
    // found it, and outside the temporary folder before that is deleted.
    void SetUp() override { startFolder = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(startFolder); }

    // Only joins the names, so it serves as well for files that are meant to be missing.
    QString Path(const QString& relative) const { return QDir(Root()).filePath(relative); }
    QString Root() const { return QString::fromStdString(dir.path().string()); }

    // A readable table file at `relative` under the temporary folder.
    QString Table(const QString& relative, const std::string& text = "X,Y,H\n1,2,3\n")
    {
        const QString path = Path(relative);
        // Opening a stream for writing creates no folders, so the parents must exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The stream is a temporary: it is closed, and its text flushed, at the end of this
        // statement, before a window reads the file. Binary mode keeps the line ends as given.
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    }

    // Layer names in tree order with duplicates kept, so one comparison checks content, order and
    // count.
    static QStringList Names(QTreeWidgetItem* group)
    {
        QStringList names;
        for (int i = 0; i < group->childCount(); ++i) names << group->child(i)->text(0);
        return names;
    }

    // Skipping empty parts makes an empty log an empty list; a plain split would give one empty
    // string.
    static QStringList LogLines(MainWindow& w) { return w.ui->textEdit->toPlainText().split('\n', Qt::SkipEmptyParts); }

    // The message boxes seen (showing a table also asks for its columns in a dialog).
    QStringList Titles() const
    {
        QStringList titles;
        for (const auto& s : responder.seen)
            if (s.className == "QMessageBox") titles << s.title + ": " + s.text;
        return titles;
    }

    // Declared first and so destroyed last, after the responder; the windows, being local to the
    // tests, are gone by then too.
    ombrio_test::TempDir dir;
    ModalResponder responder;
    QString startFolder;
};

// Letter case does not matter and the last suffix decides: "plot.a.las" is Las, while
// "las.dir/dem" has its dot in the folder name and so counts as having none. What is not
// recognised, such as "laz", "sml" or no suffix, falls to Raster.
TEST(LayerKind, ComesFromTheSuffix)
{
    const QList<QPair<QString, LayerKind>> cases = {
        {"a.las", LayerKind::Las},       {"a.LAS", LayerKind::Las},       {"a.Las", LayerKind::Las},
        {"a.xlasx", LayerKind::Las},     {"a.laz", LayerKind::Raster},    {"roads.Shp", LayerKind::Vector},
        {"t.CSV", LayerKind::Table},     {"dem.tif", LayerKind::Raster},  {"folder", LayerKind::Raster},
        {"las.dir/dem", LayerKind::Raster}, {"plot.a.las", LayerKind::Las}, {"survey.sml", LayerKind::Raster},
    };
    for (const auto& c : cases) EXPECT_EQ(int(MainWindow::KindOfFile(c.first)), int(c.second)) << c.first.toStdString();
}

// The first path decides for the whole call: if it cannot be read, a box appears and nothing is
// added, not even readable files after it. An unreadable path further on is skipped without a box.
TEST_F(ProjectTest, AddFilesTakesReadableFilesAndRefusesAnUnreadableFirst)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString a = Table("a.csv"), b = Table("plot.b.csv"), empty = Table("empty.csv", "");

    w.AddFiles({Path("missing.csv"), a});
    EXPECT_EQ(Titles(), QStringList({"Ombrio: Could not open the specified file!"}));
    EXPECT_TRUE(w.TableList.isEmpty());
    EXPECT_TRUE(w.ui->textEdit->toPlainText().isEmpty());
    EXPECT_FALSE(w.IsModified);

    w.AddFiles({empty});
    // The record was not cleared, so 2 is the box for the missing file plus the one for the empty
    // table.
    EXPECT_EQ(Titles().size(), 2); // an empty table cannot enter either
    EXPECT_TRUE(w.TableList.isEmpty());

    responder.seen.clear();
    // The same path twice gives two entries in both the list and the tree, which is why layers
    // cannot be identified by path alone.
    w.AddFiles({a, Path("missing.csv"), b, a});
    EXPECT_TRUE(Titles().isEmpty());
    EXPECT_EQ(w.TableList, QStringList({a, b, a}));
    EXPECT_EQ(Names(w.GroupItem(LayerKind::Table)), QStringList({"a", "plot.b", "a"}));
    EXPECT_EQ(LogLines(w), QStringList({"Importing " + a + "...", "Importing " + b + "...", "Importing " + a + "..."}));
    // Row 0, column 1 of the Properties table holds the path of the file shown, and the tests use
    // it to tell which layer that is.
    EXPECT_EQ(w.ui->tableWidget->item(0, 1)->text(), a);
    EXPECT_EQ(w.ui->treeWidget->selectedItems().size(), 3);
    EXPECT_TRUE(w.IsModified);
    for (QAction* c : {w.HeightColourAction, w.IdColourAction}) EXPECT_FALSE(c->isEnabled());

    // A later addition replaces the selection.
    w.AddFiles({b});
    ASSERT_EQ(w.ui->treeWidget->selectedItems().size(), 1);
    // Three layers were there before, so the new one is child 3, although its path equals that of
    // child 1.
    EXPECT_EQ(w.ui->treeWidget->selectedItems()[0], w.GroupItem(LayerKind::Table)->child(3));
    w.AddFiles({});
    EXPECT_EQ(w.TableList.size(), 4);
}

TEST_F(ProjectTest, AddActionsSkipOtherKindsAndShowOnlyWhileTheGroupIsChecked)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString a = Table("a.csv");
    const QString las = Table("wrong.las", "not a las file");

    // Group unchecked: the file is added, nothing is shown, the project is modified.
    w.GroupItem(LayerKind::Table)->setCheckState(0, Qt::Unchecked);
    responder.push(ModalResponder::chooseFile(a));
    w.ui->actionAdd_Table_File->trigger();
    EXPECT_EQ(w.TableList, QStringList({a}));
    EXPECT_EQ(w.ui->tableWidget->item(0, 1)->text(), a); // the last file read
    EXPECT_TRUE(w.IsModified);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which would make equal folders differ as text.
    EXPECT_EQ(QDir(LastDirectory).canonicalPath(), QDir(Root()).canonicalPath());

    // A file of another kind never enters the table list; with the group checked that warns.
    w.IsModified = false;
    w.GroupItem(LayerKind::Table)->setCheckState(0, Qt::Checked);
    responder.seen.clear();
    responder.push(ModalResponder::chooseFile(las));
    w.ui->actionAdd_Table_File->trigger();
    EXPECT_EQ(w.TableList, QStringList({a}));
    EXPECT_EQ(Titles(), QStringList({"Ombrio: Could not open the specified file!"}));
    EXPECT_FALSE(w.IsModified);
}

TEST_F(ProjectTest, DroppedLocalFilesAreAdded)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString a = Table("a.csv"), b = Table("b.csv");
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The event handler is protected in the widget classes but public in QObject, so the cast
        // lets the test deliver the drop without a real drag.
        static_cast<QObject&>(w).event(&event);
    };
    // Addresses that are not local files are dropped silently: no entry and no message box.
    drop({QUrl("https://example.org/a.csv"), QUrl("ftp://host/b.csv")});
    EXPECT_TRUE(w.TableList.isEmpty());
    EXPECT_TRUE(responder.seen.isEmpty());
    // The remote address comes first on purpose. Were it passed on, it would be the unreadable
    // first file that refuses the whole call. The order of the drop, b before a, is kept.
    drop({QUrl("https://example.org/x.csv"), QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
    EXPECT_EQ(w.TableList, QStringList({b, a}));
    EXPECT_TRUE(w.IsModified);
}

TEST_F(ProjectTest, CheckStatesFollowClicks)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString a = Table("a.csv"), b = Table("b.csv");
    w.AddFiles({a, b});
    QTreeWidgetItem* root = w.ui->treeWidget->topLevelItem(0);
    QTreeWidgetItem* group = w.GroupItem(LayerKind::Table);
    // Sets the state and then hands the item to the slot, as the two halves of a click.
    auto click = [&](QTreeWidgetItem* item, Qt::CheckState state) {
        item->setCheckState(0, state);
        w.treeItemChanged(item, 0);
    };

    // A change goes upwards step by step: one of two layers unchecked makes the group partial, and
    // a partial group makes the root partial.
    click(group->child(0), Qt::Unchecked);
    EXPECT_EQ(group->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(root->checkState(0), Qt::PartiallyChecked);
    click(group->child(1), Qt::Unchecked);
    EXPECT_EQ(group->checkState(0), Qt::Unchecked);
    // A change to a group goes both ways, down to its layers and up to the root. The root becomes
    // fully checked because the other groups were never unchecked.
    click(group, Qt::Checked);
    EXPECT_EQ(group->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(group->child(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(root->checkState(0), Qt::Checked);

    // From the root the state reaches the layers two levels down and also groups without layers,
    // such as Las.
    click(root, Qt::Unchecked);
    for (QTreeWidgetItem* item : {group, group->child(0), group->child(1), w.GroupItem(LayerKind::Las)})
        EXPECT_EQ(item->checkState(0), Qt::Unchecked);

    // A click that leaves an item partially checked changes nothing below it.
    click(group->child(0), Qt::Checked);
    // The next step means something only if the group really is partial: one layer checked, the
    // other not.
    ASSERT_EQ(group->checkState(0), Qt::PartiallyChecked);
    w.treeItemChanged(group, 0);
    EXPECT_EQ(group->child(1)->checkState(0), Qt::Unchecked);

    // A root whose groups are all partially checked counts no checked child.
    for (LayerKind k : {LayerKind::Las, LayerKind::Vector, LayerKind::Raster})
        w.GroupItem(k)->setCheckState(0, Qt::PartiallyChecked);
    // The table group is still partial from the step above, so none of the groups is fully
    // checked. The root then reads as unchecked, not partial.
    w.UpdateParentCheckState(group);
    EXPECT_EQ(root->checkState(0), Qt::Unchecked);
}

TEST_F(ProjectTest, SavedProjectReopensTheSameFromAnotherFolder)
{
    // A second temporary folder, so that one file lies outside the project's tree and there is a
    // distant folder to reopen from.
    ombrio_test::TempDir elsewhere;
    const QString far = QString::fromStdString(elsewhere.file("far.csv"));
    std::ofstream(far.toStdString()) << "A,B\n";
    // Accented and Chinese letters, and a project name with a space, check that names survive the
    // way through the XML and the file system.
    const QString beside = Table("proj/forêt-北.csv");
    const QString sub = Table("proj/sub/b.csv");
    const QString up = Table("c.csv");
    Table("proj/rel/relative.csv");

    MainWindow w(nullptr, {"Ombrio"});
    // The bare name "relative.csv" below is resolved against the current folder, so this must come
    // before the files are added.
    QDir::setCurrent(Path("proj/rel"));
    w.AddFiles({beside, sub, up, far, "relative.csv", beside});
    // An assertion that ends the test, because later lines index into the six entries.
    ASSERT_EQ(w.TableList.size(), 6);
    const QString file = Path("proj/projet été.sml");
    ASSERT_TRUE(w.SaveProject(file));
    // Needs xmllint on the search path. It returns 0 only for well-formed XML, a check that does
    // not depend on the program's own reader. The quotes are for the space in the file name.
    EXPECT_EQ(std::system(("xmllint --noout '" + file.toStdString() + "'").c_str()), 0);

    Project stored;
    ASSERT_TRUE(stored.readXml(stored, file.toUtf8().constData()));
    EXPECT_EQ(stored.projectName, "projet été");
    QStringList storedPaths;
    for (const ProjectItem& item : stored.tableFiles) storedPaths << QString::fromStdString(item.path);
    // Paths are stored relative to the folder of the project file, here proj: a file beside it
    // keeps its bare name, and c.csv one level up becomes "../c.csv". Entry 3, the file in the
    // other folder, is checked only after reopening.
    EXPECT_EQ(storedPaths.mid(0, 3), QStringList({"forêt-北.csv", "sub/b.csv", "../c.csv"}));
    EXPECT_EQ(storedPaths[4], "rel/relative.csv"); // taken against the folder it was added from

    // Moves away before opening. If stored paths were resolved against the current folder instead
    // of the project's, none of the relative ones would be found.
    QDir::setCurrent(QString::fromStdString(elsewhere.path().string()));
    MainWindow r(nullptr, {"Ombrio"});
    r.OpenProject(file);
    EXPECT_EQ(r.windowTitle(), "projet été-Ombrio");
    EXPECT_EQ(r.ProjectFile, file);
    EXPECT_FALSE(r.IsModified);
    // Expected paths are absolute and cleaned, without "..", and the duplicate of the first file
    // stays last.
    QStringList expected;
    for (const QString& p : {beside, sub, up, far, Path("proj/rel/relative.csv"), beside})
        expected << QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    EXPECT_EQ(r.TableList, expected);
    EXPECT_EQ(Names(r.GroupItem(LayerKind::Table)), Names(w.GroupItem(LayerKind::Table)));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.GroupItem(LayerKind::Table)->child(i)->checkState(0), Qt::Checked);
    // One log line for each of the six entries, duplicate included.
    EXPECT_EQ(LogLines(r).size(), 6);
    EXPECT_TRUE(r.LasList.isEmpty());
    EXPECT_EQ(r.ui->tableWidget->rowCount(), 0); // nothing shown after opening
}

TEST_F(ProjectTest, EveryKindRoundTripsThroughTheProjectFile)
{
    // The record is written without a window, so the layers need not exist: opening a project
    // keeps its entries whether or not the files can be found.
    Project record;
    record.projectName = "survey";
    // createXml takes its target from this field, not from an argument.
    record.projectPath = Path("survey.sml").toStdString();
    record.lasFiles = {{"plot1", "plot1.las"}, {"plot2", "sub/plot2.LAS"}};
    record.vectorFiles = {{"roads", "/abs/roads.shp"}};
    record.rasterFiles = {{"dem", "../dem.tif"}};
    record.tableFiles = {{"trees", "trees.csv"}};
    ASSERT_TRUE(record.createXml(record));

    MainWindow w(nullptr, {"Ombrio"});
    w.OpenProject(Path("survey.sml"));
    EXPECT_EQ(w.LasList, QStringList({Path("plot1.las"), Path("sub/plot2.LAS")}));
    EXPECT_EQ(w.VectorList, QStringList({"/abs/roads.shp"}));
    // The stored "../dem.tif" is joined to the project's folder and then cleaned, so the list
    // holds no "..".
    EXPECT_EQ(w.RasterList, QStringList({QDir::cleanPath(Path("../dem.tif"))}));
    EXPECT_EQ(Names(w.GroupItem(LayerKind::Las)), QStringList({"plot1", "plot2"}));

    // Saving one folder deeper forces the relative paths to be worked out anew. Written out
    // unchanged, "plot1.las" would be looked for in copy/ and the lists below would differ.
    const QString copy = Path("copy/again.sml");
    QDir().mkpath(Path("copy"));
    ASSERT_TRUE(w.SaveProject(copy));
    MainWindow r(nullptr, {"Ombrio"});
    r.OpenProject(copy);
    EXPECT_EQ(r.LasList, w.LasList);
    EXPECT_EQ(r.VectorList, w.VectorList);
    EXPECT_EQ(r.RasterList, w.RasterList);
    EXPECT_EQ(r.TableList, w.TableList);
    // The title follows the name of the new file, not "survey" from the first record.
    EXPECT_EQ(r.windowTitle(), "again-Ombrio");
}

TEST_F(ProjectTest, AMalformedProjectFileLeavesTheProjectAlone)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString a = Table("a.csv");
    w.AddFiles({a});
    // The elements are never closed, so parsing fails only at the end. The file must be read in
    // full before the open project is cleared, or a.csv would be lost here.
    const QString bad = Table("bad.sml", "<?xml version=\"1.0\"?><OmbrioProject><TableFiles>");
    w.OpenProject(bad);
    EXPECT_EQ(Titles(), QStringList({"Ombrio: Ombrio Project File Open Failed!"}));
    EXPECT_EQ(w.TableList, QStringList({a}));
    EXPECT_EQ(w.windowTitle(), "Untitled-Ombrio");
    EXPECT_TRUE(w.ProjectFile.isEmpty());
}

TEST_F(ProjectTest, SaveAsNamesTheFileAndAsksBeforeReplacingAnother)
{
    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({Table("a.csv")});

    // A name without a suffix gets ".sml", and a different suffix is replaced: "other.txt" is
    // saved as other.sml.
    const QList<QPair<QString, QString>> names = {{"plan", "plan.sml"}, {"other.txt", "other.sml"}};
    for (const auto& n : names) {
        // Set again for each name, so that the check below proves that this save cleared it.
        w.IsModified = true;
        responder.push(ModalResponder::chooseFile(Path(n.first)));
        w.ui->actionSave_as->trigger();
        EXPECT_TRUE(QFileInfo::exists(Path(n.second))) << n.second.toStdString();
        EXPECT_EQ(w.ProjectFile, Path(n.second));
        EXPECT_EQ(w.windowTitle(), QFileInfo(n.second).completeBaseName() + "-Ombrio");
        EXPECT_FALSE(w.IsModified);
    }

    responder.seen.clear();
    // Only a suffix and no base name: this is refused with a box, and no project is written.
    responder.push(ModalResponder::chooseFile(Path(".sml")));
    w.ui->actionSave_as->trigger();
    EXPECT_EQ(Titles(), QStringList({"Ombrio: Output Path is invalid! Please reset!"}));

    // "plan.txt" would replace plan.sml, which the dialog never named: ask, and keep it on No.
    const QByteArray before = [&] { QFile f(Path("plan.sml")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // One more layer makes the project differ from plan.sml on disk, so an unwanted overwrite
    // would show in the bytes.
    w.AddFiles({Table("b.csv")});
    responder.seen.clear();
    responder.push(ModalResponder::chooseFile(Path("plan.txt")));
    responder.push(ModalResponder::press(QMessageBox::No));
    w.ui->actionSave_as->trigger();
    // The file dialog and the question, in that order.
    EXPECT_EQ(responder.seen.size(), 2);
    QFile f(Path("plan.sml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Answering No also leaves the current project file as it was, so the next Save goes to
    // other.sml.
    EXPECT_EQ(w.ProjectFile, Path("other.sml"));

    // Save writes to the current file without a dialog.
    responder.seen.clear();
    w.ui->actionSave->trigger();
    EXPECT_TRUE(responder.seen.isEmpty());
    EXPECT_FALSE(w.IsModified);
}

TEST_F(ProjectTest, ClosePromptKeepsTheWindowUnlessTheProjectIsSafe)
{
    const QString a = Table("a.csv");
    // The answers are used in order, closes is what close() must return, and boxes counts every
    // dialog seen, file dialogs included.
    struct Case {
        const char* name;
        QString projectFile;
        QList<ModalResponder::Handler> answers;
        bool closes;
        int boxes;
    };
    // The parent folder is never created, so writing there fails.
    const QString unwritable = Path("no-such-folder/p.sml");
    const QList<Case> cases = {
        {"cancel", Path("p.sml"), {ModalResponder::press(QMessageBox::Cancel)}, false, 1},
        {"no", Path("p.sml"), {ModalResponder::press(QMessageBox::No)}, true, 1},
        {"yes, saved", Path("p.sml"), {ModalResponder::press(QMessageBox::Yes)}, true, 1},
        // A failing save after Yes: "Save Failed!" twice, and the window stays open.
        {"yes, save fails", unwritable, {ModalResponder::press(QMessageBox::Yes)}, false, 3},
        // Untitled, Yes, then the file dialog cancelled: nothing saved, the window stays.
        {"yes, dialog cancelled", QString(), {ModalResponder::press(QMessageBox::Yes), ModalResponder::reject()}, false, 2},
    };
    for (const Case& c : cases) {
        // Removed before each case, so that finding it later proves that this case saved it.
        QFile::remove(Path("p.sml"));
        MainWindow w(nullptr, {"Ombrio"});
        w.show();
        w.AddFiles({a});
        // Set by hand to choose the route after Yes: a path saves straight to it, an empty one
        // asks for a name first.
        w.ProjectFile = c.projectFile;
        responder.seen.clear();
        for (const auto& h : c.answers) responder.push(h);
        EXPECT_EQ(w.close(), c.closes) << c.name;
        EXPECT_EQ(responder.seen.size(), c.boxes) << c.name;
        // value(0) gives an empty record when no box appeared, so the check fails without reading
        // past the end.
        EXPECT_EQ(responder.seen.value(0).text, "The document has been modified.\nDo you want to save your changes?");
        if (QString(c.name) == "yes, saved") {
            EXPECT_TRUE(QFileInfo::exists(Path("p.sml")));
        }
        // Nothing left over from one case may answer or be counted in the next.
        responder.clear();
        w.IsModified = false;
    }
    // An unmodified project closes without a question.
    MainWindow clean(nullptr, {"Ombrio"});
    clean.show();
    responder.seen.clear();
    EXPECT_TRUE(clean.close());
    EXPECT_TRUE(responder.seen.isEmpty());
}

TEST_F(ProjectTest, NewAndOpenAskFirstAndEmptyTheProject)
{
    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({Table("a.csv")});
    // Unchecked only to see whether New checks it again. It does so even though the prompt is
    // cancelled and the layers stay.
    w.GroupItem(LayerKind::Las)->setCheckState(0, Qt::Unchecked);

    responder.push(ModalResponder::press(QMessageBox::Cancel));
    w.ui->actionNew->trigger();
    EXPECT_EQ(w.TableList.size(), 1);
    EXPECT_EQ(w.GroupItem(LayerKind::Las)->checkState(0), Qt::Checked); // checked before asking

    w.GroupItem(LayerKind::Vector)->setCheckState(0, Qt::Unchecked);
    // Called directly, this empties the lists, the log and the Properties table but leaves the
    // group check states alone, unlike the New action above.
    w.ClearLayerTree();
    EXPECT_EQ(w.GroupItem(LayerKind::Vector)->checkState(0), Qt::Unchecked); // kept
    EXPECT_TRUE(w.TableList.isEmpty());
    EXPECT_EQ(w.GroupItem(LayerKind::Table)->childCount(), 0);
    EXPECT_TRUE(w.ui->textEdit->toPlainText().isEmpty());
    EXPECT_EQ(w.ui->tableWidget->rowCount(), 0);
    EXPECT_TRUE(w.IsModified); // its callers clear it

    // Open: No to the prompt, then the file dialog cancelled: an empty untitled project.
    w.AddFiles({Table("b.csv")});
    // Given a path so that the check below can see it being cleared.
    w.ProjectFile = Path("x.sml");
    // Adding b.csv left the project modified, so the prompt comes first and the file dialog
    // second; the answers must be queued in that order.
    responder.push(ModalResponder::press(QMessageBox::No));
    responder.push(ModalResponder::reject());
    w.ui->actionOpen->trigger();
    EXPECT_TRUE(w.TableList.isEmpty());
    EXPECT_TRUE(w.ProjectFile.isEmpty());
    EXPECT_EQ(w.windowTitle(), "Untitled-Ombrio");
    EXPECT_FALSE(w.IsModified);
}

TEST_F(ProjectTest, CommandLineOpensAProjectOrAddsData)
{
    const QString a = Table("plot1.csv"), b = Table("roads.csv");
    Project record;
    record.projectName = "survey";
    // The upper-case suffix checks that a project file is recognised whatever its letter case.
    record.projectPath = Path("survey.SML").toStdString();
    record.tableFiles = {{"plot1", "plot1.csv"}};
    ASSERT_TRUE(record.createXml(record));
    // The copy stays in the same folder, so its stored "plot1.csv" still leads to the same file.
    QFile::copy(Path("survey.SML"), Path("old.smlbak"));
    Table("broken.sml", "nonsense");

    struct Case {
        QStringList arguments;
        QStringList tables;
        QString title;
        QString message;
    };
    // The first argument alone decides. If it names a project, that is opened and later arguments
    // are ignored; otherwise all arguments go in as data, under the same rule that an unreadable
    // first one refuses the rest.
    const QList<Case> cases = {
        {{Path("survey.SML")}, {a}, "survey-Ombrio", {}},
        {{Path("survey.SML"), b}, {a}, "survey-Ombrio", {}},
        {{a, b}, {a, b}, "Untitled-Ombrio", {}},
        {{b, Path("survey.SML")}, {b}, "Untitled-Ombrio", {}}, // a project file later is data, and unreadable
        {{Path("old.smlbak")}, {a}, "survey-Ombrio", {}},
        {{Path("broken.sml")}, {}, "Untitled-Ombrio", "Ombrio Project File Open Failed!"},
        {{Root()}, {}, "Untitled-Ombrio", "Could not open the specified file!"},
    };
    for (const Case& c : cases) {
        responder.seen.clear();
        // The first list entry stands for the program name, as on a real command line, so the data
        // begin at the second.
        MainWindow w(nullptr, QStringList({"Ombrio"}) + c.arguments);
        EXPECT_EQ(w.TableList, c.tables) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(w.windowTitle(), c.title);
        // Keeps the first message box only and passes over other dialogs, such as the one that
        // asks for a table's columns.
        QString message;
        for (const auto& seen : responder.seen)
            if (seen.className == "QMessageBox" && message.isEmpty()) message = seen.text;
        EXPECT_EQ(message, c.message);
        if (c.tables.size() == 2) {
            EXPECT_EQ(w.ui->tableWidget->item(0, 1)->text(), a); // the first is shown
        }
    }
}

TEST_F(ProjectTest, DoubleClickShowsOrTakesOutAVanishedLayer)
{
    MainWindow w(nullptr, {"Ombrio"});
    const QString a = Table("a.csv"), b = Table("b.csv");
    w.AddFiles({a, b});
    w.IsModified = false;
    QTreeWidgetItem* group = w.GroupItem(LayerKind::Table);

    // Root, group and unchecked layers do nothing.
    w.treeItemClicked(w.ui->treeWidget->topLevelItem(0), 0);
    w.treeItemClicked(group, 0);
    // Adding the files showed a. If the unchecked b reacted to the double click, the Properties
    // table would now show b.
    group->child(1)->setCheckState(0, Qt::Unchecked);
    w.treeItemClicked(group->child(1), 0);
    EXPECT_EQ(w.ui->tableWidget->item(0, 1)->text(), a);
    group->child(1)->setCheckState(0, Qt::Checked);

    // Showing a layer is not a change to the project, so the modified flag stays clear.
    w.treeItemClicked(group->child(1), 0);
    EXPECT_EQ(w.ui->tableWidget->item(0, 1)->text(), b);
    EXPECT_FALSE(w.IsModified);

    w.ui->textEdit->clear();
    // The file vanishes while its layer is in the tree and shown. The double click notices this
    // and takes the layer out of the list, tree and Properties table, which counts as a
    // modification.
    QFile::remove(b);
    w.treeItemClicked(group->child(1), 0);
    EXPECT_EQ(Titles(), QStringList({"Ombrio: Failed to open file,please check if file is exist or not!"}));
    EXPECT_EQ(w.TableList, QStringList({a}));
    EXPECT_EQ(Names(group), QStringList({"a"}));
    EXPECT_EQ(LogLines(w), QStringList({"Remove " + b + "..."}));
    EXPECT_EQ(w.ui->tableWidget->rowCount(), 0); // it showed the vanished file
    EXPECT_TRUE(w.IsModified);
}

TEST_F(ProjectTest, RemoveGoesByPositionAmongDuplicatesAndRemoveAllEmptiesAGroup)
{
    MainWindow w(nullptr, {"Ombrio"});
    w.resize(800, 600);
    // Item rectangles are needed below, and they are reliable only once the tree is shown and its
    // pending layout events have run.
    w.show();
    const QString a = Table("a.csv"), b = Table("b.csv");
    w.AddFiles({a, b, a});
    QTreeWidgetItem* group = w.GroupItem(LayerKind::Table);
    // The centre of an item, for MenuPos: the remove methods find their target by that position,
    // as after a right click.
    auto at = [&](QTreeWidgetItem* item) { return w.ui->treeWidget->visualItemRect(item).center(); };
    QApplication::processEvents();

    w.ui->textEdit->clear();
    w.IsModified = false;
    w.MenuPos = at(group->child(0));
    w.Remove();
    // Position 0 was asked for, so the first a goes. Removing the last match would leave a, b, and
    // removing every match would leave b alone.
    EXPECT_EQ(w.TableList, QStringList({b, a}));
    EXPECT_EQ(Names(group), QStringList({"b", "a"}));
    EXPECT_EQ(LogLines(w), QStringList({"Remove " + a + "..."}));
    EXPECT_EQ(w.ui->tableWidget->rowCount(), 0); // the dock showed a
    EXPECT_TRUE(w.IsModified);

    // Remove All on an empty group does nothing at all.
    w.IsModified = false;
    w.MenuPos = at(w.GroupItem(LayerKind::Las));
    w.RemoveAll();
    EXPECT_FALSE(w.IsModified);

    // Brings b into the Properties table, so that the later check can see Remove All clear it.
    w.ShowLayerProperties(b);
    w.MenuPos = at(group);
    w.RemoveAll();
    EXPECT_TRUE(w.TableList.isEmpty());
    EXPECT_EQ(group->childCount(), 0);
    // The first log line is from the single removal above, and the Remove All on the empty group
    // added none. The layers go in tree order.
    EXPECT_EQ(LogLines(w).mid(1), QStringList({"Remove " + b + "...", "Remove " + a + "..."}));
    EXPECT_EQ(w.ui->tableWidget->rowCount(), 0);
    EXPECT_TRUE(w.IsModified);
}

TEST_F(ProjectTest, ContextMenusOfferWhatTheItemAllows)
{
    MainWindow w(nullptr, {"Ombrio"});
    w.resize(800, 600);
    w.show();
    w.AddFiles({Table("a.csv")});
    QApplication::processEvents();
    auto menuAt = [&](QTreeWidgetItem* item) {
        QStringList offered;
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) offered << a->text();
                menu->close();
            }
        });
        const QPoint pos = item ? w.ui->treeWidget->visualItemRect(item).center() : QPoint(5, 590);
        w.on_treeWidget_customContextMenuRequested(pos);
        QApplication::processEvents();
        return offered;
    };
    // Only a layer offers its attribute table, a group offers Remove All, and the root and the
    // empty area offer nothing.
    EXPECT_EQ(menuAt(w.GroupItem(LayerKind::Table)->child(0)), QStringList({"Remove", "Attribute Table"}));
    EXPECT_EQ(menuAt(w.GroupItem(LayerKind::Las)), QStringList({"Remove All"}));
    EXPECT_TRUE(menuAt(w.ui->treeWidget->topLevelItem(0)).isEmpty());
    EXPECT_TRUE(menuAt(nullptr).isEmpty());

    // Each request opens one more attribute table window.
    w.MenuPos = w.ui->treeWidget->visualItemRect(w.GroupItem(LayerKind::Table)->child(0)).center();
    w.TableAttribute();
    w.TableAttribute();
    // The attribute tables are windows of their own, so they are looked up by class name among the
    // visible top-level widgets.
    QList<QWidget*> tables;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (QString(top->metaObject()->className()) == "AttributeTable" && top->isVisible()) tables << top;
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0]->windowTitle(), w.TableList[0]);
    for (QWidget* t : tables) t->close();
    // Deferred deletions wait for an event loop, so any that closing has queued are run here,
    // before the test ends.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// A project whose files moved keeps every entry; the missing ones are logged and marked.
TEST_F(ProjectTest, MissingFilesOnOpenAreListedAndMarkedNotDropped_MendedFault)
{
    // here.csv is written and gone.csv is not, so one entry of each sort meets the same open.
    Table("here.csv");
    Project record;
    record.projectName = "moved";
    record.projectPath = Path("moved.sml").toStdString();
    record.tableFiles = {{"here", "here.csv"}, {"gone", "gone.csv"}};
    ASSERT_TRUE(record.createXml(record));

    MainWindow w(nullptr, {"Ombrio"});
    w.OpenProject(Path("moved.sml"));
    // Both entries keep their place, so saving again would not lose the one that is missing.
    EXPECT_EQ(w.TableList, QStringList({Path("here.csv"), Path("gone.csv")}));
    EXPECT_TRUE(LogLines(w).contains("Missing file: " + Path("gone.csv")));
    EXPECT_FALSE(LogLines(w).contains("Missing file: " + Path("here.csv")));
    QTreeWidgetItem* here = w.GroupItem(LayerKind::Table)->child(0);
    QTreeWidgetItem* gone = w.GroupItem(LayerKind::Table)->child(1);
    // The present layer is checked too, so that marking every layer would not pass.
    EXPECT_TRUE(here->toolTip(0).isEmpty());
    EXPECT_TRUE(gone->toolTip(0).contains("gone.csv"));
    EXPECT_EQ(gone->foreground(0).color(), QColor(Qt::gray));
    EXPECT_NE(here->foreground(0).color(), QColor(Qt::gray));
}

// A LAS file that cannot be read keeps its short message box; the Output log names the file
// and the reader's reason.
TEST_F(ProjectTest, RefusedLasFilesSayWhyInTheOutputLog_MendedFault)
{
    // A readable file goes first because an unreadable first one would end the call. Behind it the
    // three bad files are refused one by one, each with its own reason and without a box.
    const QString good = Table("good.csv");
    const QString empty = Table("empty.las", "");
    const QString text = Table("text.las", "X,Y,Z\n1,2,3\n");
    const QString laz = Path("packed.las");
    {
        ombrio_test::LasFileWriter w(laz.toStdString(), ombrio_test::LasLayout());
        w.Add(ombrio_test::LasPoint(1, 2, 3, 2, 1, 1));
        // The file must be complete on disk before the next block changes it in place.
        ASSERT_TRUE(w.Close());
    }
    {
        // The compressed flag of the point format byte, as LAZ files set it.
        std::fstream f(laz.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(104);
        char format = 0;
        f.read(&format, 1);
        // Sets the top bit and keeps the rest: a format of 3 would become 0x83, or 131. The cast
        // to unsigned avoids working on a negative char.
        format = char(uint8_t(format) | 0x80);
        // Reading moved the position on by one, and a stream must be repositioned between reading
        // and writing, so this returns to the same byte.
        f.seekp(104);
        f.write(&format, 1);
    }
    MainWindow w(nullptr, {"Ombrio"});
    w.AddFiles({good, empty, text, laz});
    EXPECT_TRUE(Titles().isEmpty());
    EXPECT_EQ(w.TableList, QStringList({good}));
    EXPECT_TRUE(w.LasList.isEmpty());
    const QStringList log = LogLines(w);
    EXPECT_TRUE(log.contains("Refused " + empty + ": the file is empty")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Refused " + text + ": the file signature is not LASF")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Refused " + laz + ": the point data are compressed (LAZ), which is not supported"))
        << log.join('\n').toStdString();

    // A refused first file: the message box as before, and the reason in the log.
    MainWindow v(nullptr, {"Ombrio"});
    v.AddFiles({text});
    // The responder serves both windows, so the last box belongs to this one.
    EXPECT_EQ(Titles().last(), "Ombrio: Could not open the specified file!");
    // The refusal is the only line: no "Importing" line is written for a file that was not taken.
    EXPECT_EQ(LogLines(v), QStringList({"Refused " + text + ": the file signature is not LASF"}));
}
