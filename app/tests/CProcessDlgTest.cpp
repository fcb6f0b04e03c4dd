/*
 * Checks the two progress windows, a dialog and a bar, through the CProcessBase interface that
 * long computations use to report. A caller sets a number of steps and calls StepIt, or gives a
 * fraction to SetPos; the window turns the position into a whole percent, and the return value
 * says whether to go on. Work in several parts sets the part count first and moves the offset to
 * the reached position between parts. Once the dialog is cancelled these calls return false for
 * good, whereas the bar is expected to go on and to ignore parts and messages.
 */
#include "CProcessBar.h"
#include "CProcessDlg.h"
#include "steplib/StepLoop.h"

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

// One progress window under test, either kind, seen through the interface.
template <class Window>
struct Progress {
    Window window{nullptr};
    // Bound to window, so window has to be declared before it: members are initialised in the
    // order of declaration.
    CProcessBase& base = window;
    int shown() const { return window.value(); }
};

TEST(CProcessDlg, ConstructedAsSpecified)
{
    CProcessDlg dlg(nullptr);
    EXPECT_TRUE(dlg.isModal());
    EXPECT_EQ(dlg.size(), QSize(300, 150));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_EQ(dlg.labelText(), "Processing...");
    EXPECT_EQ(dlg.windowTitle(), "Process");
    // With either of these on, a QProgressDialog resets or hides itself on reaching its maximum,
    // and the 100 expected by the tests below would be lost.
    EXPECT_FALSE(dlg.autoClose());
    EXPECT_FALSE(dlg.autoReset());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.minimum(), 0);
    EXPECT_EQ(dlg.maximum(), 100);
    const CProcessBase& b = dlg;
    EXPECT_EQ(b.Position, 0);
    EXPECT_EQ(b.StepTotal, 100);
    EXPECT_EQ(b.StepCount, 0);
    EXPECT_EQ(b.PartCount, 1);
    EXPECT_EQ(b.PartOffset, 0);
    EXPECT_TRUE(b.Message.empty());
}

TEST(CProcessDlg, StepsOfFourShowQuarters)
{
    Progress<CProcessDlg> p;
    p.base.SetStepNum(4);
    for (int expected : {25, 50, 75, 100}) {
        EXPECT_TRUE(p.base.StepIt());
        EXPECT_EQ(p.shown(), expected);
    }
}

TEST(CProcessDlg, PartsContinueFromTheOffset)
{
    Progress<CProcessDlg> p;
    // Each of two parts covers half the range: 10 steps of 1/10 reach 0.5. From that offset, 5
    // steps of 1/5 add 0.1 each and end at 1.0. SetStepNum starts the count again at 0, so the
    // offset alone carries the first part over.
    p.base.SetPartCount(2);
    p.base.SetStepNum(10);
    for (int i = 0; i < 10; ++i) p.base.StepIt();
    EXPECT_EQ(p.shown(), 50);
    p.base.SetPartOffset(p.base.Position);
    p.base.SetStepNum(5);
    EXPECT_EQ(p.base.StepCount, 0);
    for (int i = 0; i < 5; ++i) p.base.StepIt();
    EXPECT_EQ(p.shown(), 100);
    EXPECT_DOUBLE_EQ(p.base.Position, 1.0);
}

TEST(CProcessDlg, ShownPercentTable)
{
    struct Case {
        double fraction;
        int shown;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Percents are cut and not rounded: 0.999 shows 99, and -0.001 is cut to 0. -0.2, a percent of
    // -20, shows 100, as do values above 1. Infinities and NaN show 0.
    const Case cases[] = {
        {0.0, 0},   {0.999, 99}, {0.5, 50},   {1.0, 100}, {1.5, 100}, {-0.2, 100},
        {-0.001, 0}, {inf, 0},    {-inf, 0},   {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, 100},
    };
    for (const Case& c : cases) {
        Progress<CProcessDlg> p;
        p.window.setValue(42); // so a shown 0 is really written
        EXPECT_TRUE(p.base.SetPos(c.fraction));
        EXPECT_EQ(p.shown(), c.shown) << "fraction " << c.fraction;
        // False only for NaN, which does not compare equal even to itself. The other fractions are
        // kept as given, so Position may be 1.5 while 100 is shown.
        if (c.fraction == c.fraction) {
            EXPECT_EQ(p.base.Position, c.fraction);
        }
    }
}

TEST(CProcessDlg, MoreStepsThanTotalKeepShowingHundred)
{
    Progress<CProcessDlg> p;
    p.base.SetStepNum(3);
    // Passing the total is not a reason to stop: StepIt still returns true and the count goes on
    // to 7.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(p.base.StepIt());
    EXPECT_EQ(p.shown(), 100);
    EXPECT_EQ(p.base.StepCount, 7);
}

TEST(CProcessDlg, ZeroStepsThenAStepShowsZero)
{
    Progress<CProcessDlg> p;
    // A value other than 0 beforehand, so that the 0 expected after the step must have been
    // written by it.
    p.window.setValue(10);
    p.base.SetStepNum(0);
    EXPECT_TRUE(p.base.StepIt());
    EXPECT_EQ(p.shown(), 0);
}

TEST(CProcessDlg, CancelIsPermanentEvenAfterReset)
{
    Progress<CProcessDlg> p;
    p.window.show();
    EXPECT_TRUE(p.base.SetPos(0));
    p.window.cancel();
    EXPECT_FALSE(p.window.isVisible());
    EXPECT_FALSE(p.base.SetPos(0));
    EXPECT_FALSE(p.base.StepIt());
    EXPECT_FALSE(p.base.SetPos(0.5));
    // Reset brings back the counters but not the permission to go on, so a cancelled window cannot
    // serve another run.
    p.base.Reset();
    EXPECT_EQ(p.base.StepTotal, 100);
    EXPECT_EQ(p.base.PartCount, 1);
    EXPECT_FALSE(p.base.SetPos(0));
    EXPECT_FALSE(p.base.StepIt());
}

TEST(CProcessDlg, CancelButtonIsAnsweredFromTheNextProcessing)
{
    Progress<CProcessDlg> p;
    p.window.show();
    p.base.SetPos(0);
    // The click arrives through the event loop, as a user's would.
    QTimer::singleShot(0, &p.window, [&p]() {
        if (auto* b = p.window.findChild<QPushButton*>()) b->click();
    });
    // The total is far more than the loop should need; StepIt returning false is the way out, and
    // the assertion below ends the test if the click is never noticed.
    p.base.SetStepNum(1000000000);
    int steps = 0;
    while (p.base.StepIt()) {
        ++steps;
        ASSERT_LT(steps, 1000000000);
        if (steps % 100000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(p.window.IsCancelled());
    // Counters stayed exact while repaints were skipped.
    EXPECT_EQ(p.base.StepCount, steps + 1);
}

TEST(CProcessDlg, MessagesAreKeptAndShownAsUtf8)
{
    Progress<CProcessDlg> p;
    p.base.SetMessage("Généré 树");
    EXPECT_EQ(p.base.Message, "Généré 树");
    EXPECT_EQ(p.base.GetMessageText(), "Généré 树");
    EXPECT_EQ(p.window.labelText(), QString::fromUtf8("Généré 树"));
    // A null message is ignored: both the stored text and the label keep the previous one.
    p.base.SetMessage(nullptr);
    EXPECT_EQ(p.base.Message, "Généré 树");
    EXPECT_EQ(p.window.labelText(), QString::fromUtf8("Généré 树"));
}

TEST(CProcessDlg, UpdateProgressSetsTheValueUnchanged)
{
    CProcessDlg dlg(nullptr);
    // Takes a percent and not a fraction, unlike SetPos.
    dlg.updateProgress(37);
    EXPECT_EQ(dlg.value(), 37);
}

TEST(CProcessDlg, DrivenThroughTheInterfaceFromASharedLibrary)
{
    Progress<CProcessDlg> p;
    p.window.show();
    EXPECT_EQ(RunStepLoop(&p.base, 200), 200);
    EXPECT_EQ(p.base.Message, "Stepping");
    EXPECT_EQ(p.shown(), 100);
    EXPECT_EQ(p.base.StepCount, 200);

    // Cancelled before the loop starts, so the loop is refused at once and reports 0 steps done.
    Progress<CProcessDlg> cancelled;
    cancelled.window.cancel();
    EXPECT_EQ(RunStepLoop(&cancelled.base, 200), 0);
}

TEST(CProcessBar, IgnoresPartsAndMessagesAndNeverCancels)
{
    Progress<CProcessBar> p;
    EXPECT_EQ(p.window.height(), 30);
    p.base.SetPartCount(4);
    p.base.SetPartOffset(0.5);
    p.base.SetMessage("ignored");
    EXPECT_TRUE(p.base.Message.empty());
    // Because the parts are dropped, ten steps of ten reach 100 below; with a quarter part from
    // 0.5 they would end at 75.
    EXPECT_EQ(p.base.PartCount, 1);
    EXPECT_EQ(p.base.PartOffset, 0);
    p.base.SetStepNum(10);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(p.base.StepIt());
    EXPECT_EQ(p.shown(), 100);
    EXPECT_TRUE(p.base.SetPos(-0.2));
    EXPECT_EQ(p.shown(), 100);
    EXPECT_TRUE(p.base.SetPos(0.999));
    EXPECT_EQ(p.shown(), 99);
    EXPECT_EQ(RunStepLoop(&p.base, 50), 50);
}

} // namespace
