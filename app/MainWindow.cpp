/*
 * Builds the main window and answers its menus, toolbars and docks. The constructor makes the
 * toolbar actions, the layer tree and the view, connects them, and handles the command line last.
 * The navigation slots share NavigationTool, so that fitting the view keeps the tool in use. While
 * Loading is set, the colour slots do nothing, and the event filter holds back user input and the
 * closing of this window.
 */
#include "MainWindow.h"

#include "DocumentLookup.h"
#include "HelpAbout.h"
#include "LastDirectory.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(parent, QApplication::arguments())
{
}

MainWindow::MainWindow(QWidget* parent, const QStringList& arguments)
    : QMainWindow(parent),
      IsModified(false),
      View(nullptr),
      Scene(nullptr),
      HeightColourAction(nullptr),
      IntensityColourAction(nullptr),
      ClassColourAction(nullptr),
      ReturnColourAction(nullptr),
      RgbColourAction(nullptr),
      IdColourAction(nullptr),
      NavigationTool(0),
      ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    setAcceptDrops(true);
    // QTextEdit takes drops by default and would insert a dropped file's address as text; refused
    // here, the drop goes on to the window.
    ui->textEdit->setAcceptDrops(false);
    // The Output log follows new lines while its view shows the newest; a user who scrolled up
    // keeps his place. Lines are laid out after they are appended, so the log follows the
    // scroll range as it grows, whoever appended.
    QScrollBar* logBar = ui->textEdit->verticalScrollBar();
    // At 40 of 40 the log follows. When the range grows to 43, the handler below moves the view to
    // 43; had the user gone back to 30, LogFollows would be false and the view would stay.
    connect(logBar, &QAbstractSlider::valueChanged, this,
            [this, logBar](int value) { LogFollows = value >= logBar->maximum(); });
    connect(logBar, &QAbstractSlider::rangeChanged, this, [this, logBar](int, int maximum) {
        if (LogFollows) logBar->setValue(maximum);
    });
    ui->statusBar->setFixedHeight(30);
    setWindowIcon(QIcon(":/res/Ombrio.png"));

    // The window owns each action. The text given here is also the key by which ToolbarAction
    // finds it, so changing it affects that lookup.
    auto button = [this](QToolBar* bar, const char* icon, const QString& text, bool enabled = true) {
        QAction* action = new QAction(this);
        action->setEnabled(enabled);
        action->setIcon(QIcon(icon));
        action->setIconText(text);
        action->setText(text);
        bar->addAction(action);
        ToolbarActions.append(action);
        return action;
    };
    QAction* addData = button(ui->Standard, ":/res/DataAdd.png", "Add Data");
    QAction* navigate = button(ui->Tools, ":/res/move.png", "Navigate");
    QAction* zoomOut = button(ui->Tools, ":/res/ZoomOutTool.png", "ZoomOut");
    QAction* zoomIn = button(ui->Tools, ":/res/ZoomInTool.png", "ZoomIn");
    QAction* pan = button(ui->Tools, ":/res/PanTool.png", "Pan");
    QAction* fit = button(ui->Tools, ":/res/ZoomFullExtent.png", "Fit");
    QAction* help = button(ui->Tools, ":/res/HelpSystem.png", "Help");
    // The colour actions are kept in members because they start disabled and must be reached again
    // later.
    HeightColourAction = button(ui->LAStoolBar, ":/res/Heighth.png", "color by height", false);
    IntensityColourAction = button(ui->LAStoolBar, ":/res/Inetesity.png", "color by Intensity", false);
    ClassColourAction = button(ui->LAStoolBar, ":/res/Class.png", "color by class", false);
    ReturnColourAction = button(ui->LAStoolBar, ":/res/Return.png", "color by return", false);
    RgbColourAction = button(ui->LAStoolBar, ":/res/RGB.png", "color by rgb", false);
    IdColourAction = button(ui->LAStoolBar, ":/res/ID.png", "color by ID", false);

    ui->tableWidget->setColumnCount(2);
    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tableWidget->setHorizontalHeaderLabels({tr("Name"), tr("Value")});
    ui->tableWidget->verticalHeader()->setVisible(false);

    InitLayerTree();

    // The slot names are no guide: a single click reaches treeItemChanged, a double click
    // treeItemClicked.
    connect(ui->treeWidget, &QTreeWidget::itemClicked, this, &MainWindow::treeItemChanged);
    connect(ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &MainWindow::treeItemClicked);
    connect(addData, &QAction::triggered, this, &MainWindow::isAddDataClick);

    QLabel* toolLabel = new QLabel(ui->statusBar);
    ui->statusBar->addWidget(toolLabel);
    QLabel* coordinateLabel = new QLabel(ui->statusBar);
    coordinateLabel->setAlignment(Qt::AlignCenter);
    ui->statusBar->addWidget(coordinateLabel);

    // Needs both labels, so it comes after them, and before the navigation connections whose slots
    // act on the view.
    CreateViewAndScene(toolLabel, coordinateLabel);

    connect(zoomOut, &QAction::triggered, this, &MainWindow::isZoomOut);
    connect(zoomIn, &QAction::triggered, this, &MainWindow::isZoomIn);
    connect(pan, &QAction::triggered, this, &MainWindow::isPan);
    connect(fit, &QAction::triggered, this, &MainWindow::isFullExcent);
    connect(help, &QAction::triggered, this, &MainWindow::isHelp);
    connect(navigate, &QAction::triggered, this, &MainWindow::isMove);
    connect(HeightColourAction, &QAction::triggered, this, &MainWindow::isHClick);
    connect(ReturnColourAction, &QAction::triggered, this, &MainWindow::isRClick);
    connect(ClassColourAction, &QAction::triggered, this, &MainWindow::isClassClick);
    connect(IntensityColourAction, &QAction::triggered, this, &MainWindow::isIClick);
    connect(RgbColourAction, &QAction::triggered, this, &MainWindow::isRGBClick);
    connect(IdColourAction, &QAction::triggered, this, &MainWindow::isIDClick);

    ApplyCommandLine(arguments);
    NavigationTool = 0;
}

MainWindow::~MainWindow()
{
    // Loading means this window is still filtering the application's events. The filter goes
    // before ui is deleted, so that no event reaches it while the window is half destroyed.
    if (Loading) qApp->removeEventFilter(this);
    delete ui;
}

QTextEdit* MainWindow::OutputLog() const
{
    return ui->textEdit;
}

QAction* MainWindow::ToolbarAction(const QString& text) const
{
    for (QAction* action : ToolbarActions)
        if (action->iconText() == text) return action;
    return nullptr;
}

void MainWindow::Log(const QString& line)
{
    ui->textEdit->append(line);
}

void MainWindow::ToolNotBuilt(const QAction* action)
{
    Log(QString("%1: this tool is not built yet.").arg(action->text()));
}

// ---- Windows menu, docks and toolbars ----

void MainWindow::on_actionStandard_triggered(bool checked) { ui->Standard->setVisible(checked); }
// setupUi connects these slots by name, on_ then the object then the signal, so renaming a slot or
// its object breaks the link without a compile error.
void MainWindow::on_actionTools_triggered(bool checked) { ui->Tools->setVisible(checked); }
void MainWindow::on_actionLAS_Dataset_triggered(bool checked) { ui->LAStoolBar->setVisible(checked); }
void MainWindow::on_actionProject_triggered(bool checked) { ui->Project->setVisible(checked); }
void MainWindow::on_actionProperties_triggered(bool checked) { ui->Properties->setVisible(checked); }
void MainWindow::on_actionOutput_triggered(bool checked) { ui->Output->setVisible(checked); }
// The way back: a dock closed by its own button unticks its menu entry. setChecked does not emit
// triggered, so the pair cannot loop.
void MainWindow::on_Project_visibilityChanged(bool visible) { ui->actionProject->setChecked(visible); }
void MainWindow::on_Properties_visibilityChanged(bool visible) { ui->actionProperties->setChecked(visible); }
void MainWindow::on_Output_visibilityChanged(bool visible) { ui->actionOutput->setChecked(visible); }
void MainWindow::on_Standard_visibilityChanged(bool visible) { ui->actionStandard->setChecked(visible); }
void MainWindow::on_Tools_visibilityChanged(bool visible) { ui->actionTools->setChecked(visible); }

void MainWindow::on_actionExit_triggered()
{
    close();
}

void MainWindow::on_actionAbout_triggered()
{
    // show returns at once and no pointer is kept, so the window must free itself on closing.
    HelpAbout* about = new HelpAbout(nullptr);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
}

void MainWindow::on_actionView_Help_triggered()
{
    OpenDocument(this, tr("Ombrio"), QUrl::fromLocalFile(LocateDocument("UserGuide.pdf")));
}

void MainWindow::isHelp()
{
    on_actionView_Help_triggered();
}

// ---- Navigation tools ----

void MainWindow::SetNavigation(bool zoomIn, bool zoomOut, bool pan, bool fit)
{
    SetViewNavigation(zoomIn, zoomOut, pan, fit);
}

void MainWindow::isMove()
{
    SetNavigation(false, false, false, false);
    // 0 is no tool, 1 zoom in, 2 zoom out, 3 pan; isFullExcent relies on these numbers.
    NavigationTool = 0;
    setCursor(Qt::ArrowCursor);
}

void MainWindow::isZoomIn()
{
    SetNavigation(true, false, false, false);
    NavigationTool = 1;
}

void MainWindow::isZoomOut()
{
    SetNavigation(false, true, false, false);
    NavigationTool = 2;
}

void MainWindow::isPan()
{
    SetNavigation(false, false, true, false);
    NavigationTool = 3;
}

void MainWindow::isFullExcent()
{
    // Passes the current tool along with the fit: with Pan in use, NavigationTool is 3 and the
    // call is (false, false, true, true).
    SetNavigation(NavigationTool == 1, NavigationTool == 2, NavigationTool == 3, true);
    FitViewNow();
}

// ---- Colour modes ----

void MainWindow::isHClick() { if (!Loading) { ColourScene(0); SetLegendOn(true); } }
// The number picks the mode in ColourScene: 0 height, 1 RGB, 2 intensity, 3 return, 4 class, 5 ID.
// A click during a load is ignored.
void MainWindow::isRGBClick() { if (!Loading) { ColourScene(1); SetLegendOn(true); } }
void MainWindow::isIClick() { if (!Loading) { ColourScene(2); SetLegendOn(true); } }
void MainWindow::isRClick() { if (!Loading) { ColourScene(3); SetLegendOn(true); } }
void MainWindow::isClassClick() { if (!Loading) { ColourScene(4); SetLegendOn(true); } }
void MainWindow::isIDClick() { if (!Loading) { ColourScene(5); SetLegendOn(true); } }

// ---- Input during a point load ----

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat("text/uri-list")) {
        event->acceptProposedAction();
        // Comes after the accept so that it overrides the proposed action: a source proposing a
        // move is told copy, and keeps its files.
        event->setDropAction(Qt::CopyAction);
    }
}

// Sits on the whole application during a load, so watched can be any object of the program. True
// swallows the event; types not listed, such as painting and timers, go through.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu: {
        // A message box raised by the loader itself must still take the user's answer.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Input for the modal window, its children or its native window handle, which gets
            // input before the widgets do, leaves the switch and is delivered; the rest is
            // swallowed.
            QWidget* target = qobject_cast<QWidget*>(watched);
            if (target && (target == modal || modal->isAncestorOf(target))) break;
            if (watched == modal->windowHandle()) break;
        }
        return true;
    }
    case QEvent::Close:
        if (watched == this) {
            // A close event starts out accepted, so swallowing it is not enough: without ignore
            // the window would close in mid-load. Other windows may still close.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
