// Every number field of every tool dialog, typed key by key, pasted and set by code, under the
// C and the German default locale: a decimal comma reads as the decimal separator, an exponent,
// a negative zero and a leading blank read as meant, and separators that may group digits are
// refused with a notice on the field; never another number. The DEM and the hill shade read
// "2,5" and "22,5" as 2.5 and 22.5 all the way into the rasters they write.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ANNRegression.h"
#include "CDEM.h"
#include "CDSM.h"
#include "CHMSegment.h"
#include "CanpoyCover.h"
#include "ClipByCircleDlg.h"
#include "ClipByRectangleDlg.h"
#include "DensityMetrics.h"
#include "ExtractByElevation.h"
#include "ExtractByIntensity.h"
#include "GAP.h"
#include "HillShade.h"
#include "LAI.h"
#include "LasFilter.h"
#include "LasTile.h"
#include "LasToRaster.h"
#include "LinearRegression.h"
#include "ModalResponder.h"
#include "NumberField.h"
#include "Percentiles.h"
#include "PointCloudSegment.h"
#include "RasterFixture.h"
#include "SVMRegression.h"
#include "SurfaceRoad.h"
#include "TestData.h"
#include "ui_CDEM.h"
#include "ui_HillShade.h"

namespace {

using ombrio_test::ModalResponder;

struct Dialog {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    std::vector<const char*> fields;
};

template <class D>
std::unique_ptr<QDialog> Make()
{
    return std::make_unique<D>(nullptr);
}

const std::vector<Dialog>& Dialogs()
{
    static const std::vector<Dialog> dialogs = {
        {"ExtractByElevation", Make<ExtractByElevation>, {"Min", "Max"}},
        {"ExtractByIntensity", Make<ExtractByIntensity>, {"Min", "Max"}},
        {"LasTile", Make<LasTile>, {"WidthLine", "HeightLine"}},
        {"LasFilter", Make<LasFilter>, {"lineEdit_4", "lineEdit_5", "lineEdit_6"}},
        {"LasToRaster", Make<LasToRaster>, {"X", "Y"}},
        {"ClipByCircleDlg", Make<ClipByCircleDlg>, {"lineEdit", "lineEdit_2", "lineEdit_3"}},
        {"ClipByRectangleDlg", Make<ClipByRectangleDlg>, {"Top", "Left", "Right", "Bottom"}},
        {"CDEM", Make<CDEM>, {"lineEdit", "lineEdit_2", "IDWP"}},
        {"CDSM", Make<CDSM>, {"lineEdit", "lineEdit_2", "lineEdit_3"}},
        {"CanpoyCover", Make<CanpoyCover>, {"lineEdit", "lineEdit_2", "lineEdit_3"}},
        {"GAP", Make<GAP>, {"lineEdit", "lineEdit_2", "lineEdit_3"}},
        {"LAI", Make<LAI>, {"lineEdit", "lineEdit_2", "lineEdit_3", "k"}},
        {"DensityMetrics", Make<DensityMetrics>, {"lineEdit", "lineEdit_2", "lineEdit_3"}},
        {"Percentiles", Make<Percentiles>, {"lineEdit", "lineEdit_2"}},
        {"CHMSegment", Make<CHMSegment>, {"maximum", "minimum"}},
        {"PointCloudSegment", Make<PointCloudSegment>, {"lineEdit"}},
        {"HillShade", Make<HillShade>, {"Azimuth_LE", "ElevationAngle_LE", "TerrainScale_LE"}},
        {"ANNRegression", Make<ANNRegression>, {"Radius", "Momentum", "LRate", "lineEdit"}},
        {"LinearRegression", Make<LinearRegression>, {"Radius", "lineEdit"}},
        {"SVMRegression", Make<SVMRegression>, {"Radius", "Degree", "gamma", "lineEdit"}},
    };
    return dialogs;
}

enum class Entry { Typed, Pasted, Set };

// What a field made of a text: refused with its notice shown, and the number the run reads.
struct Reading {
    bool refused = false;
    double value = 0;
    QString text, before;
};

const QString kNoTip = QStringLiteral("(no notice)");

// Types or pastes over the field's whole text, or sets it by code, after the field was cleared
// (so that an entry repeating the text before still changes it).
Reading Enter(QLineEdit* field, const QString& text, Entry entry, const QString& ownTip)
{
    // Hill shade fields warn in a box while they read out of range.
    ModalResponder responder;
    field->clear();
    Reading r;
    r.before = field->text();
    QToolTip::showText(field->mapToGlobal(QPoint()), kNoTip, field);
    field->setFocus();
    field->selectAll();
    switch (entry) {
    case Entry::Typed:
        QTest::keyClicks(field, text);
        break;
    case Entry::Pasted:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        break;
    case Entry::Set:
        field->setText(text);
        break;
    }
    r.text = field->text();
    r.value = number_field::Number(field);
    r.refused = field->toolTip() != ownTip;
    // The notice is shown at once and names the accepted form.
    if (r.refused) {
        EXPECT_EQ(QToolTip::text(), field->toolTip());
        EXPECT_TRUE(field->toolTip().contains(QStringLiteral("type"), Qt::CaseInsensitive)) << field->toolTip().toStdString();
    }
    return r;
}

std::string Describe(const Reading& r)
{
    return "text \"" + r.text.toStdString() + "\", " +
           (r.refused ? "refused, " : "") + "reads " + std::to_string(r.value);
}

TEST(NumberFields, EveryToolFieldReadsWhatIsTypedPastedOrSetNeverAnotherNumber)
{
    const struct {
        const char* text;
        std::optional<double> meant; // none: separators that must be refused
    } cases[] = {
        {"2,5", 2.5},   {"2.5", 2.5},          {"1e3", 1000}, {"-0", 0}, {" 7", 7}, {"0,75", 0.75},
        {"1,000", {}},  {"12,345.5", {}}, {"1.234,5", {}},
    };
    const QLocale before;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const Dialog& d : Dialogs()) {
            const std::unique_ptr<QDialog> dialog = d.make();
            dialog->show();
            for (const char* name : d.fields) {
                auto* field = dialog->findChild<QLineEdit*>(name);
                ASSERT_NE(field, nullptr) << d.name << " " << name;
                const QString ownTip = field->toolTip();
                for (const auto& c : cases) {
                    SCOPED_TRACE(locale.name().toStdString() + " " + d.name + " " + name + " \"" + c.text + "\"");
                    const Reading typed = Enter(field, c.text, Entry::Typed, ownTip);
                    if (c.meant)
                        EXPECT_TRUE(typed.refused || typed.value == c.meant) << Describe(typed);
                    else
                        EXPECT_TRUE(typed.refused && std::isnan(typed.value)) << Describe(typed);
                    // Pasted whole or set by code, the text reads as typed.
                    for (const Entry entry : {Entry::Pasted, Entry::Set}) {
                        const Reading other = Enter(field, c.text, entry, ownTip);
                        // A field without negative numbers refuses a pasted minus sign as it
                        // refuses a typed one, and keeps its text.
                        if (entry == Entry::Pasted && c.text[0] == '-' && other.text == other.before) continue;
                        const char* how = entry == Entry::Pasted ? "pasted: " : "set: ";
                        EXPECT_EQ(other.refused, typed.refused) << how << Describe(other);
                        if (!typed.refused) {
                            EXPECT_EQ(other.value, typed.value) << how << Describe(other);
                        }
                    }
                }
            }
        }
    }
    QLocale::setDefault(before);
}

// The dialogs' own checks refuse a field whose separators were refused, whatever else it holds.
TEST(NumberFields, RefusedSeparatorsAreNoNumberToTheRun)
{
    QLineEdit field;
    number_field::Attach({&field}, new number_field::Validator(0, &field));
    for (const char* text : {"1,250", "1,250,000", "1.250,5", "2,5.1"}) {
        SCOPED_TRACE(text);
        field.setText(text);
        EXPECT_TRUE(std::isnan(number_field::Number(&field)));
        EXPECT_FALSE(field.toolTip().isEmpty());
    }
    // A comma that cannot group digits is the decimal separator.
    for (const auto& c : {std::pair<const char*, double>{"0,125", 0.125}, {"1,2345", 1.2345}, {"12,50", 12.5},
                          {"-3,5", -3.5}, {"2,5e2", 250}}) {
        SCOPED_TRACE(c.first);
        field.setText(c.first);
        EXPECT_EQ(number_field::Number(&field), c.second);
        EXPECT_TRUE(field.toolTip().isEmpty()) << "the notice goes with the refused text";
    }
    EXPECT_FALSE(number_field::Parse("inf").has_value());
    EXPECT_FALSE(number_field::Parse("1e999").has_value());
}

TEST(DemNumbers, ACellSizeTypedWithADecimalCommaGivesCellsOfThatSize)
{
    ombrio_test::TempDir dir;
    surface_road::WritePlot(dir.file("plot.las"));
    CDEM d(nullptr);
    d.projectFiles = QStringList{QString::fromStdString(dir.file("plot.las"))};
    d.InitComboBox();
    d.ClearInputs();
    d.ui->comboBox->setCurrentIndex(0);
    for (QLineEdit* field : {d.ui->lineEdit, d.ui->lineEdit_2}) {
        field->selectAll();
        QTest::keyClicks(field, "2,5");
    }
    ModalResponder responder;
    responder.push(ModalResponder::press(QMessageBox::Yes)); // classified
    responder.push(ModalResponder::press(QMessageBox::No));  // add results
    d.ui->Ok->click();
    const raster_fixture::Raster dem = raster_fixture::Read(dir.file("plot_GenerateDEM.tif"));
    ASSERT_TRUE(dem.ok);
    EXPECT_EQ(dem.gt[1], 2.5);
    EXPECT_EQ(dem.gt[5], -2.5);
    EXPECT_EQ(dem.width, 20);
}

class HillShadeNumbers : public ::testing::Test {
protected:
    void SetUp() override
    {
        raster_fixture::Grid g;
        g.width = 7;
        g.height = 6;
        dem = dir.file("dem.tif");
        ASSERT_TRUE(raster_fixture::Write(dem, g, [](int, int c, int r) { return 800 + 3.0 * c - 1.5 * r + 0.4 * c * r; }));
    }

    // The shade written with the azimuth and z factor typed as given.
    raster_fixture::Raster Shade(const char* azimuth, const char* zFactor, const std::string& name)
    {
        HillShade d(nullptr);
        d.projectFiles = QStringList{QString::fromStdString(dem)};
        d.InitComboBox();
        d.ui->CHM_comboBox->setCurrentIndex(0);
        d.ui->OutputPath_LE->setText(QString::fromStdString(dir.file(name)));
        for (auto [field, text] : {std::pair{d.ui->Azimuth_LE, azimuth}, std::pair{d.ui->TerrainScale_LE, zFactor}}) {
            field->clear();
            QTest::keyClicks(field, text);
        }
        ModalResponder responder;
        responder.push(ModalResponder::press(QMessageBox::No));
        d.ui->OkBtn->click();
        for (const auto& s : responder.seen)
            EXPECT_EQ(s.text, "Do you want to add results into the project?") << azimuth << " " << zFactor;
        return raster_fixture::Read(dir.file(name));
    }

    ombrio_test::TempDir dir;
    std::string dem;
};

TEST_F(HillShadeNumbers, DecimalCommaShadesAsTheDecimalPointNotFlat)
{
    const raster_fixture::Raster point = Shade("22.5", "1.5", "point.tif");
    const raster_fixture::Raster comma = Shade("22,5", "1,5", "comma.tif");
    const raster_fixture::Raster zero = Shade("0", "0", "flat.tif");
    ASSERT_TRUE(point.ok && comma.ok && zero.ok);
    EXPECT_EQ(comma.samples, point.samples);
    EXPECT_NE(point.samples, zero.samples);
}

} // namespace
