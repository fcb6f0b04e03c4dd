// The point family's frame, through a stand-in tool on it opened from a menu entry: its window
// set-up, the launch state, and the checks of its OK slot as one table of edge cases.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QValidator>

#include "LasFileWriter.h"
#include "MainWindow.h"
#include "PointToolFrame.h"
#include "TestData.h"
#include "ToolDialogDriver.h"
#include "ToolFrame.h"

#include "QStringPrinter.h"

namespace {

using ombrio_test::ToolDialogDriver;
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A point tool of a few lines on the frame: each input copied, one file per input when there
// are several.
class PlotCopy : public PointToolFrame {
public:
    QLineEdit* width;

    explicit PlotCopy(QWidget* parent) : PointToolFrame(parent, Defaults())
    {
        auto* grid = new QGridLayout(this);
        auto add = [&](QWidget* w, const char* name, int row, int col) {
            w->setObjectName(QLatin1String(name));
            grid->addWidget(w, row, col);
        };
        add(new QComboBox(this), "comboBox", 0, 0);
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::ContiguousSelection);
        add(list, "listWidget", 1, 0);
        int col = 1;
        for (const char* b : {"AddBtn", "DeleteBtn", "OutputBtn", "Ok", "Cancel", "ShowHelpBtn"})
            add(new QPushButton(this), b, 2, col++);
        add(width = new QLineEdit("10.0", this), "lineEdit", 3, 0);
        add(new QLineEdit(this), "textEdit", 4, 0);
        add(new QTextBrowser(this), "HelpText", 0, 9);
        Attach(":/res/PointOps.png", {width});
        connect(findChild<QPushButton*>("Ok"), &QPushButton::clicked, this, &PlotCopy::Ok);
    }

private:
    static Settings Defaults()
    {
        Settings s;
        s.title = "Plot Copy";
        s.suffix = "_Copy.las";
        s.extension = ".las";
        s.outputFilter = "LAS File(*.las)";
        return s;
    }
    bool FolderOutput() const override { return Inputs().size() > 1; }

    void Ok()
    {
        if (!StartRun() || !CheckPositive(width, "Width", "10.0") || !CheckOutput() || !ConfirmReplace()) return;
        const QStringList inputs = Inputs(), outputs = PlannedOutputs();
        // Writes only into the test's folders: a root output is named, not written.
        for (int i = 0; i < outputs.size(); ++i)
            if (QFileInfo(outputs[i]).absolutePath() != "/") {
                QFile::remove(outputs[i]);
                QFile::copy(inputs[i], outputs[i]);
            }
        HandBack(outputs);
    }
};

class PointToolFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(Q(dir.path().string())).mkdir("sub");
        for (const char* name : {"plotA.las", "plotB.las", "sub/plotA.las"})
            ASSERT_TRUE(ombrio_test::WriteLasFile(dir.file(name), {ombrio_test::LasPoint(1, 2, 3)}));
        window.AddFiles({Path("plotA.las"), Path("plotB.las"), Path("sub/plotA.las")});
        ASSERT_EQ(window.LasList.size(), 3);
        QObject::connect(&action, &QAction::triggered,
                         [this] { window.LaunchTool<PlotCopy, LayerKind::Las>(ClearInputs::Yes); });
    }
    QString Path(const QString& name) const { return Q(dir.file(name.toStdString())); }

    ombrio_test::TempDir dir;
    MainWindow window{nullptr, {"Ombrio"}};
    QAction action{"Plot Copy", nullptr};
};

TEST_F(PointToolFrameTest, OpensSetUpWithNoInputAndHelpHidden)
{
    ToolDialogDriver driver;
    bool checked = false;
    driver.Do([&](QDialog* d) {
        auto* combo = d->findChild<QComboBox*>("comboBox");
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(d->findChild<QListWidget*>("listWidget")->count(), 0);
        EXPECT_TRUE(d->findChild<QLineEdit*>("textEdit")->text().isEmpty());
        EXPECT_FALSE(d->findChild<QTextBrowser*>("HelpText")->isVisible());
        EXPECT_EQ(d->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(d->layout()->sizeConstraint(), QLayout::SetFixedSize);
        EXPECT_FALSE(d->windowIcon().isNull());
        QString minus = "-1";
        int pos = 0;
        EXPECT_EQ(d->findChild<QLineEdit*>("lineEdit")->validator()->validate(minus, pos), QValidator::Invalid);

        // A pick adds the input, names the default output and leaves no current item.
        combo->setCurrentIndex(1);
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(d->findChild<QLineEdit*>("textEdit")->text(), Path("plotB_Copy.las"));
        EXPECT_EQ(static_cast<PlotCopy*>(d)->inputList, std::vector<std::string>{dir.file("plotB.las")});

        // The help toggles and leaves the focus on the input list.
        d->findChild<QPushButton*>("ShowHelpBtn")->click();
        EXPECT_TRUE(d->findChild<QTextBrowser*>("HelpText")->isVisible());
        d->findChild<QPushButton*>("ShowHelpBtn")->click();
        EXPECT_FALSE(d->findChild<QTextBrowser*>("HelpText")->isVisible());
        checked = true;
        static_cast<PlotCopy*>(d)->ClearInputs();
    });
    driver.RunFromMenu(&action);
    EXPECT_TRUE(checked);
    EXPECT_EQ(driver.Messages(), QStringList{"Please add LAS File!"});
    EXPECT_EQ(window.LasList.size(), 3) << "a rejected dialog hands back nothing";
}

// Each case: what the user does, the messages that follow, and the fields and project after.
TEST_F(PointToolFrameTest, EdgeCasesOfTheOkSlot)
{
    const QString invalid = "Output Path is invalid! Please reset!";
    const QString widthInvalid = "Width is invalid!\nIt must be greater than 0.\nRestore to default value.";
    const QString add = "Do you want to add results into the project?";
    const QString sub = Path("sub");
    struct Case {
        const char* name;
        std::vector<int> picks;
        QString width;
        QString output; // "-": the default output is kept; else a path, "@" standing for the folder
        bool deleteAll;
        QStringList messages;
        QString fieldAfter;
        QStringList added; // files added to the project
    } cases[] = {
        // The stand-in writes nothing at a root: the frame says so and offers nothing.
        {"root folder keeps one slash", {0}, "5", "/plots.las", false, {"no points to write"}, "/plots.las", {}},
        {"relative output", {0}, "5", "plots.las", false, {invalid}, "", {}},
        {"missing folder", {0}, "5", "@/missing/plots.las", false, {invalid}, "", {}},
        {"reserved character in the base", {0}, "5", "@/a*b.las", false, {invalid}, "", {}},
        {"a folder without a slash names a file beside it", {0}, "5", "@/sub", false, {add}, "@/sub.las", {"@/sub.las"}},
        {"the dots before the extension stay", {0}, "5", "@/plots.old.las", false, {add}, "@/plots.old.las", {"@/plots.old.las"}},
        {"an empty base takes the input's", {0}, "5", "@/", false, {add}, "@/plotA_Copy.las", {"@/plotA_Copy.las"}},
        {"width 0", {0}, "0", "-", false, {widthInvalid}, "@/plotA_Copy.las", {}},
        {"width 0.0", {0}, "0.0", "-", false, {widthInvalid}, "@/plotA_Copy.las", {}},
        {"width of a lone point", {0}, ".", "-", false, {widthInvalid}, "@/plotA_Copy.las", {}},
        {"width empty", {0}, "", "-", false, {"Width is empty! Please set!"}, "@/plotA_Copy.las", {}},
        {"duplicate pick runs twice, its output listed once", {0, 0}, "5", "-", false, {add}, "@/", {"@/plotA_Copy.las"}},
        {"last input deleted", {1}, "5", "-", true, {"Please add LAS File!"}, "", {}},
        {"output equal to the input", {0}, "5", "@/plotA.las", false, {invalid}, "", {}},
        {"two inputs to one output", {0, 2}, "5", "-", false,
         {"@/plotA.las and @/sub/plotA.las would both be written to @/plotA_Copy.las!\nPlease rename one of them."},
         "@/", {}},
    };
    const QString root = Q(dir.path().string());
    auto expand = [&](QString s) { return s.replace('@', root); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* stale : {"plots.las", "sub.las", "plotA_Copy.las"}) QFile::remove(Path(stale));
        const int before = window.LasList.size();
        ToolDialogDriver driver;
        QString field = "untouched", width;
        for (int i : c.picks) driver.Pick("comboBox", i);
        driver.Set("lineEdit", c.width);
        driver.Do([&](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("textEdit");
            if (c.output != "-") edit->setText(expand(c.output));
            if (c.deleteAll) {
                auto* list = d->findChild<QListWidget*>("listWidget");
                list->selectAll();
                d->findChild<QPushButton*>("DeleteBtn")->click();
                EXPECT_TRUE(edit->text().isEmpty()) << "deleting the last input clears the output";
            }
            QObject::connect(d, &QDialog::finished, [d, edit, &field, &width] {
                field = edit->text();
                width = d->findChild<QLineEdit*>("lineEdit")->text();
            });
        });
        driver.RunFromMenu(&action);
        QStringList messages;
        for (const QString& m : c.messages) messages << expand(m);
        EXPECT_EQ(driver.Messages(), messages);
        EXPECT_EQ(field, expand(c.fieldAfter));
        EXPECT_EQ(width, c.messages.first() == widthInvalid ? "10.0" : c.width);
        QStringList added;
        for (const QString& a : c.added) added << expand(a);
        EXPECT_EQ(window.LasList.mid(before), added) << "only files that exist are handed back";
        window.LasList = window.LasList.mid(0, 3);
    }
}

} // namespace
