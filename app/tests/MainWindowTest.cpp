/*
 * Builds main windows without a file argument, works them through their actions and hand-made
 * events, and reads back menus, docks, toolbars, the log and the top-level windows. Message boxes
 * block, so a ModalResponder has to exist before the call that raises one; it answers the box and
 * records it in seen. Links meant for the desktop go to a UrlCatcher through QDesktopServices
 * handlers, which the whole process shares, so tests remove them right after use. Self-deleting
 * windows go by a posted DeferredDelete event, which tests flush by hand so that no window is left
 * for a later test to count.
 */
#include "AttributeTable.h"
#include "AttributeTableLauncher.h"
#include "GLWidget.h"
#include "HelpAbout.h"
#include "MainWindow.h"
#include "ModalResponder.h"
#include "TestData.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QHeaderView>
#include <QMessageBox>
#include <QStatusBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// The list takes the shape of a command line: the program name alone means there is no file to
// load at the start.
QStringList NoArguments() { return {"Ombrio"}; }

// Flattens one level of a menu into text that can be compared as a list. A submenu is written with
// the name of the menu itself, so that name can be looked up as a row of its own. Taking a QWidget
// lets the menu bar and the menus share this function, since both hold their entries as actions.
QStringList EntriesOf(const QWidget* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            entries << "----";
        else if (action->menu())
            entries << action->menu()->objectName() + "=" + action->menu()->title();
        else
            entries << action->objectName() + "=" + action->text();
    }
    return entries;
}

TEST(MainWindowFrame, MenusHoldEveryEntryInOrder)
{
    MainWindow w(nullptr, NoArguments());
    // Each submenu named on the right has its own row further down. The lists are compared whole,
    // letter for letter and in order, so an entry added, moved or renamed in the window has to
    // change here too.
    const QList<QPair<QString, QStringList>> expected = {
        {"menuBar", {"menuFile=File", "menuStat=Stat", "menuData_Preparation=Tools", "menuModels=Models",
                     "menuSegmentation=Segmentation", "menuWindows=Windows", "menuHelp=Help"}},
        {"menuFile", {"actionNew=New", "actionOpen=Open", "----", "menuAdd_Data=Add Data", "----", "actionSave=Save",
                      "actionSave_as=Save as", "----", "actionExit=Exit"}},
        {"menuAdd_Data", {"actionAdd_LAS_File=Add LAS File", "actionAdd_Vector_File=Add Vector File",
                          "actionAdd_Raster_File=Add Raster File", "actionAdd_Table_File=Add Table File"}},
        {"menuStat", {"actionDensity_Metrics=Elevation Metrics", "actionPercentiles=Intensity Metrics",
                      "actionCanpoy_Cover=Canopy Cover", "actionLAI=LAI", "actionGAP=Gap Fraction"}},
        {"menuData_Preparation", {"actionExcluding_the_error_point=Outlier Removal", "actionFilter=Filtering",
                                  "menuConvertion=Conversion", "menuManagement=Data Management",
                                  "actionGenerate_HillShade=Generate HillShade"}},
        {"menuConvertion", {"actionFormat_Convert=LasToAscii", "actionLasToVector=LasToVector",
                            "actionLasToRaster=LasToRaster"}},
        {"menuManagement", {"menuClip=Clip", "actionLAS_Merge=LasMerge", "actionLAS_Boundary=LasBoundary",
                            "actionTile=LasTile", "actionNormalization=LasNormalization", "menuExtract=Extract"}},
        {"menuClip", {"actionClip_by_Circle=Clip by Circle", "actionClip_by_Rectangle=Clip by Rectangle",
                      "actionClip_by_Polygon=Clip by Polygon"}},
        {"menuExtract", {"actionExtract_by_Intensity=Extract by Intensity", "actionExtract_by_return=Extract by Return",
                         "actionExtract_by_elevation=Extract by Elevation", "actionExtract_by_Class=Extract by Class"}},
        {"menuModels", {"menuGenerate_Digital_Models=Generating Digital Models", "menuRegression=Regression Models"}},
        {"menuGenerate_Digital_Models", {"actionDEM=Generating DEM", "actionDSM=Generating DSM", "actionCHM=Generating CHM"}},
        {"menuRegression", {"actionLinear_Regression=Linear Regression",
                            "actionSupport_Vector_Regression=Support Vector Regression",
                            "actionArtificial_Neural_Network=Artificial Neural Network"}},
        {"menuSegmentation", {"actionCrownRaster_2=CHM Segmentation",
                              "actionPoint_Cloud_Segmentation_2=Point Cloud Segmentation",
                              "actionOverlap=Segmentation Overlap Tool"}},
        {"menuWindows", {"actionProject=Project", "actionProperties=Properties", "actionOutput=Output", "----",
                         "actionStandard=Standard", "actionTools=Tools", "actionLAS_Dataset=LAS Dataset"}},
        {"menuHelp", {"actionView_Help=View Help", "actionAbout=About"}},
    };
    for (const auto& menu : expected) {
        // findChild searches the whole tree of children by object name, so nested menus are found
        // as easily as the menu bar.
        const QWidget* widget = w.findChild<QWidget*>(menu.first);
        ASSERT_NE(widget, nullptr) << menu.first.toStdString();
        EXPECT_EQ(EntriesOf(widget), menu.second) << menu.first.toStdString();
    }
    // This covers toolbar actions as well as menu entries: none has a shortcut, and a tooltip may
    // only repeat the text.
    for (QAction* action : w.findChildren<QAction*>()) {
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->objectName().toStdString();
        // Qt derives a missing tooltip from the text without its mnemonic mark, hence the
        // comparison with '&' removed.
        EXPECT_TRUE(action->toolTip() == action->text() || action->toolTip().isEmpty() ||
                    action->toolTip() == QString(action->text()).remove('&'));
    }
    // The entry is hidden but still part of its menu, because actions() returns hidden actions
    // too. That is why it also appears in the list above.
    EXPECT_FALSE(w.ui->actionGenerate_HillShade->isVisible());
    // The entries start checked, in step with docks and toolbars that start shown.
    for (QAction* a : {w.ui->actionProject, w.ui->actionProperties, w.ui->actionOutput, w.ui->actionStandard,
                       w.ui->actionTools, w.ui->actionLAS_Dataset}) {
        EXPECT_TRUE(a->isCheckable());
        EXPECT_TRUE(a->isChecked());
    }
    for (QAction* a : {w.ui->actionNew, w.ui->actionOpen, w.ui->actionSave, w.ui->actionView_Help})
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
}

// Pins what the constructor leaves behind. The window is not shown, so neither a window manager
// nor a layout pass has changed the sizes yet.
TEST(MainWindowFrame, ToolbarsDocksAndStartState)
{
    MainWindow w(nullptr, NoArguments());
    EXPECT_EQ(w.windowTitle(), "Untitled-Ombrio");
    EXPECT_EQ(w.size(), QSize(874, 632));
    EXPECT_EQ(w.iconSize(), QSize(24, 24));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_TRUE(w.acceptDrops());
    // As the log refuses drops, Qt offers a file dragged over it to the window around it, which
    // accepts them.
    EXPECT_FALSE(w.ui->textEdit->acceptDrops());
    EXPECT_TRUE(w.ui->textEdit->isReadOnly());
    EXPECT_EQ(w.ui->statusBar->height(), 30);
    EXPECT_FALSE(w.IsModified);
    EXPECT_TRUE(w.ProjectFile.isEmpty());
    EXPECT_EQ(w.NavigationTool, 0);

    // Toolbar actions are compared by icon text, in the order they stand on the bar.
    const QList<QPair<QToolBar*, QPair<QString, QStringList>>> bars = {
        {w.ui->Standard, {"Standard", {"New", "Open", "Save", "Add Data"}}},
        {w.ui->Tools, {"Tools", {"Navigate", "ZoomOut", "ZoomIn", "Pan", "Fit", "Help"}}},
        {w.ui->LAStoolBar,
         {"LAS Dataset",
          {"color by height", "color by Intensity", "color by class", "color by return", "color by rgb", "color by ID"}}},
    };
    QList<QToolBar*> inOrder = w.findChildren<QToolBar*>();
    // Makes sure the three bars listed above are all the window has, so a new one cannot go
    // unchecked.
    ASSERT_EQ(inOrder.size(), 3);
    for (const auto& bar : bars) {
        EXPECT_EQ(bar.first->windowTitle(), bar.second.first);
        EXPECT_EQ(w.toolBarArea(bar.first), Qt::TopToolBarArea);
        QStringList texts;
        for (QAction* a : bar.first->actions()) {
            texts << a->iconText();
            EXPECT_FALSE(a->icon().isNull()) << a->iconText().toStdString();
        }
        EXPECT_EQ(texts, bar.second.second);
    }
    // Without a LAS file shown there is nothing to colour, so all six colour actions start
    // disabled.
    for (QAction* a : {w.HeightColourAction, w.IntensityColourAction, w.ClassColourAction, w.ReturnColourAction,
                       w.RgbColourAction, w.IdColourAction})
        EXPECT_FALSE(a->isEnabled());
    // These actions carry no object name, so findChild by name cannot reach them. ToolbarAction
    // finds them by their text, which makes the text part of what the tests rely on.
    for (const char* text : {"Add Data", "Navigate", "Fit", "color by ID"}) {
        ASSERT_NE(w.ToolbarAction(text), nullptr);
        EXPECT_TRUE(w.ToolbarAction(text)->objectName().isEmpty());
    }

    EXPECT_EQ(w.dockWidgetArea(w.ui->Project), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w.dockWidgetArea(w.ui->Properties), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.dockWidgetArea(w.ui->Output), Qt::BottomDockWidgetArea);
    EXPECT_EQ(w.ui->Project->windowTitle(), "Project");
    EXPECT_EQ(w.ui->Output->maximumHeight(), 150);
    EXPECT_EQ(w.ui->treeWidget->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(w.ui->treeWidget->isHeaderHidden());
    EXPECT_EQ(w.ui->treeWidget->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_EQ(w.ui->tableWidget->columnCount(), 2);
    EXPECT_EQ(w.ui->tableWidget->horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(w.ui->tableWidget->horizontalHeaderItem(1)->text(), "Value");
    EXPECT_FALSE(w.ui->tableWidget->verticalHeader()->isVisible());
    // The table shows values only, so no way of starting an edit may be left on.
    EXPECT_EQ(w.ui->tableWidget->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w.ui->statusBar->findChildren<QLabel*>().size(), 2);
}

TEST(MainWindowFrame, EveryNamedResourceLoads)
{
    // The names are the resource file names, spelled as they are stored. QPixmap gives no error
    // for a missing image, only a null pixmap, so a wrong name would otherwise show as an empty
    // icon.
    for (const char* name :
         {"Ombrio", "Start", "trees", "New", "GenericOpen", "GenericSave", "HelpSystem", "DataAdd", "DataDelete", "move",
          "ZoomOutTool", "ZoomInTool", "PanTool", "ZoomFullExtent", "Heighth", "Inetesity", "Class", "Return", "RGB", "ID",
          "DataFrame", "LAS", "Vector", "RasterGray", "table", "Conversion", "Filter", "PointOps", "Regression",
          "Segmentation", "Stats", "boundary", "chm", "clipbycircle", "clipbypolygon", "clipbyrectangle", "lais",
          "lastoraster", "merge", "normalization", "tile"}) {
        EXPECT_FALSE(QPixmap(QString(":/res/%1.png").arg(name)).isNull()) << name;
        // The path without the slash after the colon must load as well.
        EXPECT_FALSE(QPixmap(QString(":res/%1.png").arg(name)).isNull()) << name;
    }
}

TEST(MainWindowFrame, WindowsEntriesFollowDocksAndToolbars)
{
    MainWindow w(nullptr, NoArguments());
    // isVisible is true only when the parents are shown too, so the window has to be up before any
    // dock or toolbar can be checked.
    w.show();
    QApplication::processEvents();

    w.ui->actionProject->trigger(); // unchecks and hides
    EXPECT_FALSE(w.ui->Project->isVisible());
    EXPECT_FALSE(w.ui->actionProject->isChecked());
    w.ui->actionProject->trigger();
    EXPECT_TRUE(w.ui->Project->isVisible());

    w.ui->Output->close(); // its own close button
    EXPECT_FALSE(w.ui->actionOutput->isChecked());
    // Hiding a toolbar from code unchecks its entry just as closing a dock does: the entry follows
    // the bar, not only the bar the entry.
    w.ui->Tools->hide();
    EXPECT_FALSE(w.ui->actionTools->isChecked());

    // The LAS Dataset entry only follows its own trigger.
    w.ui->LAStoolBar->hide();
    EXPECT_TRUE(w.ui->actionLAS_Dataset->isChecked());
    // The entry is still checked although the bar is already hidden, so the first trigger only
    // unchecks it and the bar stays hidden. The second one checks it and brings the bar back.
    w.ui->actionLAS_Dataset->trigger();
    EXPECT_FALSE(w.ui->LAStoolBar->isVisible());
    EXPECT_FALSE(w.ui->actionLAS_Dataset->isChecked());
    w.ui->actionLAS_Dataset->trigger();
    EXPECT_TRUE(w.ui->LAStoolBar->isVisible());
}

TEST(MainWindowFrame, FitKeepsTheChosenNavigationTool)
{
    MainWindow w(nullptr, NoArguments());
    // Navigate comes last because 0 is also the start value: coming back to it from Pan's 3 proves
    // that the action sets it.
    const QList<QPair<QString, int>> cases = {{"ZoomIn", 1}, {"ZoomOut", 2}, {"Pan", 3}, {"Navigate", 0}};
    for (const auto& c : cases) {
        w.ToolbarAction(c.first)->trigger();
        EXPECT_EQ(w.NavigationTool, c.second);
        // Fit acts once and is not a tool of its own, so the number must be the same before and
        // after.
        w.ToolbarAction("Fit")->trigger();
        EXPECT_EQ(w.NavigationTool, c.second);
    }
}

TEST(MainWindowFrame, DragEnterTakesFileListsOnly)
{
    MainWindow w(nullptr, NoArguments());
    // event() is protected in QWidget but public in QObject, so the call goes through a QObject
    // reference and still reaches the window's own handler.
    QObject& target = w;

    QMimeData text;
    // The text looks like a file name but is not a list of URLs, so it must be refused.
    text.setText("plot.las");
    QDragEnterEvent refused(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared first, so an accepted event can only be the handler's doing.
    refused.ignore();
    target.event(&refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/plot.las")});
    QDragEnterEvent accepted(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    accepted.ignore();
    target.event(&accepted);
    EXPECT_TRUE(accepted.isAccepted());
    // The source offers copy and move. Copy has to be the answer, as a move would allow the source
    // to remove the user's file.
    EXPECT_EQ(accepted.dropAction(), Qt::CopyAction);
}

TEST(MainWindowFrame, LoadFilterHoldsOffClicksWheelKeysAndMenusButNotALoaderWarning)
{
    MainWindow w(nullptr, NoArguments());
    // The filter is called directly, without a load running. Its result true means the event is
    // swallowed, false that it goes on to the widget.
    QObject& filter = w;
    QWidget other;

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(1, 1));
    QEvent paint(QEvent::Paint);
    EXPECT_TRUE(filter.eventFilter(&other, &press));
    EXPECT_TRUE(filter.eventFilter(&other, &wheel));
    EXPECT_TRUE(filter.eventFilter(&other, &key));
    EXPECT_TRUE(filter.eventFilter(&other, &menu));
    // Mouse moves and painting pass, so the window can still redraw while input is held off.
    EXPECT_FALSE(filter.eventFilter(&other, &move));
    EXPECT_FALSE(filter.eventFilter(&other, &paint));
    QCloseEvent close;
    // Closing the main window is held back as well, so it cannot go away in the middle of a load.
    EXPECT_TRUE(filter.eventFilter(&w, &close));

    // A message box shown while loading still takes the mouse and keys; other windows do not.
    ombrio_test::ModalResponder responder;
    bool checked = false;
    QMessageBox* box = new QMessageBox(QMessageBox::Warning, "Add LAS File", "Open LAS file failed!", QMessageBox::Ok);
    // The steps run inside exec() below, while the box is the active modal window. They capture
    // locals by reference, which is sound because exec() returns before any of them goes out of
    // scope.
    responder.push([&](QWidget* modal) {
        QAbstractButton* ok = static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok);
        // The button is a child of the box, so the filter has to let through events for the box
        // and for widgets inside it.
        EXPECT_FALSE(filter.eventFilter(ok, &press));
        EXPECT_FALSE(filter.eventFilter(modal, &key));
        // An open box does not lift the hold for everything else.
        EXPECT_TRUE(filter.eventFilter(&other, &press));
        checked = true;
        // The click ends exec(); without it the test would wait forever.
        ok->click();
    });
    box->exec();
    delete box;
    // If the steps had not run, their checks would have passed unnoticed.
    EXPECT_TRUE(checked);
}

// Stands in for the browser or viewer and keeps the URLs in order of arrival. QDesktopServices
// calls the slot by its name, so the class needs Q_OBJECT, and the moc file has to be included at
// the end because the class is declared in a source file.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(HelpAbout, TwoWindowsOpenApartAndLinksGoToTheHandler)
{
    MainWindow w(nullptr, NoArguments());
    // Other top-level windows may exist already, so only the difference is checked.
    const int before = int(QApplication::topLevelWidgets().size());
    w.ui->actionAbout->trigger();
    w.ui->actionAbout->trigger();
    QList<HelpAbout*> abouts;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<HelpAbout*>(top)) abouts << about;
    // Asserted, because the code below indexes both windows.
    ASSERT_EQ(abouts.size(), 2);
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), before + 2);
    for (HelpAbout* about : abouts) {
        EXPECT_TRUE(about->isVisible());
        EXPECT_FALSE(about->isModal());
        EXPECT_EQ(about->windowTitle(), "About Ombrio");
        EXPECT_EQ(about->size(), QSize(472, 321));
    }

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QLabel* acknowledge = abouts[0]->findChild<QLabel*>("Acknowledge");
    ASSERT_NE(acknowledge, nullptr);
    EXPECT_TRUE(acknowledge->text().contains("acknowledge.htm"));
    // The signal is emitted in place of a mouse click on the link. The relative name has to arrive
    // as a full local file path, while the web address keeps its https scheme.
    emit acknowledge->linkActivated("acknowledge.htm");
    emit abouts[0]->findChild<QLabel*>("WebSite")->linkActivated("https://ombrio.org");
    // The handlers would outlive this test, and links opened later would still be sent to this
    // catcher.
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    EXPECT_TRUE(catcher.urls[0].toLocalFile().endsWith("/acknowledge.htm"));
    EXPECT_EQ(catcher.urls[1].scheme(), "https");

    abouts[0]->findChild<QPushButton*>("Close")->click();
    QApplication::processEvents();
    // processEvents does not deliver deferred deletes outside a running event loop, so they are
    // sent explicitly. Until then the closed window would still be counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int left = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) left += qobject_cast<HelpAbout*>(top) != nullptr;
    EXPECT_EQ(left, 1);
    // The second window is closed and deleted too, so that it does not stay on for the tests that
    // follow.
    abouts[1]->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(HelpAbout, HelpOpensTheGuideBesideTheProgram)
{
    MainWindow w(nullptr, NoArguments());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // The menu entry and the toolbar action must lead to the same document, so the two URLs caught
    // are compared with each other as well.
    w.ui->actionView_Help->trigger();
    w.ToolbarAction("Help")->trigger();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_TRUE(catcher.urls[0].toLocalFile().endsWith("/UserGuide.pdf"));
    EXPECT_EQ(catcher.urls[0], catcher.urls[1]);
}

// A document that is missing, or that no viewer takes, is named in a message box instead of a
// line on the console.
TEST(HelpAbout, DocumentsThatCannotBeOpenedAreNamed_MendedFault)
{
    MainWindow w(nullptr, NoArguments());
    ombrio_test::ModalResponder responder;
    HelpAbout about(nullptr);
    UrlCatcher catcher;
    // The handler would take any file URL, so an empty catcher shows that the missing document was
    // noticed before a URL was handed over.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    emit about.findChild<QLabel*>("Acknowledge")->linkActivated("no-such-document.htm");
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(catcher.urls.isEmpty());
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "About Ombrio");
    EXPECT_TRUE(responder.seen[0].text.startsWith("Could not open "));
    EXPECT_TRUE(responder.seen[0].text.contains("no-such-document.htm"));

    // With no viewer at all (the offscreen platform has none), the guide is named too.
    responder.seen.clear();
    // The handler was removed above, so this time the opening itself fails. The box has the main
    // window's title because the request did not come from the About window.
    w.ui->actionView_Help->trigger();
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "Ombrio");
    EXPECT_TRUE(responder.seen[0].text.contains("UserGuide.pdf"));
}

// The Output log follows new lines once it is full, whoever appends them, in bursts or one by
// one; a user who scrolled up keeps his place until he scrolls back down.
TEST(MainWindowFrame, OutputLogFollowsNewLines_MendedFault)
{
    MainWindow w(nullptr, NoArguments());
    // The scroll range is worked out for a shown window; without it the log would have no real
    // height to overflow.
    w.show();
    QTextEdit* log = w.OutputLog();
    QScrollBar* bar = log->verticalScrollBar();
    // With settle, events run after each line, as when messages come one at a time. Without it,
    // all lines are added before the log gets a chance to scroll, and events run once at the end.
    const auto append = [&](int lines, bool settle) {
        for (int i = 0; i < lines; ++i) {
            log->append(QString("Refused /data/plot_%1.las: the file cannot be read").arg(i));
            if (settle) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    };
    append(200, true);
    // Following the end means nothing while everything fits: with a maximum of 0 the comparisons
    // below would hold by themselves.
    ASSERT_GT(bar->maximum(), 0) << "the log is full";
    EXPECT_EQ(bar->value(), bar->maximum());
    append(300, false);
    EXPECT_EQ(bar->value(), bar->maximum()) << "a burst";
    bar->setValue(bar->maximum() / 2); // the user scrolls up
    // The position is read back instead of computed again, because the maximum grows with the
    // lines appended next.
    const int kept = bar->value();
    append(3, true);
    EXPECT_EQ(bar->value(), kept);
    bar->setValue(bar->maximum()); // and back down
    append(3, true);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Attribute table windows have no parent; closing the main window closes them too, so the
// program can end.
TEST(MainWindowFrame, ClosingTheMainWindowClosesAttributeTables_MendedFault)
{
    ombrio_test::TempDir dir;
    const QString csv = QString::fromStdString(dir.file("t.csv"));
    std::ofstream(csv.toStdString()) << "A,B\n1,2\n";
    MainWindow w(nullptr, NoArguments());
    w.show();
    // Opening the same file twice gives two separate windows, so closing has to reach more than
    // one.
    OpenAttributeTable(csv);
    OpenAttributeTable(csv);
    auto openTables = [] {
        int n = 0;
        // Only visible tables count, since a closed one may exist until its deferred delete runs.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<AttributeTable*>(top) && top->isVisible()) ++n;
        return n;
    };
    ASSERT_EQ(openTables(), 2);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(openTables(), 0);
    // Deletes the closed tables now, before the next test looks at the top-level windows.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Escape closes the 3D view; showing a layer brings it back instead of leaving it gone.
TEST(MainWindowFrame, ShowingALayerAfterEscapeShowsTheView_MendedFault)
{
    ombrio_test::TempDir dir;
    const QString csv = QString::fromStdString(dir.file("t.csv"));
    std::ofstream(csv.toStdString()) << "X,Y,H\n1,2,3\n";
    ombrio_test::ModalResponder responder;
    MainWindow w(nullptr, NoArguments());
    w.AddFiles({csv});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event goes straight to the view, so the test does not depend on keyboard focus.
    QApplication::sendEvent(w.View, &escape);
    // isHidden tells whether the view itself was hidden. isVisible would be false in any case, as
    // the main window is never shown here. The assertion keeps the last check from passing on a
    // view that Escape never closed.
    ASSERT_TRUE(w.View->isHidden());
    // Calls the click handler with the first item of the table group, which is the file added
    // above.
    w.treeItemClicked(w.GroupItem(LayerKind::Table)->child(0), 0);
    EXPECT_FALSE(w.View->isHidden());
}

} // namespace

#include "MainWindowTest.moc"
