// The two table dialogs: column choice for a table layer, and the tree-table path.
#include "InPutCSV.h"
#include "ModalResponder.h"
#include "SelectParamter.h"
#include "TestData.h"
#include "ui_InPutCSV.h"
#include "ui_SelectParamter.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Sets fields on the two dialogs, presses their buttons and compares the public members a caller
// reads afterwards. SelectParamter needs FieldNames, and SampleRows where contents are checked,
// before InitComboBoxes fills its boxes; its column indexes then follow the selections. InPutCSV
// checks the typed path on OK and passes it on in CsvPath. A ModalResponder takes the place of the
// user wherever a box or file dialog would block.
TEST(SelectParamter, DefaultsAndTypeSwitch)
{
    // Without a choice X is column 0 and Y column 1. The diameter column is 2 for circles and -1
    // for points, and the third row shows that it returns to -1 when the user goes back.
    const struct {
        const char* name;
        int typeClicks; // 0: points; 1: circle; 2: circle then points
        int x, y, r;
        bool diameterShown;
    } cases[] = {{"points at once", 0, 0, 1, -1, false},
                 {"circle", 1, 0, 1, 2, true},
                 {"circle then points", 2, 0, 1, -1, false}};
    for (const auto& c : cases) {
        SelectParamter dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), "Add Table File");
        EXPECT_EQ(dialog.size(), QSize(263, 247));
        dialog.FieldNames = QStringList{"X", "Y", "D"};
        dialog.InitComboBoxes();
        if (c.typeClicks >= 1) dialog.ui->comboBox_Type->setCurrentIndex(1);
        if (c.typeClicks >= 2) dialog.ui->comboBox_Type->setCurrentIndex(0);
        // The dialog is not shown, so isVisible would be false in each case. isVisibleTo tells
        // whether the box would appear together with the dialog.
        EXPECT_EQ(dialog.ui->comboBox_R->isVisibleTo(&dialog), c.diameterShown) << c.name;
        dialog.ui->pushButton_ok->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(dialog.TableType, c.typeClicks == 1 ? 1 : 0) << c.name;
        EXPECT_EQ(dialog.XIndex, c.x) << c.name;
        EXPECT_EQ(dialog.YIndex, c.y) << c.name;
        EXPECT_EQ(dialog.RIndex, c.r) << c.name;
    }
}

TEST(SelectParamter, CombosOfferEveryFieldOrNone)
{
    SelectParamter ten(nullptr);
    for (int i = 0; i < 10; ++i) ten.FieldNames << QString("f%1").arg(i);
    ten.InitComboBoxes();
    for (QComboBox* box : {ten.ui->comboBox_X, ten.ui->comboBox_Y, ten.ui->comboBox_R}) EXPECT_EQ(box->count(), 10);
    // The indexes follow the boxes at once; OK is not pressed in this test.
    ten.ui->comboBox_X->setCurrentIndex(7);
    ten.ui->comboBox_Y->setCurrentIndex(7); // the same column twice is allowed
    EXPECT_EQ(ten.XIndex, 7);
    EXPECT_EQ(ten.YIndex, 7);

    // Two columns leave the X box empty, while the three columns of the test above are enough to
    // fill it.
    SelectParamter two(nullptr);
    two.FieldNames = QStringList{"a", "b"};
    two.InitComboBoxes();
    EXPECT_EQ(two.ui->comboBox_X->count(), 0);
}

// A chosen X or Y column with no number in the first rows is named in a warning and the dialog
// stays open; a column with a number among them is taken (a stray text reads as 0).
TEST(SelectParamter, CoordinateColumnsWithoutNumbersAreRefused_MendedFault)
{
    ombrio_test::ModalResponder responder;
    SelectParamter dialog(nullptr);
    dialog.FieldNames = QStringList{"id", "species", "x", "y"};
    // Column 1 holds no number in any row. Column 2 has 10 and 30 around a stray "n/a", so it must
    // still be accepted.
    dialog.SampleRows = {{"1", "oak", "10", "20"}, {"2", "ash", "n/a", "40"}, {"3", "elm", "30", "60"}};
    dialog.InitComboBoxes();
    dialog.ui->comboBox_X->setCurrentIndex(1);
    dialog.ui->comboBox_Y->setCurrentIndex(3);
    dialog.ui->pushButton_ok->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(responder.seen.size(), 1);
    EXPECT_EQ(responder.seen[0].title, "Add Table File");
    EXPECT_TRUE(responder.seen[0].text.contains("X column \"species\"")) << responder.seen[0].text.toStdString();

    // X now passes, so the warning has to come from Y. This shows that the two columns are checked
    // separately.
    dialog.ui->comboBox_X->setCurrentIndex(2);
    dialog.ui->comboBox_Y->setCurrentIndex(1);
    dialog.ui->pushButton_ok->click();
    ASSERT_EQ(responder.seen.size(), 2);
    EXPECT_TRUE(responder.seen[1].text.contains("Y column \"species\""));

    dialog.ui->comboBox_Y->setCurrentIndex(3);
    dialog.ui->pushButton_ok->click();
    // Still two boxes, both from the earlier tries, so the valid choice raised no warning.
    EXPECT_EQ(responder.seen.size(), 2);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(InPutCSV, OkAcceptsAnExistingFileOrFolderOnly)
{
    ombrio_test::TempDir dir;
    const QString file = QString::fromStdString(dir.file("trees.csv"));
    // Creates an empty file. That is enough, as OK looks at whether the path exists and not at
    // what the file holds.
    QFile(file).open(QIODevice::WriteOnly);
    const struct {
        QString path;
        bool accepted;
    } cases[] = {{file, true}, {QString::fromStdString(dir.path().string()), true},
                 {QString::fromStdString(dir.file("missing.csv")), false}, {QString(), false}};
    for (const auto& c : cases) {
        // New in each round, so seen holds the boxes of this path alone.
        ombrio_test::ModalResponder responder;
        InPutCSV dialog(nullptr);
        EXPECT_TRUE(dialog.CsvPath.isNull());
        dialog.ui->CsvFileTxt->setText(c.path);
        dialog.ui->OKBtn->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.path.toStdString();
        // CsvPath takes the typed text even when it is refused, so a caller must go by the
        // dialog's result and not by a filled path.
        EXPECT_EQ(dialog.CsvPath, c.path);
        if (c.accepted) {
            EXPECT_TRUE(responder.seen.isEmpty());
        } else {
            ASSERT_EQ(responder.seen.size(), 1);
            EXPECT_EQ(responder.seen[0].title, "Open CSV File");
            EXPECT_EQ(responder.seen[0].text, "CSV Path is invalid! Please set!");
            // A refused path is cleared from the field, though CsvPath still holds it.
            EXPECT_TRUE(dialog.ui->CsvFileTxt->text().isEmpty());
        }
    }
}

TEST(InPutCSV, CancelledBrowseAndCancelEmptyThePath)
{
    ombrio_test::ModalResponder responder; // rejects the file dialog
    InPutCSV dialog(nullptr);
    dialog.ui->CsvFileTxt->setText("/typed/path.csv");
    // Different from the typed text, so the checks can tell which of the two the cancelled browse
    // empties: CsvPath goes and the field stays.
    dialog.CsvPath = "/earlier.csv";
    dialog.ui->OpenFile->click();
    EXPECT_TRUE(dialog.CsvPath.isEmpty());
    EXPECT_EQ(dialog.ui->CsvFileTxt->text(), "/typed/path.csv");

    dialog.show();
    // Filled again because the cancelled browse has already emptied it; otherwise the check after
    // Cancel would prove nothing.
    dialog.CsvPath = "/something.csv";
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.ui->CancelBtn->click();
    EXPECT_TRUE(dialog.CsvPath.isEmpty());
    EXPECT_EQ(rejected.count(), 1);
}

} // namespace
