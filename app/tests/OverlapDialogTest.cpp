// The segmentation overlap dialog offscreen: field names from the table's first line, the
// preselected X and Y fields, and what OK hands to the scene.
#include <gtest/gtest.h>

#include <QComboBox>

#include <fstream>

#include "Overlap.h"
#include "TestData.h"
#include "ui_Overlap.h"

namespace {

// Each test writes small tables to a temporary directory, hands their paths to a dialog that is
// never shown, then moves its combo boxes by code and reads the members that result. Choosing a
// table is what fills the field names and the X and Y indices, so the lists and InitComboBoxes
// must come before any selection, and OK last.
QString Q(const std::string& s) { return QString::fromStdString(s); }

class OverlapDialog : public ::testing::Test {
protected:
    QString Table(const char* name, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned; binary mode keeps CRLF as given.
        std::ofstream(dir.file(name), std::ios::binary) << text;
        return Q(dir.file(name));
    }
    std::unique_ptr<Overlap> Opened(const QStringList& rasters, const QStringList& tables)
    {
        auto d = std::make_unique<Overlap>();
        d->rasterList = rasters;
        d->tableList = tables;
        d->InitComboBoxes();
        return d;
    }
    ombrio_test::TempDir dir;
};

TEST_F(OverlapDialog, StartsWithNothingChosen)
{
    auto d = Opened({"/r/chm.tif"}, {Table("t.csv", "a,b,c\n1,2,3\n")});
    EXPECT_EQ(d->chmIndex, -1);
    EXPECT_EQ(d->csvIndex, -1);
    EXPECT_EQ(d->xIndex, -1);
    EXPECT_EQ(d->yIndex, -1);
    EXPECT_TRUE(d->fieldNames.isEmpty());
    EXPECT_EQ(d->ui->comboBox_X->count(), 0);
    // isHidden is true only for a widget hidden explicitly; isVisible would be false for every
    // child of an unshown dialog.
    EXPECT_TRUE(d->ui->PlainTextEdit->isHidden());
    d->on_OkBtn_clicked();
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    EXPECT_TRUE(d->csvPath.isEmpty());
    EXPECT_TRUE(d->chmPath.isEmpty());
}

TEST_F(OverlapDialog, FieldsOfTheChosenTable)
{
    struct Case {
        const char* name;
        std::string text;
        QStringList fields; // offered; empty: none
        // Positions in the offered fields, -1 when none are offered.
        int x, y;
    } cases[] = {
        {"two fields offer none", "id,x\n1,2\n", {}, -1, -1},
        {"three fields", "id,x,y\n1,2,3\n", {"id", "x", "y"}, 0, 1},
        {"an empty field is kept", "x,,y\n", {"x", "", "y"}, 0, 1},
        {"CRLF header", "TreeLocationX,TreeLocationY,TreeHeight\r\n1,2,3\r\n",
         {"TreeLocationX", "TreeLocationY", "TreeHeight"}, 0, 1},
        {"header only, no line break", "a,b,c", {"a", "b", "c"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Opened({}, {Table("t.csv", c.text)});
        d->ui->comboBoxcsv->setCurrentIndex(0);
        EXPECT_EQ(d->ui->comboBox_X->count(), c.fields.size());
        if (!c.fields.isEmpty()) {
            EXPECT_EQ(d->fieldNames, c.fields);
        }
        EXPECT_EQ(d->xIndex, c.x);
        EXPECT_EQ(d->yIndex, c.y);
    }
}

TEST_F(OverlapDialog, AShortSecondTableClearsTheFields)
{
    const QString a = Table("a.csv", "id,x,y\n1,2,3\n"), b = Table("b.csv", "id,x\n");
    auto d = Opened({"/r/chm.tif"}, {a, b});
    d->ui->comboBoxcsv->setCurrentIndex(0);
    // Moves X off its preselected 0, so the later -1 shows a reset.
    d->ui->comboBox_X->setCurrentIndex(2);
    EXPECT_EQ(d->xIndex, 2);
    d->ui->comboBoxcsv->setCurrentIndex(1);
    EXPECT_EQ(d->xIndex, -1);
    EXPECT_EQ(d->yIndex, -1);
    EXPECT_EQ(d->ui->comboBox_Y->count(), 0);
    d->on_OkBtn_clicked();
    // A table too short to offer fields is still handed over; the raster, listed but not chosen,
    // is not.
    EXPECT_EQ(d->csvPath, b);
    EXPECT_TRUE(d->chmPath.isEmpty());
}

TEST_F(OverlapDialog, AHeaderWithoutLineBreakIsReadOnlyToItsCap)
{
    std::string huge(3 << 20, 'a');
    huge[10] = ',';
    huge[20] = ',';
    auto d = Opened({}, {Table("huge.csv", huge)});
    d->ui->comboBoxcsv->setCurrentIndex(0);
    qint64 read = 0;
    // For n bytes read, the names hold 10, 9 and n - 21 characters, so this sums to n + 1.
    for (const QString& f : d->fieldNames) read += f.size() + 1;
    EXPECT_LE(read, Overlap::kMaxHeaderBytes);
    EXPECT_EQ(d->fieldNames.size(), 3);
}

} // namespace
