// The attribute table window: first page, paging steps, and how short or odd lines end it.
#include "AttributeTable.h"
#include "TestData.h"
#include "ui_AttributeTable.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Writes the text as it stands and replaces a file of the same name, which lets a test change a
// table while a window has it loaded. The file is closed, and so flushed, on return.
std::string WriteTable(const ombrio_test::TempDir& dir, const std::string& name, const QByteArray& text)
{
    const std::string path = dir.file(name);
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// Rows(2) gives "id,name", "r0,n0" and "r1,n1", so each cell tells its row number. An empty header
// gives rows that can be appended to another table.
QByteArray Rows(int count, const char* header = "id,name\n")
{
    QByteArray text(header);
    for (int i = 0; i < count; ++i) text += "r" + QByteArray::number(i) + ",n" + QByteArray::number(i) + "\n";
    return text;
}

// Loads and shows a table in its constructor. Events are processed there so that the grid is laid
// out and its scroll bar has a range before a test reads it.
struct Window {
    AttributeTable table{nullptr};
    QTableWidget* grid() { return table.ui->tableWidget; }
    explicit Window(const std::string& path)
    {
        table.FilePath = QString::fromStdString(path);
        table.LoadTable();
        table.show();
        QApplication::processEvents();
    }
    int rows() { return grid()->rowCount(); }
    QString cell(int r, int c)
    {
        QTableWidgetItem* item = grid()->item(r, c);
        return item ? item->text() : QString();
    }
    QString header(int c)
    {
        QTableWidgetItem* item = grid()->horizontalHeaderItem(c);
        return item ? item->text() : QString();
    }
    // Scrolls to the end, as a user dragging the bar down would.
    void scrollToEnd()
    {
        QScrollBar* bar = grid()->verticalScrollBar();
        // Calls the paging step directly; the events that follow let the bar's range grow with the
        // new rows, and the next step is worked out from that range.
        table.UpdateTable(bar->maximum());
        QApplication::processEvents();
    }
};

TEST(AttributeTable, FirstPageThenStepsUntilTheWholeFile)
{
    ombrio_test::TempDir dir;
    Window w(WriteTable(dir, "big.csv", Rows(2000)));
    EXPECT_EQ(w.table.size(), QSize(500, 600));
    // The first page holds rows r0 to r1000.
    ASSERT_EQ(w.rows(), 1001);
    EXPECT_EQ(w.cell(1000, 0), "r1000");
    EXPECT_EQ(w.grid()->item(0, 0)->textAlignment(), int(Qt::AlignCenter));

    int steps = 0;
    // The cap ends the loop if the bar has no range, when a step would add nothing and still pass
    // the check below.
    while (w.rows() < 2000 && steps < 200) {
        const int before = w.rows();
        const int max = w.grid()->verticalScrollBar()->maximum();
        const int step = max - static_cast<int>(max * 0.9);
        w.scrollToEnd();
        ASSERT_EQ(w.rows(), std::min(2000, before + step)) << "step " << steps;
        ++steps;
    }
    EXPECT_EQ(w.rows(), 2000);
    EXPECT_GT(steps, 1);
    for (int r : {1001, 1500, 1999}) EXPECT_EQ(w.cell(r, 1), "n" + QString::number(r));
    w.scrollToEnd(); // the file is exhausted
    EXPECT_EQ(w.rows(), 2000);
}

TEST(AttributeTable, StepStartsInTheLastTenthOfTheRange)
{
    ombrio_test::TempDir dir;
    Window w(WriteTable(dir, "big.csv", Rows(3000)));
    QScrollBar* bar = w.grid()->verticalScrollBar();
    // With the bar's signals blocked, only the direct calls below can ask for a step.
    bar->blockSignals(true);
    bar->setRange(0, 981);
    // 981 * 0.9 is 882.9, cut to 882: position 881 is just short of the threshold, 882 is on it,
    // and the step adds 981 - 882 = 99 rows.
    w.table.UpdateTable(881);
    EXPECT_EQ(w.rows(), 1001);
    // Set again so that the second call meets the same range, whatever the first call did to it.
    bar->setRange(0, 981);
    w.table.UpdateTable(882);
    EXPECT_EQ(w.rows(), 1001 + 99);
    EXPECT_EQ(w.cell(1099, 0), "r1099");
}

TEST(AttributeTable, SmallAndOddFiles)
{
    ombrio_test::TempDir dir;
    const struct {
        const char* name;
        QByteArray text;
        int columns, rows;
        const char* lastCell; // column 0 of the last row
    } cases[] = {
        {"all at once", Rows(500), 2, 500, "r499"},
        {"empty file", "", 1, 0, ""},
        {"header only", "a,b,c\n", 3, 0, ""},
        {"long line cut to the header", "a,b\n1,2,3,4\n", 2, 1, "1"},
        {"short line ends loading", "a,b\n1,2\n3\n4,5\n", 2, 1, "1"},
        {"blank line ends a two-column file", "a,b\n1,2\n\n4,5\n", 2, 1, "1"},
        {"blank line is a row of a one-column file", "a\n1\n\n4\n", 1, 3, "4"},
        {"quoted comma is split", "a,b\n\"x,y\",z\n", 2, 1, "\"x"},
        {"no final line break", "a,b\n1,2\n3,4", 2, 2, "3"},
        {"windows line breaks", "a,b\r\n1,2\r\n", 2, 1, "1"},
    };
    for (const auto& c : cases) {
        Window w(WriteTable(dir, "t.csv", c.text));
        EXPECT_EQ(w.grid()->columnCount(), c.columns) << c.name;
        ASSERT_EQ(w.rows(), c.rows) << c.name;
        if (c.rows > 0) {
            EXPECT_EQ(w.cell(c.rows - 1, 0), c.lastCell) << c.name;
        }
        // A further step must not read past the line that ended the load: "4,5" after a short line
        // stays out.
        w.scrollToEnd();
        EXPECT_EQ(w.rows(), c.rows) << c.name << " after a scroll";
    }
    Window header(WriteTable(dir, "h.csv", "a,b\r\n1,2\r\n"));
    EXPECT_EQ(header.header(1), "b");
}

TEST(AttributeTable, ShortLineStopsEveryLaterStepToo)
{
    ombrio_test::TempDir dir;
    // The short line follows 1100 rows, beyond the first page of 1001, so it is met during a step.
    // The 100 good rows after it must never show.
    QByteArray text = Rows(1100);
    text += "short\n";
    text += Rows(100, "");
    Window w(WriteTable(dir, "t.csv", text));
    for (int i = 0; i < 20; ++i) w.scrollToEnd();
    EXPECT_EQ(w.rows(), 1100);
}

TEST(AttributeTable, FileChangedBetweenStepsIsReadAgainFromItsStart)
{
    ombrio_test::TempDir dir;
    const std::string path = WriteTable(dir, "t.csv", Rows(1500));
    Window w(path);
    // The new header is 6 bytes longer, so the old position of r1001 now falls on "n1000", inside
    // the row before it. Only a count of rows from the start finds r1001 again.
    WriteTable(dir, "t.csv", Rows(1500, "id,name,extra\n") + "tail,tail\n");
    w.scrollToEnd();
    ASSERT_GT(w.rows(), 1001);
    EXPECT_EQ(w.cell(1001, 0), "r1001");
}

TEST(AttributeTable, UnreadableFileGivesAnEmptyWindow)
{
    ombrio_test::TempDir dir;
    Window w(dir.file("missing.csv"));
    EXPECT_EQ(w.grid()->columnCount(), 0);
    EXPECT_EQ(w.rows(), 0);
    w.table.UpdateTable(0);
    EXPECT_EQ(w.rows(), 0);
}

} // namespace

// A lone carriage return inside a field reads the same on the first page and on later pages,
// which continue from a saved file position.
TEST(AttributeTable, LoneCarriageReturnReadAlikeOnEveryPage)
{
    ombrio_test::TempDir dir;
    QByteArray text("id,name\r\n");
    // Each line has one carriage return inside its second field and one in its line break; only
    // the latter may be removed.
    for (int i = 0; i < 1500; ++i) text += "r" + QByteArray::number(i) + ",n\r" + QByteArray::number(i) + "\r\n";
    Window w(WriteTable(dir, "cr.csv", text));
    ASSERT_EQ(w.rows(), 1001);
    while (w.rows() < 1500) {
        const int before = w.rows();
        w.scrollToEnd();
        // Fails when a scroll adds nothing, which would otherwise loop forever.
        ASSERT_GT(w.rows(), before);
    }
    // Rows 1000 and 1001 lie on either side of the first page's end.
    for (int r : {0, 1000, 1001, 1499}) EXPECT_EQ(w.cell(r, 1), "n\r" + QString::number(r)) << "row " << r;
}
