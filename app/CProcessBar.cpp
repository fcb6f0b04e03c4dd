/*
 * Both entry points end in Show, which stores the fraction but moves the bar and handles waiting
 * events only when the throttle finds the percentage due.
 */
#include "CProcessBar.h"

#include <QCoreApplication>

CProcessBar::CProcessBar(QWidget* parent)
    : QProgressBar(parent)
{
    setFixedHeight(30);
}

CProcessBar::~CProcessBar() = default;

bool CProcessBar::Show(double fraction)
{
    Position = fraction;
    const int percent = ShownPercent(fraction);
    if (throttle_.Due(percent)) {
        setValue(percent);
        QCoreApplication::processEvents();
    }
    return true;
}

bool CProcessBar::SetPos(double fraction) { return Show(fraction); }

bool CProcessBar::StepIt() { return Show(NextStepPosition()); }
