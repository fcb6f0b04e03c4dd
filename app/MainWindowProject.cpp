// The project: its four lists, the layer tree, adding and removing layers, the project file.
#include "MainWindow.h"

#include "AttributeTableLauncher.h"
#include "LastDirectory.h"
#include "Project.h"
#include "ToolFrame.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

namespace {

// Describes how one layer kind appears in the window. The group text is also a lookup key:
// GroupItem finds a group by comparing its translated text with the tree, so InitLayerTree and
// GroupItem must both take it from here.
struct KindInfo {
    const char* group;
    const char* icon;
    int propertyRows; // rows the Properties table shows for this kind
};

// Info indexes this table with the integer value of LayerKind and checks no bounds, so the rows
// must stay in the order of the enum. InitLayerTree also creates the groups in this order. The row
// counts 28, 7, 11 and 3 must stay distinct, because RemoveAll uses them to tell which kind the
// Properties table is showing.
const KindInfo Kinds[] = {
    {"LAS", ":res/LAS.png", 28},
    {"Vector", ":res/Vector.png", 7},
    {"Raster", ":res/RasterGray.png", 11},
    {"Table", ":res/table.png", 3},
};

const KindInfo& Info(LayerKind kind) { return Kinds[int(kind)]; }

const Qt::ItemFlags LayerFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

// The widget style the tree asks for; Fusion stands in where it does not exist.
QStyle* TreeStyle()
{
    // Created once, on the first call, and shared afterwards. QWidget::setStyle does not take
    // ownership, so the application object is made the parent and frees it. If neither style can
    // be created the result is null, and InitLayerTree leaves the tree's style alone.
    static QStyle* style = [] {
        QStyle* s = QStyleFactory::create("windowsvista");
        if (!s) s = QStyleFactory::create("Fusion");
        if (s) s->setParent(qApp);
        return s;
    }();
    return style;
}

// Project records hold std::string in UTF-8 while the window works in QString; these two helpers
// convert at that border so that names and paths outside ASCII survive saving and reopening.
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

} // namespace

// ---- Lists and tree ----

LayerKind MainWindow::KindOfFile(const QString& path)
{
    // Only the part after the last dot counts, and it is matched by containment without regard to
    // case: "a.shp.csv" has the suffix "csv" and is a table, "A.LAS" is LAS. Whatever matches none
    // of the three tests, including a name with no suffix, is taken as a raster.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.contains("las", Qt::CaseInsensitive)) return LayerKind::Las;
    if (suffix.contains("shp", Qt::CaseInsensitive)) return LayerKind::Vector;
    if (suffix.contains("csv", Qt::CaseInsensitive)) return LayerKind::Table;
    return LayerKind::Raster;
}

// Returns the list itself, not a copy, so callers change the project through it. Position is
// shared with the tree: entry i of a list belongs to child i of that kind's group, and whoever
// adds or removes one must do the same to the other.
QStringList& MainWindow::ListOf(LayerKind kind)
{
    switch (kind) {
    case LayerKind::Las: return LasList;
    case LayerKind::Vector: return VectorList;
    case LayerKind::Raster: return RasterList;
    case LayerKind::Table: break;
    }
    return TableList;
}

// Searches the root's children by displayed text and returns null when the tree has no root or no
// group of that name, as before InitLayerTree has run.
QTreeWidgetItem* MainWindow::GroupItem(LayerKind kind) const
{
    QTreeWidgetItem* root = ui->treeWidget->topLevelItem(0);
    if (!root) return nullptr;
    const QString name = tr(Info(kind).group);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == name) return root->child(i);
    return nullptr;
}

// Builds the fixed skeleton of one root with a group per entry in Kinds. Clearing the tree drops
// layer items but not the four lists, so calling this on a filled project would break their
// pairing.
void MainWindow::InitLayerTree()
{
    ui->treeWidget->clear();
    if (QStyle* style = TreeStyle()) ui->treeWidget->setStyle(style);
    QTreeWidgetItem* root = new QTreeWidgetItem(ui->treeWidget, QStringList(tr("Data Layers")));
    root->setIcon(0, QIcon(":res/DataFrame.png"));
    root->setFlags(LayerFlags);
    root->setCheckState(0, Qt::Checked);
    for (const KindInfo& kind : Kinds) {
        QTreeWidgetItem* group = new QTreeWidgetItem(root, QStringList(tr(kind.group)));
        group->setFlags(LayerFlags);
        group->setCheckState(0, Qt::Checked);
    }
    ui->treeWidget->expandAll();
}

// The parent passed to the constructor places the new item last in its group, which matches the
// append callers make on the list. The name is display text only; the path lives in the list.
QTreeWidgetItem* MainWindow::NewLayerItem(LayerKind kind, const QString& name)
{
    QTreeWidgetItem* item = new QTreeWidgetItem(GroupItem(kind), QStringList(name));
    item->setFlags(LayerFlags);
    item->setCheckState(0, Qt::Checked);
    item->setIcon(0, QIcon(Info(kind).icon));
    return item;
}

// Changes only how the item looks. Its list entry stays, so the layer keeps its index and is still
// written when the project is saved.
void MainWindow::MarkMissing(QTreeWidgetItem* item, const QString& path)
{
    item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setForeground(0, QBrush(Qt::gray));
    item->setToolTip(0, tr("File not found: %1").arg(QDir::toNativeSeparators(path)));
}

// Adds the list entry and the tree item together to keep their indexes equal. Callers clear the
// old selection first, since this selects the new item and deselects nothing.
void MainWindow::AddOneFile(LayerKind kind, const QString& path)
{
    ListOf(kind).append(path);
    NewLayerItem(kind, QFileInfo(path).completeBaseName())->setSelected(true);
    Log("Importing " + path + "...");
    if (kind != LayerKind::Raster) return;
    // An empty answer means the grid was not refused. A refused raster still stays in the project;
    // the reason is only logged.
    const QString refusal = tool_frame::GridRefusal(path);
    if (!refusal.isEmpty()) Log(refusal + " The tools that read its grid refuse it.");
}

void MainWindow::SetColourActionsEnabled(bool enabled)
{
    for (QAction* action : {HeightColourAction, IntensityColourAction, ClassColourAction, ReturnColourAction,
                            RgbColourAction, IdColourAction})
        action->setEnabled(enabled);
}

// Replaces what the scene shows with one layer and sets the legend and colour actions to suit:
// both on for LAS, both off for the other kinds. It does not touch the lists or the tree, so the
// caller must already have added the file.
void MainWindow::ShowLayer(LayerKind kind, const QString& path)
{
    if (Loading) return;
    if (kind == LayerKind::Las) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Lets pending events run so that the wait cursor can appear before the load occupies this
        // thread.
        QApplication::processEvents();
        // While this is set, the handlers that test Loading return at once and closeEvent refuses
        // to close, so the lists and the scene cannot be changed from there in mid-load. The flag,
        // the event filter and the view updates are each undone after the load; an early return
        // added in between would leave the window blocked.
        Loading = true;
        qApp->installEventFilter(this);
        SetViewUpdates(false);
        LoadIntoScene(kind, path);
        SetViewUpdates(true);
        qApp->removeEventFilter(this);
        Loading = false;
        // Colouring comes after the load because it works on the new points, and the legend range
        // is copied after colouring so that the view receives the values the scene then holds.
        ColourScene(SceneColourMode());
        CopyLegendRange();
        SetLegendOn(true);
        ResetViewNow();
        QApplication::restoreOverrideCursor();
        SetColourActionsEnabled(true);
        return;
    }
    const bool waitCursor = kind != LayerKind::Table;
    if (waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::processEvents();
    }
    SetViewUpdates(false);
    LoadIntoScene(kind, path);
    SetViewUpdates(true);
    SetLegendOn(false);
    ResetViewNow();
    if (waitCursor) QApplication::restoreOverrideCursor();
    SetColourActionsEnabled(false);
}

// Adds files of mixed kinds and then shows the first. The first file decides the whole call: if
// its properties cannot be shown, nothing is added, while a later failure is just skipped. With a
// bad file first and a good one second the project stays unchanged; in the reverse order the good
// one is added.
void MainWindow::AddFiles(QStringList files)
{
    if (files.isEmpty() || Loading) return;
    ui->treeWidget->clearSelection();
    bool added = false;
    for (int i = 0; i < files.size(); ++i) {
        if (!ShowLayerProperties(files[i])) {
            if (i == 0) {
                QMessageBox::warning(this, "Ombrio", "Could not open the specified file!", QMessageBox::Ok);
                return;
            }
            continue;
        }
        const LayerKind kind = KindOfFile(files[i]);
        AddOneFile(kind, files[i]);
        added = true;
        if (kind == LayerKind::Las) SetColourActionsEnabled(true);
    }
    // Files that entered the project mark it changed even when the first can no longer be shown.
    if (added) IsModified = true;
    // The loop ended on the last file, so the properties are requested again for the first, which
    // is the layer about to be drawn.
    if (!ShowLayerProperties(files.first())) return;
    ShowLayer(KindOfFile(files.first()), files.first());
    IsModified = true;
}

// Returns the files that are not yet listed, in their given order. Each is compared with the list
// of its own kind and with the files already accepted, so a path given twice comes back once.
QStringList MainWindow::NotInProject(const QStringList& files)
{
    const auto same = [](const QString& a, const QString& b) {
        const QFileInfo fa(a), fb(b);
        // Canonical paths resolve links and differing spellings of one file, but Qt returns an
        // empty string for a file that does not exist. Without the existence test two different
        // missing files would compare equal, so those are compared by cleaned absolute path
        // instead.
        if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
        return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
    };
    QStringList fresh;
    for (const QString& f : files) {
        const QStringList& list = ListOf(KindOfFile(f));
        const auto in = [&](const QStringList& l) {
            return std::any_of(l.begin(), l.end(), [&](const QString& p) { return same(p, f); });
        };
        if (!in(list) && !in(fresh)) fresh << f;
    }
    return fresh;
}

void MainWindow::AddFilesOfKind(LayerKind kind, const QString& filter)
{
    if (Loading) return;
    const QStringList picked = QFileDialog::getOpenFileNames(this, tr("Open File"), LastDirectory, filter);
    if (picked.isEmpty()) return;
    LastDirectory = QFileInfo(picked.first()).absolutePath();
    ui->treeWidget->clearSelection();
    QStringList kept;
    for (const QString& path : picked) {
        // A file of another kind would land in the wrong list and reach the wrong tools.
        if (KindOfFile(path) != kind) continue;
        if (!ShowLayerProperties(path)) continue;
        AddOneFile(kind, path);
        kept.append(path);
    }
    // The group's check box decides whether anything is drawn. When it is not fully checked, the
    // picked files join the list and the tree but the scene is left as it was.
    if (GroupItem(kind)->checkState(0) == Qt::Checked) {
        if (kept.isEmpty() || !ShowLayerProperties(kept.first())) {
            if (!kept.isEmpty()) IsModified = true; // the files stay in the project
            QMessageBox::warning(this, "Ombrio", "Could not open the specified file!", QMessageBox::Ok);
            return;
        }
        ShowLayer(kind, kept.first());
    }
    SetColourActionsEnabled(kind == LayerKind::Las);
    IsModified = true;
}

void MainWindow::on_actionAdd_LAS_File_triggered() { AddFilesOfKind(LayerKind::Las, "LAS File(*.las)"); }
void MainWindow::on_actionAdd_Vector_File_triggered() { AddFilesOfKind(LayerKind::Vector, "ESRI Shp File(*.shp)"); }
void MainWindow::on_actionAdd_Raster_File_triggered() { AddFilesOfKind(LayerKind::Raster, "TIFF(*.tif);;All file (*.*)"); }
void MainWindow::on_actionAdd_Table_File_triggered() { AddFilesOfKind(LayerKind::Table, "CSV(*.csv)"); }

void MainWindow::isAddDataClick()
{
    if (Loading) return;
    const QStringList picked = QFileDialog::getOpenFileNames(
        this, tr("Add Data"), LastDirectory, "Ombrio Dataset Files(*.las *.shp *.tif *.csv);;All Files (*.*)");
    if (picked.isEmpty()) return;
    LastDirectory = QFileInfo(picked.first()).absolutePath();
    AddFiles(picked);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    QStringList files;
    for (const QUrl& url : urls)
        if (!url.toLocalFile().isEmpty()) files.append(url.toLocalFile());
    if (!files.isEmpty()) AddFiles(files);
}

// Carries a check box change both ways: down to children and grandchildren, which covers the root,
// group and layer levels, then up through the ancestors.
void MainWindow::treeItemChanged(QTreeWidgetItem* item, int)
{
    if (!item) return;
    const Qt::CheckState state = item->checkState(0);
    // A partial state sums up children that differ. Passing it down would overwrite the very
    // states it stands for.
    if (state == Qt::PartiallyChecked) return;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        child->setCheckState(0, state);
        for (int j = 0; j < child->childCount(); ++j) child->child(j)->setCheckState(0, state);
    }
    // Works from the bottom up, because the root's state is computed from the groups and each
    // group must be settled first.
    for (QTreeWidgetItem* up = item; up && up->parent(); up = up->parent()) UpdateParentCheckState(up);
}

void MainWindow::UpdateParentCheckState(QTreeWidgetItem* item)
{
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent) return;
    // Counts fully checked children. Of three layers, three checked give a checked parent, two
    // give a partial one and none gives an unchecked one. The parent has at least the given item
    // as a child, so the count is never compared with zero children.
    int checked = 0;
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->checkState(0) == Qt::Checked) ++checked;
    if (checked == 0)
        parent->setCheckState(0, Qt::Unchecked);
    else if (checked == parent->childCount())
        parent->setCheckState(0, Qt::Checked);
    else
        parent->setCheckState(0, Qt::PartiallyChecked);
}

// ---- Tree actions ----

void MainWindow::ClearProperties()
{
    // With no rows left, PropertiesShow answers false for every path, so a later removal does not
    // mistake an old entry for the layer on display.
    ui->tableWidget->setRowCount(0);
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

// Row 0, column 1 holds the path of the layer described, and serves as the record of which layer
// is current. The match is on exact text, so the same file spelled another way does not count.
bool MainWindow::PropertiesShow(const QString& path) const
{
    const QTableWidgetItem* value = ui->tableWidget->rowCount() > 0 ? ui->tableWidget->item(0, 1) : nullptr;
    return value && value->text() == path;
}

// The index of a layer item within its group, and its kind; -1 for the root or a group.
int MainWindow::LayerIndex(QTreeWidgetItem* item, LayerKind* kind) const
{
    // A layer is the only item with a grandparent: the root has no parent, and a group's parent is
    // the root. On -1 the kind is left unwritten, so callers must test the index before reading
    // it.
    if (!item || !item->parent() || !item->parent()->parent()) return -1;
    for (LayerKind k : {LayerKind::Las, LayerKind::Vector, LayerKind::Raster, LayerKind::Table}) {
        if (GroupItem(k) == item->parent()) {
            *kind = k;
            return item->parent()->indexOfChild(item);
        }
    }
    return -1;
}

void MainWindow::treeItemClicked(QTreeWidgetItem* item, int)
{
    if (Loading) return;
    LayerKind kind;
    const int index = LayerIndex(item, &kind);
    // Clicking an unchecked layer shows nothing, and neither does clicking the root or a group.
    if (index < 0 || item->checkState(0) != Qt::Checked) return;
    QStringList& list = ListOf(kind);
    if (index >= list.size()) return;
    // A copy, because the entry is removed from the list further down while the path is still
    // needed for the log.
    const QString path = list[index];
    if (ShowLayerProperties(path)) {
        ShowLayer(kind, path);
        return;
    }
    QMessageBox::warning(this, tr("Ombrio"), tr("Failed to open file,please check if file is exist or not!"),
                         QMessageBox::Ok);
    // The scene and the properties are cleared only if they belong to the layer that failed;
    // another layer on display is left alone.
    if (PropertiesShow(path)) {
        ClearProperties();
        if (kind == LayerKind::Las) SetLegendOn(false);
        LoadIntoScene(kind, QString());
        ResetViewNow();
    }
    list.removeAt(index);
    delete item;
    Log("Remove " + path + "...");
    IsModified = true;
}

void MainWindow::on_treeWidget_customContextMenuRequested(QPoint pos)
{
    if (Loading) return;
    QTreeWidgetItem* item = ui->treeWidget->itemAt(pos);
    if (!item || !item->parent()) return;
    // Remove, RemoveAll and TableAttribute take no item. They look it up again from this position,
    // so it must be set before the menu runs.
    MenuPos = pos;
    QMenu menu(ui->treeWidget);
    // An item whose parent is the root is a group and gets Remove All; anything deeper is a layer.
    if (!item->parent()->parent()) {
        menu.addAction(tr("Remove All"), this, &MainWindow::RemoveAll);
    } else {
        menu.addAction(tr("Remove"), this, &MainWindow::Remove);
        if (item->parent() == GroupItem(LayerKind::Table))
            menu.addAction(tr("Attribute Table"), this, &MainWindow::TableAttribute);
    }
    menu.exec(QCursor::pos());
}

void MainWindow::Remove()
{
    if (Loading || !MenuPos) return;
    QTreeWidgetItem* item = ui->treeWidget->itemAt(*MenuPos);
    LayerKind kind;
    const int index = LayerIndex(item, &kind);
    if (index < 0) return;
    QStringList& list = ListOf(kind);
    if (index >= list.size()) return;
    const QString path = list[index];
    if (PropertiesShow(path)) {
        ClearProperties();
        LoadIntoScene(kind, QString());
        if (kind == LayerKind::Las) SetLegendOn(false);
        ResetViewNow();
    }
    // By index: the same path may be listed twice.
    list.removeAt(index);
    // Once the last LAS layer is gone its points are cleared even if the Properties table was
    // showing something else, and the colour actions have nothing left to act on.
    if (kind == LayerKind::Las && LasList.isEmpty()) {
        LoadIntoScene(LayerKind::Las, QString());
        ResetViewNow();
        SetLegendOn(false);
        SetColourActionsEnabled(false);
    }
    Log("Remove " + path + "...");
    delete item;
    IsModified = true;
}

void MainWindow::RemoveAll()
{
    if (Loading || !MenuPos) return;
    QTreeWidgetItem* group = ui->treeWidget->itemAt(*MenuPos);
    if (!group || !group->parent() || group->childCount() == 0) return;
    LayerKind kind = LayerKind::Las;
    bool found = false;
    for (LayerKind k : {LayerKind::Las, LayerKind::Vector, LayerKind::Raster, LayerKind::Table})
        if (GroupItem(k) == group) { kind = k; found = true; }
    if (!found) return;
    QStringList& list = ListOf(kind);
    // Logged before the list is cleared, since the paths are gone afterwards.
    for (const QString& path : list) Log("Remove " + path + "...");
    list.clear();
    // The row count tells which kind is described: removing all rasters clears the table at 11
    // rows but leaves the 28 rows of a LAS layer.
    if (ui->tableWidget->rowCount() == Info(kind).propertyRows) ClearProperties();
    LoadIntoScene(kind, QString());
    if (kind == LayerKind::Las) {
        SetLegendOn(false);
        SetColourActionsEnabled(false);
    }
    ResetViewNow();
    // takeChildren detaches the items and hands them to the caller, which must delete them. The
    // group itself stays for later layers.
    qDeleteAll(group->takeChildren());
    IsModified = true;
}

void MainWindow::TableAttribute()
{
    if (!MenuPos) return;
    QTreeWidgetItem* item = ui->treeWidget->itemAt(*MenuPos);
    LayerKind kind;
    const int index = LayerIndex(item, &kind);
    if (index < 0 || kind != LayerKind::Table || index >= TableList.size()) return;
    OpenAttributeTable(TableList[index]);
}

// Empties the project but keeps the root and the groups, which GroupItem needs. The project path,
// the modified flag and the window title are left to the callers, New and Open.
void MainWindow::ClearLayerTree()
{
    LasList.clear();
    VectorList.clear();
    RasterList.clear();
    TableList.clear();
    for (LayerKind kind : {LayerKind::Las, LayerKind::Raster, LayerKind::Vector, LayerKind::Table})
        if (QTreeWidgetItem* group = GroupItem(kind)) qDeleteAll(group->takeChildren());
    ui->textEdit->clear();
    ClearProperties();
    SetColourActionsEnabled(false);
    SetLegendOn(false);
    for (LayerKind kind : {LayerKind::Raster, LayerKind::Las, LayerKind::Vector, LayerKind::Table})
        LoadIntoScene(kind, QString());
    ResetViewNow();
}

// ---- Project file ----

bool MainWindow::SaveProject(QString path)
{
    if (path.isEmpty()) return false;
    const QDir folder = QFileInfo(path).absoluteDir();
    Project record;
    record.projectName = Utf8(QFileInfo(path).completeBaseName());
    record.projectPath = Utf8(path);
    auto fill = [&](const QStringList& list, std::vector<ProjectItem>& items) {
        for (const QString& layer : list) {
            // Relative layer paths are taken against the current folder, as they were opened.
            const QString absolute = QDir::cleanPath(QFileInfo(layer).absoluteFilePath());
            // Layer paths are stored relative to the project's folder, so both can be moved
            // together. For a project in /data/job, the layer /data/las/a.las is stored as
            // "../las/a.las".
            items.push_back({Utf8(QFileInfo(layer).completeBaseName()), Utf8(folder.relativeFilePath(absolute))});
        }
    };
    fill(LasList, record.lasFiles);
    fill(VectorList, record.vectorFiles);
    fill(RasterList, record.rasterFiles);
    fill(TableList, record.tableFiles);
    if (!record.createXml(record)) {
        QMessageBox::warning(this, tr("Warning"), tr("Save Failed!"), QMessageBox::Ok);
        return false;
    }
    return true;
}

// Appends to the lists and the tree without emptying them, so on_actionOpen_triggered calls
// ClearLayerTree first. No layer is loaded into the scene here; that happens when one is clicked.
void MainWindow::OpenProject(QString path)
{
    const QDir folder = QFileInfo(path).absoluteDir();
    Project record;
    if (!record.readXml(record, Utf8(path).c_str())) {
        QMessageBox::information(this, tr("Ombrio"), tr("Ombrio Project File Open Failed!"), QMessageBox::Ok);
        return;
    }
    // Set only after the file has been read, so a failed open does not make Save write to that
    // path.
    ProjectFile = path;
    IsModified = false;
    setWindowTitle(FromUtf8(record.projectName) + "-Ombrio");
    auto load = [&](const std::vector<ProjectItem>& items, LayerKind kind) {
        for (const ProjectItem& item : items) {
            QTreeWidgetItem* tree = NewLayerItem(kind, FromUtf8(item.name));
            // Reverses the relative path made by SaveProject: "../las/a.las" read from /data/job
            // becomes /data/las/a.las. A path stored as absolute passes through unchanged.
            const QString layer = QDir::cleanPath(folder.absoluteFilePath(FromUtf8(item.path)));
            ListOf(kind).append(layer);
            Log("Importing " + layer + "...");
            // A missing file stays in the project, marked, so a moved folder can be put back.
            if (!QFileInfo::exists(layer)) {
                MarkMissing(tree, layer);
                Log("Missing file: " + layer);
            }
        }
    };
    load(record.lasFiles, LayerKind::Las);
    load(record.rasterFiles, LayerKind::Raster);
    load(record.vectorFiles, LayerKind::Vector);
    load(record.tableFiles, LayerKind::Table);
}

// Returns the full path to save to, or an empty string when the user cancels, declines to replace
// a file or gives an unusable name. Nothing is written here.
QString MainWindow::ChooseProjectFile(const QString& title)
{
    // The dialog's own overwrite question is switched off because the name may still change below;
    // the question that matters is about the final name.
    const QString chosen = QFileDialog::getSaveFileName(this, title, LastDirectory, tr("Ombrio Project File (*.sml)"),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return QString();
    const QString folder = QFileInfo(chosen).absolutePath();
    LastDirectory = folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
    // The ending is forced to .sml by dropping the last suffix: "plan.xml" becomes "plan.sml", and
    // "plan.v2" also becomes "plan.sml".
    const QString base = QFileInfo(chosen).completeBaseName();
    if (base.isEmpty()) {
        QMessageBox::warning(this, "Ombrio", tr("Output Path is invalid! Please reset!"), QMessageBox::Ok);
        return QString();
    }
    // A root folder's path already ends in a slash, so a second one is not added.
    const QString file = QDir(folder).isRoot() ? folder + base + ".sml" : folder + "/" + base + ".sml";
    // The dialog asked about the name typed; ask again before replacing another project.
    if (QFileInfo::exists(file)) {
        const auto answer = QMessageBox::question(
            this, "Ombrio", tr("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(file)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return QString();
    }
    return file;
}

// True means the caller may discard the current project: nothing had changed, the user chose No,
// or the save succeeded. Cancel, a dismissed file dialog and a failed save all give false, and the
// caller must then stop.
bool MainWindow::MaybeSave()
{
    if (!IsModified) return true;
    const auto answer = QMessageBox::warning(this, tr("Ombrio"),
                                             tr("The document has been modified.\nDo you want to save your changes?"),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::No) return true;
    if (answer != QMessageBox::Yes) return false;
    QString file = ProjectFile;
    if (file.isEmpty()) {
        file = ChooseProjectFile(tr("Save Project file"));
        if (file.isEmpty()) return false;
    }
    if (SaveProject(file)) return true;
    QMessageBox::information(this, tr("Ombrio"), tr("Ombrio Project File Save Failed!"), QMessageBox::Ok);
    return false;
}

void MainWindow::on_actionNew_triggered()
{
    if (Loading) return;
    QTreeWidgetItem* root = ui->treeWidget->topLevelItem(0);
    root->setCheckState(0, Qt::Checked);
    for (int i = 0; i < root->childCount(); ++i) root->child(i)->setCheckState(0, Qt::Checked);
    // Must come before ClearLayerTree, because saving reads the lists that it empties.
    if (!MaybeSave()) return;
    ClearLayerTree();
    IsModified = false;
    setWindowTitle("Untitled-Ombrio");
    ProjectFile.clear();
}

void MainWindow::on_actionOpen_triggered()
{
    if (Loading || !MaybeSave()) return;
    ClearLayerTree();
    IsModified = false;
    setWindowTitle("Untitled-Ombrio");
    ProjectFile.clear();
    const QString picked =
        QFileDialog::getOpenFileName(this, tr("Open File"), LastDirectory, "Ombrio Project File (*.sml)");
    if (picked.isEmpty()) return;
    LastDirectory = QFileInfo(picked).absolutePath();
    OpenProject(picked);
}

void MainWindow::on_actionSave_triggered()
{
    if (ProjectFile.isEmpty()) {
        on_actionSave_as_triggered();
        return;
    }
    // IsModified is cleared only after a successful write; closeEvent reads the flag to learn
    // whether the save worked.
    if (!SaveProject(ProjectFile)) {
        QMessageBox::warning(this, tr("Warning"), tr("Save Failed!"), QMessageBox::Ok);
        return;
    }
    IsModified = false;
}

void MainWindow::on_actionSave_as_triggered()
{
    const QString file = ChooseProjectFile(tr("Save as Project file"));
    if (file.isEmpty()) return;
    if (!SaveProject(file)) {
        QMessageBox::information(this, tr("Ombrio"), tr("Ombrio Project File Save Failed!"), QMessageBox::Ok);
        return;
    }
    // The project moves to the new file only once it has been written, so a failed attempt leaves
    // later saves going to the old one.
    ProjectFile = file;
    setWindowTitle(QFileInfo(file).completeBaseName() + "-Ombrio");
    IsModified = false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (Loading) {
        event->ignore();
        return;
    }
    // Attribute tables are windows without a parent, so they do not close along with this one and
    // are closed explicitly, but only once closing has been decided.
    const auto close = [event] {
        CloseAttributeTables();
        event->accept();
    };
    if (!IsModified) {
        close();
        return;
    }
    QMessageBox box(QMessageBox::Warning, tr("Ombrio"),
                    "The document has been modified.\nDo you want to save your changes?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Yes);
    const int answer = box.exec();
    if (answer == QMessageBox::No) {
        close();
        return;
    }
    if (answer == QMessageBox::Yes) {
        // Close only once the project is safely on disk.
        on_actionSave_triggered();
        // The save handler returns no result. A flag that is still set means the save failed or
        // its dialog was cancelled, and the window stays open.
        if (!IsModified) {
            close();
            return;
        }
    }
    event->ignore();
}

void MainWindow::ApplyCommandLine(QStringList arguments)
{
    if (arguments.size() <= 1) return;
    // The first argument is the program's own name. If the next one is a project file, it alone is
    // opened and the rest are ignored; otherwise all the remaining arguments are added as layers.
    arguments.removeFirst();
    if (QFileInfo(arguments.first()).suffix().contains("sml", Qt::CaseInsensitive)) {
        OpenProject(arguments.first());
        return;
    }
    AddFiles(arguments);
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}
