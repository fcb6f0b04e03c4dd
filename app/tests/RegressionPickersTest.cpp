// The metric picker on its own, and the group switches and picker buttons of the three
// regression dialogs: which flags each row switches, and where a picker's answer lands.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <vector>

#include "ModalResponder.h"
#include "ParametersDlg.h"
#include "RegressionFixture.h"

namespace {

using ombrio_test::ModalResponder;
using regression_test::Child;
using regression_test::Kinds;

// Copies the flags from first up to but not including first + count, so (15, 10) covers 15 to 24.
// The pointer must not be null and must reach that far. As vectors, the flags compare by value and
// are printed when a test fails.
std::vector<int> Flags(const int* flags, int first, int count) { return std::vector<int>(flags + first, flags + first + count); }

// Runs a picker of `names` with the user's `act` on it; returns exec()'s result.
int RunPicker(ParametersDlg& picker, const QStringList& names, const std::function<void(ParametersDlg&)>& act)
{
    // InitList() fills the list from names, so the order of these two lines matters.
    picker.names = names;
    picker.InitList();
    ModalResponder responder;
    // The answer is queued first because exec() blocks until the picker closes. The cast relies on
    // the window handed over being this picker, the one that exec() opens. act is held by
    // reference and outlives the call.
    responder.push([&](QWidget* w) { act(static_cast<ParametersDlg&>(*w)); });
    return picker.exec();
}

// The result and the flags pointer go together: accepting gives one flag per name, while
// cancelling or closing leaves flags null.
TEST(RegressionPickers, PickerAnswers)
{
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << QString("m%1").arg(i);
    auto click = [](ParametersDlg& p, const char* button) { p.findChild<QPushButton*>(button)->click(); };
    struct Case {
        const char* name;
        std::function<void(ParametersDlg&)> act;
        bool accepted;
        std::vector<int> flags;
    } cases[] = {
        {"untouched", [&](ParametersDlg& p) { click(p, "OK"); }, true, std::vector<int>(10, 1)},
        {"unselect all", [&](ParametersDlg& p) { click(p, "UnselectAll"); click(p, "OK"); }, true, std::vector<int>(10, 0)},
        {"unselect, select all",
         [&](ParametersDlg& p) { click(p, "UnselectAll"); click(p, "SelectAll"); click(p, "OK"); }, true,
         std::vector<int>(10, 1)},
        {"third unchecked",
         [&](ParametersDlg& p) {
             p.findChild<QListWidget*>("listWidget")->item(2)->setCheckState(Qt::Unchecked);
             click(p, "OK");
         },
         true, {1, 1, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"cancel", [&](ParametersDlg& p) { click(p, "UnselectAll"); click(p, "Cancel"); }, false, {}},
        {"window closed", [](ParametersDlg& p) { p.close(); }, false, {}},
    };
    // A new picker for each case, so that flags left from an accepted run cannot hide a missing
    // null in a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParametersDlg picker(nullptr);
        const int result = RunPicker(picker, ten, c.act);
        auto* list = picker.findChild<QListWidget*>("listWidget");
        ASSERT_EQ(list->count(), 10);
        EXPECT_EQ(list->item(9)->text(), "m9");
        EXPECT_EQ(result != 0, c.accepted);
        // The rejected cases carry no expected flags, and their null pointer must not reach
        // Flags().
        if (!c.accepted) {
            EXPECT_EQ(picker.flags, nullptr);
            continue;
        }
        ASSERT_NE(picker.flags, nullptr);
        EXPECT_EQ(Flags(picker.flags, 0, 10), c.flags);
    }
    ParametersDlg empty(nullptr);
    // OK on an empty list still gives a non-null pointer, so a null pointer marks a picker that
    // was not accepted and not one without names.
    EXPECT_NE(RunPicker(empty, {}, [&](ParametersDlg& p) { click(p, "OK"); }), 0);
    EXPECT_NE(empty.flags, nullptr);
}

// Each row's box switches its own flags and picker button, whatever its object name.
TEST(RegressionPickers, SwitchTableInAllThreeDialogs)
{
    // The six ranges follow each other without gaps: 0 to 14, 15 to 24, 25 to 39, then 40, 41 and
    // 42. The counts add up to 43, which the total below compares with kMetricCount.
    struct Row {
        int first, count;
        const char* button; // null: no picker
    } rows[] = {{0, 15, "NormBtn"}, {15, 10, "PercenBtn"}, {25, 15, "DensityBtn"},
                {40, 1, nullptr},   {41, 1, nullptr},      {42, 1, nullptr}};
    for (const regression_test::Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.cls);
        auto d = kind.launch({});
        for (int r = 0; r < 6; ++r) {
            SCOPED_TRACE(r + 1);
            auto* box = Child<QCheckBox>(d.get(), kind.boxes[size_t(r)]);
            // Rows 1, 4, 5 and 6 start checked, so the first true changes nothing there and sends
            // no signal. The false and the second true make sure that both directions are tried in
            // each row, and each row ends switched on for the total.
            for (bool on : {true, false, true}) {
                box->setChecked(on);
                // on converts to the fill value 1 or 0, so the whole group has to follow the box.
                EXPECT_EQ(Flags(d->metricFlags, rows[r].first, rows[r].count), std::vector<int>(size_t(rows[r].count), on));
                if (rows[r].button) {
                    EXPECT_EQ(Child<QPushButton>(d.get(), rows[r].button)->isEnabled(), on);
                }
            }
        }
        EXPECT_EQ(CountSelected(d->metricFlags), kMetricCount);
        for (int r = 0; r < 6; ++r) Child<QCheckBox>(d.get(), kind.boxes[size_t(r)])->setChecked(false);
        EXPECT_EQ(CountSelected(d->metricFlags), 0);
    }
}

// A picker opens on its group's names, all checked, and writes back from the group's first
// flag; Cancel leaves the flags alone; rechecking the group's box selects it whole again.
TEST(RegressionPickers, PickerOffsetsAndCancel)
{
    // One entry for each row with a picker, in the order of the first three boxes. The PercenBtn
    // button opens "Elevation Density" and DensityBtn opens "Intensity Percentile", so take the
    // group from the range and not from the button's name.
    struct Group {
        const char* button;
        int first, count;
        const char* title;
        const char* firstName;
    } groups[] = {{"NormBtn", 0, 15, "Elevation Percentile", "Elev P01"},
                  {"PercenBtn", 15, 10, "Elevation Density", "Elev D10"},
                  {"DensityBtn", 25, 15, "Intensity Percentile", "Int P01"}};
    for (const regression_test::Kind& kind : Kinds()) {
        auto d = kind.launch({});
        for (int g = 0; g < 3; ++g) {
            SCOPED_TRACE(std::string(kind.cls) + " " + groups[g].button);
            // The second and third groups start off with their buttons disabled, and click() does
            // nothing on a disabled button.
            Child<QCheckBox>(d.get(), kind.boxes[size_t(g)])->setChecked(true);
            // Takes all the flags and not only the group's, so a write at a wrong offset is caught
            // as well.
            const std::vector<int> before(d->metricFlags, d->metricFlags + kMetricCount);

            QString title, firstName;
            int items = 0, checked = 0;
            // Runs while the picker is open and copies what it shows, since the checks come after
            // it has closed. checked is added to and not reset, so it must be set to 0 before look
            // is used again.
            auto look = [&](QWidget* w) {
                auto* list = w->findChild<QListWidget*>("listWidget");
                title = w->windowTitle();
                items = list->count();
                firstName = list->item(0)->text();
                for (int i = 0; i < items; ++i) checked += list->item(i)->checkState() == Qt::Checked;
            };
            {
                ModalResponder cancel;
                cancel.push([&](QWidget* w) {
                    look(w);
                    // Unchecking first makes the Cancel count: if the picker's state were written
                    // back anyway, the group's flags would turn to 0.
                    w->findChild<QPushButton*>("UnselectAll")->click();
                    w->findChild<QPushButton*>("Cancel")->click();
                });
                Child<QPushButton>(d.get(), groups[g].button)->click();
            }
            EXPECT_EQ(title, groups[g].title);
            EXPECT_EQ(items, groups[g].count);
            EXPECT_EQ(checked, groups[g].count);
            EXPECT_EQ(firstName, groups[g].firstName);
            EXPECT_EQ(std::vector<int>(d->metricFlags, d->metricFlags + kMetricCount), before);

            {
                ModalResponder keep; // only the first and third item kept
                keep.push([](QWidget* w) {
                    auto* list = w->findChild<QListWidget*>("listWidget");
                    w->findChild<QPushButton*>("UnselectAll")->click();
                    list->item(0)->setCheckState(Qt::Checked);
                    list->item(2)->setCheckState(Qt::Checked);
                    w->findChild<QPushButton*>("OK")->click();
                });
                Child<QPushButton>(d.get(), groups[g].button)->click();
            }
            std::vector<int> expected = before;
            // For the group at 15 with 10 flags this clears 15 to 24, then sets 15 and 17. The
            // flags of the other groups keep their earlier values.
            std::fill(expected.begin() + groups[g].first, expected.begin() + groups[g].first + groups[g].count, 0);
            expected[size_t(groups[g].first)] = expected[size_t(groups[g].first + 2)] = 1;
            EXPECT_EQ(std::vector<int>(d->metricFlags, d->metricFlags + kMetricCount), expected);
            // The box stays checked with only part of its group selected, so it does not tell
            // whether all of the group's metrics are on.
            EXPECT_TRUE(Child<QCheckBox>(d.get(), kind.boxes[size_t(g)])->isChecked());

            // The picker opens all checked again, whatever the flags hold.
            checked = 0;
            {
                ModalResponder again;
                again.push([&](QWidget* w) {
                    look(w);
                    w->findChild<QPushButton*>("Cancel")->click();
                });
                Child<QPushButton>(d.get(), groups[g].button)->click();
            }
            // Only two flags of the group are set at this point, yet all the rows are checked.
            // Pressing OK without a change would therefore select the whole group again.
            EXPECT_EQ(checked, groups[g].count);

            // The box is still checked, so setting it to true alone would be no change and send no
            // signal; it has to go off first for the group to be filled again.
            Child<QCheckBox>(d.get(), kind.boxes[size_t(g)])->setChecked(false);
            Child<QCheckBox>(d.get(), kind.boxes[size_t(g)])->setChecked(true);
            EXPECT_EQ(Flags(d->metricFlags, groups[g].first, groups[g].count), std::vector<int>(size_t(groups[g].count), 1));
        }
    }
}

} // namespace
